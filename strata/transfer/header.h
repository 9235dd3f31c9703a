// The transfer file header: a version byte (this library writes 5), a date group of three items
// (absent in version 0), and a header block of options closed by the record-end byte. A load
// start sets the load state of the whole library (stream and transfer state), which every
// record loader then reads; a save start sets only where MER records carry their second text.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "transfer/transfer_status.h"

namespace strata {

constexpr int16_t kTransferVersion = 5;

HeaderFileStructure *InitHeaderFileStructure(HeaderFileStructure *header);
// Sets textLayoutMode from flags and flagsMask, then writes the four options (no end byte).
FS_ErrorCode PutHeaderOptions(int16_t handle, const HeaderFileStructure *header);
FS_ErrorCode SaveStart(int16_t handle, const HeaderFileStructure *header);
FS_ErrorCode SaveStartDateTime(int16_t handle, int16_t time1, int16_t time2, int16_t year, int16_t date1,
                               int16_t date2, const HeaderFileStructure *header);

// The two host codes of a load type; false for a refused type (0, 9, or outside 1..16).
bool LoadTypeCodes(int16_t type, int16_t *code1, int16_t *code2);
FS_ErrorCode LoadStartEx(int16_t handle, int16_t type, int16_t *code1, int16_t *code2, LoadStartStructure *info);
FS_ErrorCode LoadStart(int16_t handle, int16_t type, int16_t *code1, int16_t *code2);
FS_ErrorCode GetDateTime(int16_t handle, int16_t *time1, int16_t *time2, int16_t *year, int16_t *date1,
                         int16_t *date2);

}  // namespace strata
