// Deleting and renaming stored files. Both load the map and commit the directory, so both are
// refused while a file is open for writing (its map is held in memory until it is closed).
#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/chain.h"
#include "fs/engine.h"
#include "fs/files.h"
#include "fs/listing.h"

namespace strata {

FS_ErrorCode LoadMapOfPath(const char *path) {
    char name[kNameLength];
    int16_t number = 0;
    FS_Device *dev = nullptr;
    // A path that does not parse is left to the search, which reports it.
    if (failed(ParsePath(path, name, &number, &dev))) return FS_OK;
    return LoadMap(dev);
}

namespace {

// True when the in-memory map holds block in use (flash: state 3; a released block is not).
bool HeldInUse(const FS_Device *dev, int block) {
    if (HasLayout(dev)) return GetFlashState(block) == kInUse;
    return (g.alloc.map[block / 8] >> (block % 8)) & 1;
}

// With the chain of the entry at `at` released in the in-memory map: -1 when no other file's
// chain reaches a block the map does not hold in use (one of the released ones, or one a damaged
// map holds free), else -10. Every other chain is followed as far as it is sound, no further
// than the data area holds blocks.
FS_ErrorCode CheckNoOtherChainShares(FS_Device *dev, const FS_Dir *at) {
    FS_Dir others;
    FS_ErrorCode rc = OpenDir(dev, &others);
    while (ok(rc) && ok(rc = ReadDir(&others))) {
        const FS_DirEntry *e = others.entry;
        if (e->number == 0 || (others.block == at->block && others.index == at->index)) continue;
        LinkWalk walk(dev, static_cast<uint16_t>(e->firstBlock), g.scratch);
        while (walk.More() && walk.Steps() < DataBlocks(dev) && IsDataBlock(dev, walk.Block())) {
            if (!HeldInUse(dev, walk.Block())) return FS_ERR_DAMAGED;
            const FS_ErrorCode step = walk.Step();
            if (failed(step)) return step;
        }
    }
    return rc == FS_ERR_NOT_FOUND ? FS_OK : rc;  // -4: past the last entry
}

}  // namespace

FS_ErrorCode ReleaseChain(const FS_Dir *at, const FS_DirEntry &e, uint8_t *work) {
    FS_Device *dev = at->device;
    // A chain that visits a block twice never reaches a last block, so one that does within
    // the data area's number of blocks is a plain chain.
    LinkWalk walk(dev, static_cast<uint16_t>(e.firstBlock), work);
    while (walk.More()) {
        if (walk.Steps() >= DataBlocks(dev)) return FS_ERR_DAMAGED;
        const int16_t b = walk.Block();
        const FS_ErrorCode rc = walk.Step();  // -10 off the data area
        if (failed(rc)) return rc;
        ReleaseBlock(dev, b);
    }
    // An entry whose count disagrees with its chain may have had its chain run into another
    // file's: the chain is released only when no other file's chain shares a block with it.
    if (walk.Steps() != e.blockCount) return CheckNoOtherChainShares(dev, at);
    return FS_OK;
}

FS_ErrorCode ReleaseEntryChain(FS_OpenFile *slot) {
    FS_DirEntry *e = slot->dir.entry;
    const FS_DirEntry stored = *e;
    e->number = 0;
    return ReleaseChain(&slot->dir, stored, slot->block);
}

FS_ErrorCode DeleteSlotEntry(int16_t h) {
    FS_OpenFile *slot = &g.slots[h];
    uint8_t mid[kBlockBufferSize];
    const uint8_t *midMap = KeepMidMap(slot->device, mid);
    FS_ErrorCode rc = ReleaseEntryChain(slot);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    rc = CommitDirectory(&slot->dir, midMap);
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
