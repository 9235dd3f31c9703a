// Line and area objects: one header record per object, then data records of two 32-bit
// values; each record a run of counted fields closed by 0xFF. An area header is a line header
// followed by twenty 16-bit values.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

void InitLineHeader(FS_LineHeader *header);
void InitAreaHeader(FS_AreaHeader *header);
void InitLineData(FS_LineData *data);
FS_ErrorCode SaveLineHeader(int16_t handle, const FS_LineHeader *header);
FS_ErrorCode SaveAreaHeader(int16_t handle, const FS_AreaHeader *header);
FS_ErrorCode SaveLineData(int16_t handle, const FS_LineData *data);
FS_ErrorCode LoadLineHeader(int16_t handle, FS_LineHeader *header);
FS_ErrorCode LoadAreaHeader(int16_t handle, FS_AreaHeader *header);
FS_ErrorCode LoadLineData(int16_t handle, FS_LineData *data);

}  // namespace strata
