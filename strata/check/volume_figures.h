// The figures the tools show of a volume, counted from the medium as the library reads it: the
// fields of its volume header and the space a new file can use.
#pragma once

#include <string>

#include "check/medium_view.h"

namespace strata::check {

struct HeaderFields {
    std::string label;        // as stored, without the trailing blanks
    int version = 0;          // format version byte
    int capacityUnits = 0;    // size in 16 KiB units, modulo 256
    int storedBlocks = 0;     // block count recorded at format time
};
// The fields of the volume header at block header of medium (the library's current header).
HeaderFields ReadHeaderFields(MediumView &medium, int header);

// The block of the volume header the library's header search finds on medium, as far as its
// bytes reach (an image's first bytes will do); -1 when no header reads current there.
int FindVolumeHeader(MediumView &medium);
// True when the volume header at header reads current and was formatted for medium's geometry:
// its block count and capacity byte are those a format on this geometry writes.
bool FormattedFor(MediumView &medium, int header);

// Directory entries a volume of dev's geometry holds for files (the volume header takes one).
int FileEntries(const FS_Device *dev);

// Space for files on a volume of dev's geometry whose map marks inUse data blocks in use, as a
// new file can use it: the data area, less one erase sector on flash (compaction keeps it empty;
// released blocks are won back through it), less what is in use; never negative. A file of n
// bytes needs max(1, ceil(n / (blockSize - 2))) blocks, the link word taking 2 bytes of each.
struct Space {
    int totalBlocks = 0;  // blocks files may use
    int sparedBlocks = 0; // flash: the erase sector kept empty for compaction, left out of total
    int usedBlocks = 0;
    int freeBlocks = 0;
    long freeBytes = 0;   // what one new file can hold
    int blockBytes = 0;   // data bytes of one block (its size less the link word)
};
Space SpaceOf(const FS_Device *dev, int inUse);

// Data blocks the map of the group at header marks in use; 0 when the medium is shorter than its
// geometry.
int BlocksInUse(MediumView &medium, int header);

}  // namespace strata::check
