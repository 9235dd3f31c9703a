// Coordinates and break records of the transfer files. A coordinate is stored as its upper
// 16-bit half, then its lower half, each half least significant byte first.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int32_t kBreakCoord = 0x7FFFFFFF;

// Writes c, then b. -1, or the status of the first failed write.
FS_ErrorCode PutCoordPair(int16_t handle, int32_t b, int32_t c);
// Reads one coordinate into value; false when a byte could not be read (value then unused).
bool ReadCoord(int16_t handle, int32_t *value);
// Both coordinates of a break record: 0x7FFFFFFF twice, or 0x7FFF twice.
bool IsBreakPosition(int32_t a, int32_t b);
// The ten bytes FF 7F FF FF FF 7F FF FF 00 FF: two break coordinates, an empty item, the end.
FS_ErrorCode PutBreakRecord(int16_t handle);
// Coordinates stored at a quarter of their resolution, brought back (wraps like 32-bit math).
int32_t ScaleCoord(int32_t v);

}  // namespace strata
