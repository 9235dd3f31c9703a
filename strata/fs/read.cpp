// Reading stored files as byte streams.
#include <cstdint>
#include <cstring>

#include "frame/byte_order.h"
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

// Blocks a run may still load before the slot has crossed as many blocks as the data area
// holds: past that Refill answers -10 (a chain changed into a loop under the open file), and
// the runs below leave that answer to it.
uint32_t LoadsLeft(const FS_OpenFile *slot) {
    const int left = DataBlocks(slot->device) - 1 - slot->crossed;
    return slot->crossed >= 0 && left > 0 ? static_cast<uint32_t>(left) : 0;
}

// On media with a layout, a file whose chain the open check found to be one run of consecutive
// blocks is read several blocks per device call: when the slot's block is used up, the blocks
// that follow it (never the chain's last block) are read with one readBytes into the caller's
// buffer, starting 2 bytes per block before out, and moved down over their link words from the
// last block to the first, so each block's bytes land where they are handed out. The bytes
// before out belong to this call's buffer (done ≥ 2 per block) and are put back; the slot is
// left used up, holding the last block's link word. A link that does not name the next block
// (the medium changed under the open file) ends the run there: that block is loaded into the
// slot as LoadBlock would, and the bytes the run read past it stay in the buffer beyond those
// handed out.
// *delivered receives the bytes handed out (0 when nothing was read). -1, -10 as LoadBlock, or
// the read failure (nothing handed out, the buffer as it was, crossed counted as Refill does).
FS_ErrorCode ReadStraight(FS_OpenFile *slot, uint8_t *out, uint32_t done, uint32_t room, uint32_t *delivered) {
    constexpr uint32_t kMostBlocks = 32;     // blocks of one run
    constexpr uint32_t kLongestRun = 16384;  // bytes of one readBytes
    *delivered = 0;
    FS_Device *dev = slot->device;
    const int last = g.straightLast[slot - g.slots];
    const uint16_t link = LinkOf(slot);
    if (last == 0 || (link & kLastBlockFlag) || link >= last || !IsDataBlock(dev, link)) return FS_OK;
    const uint32_t bs = static_cast<uint32_t>(dev->blockSize), payload = bs - kLinkSize;
    uint32_t blocks = room / payload;
    if (blocks > done / kLinkSize) blocks = done / kLinkSize;
    if (blocks > kMostBlocks) blocks = kMostBlocks;
    if (blocks > kLongestRun / bs) blocks = kLongestRun / bs;
    if (blocks > static_cast<uint32_t>(last - link)) blocks = static_cast<uint32_t>(last - link);
    if (blocks > LoadsLeft(slot)) blocks = LoadsLeft(slot);
    if (blocks < 2) return FS_OK;
    uint8_t *raw = out - kLinkSize * blocks;
    const auto from = reinterpret_cast<uintptr_t>(raw), to = reinterpret_cast<uintptr_t>(out + blocks * payload);
    const auto own = reinterpret_cast<uintptr_t>(slot->block);
    if (from < own + sizeof slot->block && own < to) return FS_OK;  // a caller's buffer inside the slot
    uint8_t before[kLinkSize * kMostBlocks];
    std::memcpy(before, raw, kLinkSize * blocks);
    const FS_ErrorCode rc = dev->layout->readBytes(dev, link * bs, static_cast<int16_t>(blocks * bs), raw);
    if (failed(rc)) {
        std::memcpy(raw, before, kLinkSize * blocks);
        ++slot->crossed;  // as Refill counts a load that fails
        return rc;
    }
    uint32_t whole = 0;  // blocks whose link names the next block of the run
    for (; whole < blocks; ++whole) {
        if (LoadLE16(raw + whole * bs) != link + whole + 1) break;
    }
    // A run read whole leaves the slot used up at the end of its last block, of which only the
    // link word (to the block after the run) is kept; a run broken by a link leaves the block
    // with that link loaded into the slot.
    if (whole < blocks) std::memcpy(slot->block, raw + whole * bs, bs);
    for (uint32_t j = whole; j-- > 0;) std::memmove(out + j * payload, raw + j * bs + kLinkSize, payload);
    std::memcpy(raw, before, kLinkSize * blocks);
    *delivered = whole * payload;
    if (whole == blocks) {
        SetLinkOf(slot, static_cast<uint16_t>(link + blocks));
        slot->pos = slot->end = static_cast<int16_t>(bs);
        slot->crossed = static_cast<int16_t>(slot->crossed + blocks);
        return FS_OK;
    }
    slot->crossed = static_cast<int16_t>(slot->crossed + whole + 1);
    return TakeLoadedBlock(slot);
}

constexpr uint32_t kSpanBytes = 8192;  // stack buffer of one span read

