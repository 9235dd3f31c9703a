// The NT family's way to a drive: its raw volume "\\.\L:", the disk-geometry request and
// sector transfers at block x bytes-per-sector. One volume handle is open at a time, shared
// by both drives; the medium check closes it and opens the named drive's volume.
#pragma once

#include <strata/strata.h>

namespace strata::floppy {

// Reopens the drive's volume (-18 when it cannot be opened); with probe also asks the geometry
// (-18 drive not ready, -100 other failures) and sets the medium kind from the rounded size
// (-6 when neither medium matches).
FS_ErrorCode NtCheckMedium(int16_t drive, bool probe);

// One sector at the volume's current position (open reads block 0 of a fresh volume this way).
FS_ErrorCode NtReadHere(uint8_t *buffer);
// One sector of block through the open volume; -100 on any failure.
FS_ErrorCode NtReadSector(int16_t block, uint8_t *buffer);
// One sector of block through the open volume; -43 write-protected, -100 other failures.
FS_ErrorCode NtWriteSector(int16_t block, const uint8_t *data);

}  // namespace strata::floppy
