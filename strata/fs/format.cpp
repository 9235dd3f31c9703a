#include "fs/format.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/devices.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/layout.h"
#include "fs/mount.h"

namespace strata {

namespace {

// On flash the medium's prepare erases it sector by sector; a cut part way must not leave the
// old current group readable over erased data sectors, so the old group is invalidated first.
// Nothing is done when no group can be found (or the device has no usable geometry yet).
void EndOldVolume(FS_Device *dev) {
    if (!GeometryUsable(dev) || !HasLayout(dev)) return;
    int16_t header = 0;
    if (ok(FindHeader(dev, &header))) InvalidateHeader(dev, header, g.scratch);
}

// The device the operation names, ready for formatting: parsed, signature-checked on cartridges
// and prepared. Its geometry is checked before anything is written.
FS_ErrorCode PrepareDevice(const char *path, char label[kNameLength], FS_Device **dev, bool checkSignature) {
    FS_ErrorCode rc = ParsePath(path, label, nullptr, dev);
    if (failed(rc)) return rc;
    if (checkSignature && IsCartridgeClass(*dev)) {
        rc = CheckCartridgeSignature(*dev, true);
        if (failed(rc)) return Store(rc);
    }
    EndOldVolume(*dev);
    rc = (*dev)->prepare ? (*dev)->prepare(*dev) : FS_ERR_NO_DEVICE;
    if (failed(rc)) return Store(rc);
    if (!GeometryUsable(*dev)) return Store(FS_ERR_NO_DEVICE);
    return FS_OK;
}

// The volume header block with bytes 1..3 of the signature as given.
void BuildHeaderBlock(const FS_Device *dev, const char label[kNameLength], const char *signature, uint8_t *block) {
    std::memset(block, 0, kBlockBufferSize);
    block[0] = 'K';
    std::memcpy(block + 1, signature, 3);
    std::memcpy(block + kLabelOffset, label, kLabelLength);
    const int16_t count = ConvertWord(dev->blockCount);
    std::memcpy(block + kBlockCountOffset, &count, 2);
    block[kVersionOffset] = 1;
    block[kCapacityOffset] = static_cast<uint8_t>((static_cast<int32_t>(dev->blockCount) * dev->blockSize) >> 14);
}

// Writes the volume so that it reads as formatted only once it is complete: the header block
// first with bytes 1..3 erased (on a medium rewritten in place this also ends the old volume),
// then the directory blocks and the map, then the header block again with "DOS" (on flash the
// same bytes otherwise, so only those three are programmed).
FS_ErrorCode WriteVolume(FS_Device *dev, const char label[kNameLength]) {
    static const char kErased[3] = {'\xFF', '\xFF', '\xFF'};
    uint8_t *block = g.scratch;
    BuildHeaderBlock(dev, label, kErased, block);
    FS_ErrorCode rc = dev->writeBlock(dev, dev->headerBlock, block);
    if (failed(rc)) return rc;
    std::memset(block, 0, kBlockBufferSize);
    for (int b = dev->headerBlock + 1; b < dev->headerBlock + dev->mapOffset; ++b) {
        rc = dev->writeBlock(dev, static_cast<int16_t>(b), block);
        if (failed(rc)) return rc;
    }
    BuildMap(dev);
    rc = SaveMap(dev, dev->headerBlock);
    if (failed(rc)) return rc;
    BuildHeaderBlock(dev, label, "DOS", block);
    return dev->writeBlock(dev, dev->headerBlock, block);
}

// Writes pattern (i + k) mod 256 to block, reads it back and compares.
FS_ErrorCode TestBlock(FS_Device *dev, int16_t block, int k) {
    uint8_t *buf = g.scratch;
    for (int i = 0; i < dev->blockSize; ++i) buf[i] = static_cast<uint8_t>(i + k);
    FS_ErrorCode rc = dev->writeBlock(dev, block, buf);
    if (failed(rc)) return Store(rc);
    std::memset(buf, 0, kBlockBufferSize);
    rc = dev->readBlock(dev, block, buf);
    if (failed(rc)) return Store(rc);
    for (int i = 0; i < dev->blockSize; ++i)
        if (buf[i] != static_cast<uint8_t>(i + k)) return FS_ERR_DAMAGED;
    return FS_OK;
}

bool CurrentUsable() { return GeometryUsable(g.current); }

}  // namespace

FS_ErrorCode Format(const char *path) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    char label[kNameLength];
    FS_Device *dev = nullptr;
    FS_ErrorCode rc = PrepareDevice(path, label, &dev, true);
    if (failed(rc)) return rc;
    rc = WriteVolume(dev, label);
    return Store(rc);
}

