#include "drivers/floppy/nt_volume.h"

#include <cstdio>

#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/kernel_table.h"

namespace strata::floppy {

namespace {

constexpr uint64_t kBytes1440 = 1474560;
constexpr uint64_t kBytes720 = 737280;

// a x b, held at UINT64_MAX when it would not fit (no such product names a floppy).
uint64_t MulHeld(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// Bytes moved per block: the sector size of the last geometry answer. Zero, or more than the
// 512-byte block buffers hold, cannot be moved without reading stale bytes or writing past the
// caller's buffer.
bool SectorBytes(uint32_t *n) {
    *n = floppyState.geometry.bytesPerSector;
    return *n > 0 && *n <= kSectorBytes;
}

// Moves the volume to block x bytes-per-sector; false when the kernel refuses the position.
bool Seek(int16_t block, uint32_t n) {
    const int64_t position = static_cast<int64_t>(block) * n;
    if (position < 0 || position > INT32_MAX) return false;
    return Kernel().setFilePointer(floppyState.volume, static_cast<int32_t>(position), nullptr, kFileBegin) !=
           kSetPointerFailed;
}

}  // namespace

FS_ErrorCode NtCheckMedium(int16_t drive, bool probe) {
    FloppyState &s = floppyState;
    const KernelCalls &k = Kernel();
    char name[8];
    std::snprintf(name, sizeof name, "\\\\.\\%c:", static_cast<char>('A' + drive));
    if (s.volume != InvalidHandle()) k.closeHandle(s.volume);
    s.volume = k.createFile(name, kAccessRead | kAccessWrite, kShareRead | kShareWrite, nullptr, kOpenExisting, 0,
                            nullptr);
    s.volumeDrive = s.volume == InvalidHandle() ? -1 : drive;
    if (s.volume == InvalidHandle()) return FS_ERR_NO_DEVICE;
    if (!probe) return FS_OK;

    DriveGeometry answer{};
    uint32_t returned = 0;
    if (!k.deviceIoControl(s.volume, kIoctlDriveGeometry, nullptr, 0, &answer, sizeof answer, &returned, nullptr))
        return k.getLastError() == kErrorNotReady ? FS_ERR_NO_DEVICE : FS_ERR_DEVICE_IO;
    s.geometry = answer;

    const uint64_t cylinders = answer.cylinders < 0 ? 0 : static_cast<uint64_t>(answer.cylinders);
    uint64_t total = MulHeld(cylinders, answer.tracksPerCylinder);
    total = MulHeld(total, answer.sectorsPerTrack);
    total = MulHeld(total, answer.bytesPerSector);
    total -= total % 1024;
    if (total == kBytes1440) {
        s.mediumKind[drive] = kMedium1440;
    } else if (total == kBytes720) {
        s.mediumKind[drive] = kMedium720;
    } else {
        s.mediumKind[drive] = kNoMedium;
        return FS_ERR_NOT_FORMATTED;
    }
    return FS_OK;
}

FS_ErrorCode NtReadHere(uint8_t *buffer) {
    uint32_t n = 0, done = 0;
    if (!SectorBytes(&n)) return FS_ERR_DEVICE_IO;
    if (!Kernel().readFile(floppyState.volume, buffer, n, &done, nullptr) || done != n) return FS_ERR_DEVICE_IO;
    return FS_OK;
}

FS_ErrorCode NtReadSector(int16_t block, uint8_t *buffer) {
    uint32_t n = 0;
    if (!SectorBytes(&n) || !Seek(block, n)) return FS_ERR_DEVICE_IO;
    return NtReadHere(buffer);
}

FS_ErrorCode NtWriteSector(int16_t block, const uint8_t *data) {
    uint32_t n = 0, done = 0;
    if (!SectorBytes(&n) || !Seek(block, n)) return FS_ERR_DEVICE_IO;
    const KernelCalls &k = Kernel();
    if (!k.writeFile(floppyState.volume, data, n, &done, nullptr))
        return k.getLastError() == kErrorWriteProtect ? FS_ERR_WRITE_PROTECTED : FS_ERR_DEVICE_IO;
    return done == n ? FS_OK : FS_ERR_DEVICE_IO;
}

}  // namespace strata::floppy
