// The commit journal of media without a layout (floppies, page-programmable chips), which
// rewrite directory blocks and the map in place. The volume format does not change: the journal
// lives in blocks the map holds free, and what a commit writes at rest is exactly the directory
// blocks and the map.
//
// A commit changes one or two directory entries (in one or two directory blocks; entry 0 of the
// header block is the volume header, whose label a commit may change) and the map. Three maps
// take part: the old one (as loaded), the middle one (the old one with every block the commit
// names set) and the new one (the middle one with every block the commit gives up cleared). A
// commit writes, in this order:
//   1. the record, in the journal block J: the volume's block count, each directory block with
//      the checksums of its old and its new bytes (and, on floppies, where its copy lies), each
//      changed entry with its old and new bytes, checksums of the three maps, and a checksum of
//      the record (128 bytes in all, the smallest block);
//   2. on floppies (whose sectors fail their reads when a write to them is cut) a copy of each
//      new directory block, in the blocks after J that the record names;
//   3. the middle map, when it differs from the old one (the commit names new blocks);
//   4. the directory blocks, in the record's order;
//   5. on page-programmable chips, when the new map frees a block before J, the record again in
//      the first block the new map holds free (it lies on a chain the directory no longer names);
//   6. the new map, when it differs from the middle one (the commit gives blocks up).
// J is the first block the middle map holds free. On page-programmable chips that is the first
// block free when the map was loaded, which allocation passes over while anything else is free,
// so J is the first free block of the old map, the middle one and of any prefix of one written
// over the other; a cut new map shows J or the second copy first. A floppy's cut map fails its
// reads and is built again from the directory, which is then wholly old (step 3) or wholly new
// (step 6).
//
// The mount (and LoadMap, for a device used by path without a mount) reads the map and the
// first block it holds free. A record there is finished only when everything it says matches a
// state the commit passes through: its checksum; each directory block old, new, or (the one a cut
// fell on) a prefix of its new bytes over its old ones on a page-programmable chip or unreadable
// with a sound copy on a floppy, in the record's order; and the map, which must be one of the
// three maps or a prefix of one over the one before, as the checksums of all three maps,
// derived from it along the changed entries' chains, confirm. Then the rest of the commit's
// writes are made, in the commit's order, so that a cut during recovery leaves a state the next
// mount finishes too. A record that matches no such state (torn, stale, from another volume, or
// with any field wrong) is never applied: nothing is written. One exception repairs a map: when
// every directory block is new, the new map was still to be written and the map is no state of
// the commit, the map is built again from the directory and the record dropped. A finished commit leaves its record in place: the
// next mount finds the directory and the map in their new state and writes nothing.
//
// A medium with no block free has no room for a record: its commits go without one, in the
// same order, so a cut delete may leave its blocks in use that no file names. The commits of the
// tools' interface (tool_commits.h) are refused instead (-3).
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

// An in-place commit as the journal records it: the directory blocks it rewrites, in the order
// they are written, with their new bytes (stored order), and the entries it changes in them.
struct JournalCommit {
    int blockCount = 0;  // 1 or 2
    int16_t blocks[2] = {-1, -1};
    const uint8_t *newBlocks[2] = {nullptr, nullptr};
    int entryCount = 0;  // 1 or 2
    uint8_t entryBlock[2] = {0, 0};  // which of blocks holds the entry
    int16_t entryIndex[2] = {0, 0};
    uint8_t oldEntries[2][16];      // the entries as the medium held them (stored order)
};

// The blocks a commit's journal goes to (-1 where there is none) and which maps it writes.
struct JournalPlan {
    int16_t record = -1;             // J: the first copy of the record
    int16_t copies[2] = {-1, -1};    // floppies: the copies of the new directory blocks
    int16_t second = -1;             // page-programmable chips: the record's second copy
    bool midWritten = false;         // step 3
    bool newWritten = false;         // step 6
};

// Plans the journal of commit, with midMap the middle map and the in-memory map the new one, and
// builds the record in record (blockSize bytes). Reads the second copy's block (to keep its link
// word in the record). No journal (every block -1) when the medium has no block free for it.
FS_ErrorCode PlanJournal(FS_Device *dev, const JournalCommit &commit, const uint8_t *midMap, JournalPlan *plan,
                         uint8_t *record);

// True when the in-memory map (as the middle map of a commit) holds free every block the journal
// of a commit rewriting dirBlocks directory blocks needs; always true where no record is kept
// (flash, or blocks too small for one).
bool JournalRoom(const FS_Device *dev, int dirBlocks);

// True when allocation passes over the first block free at load (g.alloc.keptFree) for the
// journal: on page-programmable chips.
bool JournalKeptFree(const FS_Device *dev);

// Finishes or drops what a cut commit left (see above). On -1 the map block as it now stands on
// the medium is in the in-memory map; a map block that cannot be read is built again from the
// directory when the volume is formatted. Device failures are returned.
FS_ErrorCode RecoverInPlace(FS_Device *dev);

}  // namespace strata
