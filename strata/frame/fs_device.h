// Internal view of devices: the public descriptor types plus the geometry rules the file system
// relies on. A device is read with its geometry only after GeometryUsable() accepted it.
#pragma once

#include <strata/strata.h>

namespace strata {

// Blocks per erase sector of a flash device.
inline int BlocksPerSector(const FS_Device *dev) { return dev->layout->sectorSize / dev->blockSize; }

inline bool HasLayout(const FS_Device *dev) { return dev->layout != nullptr; }

// Blocks of the allocation map: one without a layout, groupBlocks - mapOffset with one.
inline int MapBlocks(const FS_Device *dev) {
    return HasLayout(dev) ? dev->layout->groupBlocks - dev->mapOffset : 1;
}

// True when every structure the geometry describes (header groups, directory, map, data area)
// lies inside the medium and inside the library's buffers. Devices that fail this are never read.
bool GeometryUsable(const FS_Device *dev);

}  // namespace strata
