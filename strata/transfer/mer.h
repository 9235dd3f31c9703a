// MER records: a position, three texts, a time stamp with its full year and seconds, and
// attributes the library carries without interpreting them.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "transfer/transfer_status.h"

namespace strata {

void InitMer(MERStructure *rec);
// Writes one record; updates rec's year and seconds from its time, and cuts trailing blanks
// off text3 with a NUL.
FS_ErrorCode AddMer(int16_t handle, MERStructure *rec);
// Reads the next record (-1), break (512), nothing (128), or stops with 8, -57 or a failure.
FS_ErrorCode LoadMer(int16_t handle, MERStructure *rec);

}  // namespace strata
