/*
 * Turns raw blocks of a volume into group positions, header fields, directory entries and block
 * states, writing nothing to the medium. The position functions dereference the device's layout,
 * so they need one. The block of a chosen group is then the base from which the directory and map
 * readers work. Map bytes land in the caller's buffer, where block states are looked up without
 * further device reads.
 */
#include "fs/volume_reading.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/layout.h"
#include "fs/listing.h"

namespace strata {

namespace {

// Volume header fields, bytes from the start of the header block.

int PositionsPerSector(const FS_Device *dev) { return BlocksPerSector(dev) / dev->layout->groupBlocks; }

}  // namespace

int GroupPositionCount(const FS_Device *dev) { return dev->layout->headerSectors * PositionsPerSector(dev); }

// Groups never straddle sectors: with 64 blocks per sector and groups of 5, each sector has 12
// positions and 4 unused tail blocks, so position 13 is block 64 + 5 = 69.
int16_t GroupPositionBlock(const FS_Device *dev, int i) {
    const int perSector = PositionsPerSector(dev);
    return static_cast<int16_t>((i / perSector) * BlocksPerSector(dev) + (i % perSector) * dev->layout->groupBlocks);
}

bool ReadsCurrent(const uint8_t *headerBlock) { return std::memcmp(headerBlock + 1, "DOS", 3) == 0; }

FS_ErrorCode ReadGroupPosition(FS_Device *dev, int i, GroupPosition *out) {
    const int perSector = PositionsPerSector(dev);
    const int16_t first = GroupPositionBlock(dev, i - i % perSector);
    out->block = GroupPositionBlock(dev, i);
    uint8_t probe[4];
    // As FindHeader: a sector whose first position reads erased at byte 1 holds no group since
    // its last erase, and the search goes on with the next sector.
    FS_ErrorCode rc = dev->layout->readBytes(dev, static_cast<uint32_t>(first) * static_cast<uint32_t>(dev->blockSize), 4, probe);
    if (failed(rc)) return rc;
    out->passedOver = probe[1] == 0xFF;
    // For the sector's first position the probe already holds the right bytes. A passed-over
    // position is still read, so it can report current as well.
    if (first != out->block) {
        rc = dev->layout->readBytes(dev, static_cast<uint32_t>(out->block) * static_cast<uint32_t>(dev->blockSize), 4, probe);
        if (failed(rc)) return rc;
    }
    out->current = ReadsCurrent(probe);
    return FS_OK;
}

void DecodeVolumeHeader(const uint8_t *headerBlock, VolumeHeader *out) {
    out->signature = ReadsCurrent(headerBlock);
    out->firstByte = headerBlock[0];
    std::memcpy(out->label, headerBlock + kLabelOffset, sizeof out->label);
    out->blockCount = LoadLE16(headerBlock + kBlockCountOffset);
    out->version = headerBlock[kVersionOffset];
    out->capacity = headerBlock[kCapacityOffset];
}

uint8_t CapacityOf(const FS_Device *dev) {
    // 2880 blocks of 512 bytes give 1474560 >> 14 = 90; a partial unit is dropped.
    return static_cast<uint8_t>((static_cast<int32_t>(dev->blockCount) * dev->blockSize) >> 14);
}

FS_ErrorCode OpenDirAt(FS_Device *dev, int16_t header, FS_Dir *dir) {
    dir->device = dev;
    dir->headerBlock = header;
    dir->block = header;
    dir->index = 0;
    dir->entry = reinterpret_cast<FS_DirEntry *>(dir->buffer);
    const FS_ErrorCode rc = dev->readBlock(dev, header, dir->buffer);
    if (failed(rc)) return rc;
    if (!ReadsCurrent(dir->buffer)) return FS_ERR_NOT_FORMATTED;
    DecodeDirBlock(dir);
    return FS_OK;
}

int EntryPosition(const FS_Dir *dir) {
    return (dir->block - dir->headerBlock) * (dir->device->blockSize / kEntrySize) + dir->index;
}

int MapBytes(const FS_Device *dev) { return MapBlocks(dev) * dev->blockSize; }

FS_ErrorCode ReadMapAt(FS_Device *dev, int16_t header, uint8_t *map) {
    for (int i = 0; i < MapBlocks(dev); ++i) {
        // A failure partway leaves the blocks already read in map.
        const FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(header + dev->mapOffset + i), map + i * dev->blockSize);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

BlockState MapStateOf(const FS_Device *dev, const uint8_t *map, int block) {
    if (!HasLayout(dev)) return (map[block / 8] >> (block % 8)) & 1 ? kInUse : kFree;
    // Two bits per block, lowest first: block 13 is bits 2 and 3 of byte 3.
    return static_cast<BlockState>((map[block / 4] >> (2 * (block % 4))) & 3);
}

}  // namespace strata
