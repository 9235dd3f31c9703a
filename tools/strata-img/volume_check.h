// The read-only consistency check of a volume, over the bytes of its medium.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_names.h"
#include "image_kind.h"
#include "medium_bytes.h"

namespace strata_img {

// A finding's where and message are printable ASCII: a stored name in them is shown as ls shows
// it (ShownName), so they are printed as they are.
struct Finding {
    enum class Severity { Error, Note };
    Severity severity;
    std::string where;    // "volume", "map", "directory" or a file's name as ls shows it
    std::string message;
    // An error no write can make worse (space lost to no file, a file number out of range): a
    // write onto the volume is not refused for it, so that mv and rm can put it right.
    bool writeSafe;
};

struct CheckedFile {
    StoredName stored;     // the name's bytes (whatever they hold) and the number
    std::string name;      // as ls shows it (ShownName)
    int entry = 0;         // position of its entry counted from the volume header (entry 0)
    int firstBlock = 0;
    int entryBlocks = 0;   // block count the entry records
    int chainBlocks = 0;   // blocks found by following the chain (up to where it broke)
    long bytes = -1;       // -1 when the chain does not end properly
    bool intact = true;    // no error concerns this file
    // The library reads the file back and it is not the one of two crossed chains that ran into
    // the other's blocks: repair keeps it (a map that disagrees is the map's fault).
    bool keep = true;
    // A file left out for running into another file's chain: its own blocks before that, whose
    // bytes repair keeps in a file of its own.
    std::vector<int> ownBlocks;
    std::string ranInto;   // the file whose chain it ran into, as shown
    // A second entry of a name and number (as the library compares names): the file the library
    // finds by that name, as shown. Such a file is kept by repair under another number when its
    // chain is whole.
    std::string duplicateOf;
};

struct SectorUse {
    int sector = 0;
    int used = 0, released = 0, free = 0;
};

struct CheckReport {
    bool formatted = false;
    int headerBlock = -1;      // current header block, -1 when none was found
    std::string label;
    std::vector<Finding> findings;
    std::vector<CheckedFile> files;
    int blocksInFiles = 0;     // data blocks some chain holds
    int blocksLeaked = 0;      // marked in use, held by no chain
    int blocksReleased = 0;    // flash: released, waiting for compaction
    int blocksFree = 0;        // marked free
    int blocksInUse = 0;       // data blocks marked in use (held by a file or not)
    std::vector<SectorUse> sectors;  // flash: the data sectors
    // Flash: by block number, the free blocks found erased throughout (0xFF in every byte), as the
    // medium was when checked; empty on other media.
    std::vector<bool> erased;

    int Count(Finding::Severity s) const;
    bool clean() const { return Count(Finding::Severity::Error) == 0; }
    // No error a write could make worse: at most space marked in use that no file holds (what a
    // cut leaves; repair wins it back).
    bool writable() const;
};

// Space for files on a volume of geometry g whose map marks inUse data blocks in use, as put
// can use it: the data area, less one erase sector on flash (compaction keeps it empty; released
// blocks are won back through it), less what is in use; never negative. A file of n bytes needs
// max(1, ceil(n / (blockSize - 2))) blocks, the link word taking 2 bytes of each.
struct Space {
    int totalBlocks = 0;  // blocks files may use
    int sparedBlocks = 0; // flash: the erase sector kept empty for compaction, left out of total
    int usedBlocks = 0;
    int freeBlocks = 0;
    long freeBytes = 0;   // what one new file can hold
};
Space SpaceFor(const Geometry &g, int inUse);

// Flash: the header groups whose header block reads "DOS", by their first block: current, in the
// order the library's header search looks at them (sector by sector, position by position), and
// hidden, in a header sector the search passes over (its first position reads erased). Empty for
// a medium without header groups, or shorter than its header sectors.
struct HeaderGroups {
    std::vector<int> current, hidden;
};
HeaderGroups FindHeaderGroups(MediumBytes medium, const Geometry &g);

// How check tells the groups that read current beside the one it checks: as errors (the mount
// chose header, and any other is a group no commit of this volume wrote), or not at all (header
// is one candidate of a volume the mount refuses for its groups; the caller tells them).
enum class OtherGroups { Errors, Untold };

// Checks the volume on medium (the medium's bytes, block b at b * blockSize) of geometry g, whose
// current header block the library's mount found at header (-1: it found none; the check then
// looks for one itself to say what is wrong):
// the header groups and volume header, every directory entry, each chain against its entry,
// the map against the chains (blocks marked free that a file holds, blocks in two chains,
// space in use that no file holds, the reserved area), and on flash media the state of free
// and released blocks and the spare sector that compaction needs. Reads nothing outside
// medium and never fails: damage is reported as findings.
CheckReport CheckVolume(MediumBytes medium, const Geometry &g, int header = -1, OtherGroups others = OtherGroups::Errors);

}  // namespace strata_img
