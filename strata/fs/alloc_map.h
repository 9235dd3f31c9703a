// Allocation map and block allocation. Without a layout: one bit per block (1 in use).
// On flash: two bits per block (0 free and blank, 3 in use, 2 released), allocation fills one
// erase sector at a time, and released space is won back by compacting a sector through a spare
// sector that is always kept empty. The map lives in the library state and describes the device
// that last loaded or built it; changes reach the medium only with SaveMap.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

enum BlockState : uint8_t { kFree = 0, kReleased = 2, kInUse = 3 };

BlockState GetFlashState(int block);
void SetFlashState(int block, BlockState state);

FS_ErrorCode ReleaseBlock(FS_Device *dev, int16_t block);
int16_t AllocBlock(FS_Device *dev);          // block number, -3, or a device failure
int16_t AllocBlankBlock(FS_Device *dev);     // block number, or a negative status
int16_t CheckBlankBlock(FS_Device *dev, int16_t block);  // 0 usable, 1 not blank, or a failure
int16_t PickSector(FS_Device *dev);          // sector index, or a negative status
int16_t ReclaimSector(FS_Device *dev);       // index of the compacted sector, or a status
// Compacts src through the blank spare. A failure before src is erased leaves src and the map
// as they were. Once src is erased the compaction is finished, or, when the device fails twice,
// left pending: the record stays in the spare (the volume's next mount finishes it from there)
// and FinishPendingCompaction must succeed before the device takes another block or commit.
FS_ErrorCode CompactSector(FS_Device *dev, int16_t src, int16_t spare);
// Finishes the compaction on dev that the device left pending, from the in-memory map: src
// erased again, its live blocks copied back from the spare, then the spare erased. -1 when
// nothing is pending on dev (a reload of the map forgets it: the mount's recovery finds the
// record), or the device failure, the compaction still pending.
FS_ErrorCode FinishPendingCompaction(FS_Device *dev);
int16_t EnsureSectorBlank(FS_Device *dev, int16_t sector);  // 0 blank, 1 erased, or a failure
void CountSectors(FS_Device *dev);
// Loads the map of the current group, after RecoverVolume has cleared what a cut left behind.
FS_ErrorCode LoadMap(FS_Device *dev);
// Loads the map of the group at header as it is stored, with the reserved area in use, and
// counts the sectors.
FS_ErrorCode LoadMapAt(FS_Device *dev, int16_t header);
FS_ErrorCode SaveMap(FS_Device *dev, int16_t header);
FS_ErrorCode BuildMap(FS_Device *dev);

}  // namespace strata
