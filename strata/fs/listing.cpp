#include "fs/listing.h"

#include <cstring>
#include <initializer_list>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/layout.h"

namespace strata {

namespace {

void ConvertDirBlock(FS_Dir *dir) {
    // Stored order is little-endian: on a little-endian host every conversion is the identity
    // and the block is left as it is.
    if (kHostIsLittleEndian) return;
    for (int e = 0; e < dir->device->blockSize / kEntrySize; ++e) {
        uint8_t *entry = dir->buffer + e * kEntrySize;
        for (int offset : {0, 2, 12, 14}) {
            int16_t w;
            std::memcpy(&w, entry + offset, 2);
            w = ConvertWord(w);
            std::memcpy(entry + offset, &w, 2);
        }
    }
}

void PointAtEntry(FS_Dir *dir) {
    dir->entry = reinterpret_cast<FS_DirEntry *>(dir->buffer + dir->index * kEntrySize);
}

}  // namespace

void DecodeDirBlock(FS_Dir *dir) { ConvertDirBlock(dir); }
void EncodeDirBlock(FS_Dir *dir) { ConvertDirBlock(dir); }

FS_ErrorCode OpenDir(FS_Device *dev, FS_Dir *dir) {
    if (dir == nullptr) return Store(FS_ERR_NULL_ARG);
    if (dev == nullptr) dev = g.current;
    if (dev == nullptr) return Store(FS_ERR_NO_DEVICE);
    int16_t header = 0;
    // A compaction the device left pending holds some files' blocks only in its spare.
    FS_ErrorCode rc = FinishPendingCompaction(dev);
    if (ok(rc)) rc = FindHeader(dev, &header);
    if (failed(rc)) return Store(rc);
    dir->device = dev;
    dir->headerBlock = header;
    dir->block = header;
    dir->index = 0;
    rc = dev->readBlock(dev, header, dir->buffer);
    if (failed(rc)) return Store(rc);
    PointAtEntry(dir);
    if (std::memcmp(dir->buffer + 1, "DOS", 3) != 0) return Store(FS_ERR_NOT_FORMATTED);
    DecodeDirBlock(dir);
    return Store(FS_OK);
}

namespace {

// Moves the iterator to the next entry. Moving to another block, it takes the directory of the
// current group when searchHeader is set, else of the group it was opened on.
FS_ErrorCode Advance(FS_Dir *dir, bool searchHeader) {
    FS_Device *dev = dir->device;
    const int perBlock = dev->blockSize / kEntrySize;
    if (dir->index < perBlock) ++dir->index;
    if (dir->index >= perBlock) {
        int16_t header = dir->headerBlock;
        if (searchHeader) {
            const FS_ErrorCode rc = FindHeader(dev, &header);
            if (failed(rc)) return Store(rc);
        }
        const int dirEnd = header + dev->mapOffset;
        // The iterator stays at the end: every further call answers -4 as well.
        if (dir->block + 1 >= dirEnd || dir->block < header) {
            dir->block = static_cast<int16_t>(dirEnd);
            dir->index = static_cast<int16_t>(perBlock);
            return Store(FS_ERR_NOT_FOUND);
        }
        ++dir->block;
        dir->index = 0;
        const FS_ErrorCode rd = dev->readBlock(dev, dir->block, dir->buffer);
        if (failed(rd)) return Store(rd);
        DecodeDirBlock(dir);
    }
    PointAtEntry(dir);
    return Store(FS_OK);
}

}  // namespace

FS_ErrorCode ReadDir(FS_Dir *dir) {
    if (dir == nullptr) return Store(FS_ERR_NULL_ARG);
    if (dir->device == nullptr) return Store(FS_ERR_DIR_NOT_OPEN);
    // Between calls a commit may have moved the group: the header is searched again whenever
    // the iterator moves to another block.
    return Advance(dir, true);
}

FS_ErrorCode NextEntry(FS_Dir *dir) { return Advance(dir, false); }

FS_ErrorCode GetDirEntry(FS_Dir *dir, FS_DirEntry *out) {
    if (dir == nullptr || out == nullptr || dir->entry == nullptr) return Store(FS_ERR_NULL_ARG);
    std::memcpy(out, dir->entry, sizeof *out);
    return Store(FS_OK);
}

FS_ErrorCode CloseDir(FS_Dir *) { return FS_OK; }

int16_t FilesPresent(FS_Dir *dir) {
    FS_ErrorCode rc = OpenDir(nullptr, dir);
    if (failed(rc)) return rc;
    int16_t count = 0;
    while (ok(NextEntry(dir)))
        if (dir->entry->number != 0) ++count;
    CloseDir(dir);
    return count;
}

}  // namespace strata
