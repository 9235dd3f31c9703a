#include "fs/engine.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/chain.h"
#include "fs/journal.h"
#include "fs/layout.h"
#include "fs/listing.h"
#include "fs/recovery.h"

namespace strata {

namespace {

// A link word that names no block of any medium (block counts are at most 0x7FFF) and is not a
// last-block mark: a slot holding it answers -10 on its next load.
constexpr uint16_t kDamagedLink = 0x7FFF;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

FS_OpenFile *SlotOf(int16_t handle) {
    return (handle >= 0 && handle < kSlotCount) ? &g.slots[handle] : nullptr;
}

bool SlotInUse(int16_t handle) {
    const FS_OpenFile *slot = SlotOf(handle);
    return slot != nullptr && slot->device != nullptr;
}

bool IsWriterSlot(int16_t handle) {
    return g.writersOpen > 0 && handle == g.writer.slot && SlotInUse(handle);
}

int16_t TakeSlot() {
    for (int16_t h = 0; h < kSlotCount; ++h)
        if (g.slots[h].device == nullptr) return h;
    return Store(FS_ERR_NO_SLOT);
}

void ReleaseSlot(int16_t handle) {
    FS_OpenFile *slot = SlotOf(handle);
    if (slot == nullptr) return;
    slot->device = nullptr;
    g.straightLast[handle] = 0;
    slot->inSection = 0;
    slot->sectionId = 0;
}

int NameEquals(const char *a, const char *b, int n) {
    for (int i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return 1;
    return 0;
}

FS_ErrorCode FindEntry(const char name[8], int16_t number, int16_t handle) {
    FS_OpenFile *slot = SlotOf(handle);
    FS_Dir *dir = &slot->dir;
    FS_ErrorCode rc = OpenDir(slot->device, dir);
    if (failed(rc)) return Store(rc);
    for (;;) {
        rc = NextEntry(dir);  // ends with -4 after the last entry of the directory
        if (failed(rc)) return Store(rc);
        const FS_DirEntry *e = dir->entry;
        if (e->number != 0 && e->number == number && NameEquals(e->name, name, 8) == 0) return Store(FS_OK);
    }
}

FS_ErrorCode FindEntryOfPath(int16_t handle, const char *path, const FS_Device *sameDevice) {
    char name[kNameLength];
    int16_t number = 0;
    FS_Device *dev = nullptr;
    FS_ErrorCode rc = ParsePath(path, name, &number, &dev);
    if (ok(rc) && sameDevice != nullptr && dev != sameDevice) rc = FS_ERR_CROSS_DEVICE;
    if (ok(rc)) {
        SlotOf(handle)->device = dev;
        rc = FindEntry(name, number, handle);
    }
    if (failed(rc)) ReleaseSlot(handle);
    return Store(rc);
}

FS_ErrorCode LoadBlock(FS_OpenFile *slot, int16_t n) {
    if (static_cast<uint16_t>(n) & kLastBlockFlag) return FS_ERR_EOF;
    FS_Device *dev = slot->device;
    if (!IsDataBlock(dev, n)) return FS_ERR_DAMAGED;  // the link stays: every retry answers -10
    uint8_t link[kLinkSize];
    std::memcpy(link, slot->block, kLinkSize);
    const FS_ErrorCode rc = dev->readBlock(dev, n, slot->block);
    if (failed(rc)) {
        std::memcpy(slot->block, link, kLinkSize);
        return rc;
    }
    return TakeLoadedBlock(slot);
}

FS_ErrorCode TakeLoadedBlock(FS_OpenFile *slot) {
    const uint16_t word = static_cast<uint16_t>(EncodeFileBuffer(slot->block));
    int16_t end = slot->device->blockSize;
    if (word & kLastBlockFlag) {
        end = static_cast<int16_t>(word & ~kLastBlockFlag);
        if (end < kLinkSize || end > slot->device->blockSize) {
            SetLinkOf(slot, kDamagedLink);
            return FS_ERR_DAMAGED;
        }
    }
    slot->pos = kLinkSize;
    slot->end = end;
    return FS_OK;
}

FS_ErrorCode FreeChain(FS_Device *dev, int16_t first, int16_t count) {
    LinkWalk walk(dev, static_cast<uint16_t>(first) & ~kLastBlockFlag, g.scratch);
    for (int i = 1; i < count; ++i) {
        if (!IsDataBlock(dev, walk.Block())) return FS_ERR_DAMAGED;
        ReleaseBlock(dev, walk.Block());
        const FS_ErrorCode rc = walk.Step();
        if (failed(rc)) return rc;
        // A last block before the count is reached: its low bits are an end offset, not a block.
        if (!walk.More()) return FS_ERR_DAMAGED;
    }
    if (!IsDataBlock(dev, walk.Block())) return FS_ERR_DAMAGED;
    return ReleaseBlock(dev, walk.Block());
}

namespace {

// Puts the iterator's current entry into its block as the medium holds it now: only that entry's
// change reaches the medium. The block is left in stored order in the iterator's buffer (its
// host-order form is restored by FinishDirBlock).
// oldEntry, when given, receives the entry as the medium held it (stored order).
FS_ErrorCode PrepareDirBlock(FS_Dir *dir, uint8_t *oldEntry = nullptr) {
    FS_Device *dev = dir->device;
    uint8_t *slotEntry = dir->buffer + dir->index * kEntrySize;
    uint8_t kept[kEntrySize];
    std::memcpy(kept, slotEntry, kEntrySize);
    const FS_ErrorCode rc = dev->readBlock(dev, dir->block, dir->buffer);
    if (failed(rc)) {
        std::memcpy(slotEntry, kept, kEntrySize);
        return rc;
    }
    if (oldEntry) std::memcpy(oldEntry, slotEntry, kEntrySize);
    DecodeDirBlock(dir);
    std::memcpy(slotEntry, kept, kEntrySize);
    dir->entry = reinterpret_cast<FS_DirEntry *>(slotEntry);
    EncodeDirBlock(dir);
    return FS_OK;
}

void FinishDirBlock(FS_Dir *dir) { DecodeDirBlock(dir); }

// True when the iterator holds a block of the directory of the group at header: one opened on
// an older header would write its entry into the wrong group.
bool IteratorInGroup(const FS_Dir *dir, int16_t header) {
    const FS_Device *dev = dir->device;
    const int perBlock = dev->blockSize / kEntrySize;
    return dir->block >= header && dir->block < header + dev->mapOffset && dir->index >= 0 && dir->index < perBlock;
}

// Flash: builds the complete new group at next from the group at old, the iterator's block
// and the in-memory map, in the order that keeps every cut harmless: the header block with
// bytes 1..3 still erased (a position in use shows in its first bytes), the other directory
// blocks, the map, then the header block again with "DOS" in bytes 1..3 (the same bytes
// otherwise, so only those three are programmed), then the old header invalidated. Until "DOS"
// is programmed the new group is not current; once it is, the group is complete. A cut between
// the last two steps leaves two current groups, which the next mount resolves.
// zeroBlocks names directory blocks of the old group (bit i: old + i) known to hold only zero
// bytes: they are written from zeros, not read.
FS_ErrorCode WriteGroup(FS_Dir *dir, int16_t old, int16_t next, uint32_t zeroBlocks) {
    FS_Device *dev = dir->device;
    const size_t bs = static_cast<size_t>(dev->blockSize);
    // The old header block as the medium holds it: read once, it is both copied into the new
    // group (unless the iterator holds the changed entry in it) and invalidated from it.
    uint8_t oldHeader[kBlockBufferSize];
    const bool inBuffer = old == dir->block;
    uint8_t oldEntry[kEntrySize];
    FS_ErrorCode rc = PrepareDirBlock(dir, oldEntry);
    if (failed(rc)) return rc;
    if (inBuffer) {
        std::memcpy(oldHeader, dir->buffer, bs);
        std::memcpy(oldHeader + dir->index * kEntrySize, oldEntry, kEntrySize);
    } else {
        rc = dev->readBlock(dev, old, oldHeader);
    }
    // The header block: the iterator's when it holds the changed entry, else the old group's.
    uint8_t *header = inBuffer ? dir->buffer : oldHeader;
    if (ok(rc)) {
        uint8_t signature[3];
        std::memcpy(signature, header + 1, 3);
        std::memset(header + 1, 0xFF, 3);
        rc = dev->writeBlock(dev, next, header);
        std::memcpy(header + 1, signature, 3);
    }
    bool scratchZero = false;
    for (int i = 1; i < dev->mapOffset && ok(rc); ++i) {
        if (old + i == dir->block) {
            rc = dev->writeBlock(dev, static_cast<int16_t>(next + i), dir->buffer);
            continue;
        }
        if (i < 32 && (zeroBlocks >> i & 1)) {
            if (!scratchZero) std::memset(g.scratch, 0, bs);
            scratchZero = true;
        } else {
            rc = dev->readBlock(dev, static_cast<int16_t>(old + i), g.scratch);
            scratchZero = false;
        }
        if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(next + i), g.scratch);
    }
    if (ok(rc)) rc = SaveMap(dev, next);
    if (ok(rc)) rc = dev->writeBlock(dev, next, header);
    FinishDirBlock(dir);
    if (ok(rc)) rc = InvalidateHeader(dev, old, g.scratch, oldHeader);
    return rc;
}

// Without a layout the directory block and the map are rewritten in place, behind the journal
// (see journal.h): the record first, then an entry that names blocks after the map that holds
// them and an entry that gives blocks up before the map that frees them.
FS_ErrorCode RewriteInPlace(FS_Dir *dir, int16_t header) {
    FS_Device *dev = dir->device;
    const bool entryInUse = dir->entry != nullptr && dir->entry->number != 0;
    uint8_t oldEntry[kEntrySize];
    FS_ErrorCode rc = PrepareDirBlock(dir, oldEntry);
    if (failed(rc)) return rc;
    uint8_t record[kBlockBufferSize];
    JournalPlan plan;
    rc = PlanJournal(dev, dir->block, dir->index, oldEntry, dir->buffer, entryInUse, &plan, record);
    if (ok(rc) && plan.record >= 0) rc = dev->writeBlock(dev, plan.record, record);
    if (ok(rc) && plan.copy >= 0) rc = dev->writeBlock(dev, plan.copy, dir->buffer);
    if (ok(rc) && entryInUse && plan.mapChanged) rc = SaveMap(dev, header);
    if (ok(rc)) rc = dev->writeBlock(dev, dir->block, dir->buffer);
    FinishDirBlock(dir);
    if (ok(rc) && plan.second >= 0) rc = dev->writeBlock(dev, plan.second, record);
    if (ok(rc) && !entryInUse && plan.mapChanged) rc = SaveMap(dev, header);
    return rc;
}

}  // namespace

FS_ErrorCode RewriteDirectory(FS_Dir *dir) { return CommitDirectory(dir); }

FS_ErrorCode CommitDirectory(FS_Dir *dir) {
    FS_Device *dev = dir->device;
    int16_t old = 0;
    int16_t next = 0;
    // No commit goes over the mark of a compaction the device left pending (alloc_map.h).
    FS_ErrorCode rc = FinishPendingCompaction(dev);
    if (ok(rc)) rc = NextHeaderPosition(dev, &old, &next);
    if (failed(rc)) return Store(rc);
    if (!IteratorInGroup(dir, old)) return Store(FS_ERR_NOT_FOUND);
    // The directory blocks FS_OpenW found all zero, for the commit of the file it opened.
    const bool writersScan = g.writersOpen > 0 && dir == &g.slots[g.writer.slot].dir && g.writer.zeroDirHeader == old;
    const uint32_t zeroBlocks = writersScan ? g.writer.zeroDirBlocks : 0;
    rc = HasLayout(dev) ? WriteGroup(dir, old, next, zeroBlocks) : RewriteInPlace(dir, old);
    if (failed(rc)) return Store(rc);
    dir->headerBlock = next;
    return Store(FS_OK);
}

void CallOpenHook(FS_Device *dev, int16_t mode) {
    if (HasLayout(dev) && dev->layout->openHook) dev->layout->openHook(dev, mode);
}

void CallCloseHook(FS_Device *dev) {
    if (HasLayout(dev) && dev->layout->closeHook) dev->layout->closeHook(dev);
}

FS_OpenFile *FileInfo(int16_t handle) { return SlotOf(handle); }

}  // namespace strata
