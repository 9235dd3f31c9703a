// Floppy disk drives A: and B: as two devices (codes 0 and 1), recognising 720 KB and 1.44 MB
// disks with 512-byte sectors. The platform family, asked at every open, picks the way to the
// hardware: a raw volume on the NT family, BIOS disk requests through VWIN32 on the 9x family.
// On any other platform the callbacks do nothing and report success.
//
// Statuses: -6 no recognised medium or no volume signature, -8 newer volume format, -18 volume
// cannot be opened / drive not ready / no disk, -43 write-protected, -100 transfer or geometry
// request failed, -101 no medium kind known (open or prepare first), -102 disk changed since the
// last access (9x family), -103 block outside the medium.
//
// The NT family keeps one raw volume open for both drives; a read reopens the volume of its own
// drive when the open one is the other drive's, so each drive's reads come from its own disk. On
// the 9x family a disk change seen before a transfer (-102) also makes the drive's medium kind
// unknown: its reads and writes give -101 until the next open or prepare, so that nothing meant
// for the old disk reaches the new one.
#pragma once

#include <strata/strata.h>

namespace strata::floppy {

// Descriptor of drive index (0 or 1); null for any other index.
FS_Device *GetDevicePtr(int16_t index);

// The four callbacks of both descriptors.
FS_ErrorCode Open(FS_Device *dev);
FS_ErrorCode Prepare(FS_Device *dev);
FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);

// The medium check of both families: -1 or a failure. With probe the drive's medium kind is
// detected (0, 1 or 2) and an unrecognised medium gives -6.
FS_ErrorCode CheckMedium(int16_t drive, bool probe);

}  // namespace strata::floppy
