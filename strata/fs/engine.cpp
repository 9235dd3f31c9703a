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

// The directory blocks a commit rewrites, each read afresh from the medium with the commit's
// edits put in (stored order), and the edited entries as the medium held them: only the edited
// entries' change reaches the medium.
struct EditedBlocks {
    int count = 0;
    FS_Dir blocks[2];                  // the buffer and block of each (the block's entries convert through it)
    uint8_t editBlock[2] = {0, 0};     // per edit: which of blocks
    uint8_t oldEntries[2][kEntrySize]; // per edit, stored order
};

// True when the edit names an entry of the directory of the group at header: an iterator opened
// on an older header would write its entry into the wrong group.
bool EditInGroup(const FS_Device *dev, const EntryEdit &e, int16_t header) {
    const int perBlock = dev->blockSize / kEntrySize;
    return e.block >= header && e.block < header + dev->mapOffset && e.index >= 0 && e.index < perBlock;
}

FS_ErrorCode EditBlocks(const Commit &c, int16_t header, EditedBlocks *out) {
    FS_Device *dev = c.dev;
    if (c.count < 1 || c.count > 2) return FS_ERR_NOT_FOUND;
    if (c.count == 2 && c.edits[0].block == c.edits[1].block && c.edits[0].index == c.edits[1].index)
        return FS_ERR_NOT_FOUND;
    for (int k = 0; k < c.count; ++k) {
        const EntryEdit &e = c.edits[k];
        if (!EditInGroup(dev, e, header)) return FS_ERR_NOT_FOUND;
        int i = 0;
        while (i < out->count && out->blocks[i].block != e.block) ++i;
        if (i == out->count) {
            FS_Dir &b = out->blocks[out->count++];
            b.device = dev;
            b.headerBlock = header;
            b.block = e.block;
            const FS_ErrorCode rc = dev->readBlock(dev, e.block, b.buffer);
            if (failed(rc)) return rc;
        }
        out->editBlock[k] = static_cast<uint8_t>(i);
        std::memcpy(out->oldEntries[k], out->blocks[i].buffer + e.index * kEntrySize, kEntrySize);
    }
    for (int i = 0; i < out->count; ++i) DecodeDirBlock(&out->blocks[i]);
    for (int k = 0; k < c.count; ++k)
        std::memcpy(out->blocks[out->editBlock[k]].buffer + c.edits[k].index * kEntrySize, &c.edits[k].entry, kEntrySize);
    for (int i = 0; i < out->count; ++i) EncodeDirBlock(&out->blocks[i]);
    return FS_OK;
}

// The edited block that is block, or null.
uint8_t *EditedBlock(EditedBlocks &eb, int block) {
    for (int i = 0; i < eb.count; ++i)
        if (eb.blocks[i].block == block) return eb.blocks[i].buffer;
    return nullptr;
}

