// The floppy driver's own process-wide state: its two descriptors and what it remembers about the
// platform, the drives and the kernel handles between calls. Nothing else in the driver keeps
// mutable state. Hosts call from one thread at a time, so nothing here is guarded.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "drivers/floppy/kernel_table.h"

namespace strata::floppy {

constexpr int kDriveCount = 2;
constexpr int kSectorBytes = 512;  // sector size of both recognised media

// Medium kinds recognised in a drive.
constexpr int16_t kNoMedium = 0;
constexpr int16_t kMedium720 = 1;   // 1440 sectors, 9 per track
constexpr int16_t kMedium1440 = 2;  // 2880 sectors, 18 per track

// Platform families the driver knows; any other answer of the version query is kOtherPlatform,
// on which the callbacks do nothing.
constexpr int32_t kOtherPlatform = 0;
constexpr int32_t kFamily9x = 1;
constexpr int32_t kFamilyNt = 2;

struct FloppyState {
    FS_Device devices[kDriveCount];  // code 0 is drive A, code 1 drive B
    int32_t platform;                // set by every open
    int16_t mediumKind[kDriveCount];
    KHandle volume;       // NT family: the one raw volume open, shared by both drives
    int16_t volumeDrive;  // drive whose volume is open, -1 for none
    DriveGeometry geometry;  // NT family: last answer of the geometry request
    KHandle vwin32;          // 9x family: opened on the first request, kept for the library's life
    uint8_t probe[kSectorBytes];
    int16_t driverStatus;
    const KernelCalls *kernel;  // installed kernel table; null for the build's default
};

extern FloppyState floppyState;

// Back to the state at load: zero geometry, no platform, no medium, no handles, default kernel.
// Handles the kernel still has open are forgotten, not closed.
void ResetFloppyState();

}  // namespace strata::floppy