FS_ErrorCode Test(const char *path) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    char label[kNameLength];
    FS_Device *dev = nullptr;
    FS_ErrorCode rc = PrepareDevice(path, label, &dev, false);
    if (failed(rc)) return rc;
    int k = 0;
    for (long b = 0; b < dev->blockCount; b = b == 0 ? 1 : b * 2) {
        rc = TestBlock(dev, static_cast<int16_t>(b), k);
        if (failed(rc)) return rc;
        k = (k + 1) % 256;
    }
    return Format(path);
}

int16_t TotalBlocks() {
    if (!CurrentUsable()) return FS_ERR_NO_DEVICE;
    const FS_Device *dev = g.current;
    int total = dev->blockCount - dev->dataStart;
    if (HasLayout(dev)) total -= BlocksPerSector(dev);
    return static_cast<int16_t>(total);
}

int16_t BlocksUsed() {
    FS_Device *dev = g.current;
    if (dev == nullptr) return FS_ERR_NO_DEVICE;
    int16_t header = 0;
    FS_ErrorCode rc = FindHeader(dev, &header);
    if (failed(rc)) return Store(rc);
    // The stored map is counted block by block through the scratch block, so a writer's
    // in-memory map is left alone.
    const bool flash = HasLayout(dev);
    const int perByte = flash ? 4 : 8;
    const int first = dev->dataStart / perByte;
    const int last = dev->blockCount / perByte;  // one past
    int used = 0;
    for (int i = 0; i < MapBlocks(dev); ++i) {
        const int base = i * dev->blockSize;
        if (base >= last) break;
        rc = dev->readBlock(dev, static_cast<int16_t>(header + dev->mapOffset + i), g.scratch);
        if (failed(rc)) return Store(rc);
        for (int byte = base > first ? base : first; byte < last && byte < base + dev->blockSize; ++byte) {
            const uint8_t v = g.scratch[byte - base];
            if (!flash) {
                for (int bit = 0; bit < 8; ++bit) used += (v >> bit) & 1;
            } else {
                for (int f = 0; f < 4; ++f) used += ((v >> (2 * f)) & 3) == kInUse;
            }
        }
    }
    return static_cast<int16_t>(used);
}

int16_t BlocksFree() {
    const int16_t total = TotalBlocks();
    if (total < 0) return total;
    const int16_t used = BlocksUsed();
    if (used < 0) return used;
    // The used count includes reserved blocks that share a map byte with data blocks (the
    // floppies' header, directory and map), which the total leaves out: on a full medium, or
    // one whose map is damaged, the difference would go below 0.
    return static_cast<int16_t>(total > used ? total - used : 0);
}

int16_t BlockSize() { return CurrentUsable() ? g.current->blockSize : static_cast<int16_t>(FS_ERR_NO_DEVICE); }

int32_t SpaceFree() {
    const int16_t free = BlocksFree();
    if (free < 0) return free;
    return static_cast<int32_t>(free) * g.current->blockSize;
}

int32_t DeviceSize() {
    if (!CurrentUsable()) return FS_ERR_NO_DEVICE;
    return static_cast<int32_t>(g.current->blockCount) * g.current->blockSize / 1024;
}

}  // namespace strata
