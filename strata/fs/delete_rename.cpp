// Deleting and renaming stored files. Both load the map and commit the directory, so both are
// refused while a file is open for writing (its map is held in memory until it is closed).
#include "frame/byte_order.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/engine.h"
#include "fs/files.h"

namespace strata {

FS_ErrorCode LoadMapOfPath(const char *path) {
    char name[kNameLength];
    int16_t number = 0;
    FS_Device *dev = nullptr;
    // A path that does not parse is left to the search, which reports it.
    if (failed(ParsePath(path, name, &number, &dev))) return FS_OK;
    return LoadMap(dev);
}

FS_ErrorCode ReleaseEntryChain(FS_OpenFile *slot) {
    FS_DirEntry *e = slot->dir.entry;
    FS_Device *dev = slot->device;
    int limit = e->blockCount;
    if (limit > DataBlocks(dev)) limit = DataBlocks(dev);
    uint16_t b = static_cast<uint16_t>(e->firstBlock);
    e->number = 0;
    for (int visited = 0; !(b & kLastBlockFlag); ++visited) {
        // Past the entry's count, or off the data area: the chain is damaged and may run into
        // blocks of other files, so nothing of it is released.
        if (visited >= limit || !IsDataBlock(dev, b)) return FS_ERR_DAMAGED;
        ReleaseBlock(dev, static_cast<int16_t>(b));
        const FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(b), slot->block);
        if (failed(rc)) return rc;
        b = static_cast<uint16_t>(EncodeFileBuffer(slot->block));
    }
    return FS_OK;
}

FS_ErrorCode DeleteSlotEntry(int16_t h) {
    FS_OpenFile *slot = &g.slots[h];
    FS_ErrorCode rc = ReleaseEntryChain(slot);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    rc = CommitDirectory(&slot->dir);
    ReleaseSlot(h);
    return rc;
}

FS_ErrorCode Delete(const char *path) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    FS_ErrorCode rc = LoadMapOfPath(path);
    if (ok(rc)) rc = FindEntryOfPath(h, path);
    if (failed(rc)) return Store(rc);
    return DeleteSlotEntry(h);
}

FS_ErrorCode Rename(const char *oldPath, const char *newPath) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    int16_t h = TakeSlot();
    if (h < 0) return h;
    char newName[kNameLength];
    int16_t newNumber = 0;
    FS_Device *newDev = nullptr;
    FS_ErrorCode rc = ParsePath(newPath, newName, &newNumber, &newDev);
    if (ok(rc) && newNumber == 0) rc = FS_ERR_BAD_NAME;  // the file would become a free entry
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    // What a cut commit left is finished before the directory is searched.
    rc = LoadMap(newDev);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    g.slots[h].device = newDev;
    rc = FindEntry(newName, newNumber, h);
    ReleaseSlot(h);
    if (ok(rc)) return Store(FS_ERR_EXISTS);
    if (rc != FS_ERR_NOT_FOUND) return rc;
    g.lastError = FS_OK;

    h = TakeSlot();
    if (h < 0) return h;
    FS_OpenFile *slot = &g.slots[h];
    rc = FindEntryOfPath(h, oldPath, newDev);
    if (failed(rc)) return rc;
    FS_DirEntry *e = slot->dir.entry;
    for (int i = 0; i < kNameLength; ++i) e->name[i] = newName[i];
    e->number = newNumber;
    rc = CommitDirectory(&slot->dir);
    ReleaseSlot(h);
    return rc;
}

}  // namespace strata
