#include "frame/fs_device.h"

#include "frame/state.h"

namespace strata {

bool GeometryUsable(const FS_Device *dev) {
    if (dev == nullptr || dev->readBlock == nullptr || dev->writeBlock == nullptr) return false;
    const int bs = dev->blockSize;
    if (bs < 16 || bs > kBlockBufferSize || bs % 16 != 0) return false;
    if (dev->blockCount <= 0 || dev->headerBlock < 0 || dev->mapOffset < 1) return false;
    if (!HasLayout(dev)) {
        // Header, directory and the one map block, then the data area, all on the medium; the
        // one-bit map of the whole medium fits in one block.
        if (dev->headerBlock + dev->mapOffset + 1 > dev->dataStart) return false;
        if (dev->dataStart > dev->blockCount) return false;
        return dev->blockCount <= 8 * bs;
    }
    const FS_ChipLayout *lay = dev->layout;
    if (lay->readBytes == nullptr || lay->eraseSector == nullptr) return false;
    if (lay->sectorSize <= 0 || lay->sectorSize % bs != 0) return false;
    const long bps = lay->sectorSize / bs;
    if (bps % 4 != 0) return false;  // sectors cover whole bytes of the 2-bit map
    if (lay->sectorCount < 1 || lay->sectorCount > kMaxSectors) return false;
    if (lay->headerSectors < 1 || lay->headerSectors >= lay->sectorCount) return false;
    if (lay->groupBlocks <= dev->mapOffset || lay->groupBlocks > bps) return false;
    if (static_cast<long>(dev->blockCount) != lay->sectorCount * bps) return false;
    if (dev->dataStart != lay->headerSectors * bps) return false;
    if (dev->headerBlock >= dev->dataStart) return false;
    const long mapBytes = static_cast<long>(lay->groupBlocks - dev->mapOffset) * bs;
    if (mapBytes > kMapSize || dev->blockCount / 4 > mapBytes) return false;
    return true;
}

}  // namespace strata
