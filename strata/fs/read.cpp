// Reading stored files as byte streams.
#include <cstring>

#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/chain.h"
#include "fs/engine.h"
#include "fs/files.h"

namespace strata {

namespace {

// Moves the slot on to the next block that has a byte left. Only a last block can be empty, so
// this loads at most two blocks; past the last block it answers -57. A file opened without the
// chain check may loop: no chain has more blocks than the data area, so one that goes on
// longer answers -10 instead of handing out its bytes again and again.
FS_ErrorCode Refill(FS_OpenFile *slot) {
    while (slot->pos >= slot->end) {
        ++slot->crossed;
        const uint16_t link = LinkOf(slot);
        const bool looping = slot->crossed < 0 || slot->crossed >= DataBlocks(slot->device);
        if (!(link & kLastBlockFlag) && looping) return FS_ERR_DAMAGED;
        const FS_ErrorCode rc = LoadBlock(slot, static_cast<int16_t>(link));
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

}  // namespace

FS_ErrorCode CheckChainAndRewind(FS_OpenFile *slot) {
    const FS_DirEntry *e = slot->dir.entry;
    FS_Device *dev = slot->device;
    const int expected = e->blockCount;
    const int16_t first = static_cast<int16_t>(static_cast<uint16_t>(e->firstBlock) & ~kLastBlockFlag);
    // No chain is longer than the data area; a count beyond it cannot be met.
    if (expected > DataBlocks(dev)) return FS_ERR_DAMAGED;
    FS_ErrorCode rc = LoadBlock(slot, first);
    if (failed(rc)) return rc;
    // The first block stays loaded for the reads that follow; the rest of the chain is checked
    // by its link words alone (without a layout each block is read whole into the scratch block).
    LinkWalk walk(dev, LinkOf(slot), g.scratch);
    while (walk.More()) {
        // No more than the entry's count is read, so a looping chain is refused too.
        if (walk.Steps() + 1 >= expected) return FS_ERR_DAMAGED;
        rc = walk.Step();
        if (failed(rc)) return rc;
    }
    if (walk.Steps() + 1 != expected || !EndOffsetSound(dev, walk.Link())) return FS_ERR_DAMAGED;
    return FS_OK;
}

int16_t OpenR(const char *path) {
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    FS_OpenFile *slot = &g.slots[h];
    slot->crossed = 0;
    FS_ErrorCode rc = FindEntryOfPath(h, path);
    if (failed(rc)) return rc;
    FS_Device *dev = slot->device;
    rc = CheckChainAndRewind(slot);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    CallOpenHook(dev, 0);
    return h;
}

int16_t Getc(int16_t handle) {
    if (!SlotInUse(handle)) return -1;
    // The writer's buffer holds the block being filled; loading into it would lose that data.
    if (IsWriterSlot(handle)) {
        Store(FS_ERR_NOT_OPEN);
        return -1;
    }
    FS_OpenFile *slot = &g.slots[handle];
    const FS_ErrorCode rc = Refill(slot);
    if (failed(rc)) {
        Store(rc);
        return -1;
    }
    return slot->block[slot->pos++];
}

FS_ErrorCode ReadRun(int16_t handle, uint8_t *buffer, uint32_t count) {
    if (!SlotInUse(handle)) return Store(FS_ERR_NOT_OPEN);
    if (count == 0) return Store(FS_OK);
    if (IsWriterSlot(handle)) return Store(FS_ERR_NOT_OPEN);
    if (buffer == nullptr) return Store(FS_ERR_NULL_ARG);
    FS_OpenFile *slot = &g.slots[handle];
    uint32_t done = 0;
    while (done < count) {
        const FS_ErrorCode rc = Refill(slot);
        if (failed(rc)) return Store(rc);
        uint32_t run = static_cast<uint32_t>(slot->end - slot->pos);
        if (run > count - done) run = count - done;
        std::memcpy(buffer + done, slot->block + slot->pos, run);
        slot->pos = static_cast<int16_t>(slot->pos + run);
        done += run;
    }
    return Store(FS_OK);
}

FS_ErrorCode ReadFile(int16_t handle, void *buffer, int16_t count) {
    if (!SlotInUse(handle)) return Store(FS_ERR_NOT_OPEN);
    if (count <= 0) return Store(FS_OK);
    return ReadRun(handle, static_cast<uint8_t *>(buffer), static_cast<uint32_t>(count));
}

FS_ErrorCode ReadFileEx(int16_t handle, void *buffer, uint32_t count) {
    return ReadRun(handle, static_cast<uint8_t *>(buffer), count);
}

FS_ErrorCode CloseR(int16_t handle) {
    // Closing the writer's slot as a reader would orphan the file being written.
    if (IsWriterSlot(handle)) return FS_ERR_NOT_OPEN;
    if (SlotInUse(handle)) {
        CallCloseHook(g.slots[handle].device);
        ReleaseSlot(handle);
    }
    return FS_OK;
}

}  // namespace strata
