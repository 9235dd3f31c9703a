#include "fs/layout.h"

#include <cstring>

#include "frame/fs_device.h"
#include "frame/status.h"

namespace strata {

FS_ErrorCode FindHeader(FS_Device *dev, int16_t *header) {
    if (!GeometryUsable(dev)) return FS_ERR_NO_DEVICE;
    if (!HasLayout(dev)) {
        *header = dev->headerBlock;
        return FS_OK;
    }
    const FS_ChipLayout *lay = dev->layout;
    const int bps = BlocksPerSector(dev);
    const int positions = bps / lay->groupBlocks;
    for (int s = 0; s < lay->headerSectors; ++s) {
        for (int k = 0; k < positions; ++k) {
            uint8_t probe[3];
            const uint32_t address = static_cast<uint32_t>(s) * lay->sectorSize +
                                     static_cast<uint32_t>(k * lay->groupBlocks * dev->blockSize) + 1;
            const FS_ErrorCode rc = lay->readBytes(dev, address, 3, probe);
            if (failed(rc)) return rc;
            if (std::memcmp(probe, "DOS", 3) == 0) {
                *header = static_cast<int16_t>(s * bps + k * lay->groupBlocks);
                return FS_OK;
            }
            if (k == 0 && probe[0] == 0xFF) break;  // erased since its last use: no group here
        }
    }
    return FS_ERR_NOT_FORMATTED;
}

FS_ErrorCode NextHeaderPosition(FS_Device *dev, int16_t *current, int16_t *next) {
    FS_ErrorCode rc = FindHeader(dev, current);
    if (failed(rc)) return rc;
    if (!HasLayout(dev)) {
        *next = *current;
        return FS_OK;
    }
    const FS_ChipLayout *lay = dev->layout;
    const int bps = BlocksPerSector(dev);
    const int candidate = *current + lay->groupBlocks;
    if ((candidate + lay->groupBlocks) / bps == *current / bps) {
        *next = static_cast<int16_t>(candidate);
        return FS_OK;
    }
    const int s = (*current / bps + 1) % lay->headerSectors;
    *next = static_cast<int16_t>(s * bps);
    return lay->eraseSector(dev, static_cast<int16_t>(s));
}

FS_ErrorCode InvalidateHeader(FS_Device *dev, int16_t block, uint8_t *work) {
    FS_ErrorCode rc = dev->readBlock(dev, block, work);
    if (failed(rc)) return rc;
    std::memset(work + 1, 0, 3);
    return dev->writeBlock(dev, block, work);
}

}  // namespace strata
