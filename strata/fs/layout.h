// Volume layout: the volume header and, on flash media, the rotation of the header group
// through the header sectors.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int kEntrySize = 16;

// The current header block: headerBlock without a layout; on flash the first group whose bytes
// 1..3 read "DOS" (-6 when none). -18 for a device whose geometry is unusable.
FS_ErrorCode FindHeader(FS_Device *dev, int16_t *header);
// Where the next commit writes its group; erases the other header sector when the current one
// is used up.
FS_ErrorCode NextHeaderPosition(FS_Device *dev, int16_t *current, int16_t *next);
// Clears bytes 1..3 of block (clearing bits only, so no erase on flash); work is a block buffer.
FS_ErrorCode InvalidateHeader(FS_Device *dev, int16_t block, uint8_t *work);

}  // namespace strata
