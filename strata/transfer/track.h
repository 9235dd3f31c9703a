// Track files: one point per record (two coordinates and twelve attributes), with break records
// between runs of points.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "transfer/transfer_status.h"

namespace strata {

TrackStructure *InitTrack(TrackStructure *rec);
// Writes one point, or a break record when byte2 is 0.
FS_ErrorCode AddTrack(int16_t handle, const TrackStructure *rec);
// Reads the next point or break (-1), nothing (128), or stops with 8, -57 or a failure.
FS_ErrorCode LoadTrack(int16_t handle, TrackStructure *rec);

}  // namespace strata
