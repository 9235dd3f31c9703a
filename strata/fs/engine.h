// The directory and block-chain engine shared by the file operations: the two open-file slots,
// the search for an entry by name, the loading of chain blocks, the freeing of a chain and the
// commit of a changed entry and the allocation map.
//
// Every block number taken from a medium is checked before it is used: a chain whose link names
// a block outside the data area, or whose last block has an end offset outside 2..blockSize, is
// damaged (-10). Nothing here reads outside a buffer or the medium, whatever the medium holds.
#pragma once

#include <cstdint>
#include <cstring>

#include <strata/strata.h>

namespace strata {

constexpr uint16_t kLastBlockFlag = 0x8000;   // link word bit 15: last block, low bits the end offset
constexpr uint16_t kWritingMark = 0x8000;     // entry number bit 15: file being written (memory only)
constexpr int kLinkSize = 2;                  // data begins after the link word

// The link word of the slot's block buffer (host order): the next block, or bit 15 and the end
// offset for the last block.
inline uint16_t LinkOf(const FS_OpenFile *slot) {
    uint16_t link;
    std::memcpy(&link, slot->block, sizeof link);
    return link;
}
inline void SetLinkOf(FS_OpenFile *slot, uint16_t link) { std::memcpy(slot->block, &link, sizeof link); }

// The slot behind a handle, or null for a handle other than 0 and 1.
FS_OpenFile *SlotOf(int16_t handle);
// True when handle names a slot in use.
bool SlotInUse(int16_t handle);
// True when handle names the slot of the file open for writing.
bool IsWriterSlot(int16_t handle);

// The first free slot (0 before 1), or -51 (stored in lastError). Success leaves lastError alone.
int16_t TakeSlot();
// Frees the slot and clears its section state. Handles other than 0 and 1 are ignored.
void ReleaseSlot(int16_t handle);

// 0 when the n characters of a and b agree without regard to case, 1 otherwise.
int NameEquals(const char *a, const char *b, int n);

// Positions the slot's iterator on the stored file of that name and number, opening the
// iterator on the slot's device. Free entries (number 0) are never found. -1, -4 when absent, or
// the failure of the directory (all stored in lastError).
FS_ErrorCode FindEntry(const char name[8], int16_t number, int16_t handle);
// Parses path into the slot's device and finds the entry it names, leaving the slot's iterator
// on it. When sameDevice is given, a path on another device is refused with -52 (renames stay
// on one device). Any failure releases the slot and is returned, stored in lastError.
FS_ErrorCode FindEntryOfPath(int16_t handle, const char *path, const FS_Device *sameDevice = nullptr);

// True when block lies in the data area of dev.
inline bool IsDataBlock(const FS_Device *dev, int block) { return block >= dev->dataStart && block < dev->blockCount; }
// Number of blocks of the data area: no chain can be longer.
inline int DataBlocks(const FS_Device *dev) { return dev->blockCount - dev->dataStart; }

// Loads block n of the slot's chain into its block buffer with pos 2 and end set. -57 when n has
// bit 15 set (past the last block; nothing read), -10 when n is outside the data area or the
// block read is a last block with an end offset outside 2..blockSize, or the read failure.
// On -10 after a read the slot keeps answering -10; on a read failure the link word is kept, so
// a later load tries the same block again. Not stored in lastError.
FS_ErrorCode LoadBlock(FS_OpenFile *slot, int16_t n);
// The second half of LoadBlock, for a block just read into the slot's buffer (stored order): the
// link word to host order, the end offset checked, pos and end set. -1 or -10 as LoadBlock.
FS_ErrorCode TakeLoadedBlock(FS_OpenFile *slot);

// Releases in the map the count blocks of a chain beginning at first (bit 15 ignored), reading
// the link word of every block but the last to follow it (see chain.h). The walk stops at the first read failure, or
// with -10 at a link outside the data area or a block that ends the chain early.
FS_ErrorCode FreeChain(FS_Device *dev, int16_t first, int16_t count);

// One entry a commit changes: the entry at index of directory block `block` of the current
// group becomes `entry` (host order). Index 0 of the header block is the volume header; a commit
// changes only its label there.
struct EntryEdit {
    int16_t block;
    int16_t index;
    FS_DirEntry entry;
};

// What one commit writes: one or two entry edits (in one or two directory blocks) and the
// in-memory map, which the operation loaded and changed.
struct Commit {
    FS_Device *dev = nullptr;
    EntryEdit edits[2];  // their blocks lie in the current group (-4 otherwise)
    int count = 0;
    // Without a layout, for a commit that gives blocks up: the map block as it was before they
    // were released in memory (with every block the commit names already in use). Null when the
    // commit gives no blocks up.
    const uint8_t *midMap = nullptr;
    // Flash: directory blocks of the group at zeroHeader known to hold only zero bytes (bit i:
    // zeroHeader + i), written from zeros instead of being read when that group is current.
    int16_t zeroHeader = -1;
    uint32_t zeroBlocks = 0;
};

// Writes the edits and the in-memory map as one commit: on flash media a complete new header
// group, whose "DOS" bytes are programmed last; without a layout the directory blocks and the
// map in place behind one journal record that the next mount (or LoadMap) finishes or never
// applies (journal.h). Only the edited entries change: the other entries of their blocks are
// taken as the medium holds them. *next receives the new header block and, when given, block0 the
// first edit's block as written (stored order, blockSize bytes). -1 or the failure (not stored).
FS_ErrorCode CommitEdits(const Commit &commit, int16_t *next, uint8_t *block0 = nullptr);

// Commits the iterator's current entry (CommitEdits with that one edit); the map must have been
// loaded by this operation. midMap as in Commit. For the file open for writing, the directory
// blocks its FS_OpenW found all zero are written from zeros, not read (state.h). Moves
// headerBlock; the iterator's buffer then holds its block as written. -1 (stored) or the failure
// (stored).
FS_ErrorCode CommitDirectory(FS_Dir *dir, const uint8_t *midMap = nullptr);
// Without a layout copies the in-memory map into buffer (a block buffer) and returns it, for a
// commit about to release blocks (Commit::midMap); null on flash.
const uint8_t *KeepMidMap(const FS_Device *dev, uint8_t *buffer);
// The same as CommitDirectory: the directory and the map are written as one commit.
FS_ErrorCode RewriteDirectory(FS_Dir *dir);

// Calls the layout's open hook (mode 0 reading, 1 writing) or close hook, when there is one.
void CallOpenHook(FS_Device *dev, int16_t mode);
void CallCloseHook(FS_Device *dev);

// The slot record itself for handles 0 and 1, null otherwise.
FS_OpenFile *FileInfo(int16_t handle);

}  // namespace strata
