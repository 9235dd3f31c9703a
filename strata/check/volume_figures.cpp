/*
 * Turns header blocks and the allocation map, read through the medium's device, into plain figures
 * for display. A caller gets a header block from FindVolumeHeader and hands it to the other
 * readers; the count from BlocksInUse then feeds SpaceOf. A failed read is not reported: it yields
 * empty fields, -1, false or 0.
 */
#include "check/volume_figures.h"

#include <algorithm>
#include <vector>

#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/engine.h"
#include "fs/layout.h"
#include "fs/volume_reading.h"

namespace strata::check {

HeaderFields ReadHeaderFields(MediumView &medium, int header) {
    HeaderFields f;
    FS_Device *dev = medium.device();
    std::vector<uint8_t> block(static_cast<size_t>(dev->blockSize));
    if (failed(dev->readBlock(dev, static_cast<int16_t>(header), block.data()))) return f;
    VolumeHeader h;
    DecodeVolumeHeader(block.data(), &h);
    // Takes the whole fixed-size field, so a NUL inside the label survives and only blanks at the
    // end are cut.
    f.label.assign(h.label, sizeof h.label);
    while (!f.label.empty() && f.label.back() == ' ') f.label.pop_back();
    f.version = h.version;
    f.capacityUnits = h.capacity;
    f.storedBlocks = h.blockCount;
    return f;
}

int FindVolumeHeader(MediumView &medium) {
    FS_Device *dev = medium.device();
    int16_t header = 0;
    std::vector<uint8_t> block(static_cast<size_t>(dev->blockSize));
    if (failed(FindHeader(dev, &header)) || failed(dev->readBlock(dev, header, block.data()))) return -1;
    return ReadsCurrent(block.data()) ? header : -1;
}

bool FormattedFor(MediumView &medium, int header) {
    FS_Device *dev = medium.device();
    std::vector<uint8_t> block(static_cast<size_t>(dev->blockSize));
    if (header < 0 || failed(dev->readBlock(dev, static_cast<int16_t>(header), block.data()))) return false;
    VolumeHeader h;
    DecodeVolumeHeader(block.data(), &h);
    // The stored count has 16 bits, so the device's count is cut to 16 bits before comparing.
    return h.signature && h.blockCount == static_cast<uint16_t>(dev->blockCount) && h.capacity == CapacityOf(dev);
}

int FileEntries(const FS_Device *dev) { return DirectoryEntries(dev) - 1; }

Space SpaceOf(const FS_Device *dev, int inUse) {
    Space s;
    s.sparedBlocks = HasLayout(dev) ? BlocksPerSector(dev) : 0;
    s.totalBlocks = dev->blockCount - dev->dataStart - s.sparedBlocks;
    s.usedBlocks = inUse;
    // inUse also counts blocks in the sector left out of the total, so it can exceed it: 128 data
    // blocks with 16 spared give a total of 112, and 120 in use give 0 free, not -8.
    s.freeBlocks = std::max(0, s.totalBlocks - inUse);
    s.blockBytes = dev->blockSize - kLinkSize;
    s.freeBytes = static_cast<long>(s.freeBlocks) * s.blockBytes;
    return s;
}

int BlocksInUse(MediumView &medium, int header) {
    FS_Device *dev = medium.device();
    if (!medium.Whole() || header < 0) return 0;
    std::vector<uint8_t> map(static_cast<size_t>(MapBytes(dev)));
    if (failed(ReadMapAt(dev, static_cast<int16_t>(header), map.data()))) return 0;
    int inUse = 0;
    for (int b = dev->dataStart; b < dev->blockCount; ++b) inUse += MapStateOf(dev, map.data(), b) == kInUse;
    return inUse;
}

}  // namespace strata::check
