#include "drivers/floppy/floppy_driver.h"

#include <cstring>

#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/int13.h"
#include "drivers/floppy/kernel_table.h"
#include "drivers/floppy/nt_volume.h"
#include "frame/status.h"

namespace strata::floppy {

namespace {

FloppyState &S() { return floppyState; }

FS_ErrorCode Keep(FS_ErrorCode rc) {
    S().driverStatus = rc;
    return rc;
}

// The drive a descriptor stands for; -1 for a descriptor that is not one of this driver's.
int16_t DriveOf(const FS_Device *dev) {
    if (dev == nullptr || dev->code < 0 || dev->code >= kDriveCount) return -1;
    return dev->code;
}

int SectorsPerTrack(int16_t kind) { return kind == kMedium720 ? 9 : 18; }

void SetGeometry(FS_Device *dev, int16_t kind) {
    dev->blockSize = kSectorBytes;
    dev->blockCount = kind == kMedium720 ? 1440 : 2880;
    dev->headerBlock = 0;
    dev->mapOffset = 2;
    dev->dataStart = 3;
}

void AskPlatform() {
    VersionRecord v;
    std::memset(&v, 0, sizeof v);
    v.size = sizeof v;
    Kernel().getVersionEx(&v);  // a failed query leaves platform 0: no known family
    S().platform = v.platformId == kPlatform9x ? kFamily9x : v.platformId == kPlatformNt ? kFamilyNt : kOtherPlatform;
}

// The kinds, block range and medium check that precede every 9x read and every write. -1 to go on.
FS_ErrorCode CheckBlock(FS_Device *dev, int16_t drive, int16_t block) {
    if (S().mediumKind[drive] == kNoMedium) return Keep(FS_ERR_NO_MEDIUM_KIND);
    if (block < 0 || block >= dev->blockCount) {
        S().mediumKind[drive] = kNoMedium;
        return Keep(FS_ERR_NULL_ARG);
    }
    return FS_OK;
}

// The 9x medium check before a transfer. A disk changed since the last access also makes the
// drive's medium kind unknown: the file system still holds the old disk's directory and map, and
// writing them to the new disk would destroy its files. Transfers then fail with -101 until the
// next open or prepare has looked at the new disk.
FS_ErrorCode CheckUnchanged(int16_t drive) {
    const FS_ErrorCode rc = Int13CheckMedium(drive, false);
    if (rc == FS_ERR_MEDIUM_CHANGED) S().mediumKind[drive] = kNoMedium;
    return rc;
}

}  // namespace

FS_Device *GetDevicePtr(int16_t index) {
    if (index < 0 || index >= kDriveCount) return nullptr;
    return &S().devices[index];
}

FS_ErrorCode CheckMedium(int16_t drive, bool probe) {
    return S().platform == kFamilyNt ? NtCheckMedium(drive, probe) : Int13CheckMedium(drive, probe);
}

FS_ErrorCode Open(FS_Device *dev) {
    const int16_t drive = DriveOf(dev);
    if (drive < 0) return FS_ERR_NO_DEVICE;
    AskPlatform();
    FloppyState &s = S();
    if (s.platform == kOtherPlatform) return FS_OK;

    s.mediumKind[drive] = kNoMedium;
    FS_ErrorCode rc = CheckMedium(drive, true);
    if (failed(rc)) return rc;

    // Block 0 holds the volume header: "DOS" at bytes 1-3 and the format version at byte 14.
    std::memset(s.probe, 0, sizeof s.probe);
    if (s.platform == kFamilyNt) {
        rc = NtReadHere(s.probe);  // the volume was just opened: its position is 0
    } else {
        rc = ReadSector(drive, SectorAddress{0, 0, 1}, s.probe) == kStatusOk ? FS_OK : FS_ERR_DEVICE_IO;
    }
    if (failed(rc)) return rc;
    if (std::memcmp(s.probe + 1, "DOS", 3) != 0) return Keep(FS_ERR_NOT_FORMATTED);
    if (s.probe[14] >= 2) return Keep(FS_ERR_VERSION);

    SetGeometry(dev, s.mediumKind[drive]);
    return Keep(FS_OK);
}

FS_ErrorCode Prepare(FS_Device *dev) {
    const int16_t drive = DriveOf(dev);
    if (drive < 0) return FS_ERR_NO_DEVICE;
    FloppyState &s = S();
    if (s.platform != kFamily9x && s.platform != kFamilyNt) return FS_OK;
    CheckMedium(drive, true);  // only the medium kind it leaves matters
    // An unrecognised medium keeps the geometry; its first block write then fails with -101.
    if (s.mediumKind[drive] != kNoMedium) SetGeometry(dev, s.mediumKind[drive]);
    return Keep(FS_OK);
}

FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    const int16_t drive = DriveOf(dev);
    if (drive < 0) return FS_ERR_NO_DEVICE;
    FloppyState &s = S();
    if (s.platform == kFamily9x) {
        FS_ErrorCode rc = CheckBlock(dev, drive, block);
        if (failed(rc)) return rc;
        rc = CheckUnchanged(drive);
        if (failed(rc)) return rc;
        const SectorAddress at = AddressOf(block, SectorsPerTrack(s.mediumKind[drive]));
        if (ReadSector(drive, at, buffer) != kStatusOk) return FS_ERR_DEVICE_IO;
        return Keep(FS_OK);
    }
    if (s.platform == kFamilyNt) {
        // The one volume handle may belong to the other drive: read this drive's disk, not that one.
        if (s.volume == InvalidHandle() || s.volumeDrive != drive) {
            const FS_ErrorCode rc = NtCheckMedium(drive, false);
            if (failed(rc)) return rc;
        }
        s.driverStatus = FS_OK;
        if (failed(NtReadSector(block, buffer))) s.driverStatus = FS_ERR_DEVICE_IO;
        return s.driverStatus;
    }
    return FS_OK;
}

FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    const int16_t drive = DriveOf(dev);
    if (drive < 0) return FS_ERR_NO_DEVICE;
    FloppyState &s = S();
    FS_ErrorCode rc = CheckBlock(dev, drive, block);
    if (failed(rc)) return rc;
    if (s.platform != kFamily9x && s.platform != kFamilyNt) return FS_OK;

    // On the NT family this reopens the drive's volume.
    rc = s.platform == kFamily9x ? CheckUnchanged(drive) : NtCheckMedium(drive, false);
    if (failed(rc)) return rc;
    if (s.platform == kFamily9x) {
        const SectorAddress at = AddressOf(block, SectorsPerTrack(s.mediumKind[drive]));
        return Keep(WriteSector(drive, at, data));
    }
    s.driverStatus = FS_OK;
    return Keep(NtWriteSector(block, data));
}

}  // namespace strata::floppy
