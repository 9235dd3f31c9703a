#include "fs/engine.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/layout.h"
#include "fs/listing.h"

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
        rc = ReadDir(dir);  // ends with -4 after the last entry of the directory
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

bool IsDataBlock(const FS_Device *dev, int block) { return block >= dev->dataStart && block < dev->blockCount; }

int DataBlocks(const FS_Device *dev) { return dev->blockCount - dev->dataStart; }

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
    const uint16_t word = static_cast<uint16_t>(EncodeFileBuffer(slot->block));
    int16_t end = dev->blockSize;
    if (word & kLastBlockFlag) {
        end = static_cast<int16_t>(word & ~kLastBlockFlag);
        if (end < kLinkSize || end > dev->blockSize) {
            SetLinkOf(slot, kDamagedLink);
            return FS_ERR_DAMAGED;
        }
    }
    slot->pos = kLinkSize;
    slot->end = end;
    return FS_OK;
}

FS_ErrorCode FreeChain(FS_Device *dev, int16_t first, int16_t count) {
    int b = static_cast<uint16_t>(first) & ~kLastBlockFlag;
    for (int i = 1; i < count; ++i) {
        if (!IsDataBlock(dev, b)) return FS_ERR_DAMAGED;
        ReleaseBlock(dev, static_cast<int16_t>(b));
        const FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(b), g.scratch);
        if (failed(rc)) return rc;
        const uint16_t link = LoadLE16(g.scratch);
        // A last block before the count is reached: its low bits are an end offset, not a block.
        if (link & kLastBlockFlag) return FS_ERR_DAMAGED;
        b = link;
    }
    if (!IsDataBlock(dev, b)) return FS_ERR_DAMAGED;
    return ReleaseBlock(dev, static_cast<int16_t>(b));
}

FS_ErrorCode RewriteDirectory(FS_Dir *dir) {
    FS_Device *dev = dir->device;
    int16_t old = 0;
    int16_t next = 0;
    FS_ErrorCode rc = NextHeaderPosition(dev, &old, &next);
    if (failed(rc)) return Store(rc);
    // The iterator must hold a block of the current directory; one opened on an older header
    // would write its entry into the wrong group.
    const int perBlock = dev->blockSize / kEntrySize;
    if (dir->block < old || dir->block >= old + dev->mapOffset || dir->index < 0 || dir->index >= perBlock)
        return Store(FS_ERR_NOT_FOUND);

    if (HasLayout(dev)) {
        for (int i = 0; i < dev->mapOffset; ++i) {
            if (old + i == dir->block) continue;
            rc = dev->readBlock(dev, static_cast<int16_t>(old + i), g.scratch);
            if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(next + i), g.scratch);
            if (failed(rc)) return Store(rc);
        }
    }

    uint8_t *slotEntry = dir->buffer + dir->index * kEntrySize;
    uint8_t kept[kEntrySize];
    std::memcpy(kept, slotEntry, kEntrySize);
    rc = dev->readBlock(dev, dir->block, dir->buffer);
    if (failed(rc)) {
        std::memcpy(slotEntry, kept, kEntrySize);
        return Store(rc);
    }
    DecodeDirBlock(dir);
    std::memcpy(slotEntry, kept, kEntrySize);
    dir->entry = reinterpret_cast<FS_DirEntry *>(slotEntry);
    EncodeDirBlock(dir);
    rc = dev->writeBlock(dev, static_cast<int16_t>(dir->block - old + next), dir->buffer);
    DecodeDirBlock(dir);
    if (failed(rc)) return Store(rc);

    if (HasLayout(dev)) {
        rc = InvalidateHeader(dev, old, g.scratch);
        if (failed(rc)) return Store(rc);
    }
    dir->headerBlock = next;
    return Store(FS_OK);
}

FS_ErrorCode CommitDirectory(FS_Dir *dir) {
    FS_ErrorCode rc = RewriteDirectory(dir);
    if (failed(rc)) return rc;
    rc = SaveMap(dir->device, dir->headerBlock);
    if (failed(rc)) return Store(rc);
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
