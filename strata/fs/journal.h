// The commit journal of media without a layout (floppies, page-programmable chips), which
// rewrite a directory block and the map in place. The volume format does not change: the
// journal lives in blocks the map holds free, and what a commit writes at rest is exactly the
// directory block and the map.
//
// A commit writes, in this order:
//   1. the record, in the journal block J: which directory block and entry change, the entry's
//      old and new bytes, checksums of the directory block before and after and of the map
//      block before and after, and a checksum of the record itself;
//   2. on floppies (whose sectors fail their reads when a write to them is cut) a copy of the
//      new directory block, in the second journal block, which the record names;
//   3. an entry that names blocks: the map, then the directory block; an entry that gives blocks
//      up: the directory block, then (page-programmable chips only) the record again in the
//      first block the new map holds free, then the map. A map that does not change is not
//      written.
// J is a block free both before and after the commit that the map on the medium shows as its
// first free block in every state the commit passes through, so the mount finds the record by
// reading it:
//  - an entry that gives blocks up: the first block the map held free when it was loaded. Its
//    freed blocks may lie before J: on a floppy a map write that is cut fails its reads and is
//    built again from the directory (already new then), but on a page-programmable chip a cut
//    map is a prefix of the new bytes over the old, so the record's second copy goes to the new
//    map's first free block once the directory no longer names it.
//  - any other entry: the first block the new map holds free. On page-programmable chips that is
//    the first block free when the map was loaded, which allocation passes over while anything
//    else is free, so a map cut part way shows it first as well. A floppy's map is old (then the
//    commit has written nothing the mount needs), new or unreadable.
//
// The mount (and LoadMap, for a device used by path without a mount) reads the map and the
// first block it holds free. A record there whose checksum holds and whose volume, directory
// block and map match a state the commit passes through is finished: the directory block is
// written (from the entry, or on a floppy from the copy) and the map is brought to its new state
// (the changed entry's chain set or cleared in it, checked against the map checksum; the map is
// built again from the directory when that does not hold). A record that matches no such state
// (torn, stale, or from another volume) is never applied. A finished commit leaves its record
// in place: the next mount finds the directory and the map in their new state and writes
// nothing.
//
// A medium with no block free has no room for a record: its commits go without one, in the
// order of step 3, so a cut delete may leave its blocks in use that no file names.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

// The blocks a commit's journal goes to; -1 where there is none.
struct JournalPlan {
    int16_t record = -1;   // J: the first copy of the record
    int16_t copy = -1;     // floppies: the copy of the new directory block
    int16_t second = -1;   // a delete on a page-programmable chip: the record's second copy
    bool mapChanged = false;
};

// Plans the journal of a commit of the directory block at target (newBlock, stored order),
// whose entry at index held oldEntry, with the in-memory map as the new map, and builds the
// record in record (blockSize bytes). Reads the second copy's block (to keep its link word in
// the record). No journal (every block -1) when the medium has no block free for it.
FS_ErrorCode PlanJournal(FS_Device *dev, int16_t target, int index, const uint8_t *oldEntry, const uint8_t *newBlock,
                         bool entryInUse, JournalPlan *plan, uint8_t *record);

// True when allocation passes over the first block free at load (g.alloc.keptFree) for the
// journal: on page-programmable chips.
bool JournalKeptFree(const FS_Device *dev);

// Finishes or drops what a cut commit left (see above). On -1 the map block as it now stands on
// the medium is in the in-memory map; a map block that cannot be read is built again from the
// directory when the volume is formatted. Device failures are returned.
FS_ErrorCode RecoverInPlace(FS_Device *dev);

}  // namespace strata
