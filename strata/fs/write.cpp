// Writing new files as byte streams. Nothing reaches the directory before CloseW commits the
// entry and the map; a file whose writing failed is discarded instead.
#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/engine.h"
#include "fs/files.h"
#include "fs/journal.h"
#include "fs/layout.h"
#include "fs/listing.h"

namespace strata {

namespace {

// Writes the slot's block as blockNo with link in stored order; the buffer keeps host order.
FS_ErrorCode WriteSlotBlock(FS_OpenFile *slot, uint16_t link) {
    SetLinkOf(slot, link);
    EncodeFileBuffer(slot->block);
    const FS_ErrorCode rc = slot->device->writeBlock(slot->device, slot->blockNo, slot->block);
    EncodeFileBuffer(slot->block);
    return rc;
}

// A blank block for the file being written. A replacing write leaves free the blocks its
// commit's journal needs (-3 once only those are left), so that the commit is never made
// without one and a cut can never cost the file it replaces.
int16_t AllocForWriter(FS_Device *dev) {
    const int16_t b = AllocBlankBlock(dev);
    if (b < 0 || !g.writer.replacing || JournalRoom(dev, 1)) return b;
    ReleaseBlock(dev, b);
    return FS_ERR_MEDIUM_FULL;
}

// The block is full: allocate the next one, link the full block to it and write it. On a write
// failure the new block is given back and the slot stays on the full block, so a later write
// tries again.
FS_ErrorCode StartNextBlock(FS_OpenFile *slot) {
    FS_Device *dev = slot->device;
    const int16_t b = AllocForWriter(dev);
    if (b < 0) return b;
    const FS_ErrorCode rc = WriteSlotBlock(slot, static_cast<uint16_t>(b));
    if (failed(rc)) {
        ReleaseBlock(dev, b);
        return rc;
    }
    ++slot->dir.entry->blockCount;
    ++slot->crossed;
    slot->blockNo = b;
    slot->pos = kLinkSize;
    return FS_OK;
}

// True when the n bytes at p are all zero.
bool AllZero(const uint8_t *p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// One pass over the directory of the slot's device: refuses a file of that name and number that
// exists already (-5), and leaves the iterator on the first free entry (-2 when there is none).
// With existing given, such a file is not refused: the pass stops at it, leaves the iterator on
// it and copies its entry to *existing (number 0 there when there is none).
// The block of the first free entry is kept in the scratch block while the pass goes on, so it
// is not read again. A block of zero bytes holds only free entries and is passed over at once;
// *zeroBlocks receives those blocks (bit i: the group's directory block i, for i below 32).
// -1 or the failure, stored.
FS_ErrorCode PlaceNewEntry(FS_OpenFile *slot, const char name[kNameLength], int16_t number, uint32_t *zeroBlocks,
                           FS_DirEntry *existing) {
    FS_Dir *dir = &slot->dir;
    *zeroBlocks = 0;
    if (existing != nullptr) existing->number = 0;
    FS_ErrorCode rc = OpenDir(slot->device, dir);
    if (failed(rc)) return rc;
    const size_t bs = static_cast<size_t>(slot->device->blockSize);
    const int16_t perBlock = static_cast<int16_t>(bs / kEntrySize);
    int16_t freeBlock = -1, freeIndex = 0;
    for (;;) {
        rc = NextEntry(dir);  // ends with -4 after the last entry of the directory
        if (rc == FS_ERR_NOT_FOUND) break;
        if (failed(rc)) return rc;
        // Index 0 is reached only in a block just read (the header block's is the volume header).
        if (dir->index == 0 && AllZero(dir->buffer, bs)) {
            const int i = dir->block - dir->headerBlock;
            if (i < 32) *zeroBlocks |= 1u << i;
            if (freeBlock < 0) {
                freeBlock = dir->block;
                freeIndex = 0;
                std::memcpy(g.scratch, dir->buffer, bs);
            }
            dir->index = static_cast<int16_t>(perBlock - 1);  // the next step reads the next block
            continue;
        }
        const FS_DirEntry *e = dir->entry;
        if (e->number == 0 && freeBlock < 0) {
            freeBlock = dir->block;
            freeIndex = dir->index;
            std::memcpy(g.scratch, dir->buffer, bs);
        } else if (e->number != 0 && e->number == number && NameEquals(e->name, name, kNameLength) == 0) {
            if (existing == nullptr) return Store(FS_ERR_EXISTS);
            *existing = *e;
            return Store(FS_OK);
        }
    }
    if (freeBlock < 0) return Store(FS_ERR_DIR_FULL);
    std::memcpy(dir->buffer, g.scratch, bs);
    dir->block = freeBlock;
    dir->index = freeIndex;
    dir->entry = reinterpret_cast<FS_DirEntry *>(dir->buffer + freeIndex * kEntrySize);
    return Store(FS_OK);
}

}  // namespace

int16_t OpenW(const char *path) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    char name[kNameLength];
    int16_t number = 0;
    FS_Device *dev = nullptr;
    FS_ErrorCode rc = ParsePath(path, name, &number, &dev);
    if (ok(rc) && number == 0) rc = FS_ERR_BAD_NAME;  // number 0 is the mark of a free entry
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    return OpenWriter(h, dev, name, number, false);
}

int16_t OpenWriter(int16_t h, FS_Device *dev, const char name[kNameLength], int16_t number, bool replace) {
    FS_OpenFile *slot = &g.slots[h];
    // What a cut commit left is finished before the directory is searched.
    FS_ErrorCode rc = LoadMap(dev);
    if (failed(rc)) {
        ReleaseSlot(h);
        return Store(rc);
    }
    slot->device = dev;
    uint32_t zeroBlocks = 0;
    rc = PlaceNewEntry(slot, name, number, &zeroBlocks, replace ? &g.writer.replaced : nullptr);
    if (failed(rc)) {
        ReleaseSlot(h);
        return rc;
    }
    FS_Dir *dir = &slot->dir;
    FS_DirEntry *e = dir->entry;
    std::memcpy(e->name, name, kNameLength);
    e->number = static_cast<int16_t>(number | kWritingMark);
    g.writer.replacing = replace && g.writer.replaced.number != 0 ? 1 : 0;
    const int16_t b = AllocForWriter(dev);
    if (b < 0) {
        g.writer.replacing = 0;
        ReleaseSlot(h);
        return Store(b);
    }
    e->firstBlock = b;
    e->blockCount = 1;
    ++g.writersOpen;
    g.writer.slot = h;
    g.writer.writeFailed = 0;
    g.writer.zeroDirHeader = dir->headerBlock;
    g.writer.zeroDirBlocks = zeroBlocks;
    slot->blockNo = b;
    slot->pos = kLinkSize;
    slot->crossed = 0;
    CallOpenHook(dev, 1);
    return h;
}

FS_ErrorCode WriteRun(int16_t handle, const uint8_t *buffer, uint32_t count) {
    if (count == 0) {
        if (IsWriterSlot(handle)) g.writer.writeFailed = 0;
        return Store(FS_OK);
    }
    // Only the writer's slot takes bytes: a read slot holds no new block to fill.
    if (!IsWriterSlot(handle)) return Store(FS_ERR_NOT_OPEN);
    if (buffer == nullptr) return Store(FS_ERR_NULL_ARG);
    FS_OpenFile *slot = &g.slots[handle];
    const int16_t blockSize = slot->device->blockSize;
    uint32_t done = 0;
    while (done < count) {
        if (slot->pos >= blockSize) {
            const FS_ErrorCode rc = StartNextBlock(slot);
            if (failed(rc)) {
                g.writer.writeFailed = 1;
                return Store(rc);
            }
        }
        uint32_t run = static_cast<uint32_t>(blockSize - slot->pos);
        if (run > count - done) run = count - done;
        std::memcpy(slot->block + slot->pos, buffer + done, run);
        slot->pos = static_cast<int16_t>(slot->pos + run);
        done += run;
    }
    g.writer.writeFailed = 0;
    return Store(FS_OK);
}

FS_ErrorCode Putc(int16_t c, int16_t handle) {
    const uint8_t byte = static_cast<uint8_t>(c);
    return WriteRun(handle, &byte, 1);
}

FS_ErrorCode Puts(const char *text, int16_t handle) {
    if (text == nullptr) return Store(FS_ERR_NULL_ARG);
    return WriteRun(handle, reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(std::strlen(text)));
}

FS_ErrorCode WriteFile(int16_t handle, const void *buffer, int16_t count) {
    return WriteRun(handle, static_cast<const uint8_t *>(buffer), count > 0 ? static_cast<uint32_t>(count) : 0);
}

FS_ErrorCode WriteFileEx(int16_t handle, const void *buffer, uint32_t count) {
    return WriteRun(handle, static_cast<const uint8_t *>(buffer), count);
}

FS_ErrorCode CloseW(int16_t handle) {
    if (g.writersOpen <= 0) {
        g.writersOpen = 0;
        return Store(FS_OK);
    }
    if (!IsWriterSlot(handle)) return Store(FS_ERR_NOT_OPEN);
    FS_OpenFile *slot = &g.slots[handle];
    FS_Device *dev = slot->device;
    FS_DirEntry *e = slot->dir.entry;
    FS_ErrorCode result = FS_OK;
    // Only a failure of this file's own writes discards it; any other status left in lastError
    // (a listing's -4, a refused call) belongs to another call.
    bool discard = g.lastError != FS_OK && g.writer.writeFailed;
    if (!discard) {
        e->number = static_cast<int16_t>(static_cast<uint16_t>(e->number) & ~kWritingMark);
        std::memset(slot->block + slot->pos, 0, static_cast<size_t>(dev->blockSize - slot->pos));
        const FS_ErrorCode rc = WriteSlotBlock(slot, static_cast<uint16_t>(kLastBlockFlag + slot->pos));
        // A file whose last block never reached the medium would be damaged under its name.
        if (failed(rc)) {
            result = rc;
            discard = true;
        }
    }
    // A replacing write gives up the chain of the file it replaces in the same commit. When that
    // chain cannot be released as a delete would release it, nothing is committed: the stored
    // file stays as it was and the new blocks, which no entry names, stay free on the medium.
    uint8_t mid[kBlockBufferSize];
    const uint8_t *midMap = nullptr;
    bool commit = true;
    if (!discard && g.writer.replacing) {
        midMap = KeepMidMap(dev, mid);
        const FS_ErrorCode rc = ReleaseChain(&slot->dir, g.writer.replaced, slot->block);
        if (failed(rc)) {
            result = rc;
            commit = false;
        }
    }
    if (discard) {
        // Nothing of a discarded file reached the directory: when its chain cannot be walked (a
        // failed read), committing the map would keep blocks in use that no file names, so the
        // medium is left as it was before the file was opened and the failure is returned.
        const FS_ErrorCode freed = FreeChain(dev, e->firstBlock, e->blockCount);
        if (failed(freed)) {
            commit = false;
            result = freed;
        }
        if (g.writer.replacing) {
            *e = g.writer.replaced;
        } else {
            e->number = 0;
        }
    }
    if (commit) {
        const FS_ErrorCode rc = CommitDirectory(&slot->dir, midMap);
        if (failed(rc)) result = rc;
    }
    --g.writersOpen;
    g.writer.writeFailed = 0;
    g.writer.replacing = 0;
    CallCloseHook(dev);
    ReleaseSlot(handle);
    if (failed(result)) Store(result);
    return result;
}

}  // namespace strata