// Flash: builds the complete new group at next from the group at old, the edited blocks and
// the in-memory map, in the order that keeps every cut harmless: the header block with bytes
// 1..3 still erased (a position in use shows in its first bytes), the other directory blocks,
// the map, then the header block again with "DOS" in bytes 1..3 (the same bytes otherwise, so
// only those three are programmed), then the old header invalidated. Until "DOS" is programmed
// the new group is not current; once it is, the group is complete. A cut between the last two
// steps leaves two current groups, which the next mount resolves.
// zeroBlocks names directory blocks of the old group (bit i: old + i) known to hold only zero
// bytes: they are written from zeros, not read.
FS_ErrorCode WriteGroup(const Commit &c, EditedBlocks &eb, int16_t old, int16_t next, uint32_t zeroBlocks) {
    FS_Device *dev = c.dev;
    const size_t bs = static_cast<size_t>(dev->blockSize);
    // The old header block as the medium holds it: read once, it is both copied into the new
    // group (unless an edit changes it) and invalidated from it.
    uint8_t oldHeader[kBlockBufferSize];
    uint8_t *header = EditedBlock(eb, old);
    FS_ErrorCode rc = FS_OK;
    if (header != nullptr) {
        std::memcpy(oldHeader, header, bs);
        for (int k = 0; k < c.count; ++k)
            if (c.edits[k].block == old) std::memcpy(oldHeader + c.edits[k].index * kEntrySize, eb.oldEntries[k], kEntrySize);
    } else {
        rc = dev->readBlock(dev, old, oldHeader);
        header = oldHeader;
    }
    if (ok(rc)) {
        uint8_t signature[3];
        std::memcpy(signature, header + 1, 3);
        std::memset(header + 1, 0xFF, 3);
        rc = dev->writeBlock(dev, next, header);
        std::memcpy(header + 1, signature, 3);
    }
    bool scratchZero = false;
    for (int i = 1; i < dev->mapOffset && ok(rc); ++i) {
        if (const uint8_t *edited = EditedBlock(eb, old + i)) {
            rc = dev->writeBlock(dev, static_cast<int16_t>(next + i), edited);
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
    if (ok(rc)) rc = InvalidateHeader(dev, old, g.scratch, oldHeader);
    return rc;
}

// Without a layout the directory blocks and the map are rewritten in place behind one journal
// record (see journal.h): the record and the floppy copies, the middle map, the directory
// blocks, the record's second copy, the new map.
FS_ErrorCode RewriteInPlace(const Commit &c, const EditedBlocks &eb, int16_t header) {
    FS_Device *dev = c.dev;
    JournalCommit jc;
    jc.blockCount = eb.count;
    for (int i = 0; i < eb.count; ++i) {
        jc.blocks[i] = eb.blocks[i].block;
        jc.newBlocks[i] = eb.blocks[i].buffer;
    }
    jc.entryCount = c.count;
    for (int k = 0; k < c.count; ++k) {
        jc.entryBlock[k] = eb.editBlock[k];
        jc.entryIndex[k] = c.edits[k].index;
        std::memcpy(jc.oldEntries[k], eb.oldEntries[k], kEntrySize);
    }
    const uint8_t *mid = c.midMap != nullptr ? c.midMap : g.alloc.map;
    uint8_t record[kBlockBufferSize];
    JournalPlan plan;
    FS_ErrorCode rc = PlanJournal(dev, jc, mid, &plan, record);
    if (ok(rc) && plan.record >= 0) rc = dev->writeBlock(dev, plan.record, record);
    for (int i = 0; i < eb.count && ok(rc); ++i)
        if (plan.copies[i] >= 0) rc = dev->writeBlock(dev, plan.copies[i], eb.blocks[i].buffer);
    if (ok(rc) && plan.midWritten) rc = dev->writeBlock(dev, static_cast<int16_t>(header + dev->mapOffset), mid);
    for (int i = 0; i < eb.count && ok(rc); ++i) rc = dev->writeBlock(dev, eb.blocks[i].block, eb.blocks[i].buffer);
    if (ok(rc) && plan.second >= 0) rc = dev->writeBlock(dev, plan.second, record);
    if (ok(rc) && plan.newWritten) rc = SaveMap(dev, header);
    return rc;
}

}  // namespace

FS_ErrorCode CommitEdits(const Commit &c, int16_t *next, uint8_t *block0) {
    FS_Device *dev = c.dev;
    int16_t old = 0;
    // No commit goes over the mark of a compaction the device left pending (alloc_map.h).
    FS_ErrorCode rc = FinishPendingCompaction(dev);
    if (ok(rc)) rc = NextHeaderPosition(dev, &old, next);
    if (failed(rc)) return rc;
    EditedBlocks eb;
    rc = EditBlocks(c, old, &eb);
    if (failed(rc)) return rc;
    const uint32_t zeroBlocks = c.zeroHeader == old ? c.zeroBlocks : 0;
    rc = HasLayout(dev) ? WriteGroup(c, eb, old, *next, zeroBlocks) : RewriteInPlace(c, eb, old);
    if (ok(rc) && block0 != nullptr)
        std::memcpy(block0, eb.blocks[eb.editBlock[0]].buffer, static_cast<size_t>(dev->blockSize));
    return rc;
}

FS_ErrorCode RewriteDirectory(FS_Dir *dir) { return CommitDirectory(dir); }

const uint8_t *KeepMidMap(const FS_Device *dev, uint8_t *buffer) {
    if (HasLayout(dev)) return nullptr;
    std::memcpy(buffer, g.alloc.map, static_cast<size_t>(dev->blockSize));
    return buffer;
}

FS_ErrorCode CommitDirectory(FS_Dir *dir, const uint8_t *midMap) {
    const int perBlock = dir->device->blockSize / kEntrySize;
    if (dir->index < 0 || dir->index >= perBlock) return Store(FS_ERR_NOT_FOUND);
    Commit c;
    c.dev = dir->device;
    c.count = 1;
    c.edits[0].block = dir->block;
    c.edits[0].index = dir->index;
    std::memcpy(&c.edits[0].entry, dir->buffer + dir->index * kEntrySize, kEntrySize);
    c.midMap = midMap;
    // The directory blocks FS_OpenW found all zero, for the commit of the file it opened.
    if (g.writersOpen > 0 && dir == &g.slots[g.writer.slot].dir) {
        c.zeroHeader = g.writer.zeroDirHeader;
        c.zeroBlocks = g.writer.zeroDirBlocks;
    }
    int16_t next = 0;
    const FS_ErrorCode rc = CommitEdits(c, &next, dir->buffer);
    if (failed(rc)) return Store(rc);
    DecodeDirBlock(dir);
    dir->entry = reinterpret_cast<FS_DirEntry *>(dir->buffer + dir->index * kEntrySize);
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
