// Read-only access to a volume's structures as the library's own operations find them: the
// header group positions in the header search's order, the fields of a volume header, the
// directory and the allocation map of any group, and a block's map state. The library's checker
// (strata/check) reads a volume through these, the chain walk (chain.h) and the name comparison
// of the engine, so that the format is defined here alone. Nothing here writes, and nothing
// touches the library's state but lastError (through the directory iterator).
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "fs/alloc_map.h"

namespace strata {

// ---- header groups -------------------------------------------------------------------------

// Flash only: the number of header group positions (every header sector's), and the block of
// position i (0 <= i < that number) in the order the header search looks at them.
int GroupPositionCount(const FS_Device *dev);
int16_t GroupPositionBlock(const FS_Device *dev, int i);

struct GroupPosition {
    int16_t block = 0;
    bool current = false;  // bytes 1..3 of its header block read "DOS"
    // The header search never looks at it: the first position of its sector reads erased (the
    // search passes over the whole sector then).
    bool passedOver = false;
};
// Flash only: reads the first bytes of the header block of position i. A read failure is
// returned.
FS_ErrorCode ReadGroupPosition(FS_Device *dev, int i, GroupPosition *out);
// True when a header block (its first bytes, at least 4) carries the signature the header search
// looks for.
bool ReadsCurrent(const uint8_t *headerBlock);

// ---- volume header -------------------------------------------------------------------------

struct VolumeHeader {
    bool signature = false;   // bytes 1..3 read "DOS"
    uint8_t firstByte = 0;    // 'K' as this library formats
    char label[8] = {};       // padded with blanks
    uint16_t blockCount = 0;  // the medium's block count at format time
    uint8_t version = 0;      // format version
    uint8_t capacity = 0;     // the medium's size in 16 KiB units, modulo 256
};
// The fields of the volume header at the start of a header block (at least 16 bytes).
void DecodeVolumeHeader(const uint8_t *headerBlock, VolumeHeader *out);
// The capacity byte a volume formatted on dev carries.
uint8_t CapacityOf(const FS_Device *dev);
// The version byte the library writes, and whether its mount reads a volume of version v.
constexpr uint8_t kFormatVersion = 1;
inline bool VersionReadable(uint8_t v) { return v <= kFormatVersion; }

// ---- directory -----------------------------------------------------------------------------

// Entries of a directory, the volume header (entry 0) included.
inline int DirectoryEntries(const FS_Device *dev) { return dev->mapOffset * (dev->blockSize / 16); }
// Opens dir on the directory of the group whose header block is header, on its volume header
// (entry 0); NextEntry (listing.h) then steps through every further entry of that group, -4
// after the last. -6 when the header block carries no signature, or a read failure.
FS_ErrorCode OpenDirAt(FS_Device *dev, int16_t header, FS_Dir *dir);
// The position of dir's current entry, counted from the volume header (entry 0).
int EntryPosition(const FS_Dir *dir);

// ---- allocation map ------------------------------------------------------------------------

// Bytes of the map of a group (MapBlocks blocks).
int MapBytes(const FS_Device *dev);
// Reads the map of the group at header, as stored, into map (MapBytes(dev) bytes).
FS_ErrorCode ReadMapAt(FS_Device *dev, int16_t header, uint8_t *map);
// The state the map holds for block: kFree or kInUse without a layout; on flash kFree, kInUse,
// kReleased, or 1, a state no operation writes.
BlockState MapStateOf(const FS_Device *dev, const uint8_t *map, int block);

}  // namespace strata
