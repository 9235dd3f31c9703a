// Volume layout: the volume header and, on flash media, the rotation of the header group
// through the header sectors.
//
// A commit on flash writes its new group at a position that reads blank, header block first
// (with bytes 1..3 still erased), then the directory and the map, and programs "DOS" into the
// header last: a group that reads "DOS" is always complete, and a position a commit began to
// write shows it in the first bytes of its header. The old group is invalidated after.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int kEntrySize = 16;
// The volume header (entry 0 of the header block): "KDOS", the label (8 bytes, blank padded),
// the block count at format time (little-endian), the format version and the capacity in 16 KiB.
constexpr int kLabelOffset = 4;
constexpr int kLabelLength = 8;
constexpr int kBlockCountOffset = 12;
constexpr int kVersionOffset = 14;
constexpr int kCapacityOffset = 15;
constexpr int kProbeSize = 16;  // bytes of a group position read to tell whether it is blank

// The current header block: headerBlock without a layout; on flash the first group whose bytes
// 1..3 read "DOS" (-6 when none). -18 for a device whose geometry is unusable.
FS_ErrorCode FindHeader(FS_Device *dev, int16_t *header);
// Where the next commit writes its group: on flash the first position after the current one
// in its sector that a commit may program (ProbePosition), else the first position of the
// following header sector, which is erased first; a position passed over whose header block
// reads erased gets the current header's first byte there (uses the scratch block). Without a
// layout the current header.
FS_ErrorCode NextHeaderPosition(FS_Device *dev, int16_t *current, int16_t *next);
// Clears bytes 1..3 of block (clearing bits only, so no erase on flash); work is a block buffer.
// held, when given, is the block as the medium holds it, so it is not read again.
FS_ErrorCode InvalidateHeader(FS_Device *dev, int16_t block, uint8_t *work, const uint8_t *held = nullptr);

// Flash only: the group position after block in rotation order (no erase); *rotates is set
// when it is the first position of the following header sector.
int16_t SuccessorPosition(const FS_Device *dev, int16_t block, bool *rotates);
// Flash only: reads the first kProbeSize bytes of the group at block (out) and answers in
// *usable whether a new group written there programs no bit back to 1: its header block reads
// erased but maybe for a first byte equal to mark, and its second block starts erased.
FS_ErrorCode ProbePosition(FS_Device *dev, int16_t block, uint8_t mark, uint8_t out[kProbeSize], bool *usable);
// True when the probed bytes of a position carry "DOS" in bytes 1..3.
bool ProbeIsCurrent(const uint8_t probe[kProbeSize]);

}  // namespace strata