// The end of a request on a chain in one run: when the slot's block is used up and the bytes
// still wanted end within the next few blocks, those blocks are read with one readBytes into a
// stack buffer, the whole ones handed out and the last (which holds the end of the request, or
// the chain's last block) taken into the slot as LoadBlock would take it, so a request costs one
// device call and each block is still read once. A link that does not name the next block of
// the run (the medium changed under the open file) ends the span there: the blocks before it
// are handed out and the block with that link is taken into the slot.
// *delivered receives the bytes handed out. -1 (with *delivered 0 when the span does not apply),
// -10 as LoadBlock, or the read failure (nothing handed out, crossed counted as Refill does).
FS_ErrorCode ReadSpan(FS_OpenFile *slot, uint8_t *out, uint32_t room, uint32_t *delivered) {
    *delivered = 0;
    FS_Device *dev = slot->device;
    const int last = g.straightLast[slot - g.slots];
    const uint16_t link = LinkOf(slot);
    if (last == 0 || (link & kLastBlockFlag) || link > last || !IsDataBlock(dev, link)) return FS_OK;
    const uint32_t bs = static_cast<uint32_t>(dev->blockSize), payload = bs - kLinkSize;
    const uint32_t need = (room + payload - 1) / payload;  // blocks that hold the bytes wanted
    uint32_t blocks = need;
    if (blocks > kSpanBytes / bs) blocks = kSpanBytes / bs;
    if (blocks > static_cast<uint32_t>(last - link) + 1) blocks = static_cast<uint32_t>(last - link) + 1;
    if (blocks > LoadsLeft(slot)) blocks = LoadsLeft(slot);
    if (blocks < 2) return FS_OK;
    const auto from = reinterpret_cast<uintptr_t>(out), to = reinterpret_cast<uintptr_t>(out + (blocks - 1) * payload);
    const auto own = reinterpret_cast<uintptr_t>(slot->block);
    if (from < own + sizeof slot->block && own < to) return FS_OK;  // a caller's buffer inside the slot
    uint8_t span[kSpanBytes];
    const FS_ErrorCode rc = dev->layout->readBytes(dev, link * bs, static_cast<int16_t>(blocks * bs), span);
    if (failed(rc)) {
        ++slot->crossed;  // as Refill counts a load that fails
        return rc;
    }
    uint32_t whole = 0;  // blocks handed out: each links to the next block of the run
    while (whole + 1 < blocks && LoadLE16(span + whole * bs) == link + whole + 1) ++whole;
    for (uint32_t j = 0; j < whole; ++j) std::memcpy(out + j * payload, span + j * bs + kLinkSize, payload);
    std::memcpy(slot->block, span + whole * bs, bs);
    *delivered = whole * payload;
    slot->crossed = static_cast<int16_t>(slot->crossed + whole + 1);
    return TakeLoadedBlock(slot);
}

// The slot's block is used up and room bytes are still wanted, done of them handed out by this
// call already: on a chain in one run, a request that ends within a span is read with one
// ReadSpan; a longer one takes whole blocks into the caller's buffer first (ReadStraight, which
// leaves the block that holds the end of the request to a later span) or, when the buffer has
// no room before out for that, a span. Results as ReadStraight and ReadSpan.
FS_ErrorCode ReadAhead(FS_OpenFile *slot, uint8_t *out, uint32_t done, uint32_t room, uint32_t *delivered) {
    const uint32_t bs = static_cast<uint32_t>(slot->device->blockSize), payload = bs - kLinkSize;
    *delivered = 0;
    if ((room + payload - 1) / payload * bs > kSpanBytes) {
        const FS_ErrorCode rc = ReadStraight(slot, out, done, room - payload, delivered);
        // Done when it handed out blocks or loaded the slot (a link that ends the run at once).
        if (failed(rc) || *delivered > 0 || slot->pos < slot->end) return rc;
    }
    return ReadSpan(slot, out, room, delivered);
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
    bool straight = HasLayout(dev);
    while (walk.More()) {
        // No more than the entry's count is read, so a looping chain is refused too.
        if (walk.Steps() + 1 >= expected) return FS_ERR_DAMAGED;
        straight = straight && walk.Block() == first + walk.Steps() + 1;
        rc = walk.Step();
        if (failed(rc)) return rc;
    }
    if (walk.Steps() + 1 != expected || !EndOffsetSound(dev, walk.Link())) return FS_ERR_DAMAGED;
    g.straightLast[slot - g.slots] = straight ? static_cast<int16_t>(first + walk.Steps()) : 0;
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
        if (slot->pos >= slot->end && g.straightLast[handle] != 0) {
            uint32_t ahead = 0;
            const FS_ErrorCode rc = ReadAhead(slot, buffer + done, done, count - done, &ahead);
            done += ahead;
            if (failed(rc)) return Store(rc);
            if (ahead > 0 && slot->pos >= slot->end) continue;  // whole blocks only: go on from the next
        }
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
