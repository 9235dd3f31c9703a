// File descriptors: a stored file named by the position of its entry relative to the header,
// with its number and a checksum of its name, so that a descriptor whose entry was freed,
// renamed or reused is refused with -4. A descriptor names a stored file only: the volume
// header (position 0) and free entries (number 0) are never opened, deleted or named by one.
#include "fs/files.h"

#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/engine.h"
#include "fs/layout.h"
#include "fs/listing.h"

namespace strata {

namespace {

// Fills fd from the iterator's current entry; -60 when the iterator holds no entry.
FS_ErrorCode Describe(const FS_Dir *dir, FS_FileDescr *fd, uint16_t numberMask) {
    const int perBlock = dir->device->blockSize / kEntrySize;
    if (dir->index < 0 || dir->index >= perBlock) return FS_ERR_DIR_NOT_OPEN;
    const FS_DirEntry *e = reinterpret_cast<const FS_DirEntry *>(dir->buffer + dir->index * kEntrySize);
    fd->device = dir->device;
    fd->index = static_cast<int16_t>((dir->block - dir->headerBlock) * perBlock + dir->index);
    fd->number = static_cast<int16_t>(static_cast<uint16_t>(e->number) & numberMask);
    fd->check = NameChecksum(e->name);
    return FS_OK;
}

}  // namespace

FS_ErrorCode PositionByDescr(const FS_FileDescr *fd, FS_Dir *dir) {
    FS_ErrorCode rc = OpenDir(fd->device, dir);
    if (failed(rc)) return rc;
    FS_Device *dev = dir->device;
    const int perBlock = dev->blockSize / kEntrySize;
    const int block = fd->index / perBlock + dir->headerBlock;
    if (fd->index <= 0 || block >= dir->headerBlock + dev->mapOffset) return Store(FS_ERR_NOT_FOUND);
    rc = dev->readBlock(dev, static_cast<int16_t>(block), dir->buffer);
    if (failed(rc)) return Store(rc);
    dir->block = static_cast<int16_t>(block);
    DecodeDirBlock(dir);
    dir->index = static_cast<int16_t>(fd->index % perBlock);
    dir->entry = reinterpret_cast<FS_DirEntry *>(dir->buffer + dir->index * kEntrySize);
    const FS_DirEntry *e = dir->entry;
    if (e->number == 0 || e->number != fd->number || NameChecksum(e->name) != fd->check)
        return Store(FS_ERR_NOT_FOUND);
    return Store(FS_OK);
}

namespace {

// The checks every descriptor operation makes on its argument.
FS_ErrorCode CheckDescr(const FS_FileDescr *fd) {
    if (fd == nullptr) return FS_ERR_NULL_ARG;
    if (fd->device == nullptr) return FS_ERR_NO_DEVICE;
    return FS_OK;
}

}  // namespace

int16_t NameChecksum(const char name[8]) {
    int16_t sum = 0;
    for (int i = 0; i < 8; ++i) sum = static_cast<int16_t>(sum ^ static_cast<int16_t>(static_cast<int8_t>(name[i])));
    return sum;
}

FS_ErrorCode GetCurrFileDescr(FS_Dir *dir, FS_FileDescr *fd) {
    if (dir == nullptr || fd == nullptr) return Store(FS_ERR_NULL_ARG);
    if (dir->device == nullptr) return Store(FS_ERR_DIR_NOT_OPEN);
    return Store(Describe(dir, fd, 0xFFFF));
}

FS_ErrorCode GetFileDescr(int16_t handle, FS_FileDescr *fd) {
    if (!SlotInUse(handle)) return Store(FS_ERR_NOT_OPEN);
    if (fd == nullptr) return Store(FS_ERR_NULL_ARG);
    // A file being written carries the writing mark in memory only; the descriptor names the
    // entry it will occupy once committed.
    return Store(Describe(&g.slots[handle].dir, fd, static_cast<uint16_t>(~kWritingMark)));
}

int16_t DescrOpenR(FS_FileDescr *fd, bool integrityTest) {
    FS_ErrorCode rc = CheckDescr(fd);
    if (failed(rc)) return Store(rc);
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    FS_OpenFile *slot = &g.slots[h];
    slot->device = fd->device;
    slot->crossed = 0;
    rc = PositionByDescr(fd, &slot->dir);
    if (failed(rc)) {
        ReleaseSlot(h);
        return rc;
    }
    if (integrityTest) {
        rc = CheckChainAndRewind(slot);
    } else {
        rc = LoadBlock(slot, static_cast<int16_t>(static_cast<uint16_t>(slot->dir.entry->firstBlock) & ~kLastBlockFlag));
    }
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    CallOpenHook(slot->device, 0);
    return h;
}

FS_ErrorCode DescrCloseR(int16_t handle) { return CloseR(handle); }

FS_ErrorCode DescrDelete(FS_FileDescr *fd) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    FS_ErrorCode rc = CheckDescr(fd);
    if (failed(rc)) return Store(rc);
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    FS_OpenFile *slot = &g.slots[h];
    slot->device = fd->device;
    // What a cut commit left is finished before the directory is searched.
    rc = LoadMap(fd->device);
    if (ok(rc)) rc = PositionByDescr(fd, &slot->dir);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    return DeleteSlotEntry(h);
}

FS_ErrorCode GetNameOfFile(FS_FileDescr *fd, char *name, FS_Dir *dir) {
    FS_ErrorCode rc = CheckDescr(fd);
    if (ok(rc) && (name == nullptr || dir == nullptr)) rc = FS_ERR_NULL_ARG;
    if (failed(rc)) return Store(rc);
    rc = PositionByDescr(fd, dir);
    if (failed(rc)) return rc;
    // A bounded copy: characters up to the first zero byte, zero bytes after; no terminator.
    const char *stored = dir->entry->name;
    bool ended = false;
    for (int i = 0; i < 8; ++i) {
        ended = ended || stored[i] == '\0';
        name[i] = ended ? '\0' : stored[i];
    }
    CloseDir(dir);
    return Store(FS_OK);
}

}  // namespace strata
