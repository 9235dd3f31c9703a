#include "drivers/floppy/int13.h"

#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/kernel_table.h"

namespace strata::floppy {

namespace {

constexpr uint32_t kReadOne = 0x0201;
constexpr uint32_t kWriteOne = 0x0301;
constexpr uint32_t kChangeLineRequest = 0x1600;
constexpr int kWriteTries = 3;

uint8_t StatusOf(const Int13Registers &regs) { return static_cast<uint8_t>((regs.eax >> 8) & 0xFF); }

// Opens VWIN32 when it is not open yet; false when it cannot be opened (tried again next time).
bool Vwin32Open() {
    FloppyState &s = floppyState;
    if (s.vwin32 == InvalidHandle())
        s.vwin32 = Kernel().createFile("\\\\.\\VWIN32", 0, 0, nullptr, 0, kFlagDeleteOnClose, nullptr);
    return s.vwin32 != InvalidHandle();
}

// Sends regs (in and out); true when the kernel call itself succeeded.
bool Send(Int13Registers &regs) {
    uint32_t returned = 0;
    return Kernel().deviceIoControl(floppyState.vwin32, kIoctlInt13, &regs, sizeof regs, &regs, sizeof regs,
                                    &returned, nullptr) != 0;
}

Int13Registers Transfer(uint32_t eax, int16_t drive, SectorAddress at, const void *buffer) {
    Int13Registers regs{};
    regs.eax = eax;
    // The service only reads the buffer of a write; the address is the same either way.
    regs.ebx = Kernel().bufferAddress(const_cast<void *>(buffer));
    regs.ecx = at.cylinder * 256 + at.sector;
    regs.edx = at.head * 256 + static_cast<uint32_t>(drive);
    regs.flags = kCarryFlag;
    return regs;
}

}  // namespace

SectorAddress AddressOf(int16_t block, int sectorsPerTrack) {
    const int b = block;
    const int s = sectorsPerTrack;
    const int inCylinder = b % (2 * s);
    return SectorAddress{static_cast<uint32_t>(b / (2 * s)), static_cast<uint32_t>(inCylinder / s),
                         static_cast<uint32_t>(inCylinder % s + 1)};
}

uint8_t ChangeLine(int16_t drive) {
    if (!Vwin32Open()) return kUnsentChangeLine;
    Int13Registers regs{};
    regs.eax = kChangeLineRequest;
    regs.edx = static_cast<uint32_t>(drive);
    regs.flags = kCarryFlag;
    Send(regs);  // a call that did nothing leaves the request's own AH, which reads as "no change"
    return StatusOf(regs);
}

uint8_t ReadSector(int16_t drive, SectorAddress at, uint8_t *buffer) {
    if (!Vwin32Open()) return kUnsentTransfer;
    Int13Registers regs = Transfer(kReadOne, drive, at, buffer);
    Send(regs);  // a call that did nothing leaves AH 2: a failed read
    return StatusOf(regs);
}

FS_ErrorCode WriteSector(int16_t drive, SectorAddress at, const uint8_t *data) {
    if (!Vwin32Open()) return FS_ERR_DEVICE_IO;
    bool delivered = false;
    uint8_t status = kUnsentTransfer;
    for (int t = 0; t < kWriteTries; ++t) {
        Int13Registers regs = Transfer(kWriteOne, drive, at, data);
        delivered = Send(regs);
        status = StatusOf(regs);
        if (delivered && (regs.flags & kCarryFlag) == 0) break;
    }
    // When the kernel call itself failed, AH still holds the request's own 3; that is a failed
    // transfer, not a write-protected disk.
    if (!delivered) return FS_ERR_DEVICE_IO;
    if (status == kStatusOk) return FS_OK;
    if (status == kStatusWriteProtected) return FS_ERR_WRITE_PROTECTED;
    return FS_ERR_DEVICE_IO;
}

FS_ErrorCode Int13CheckMedium(int16_t drive, bool probe) {
    FS_ErrorCode rc = FS_OK;
    if (ChangeLine(drive) == kStatusChanged) {
        // Active twice in a row: the drive is empty. Once: a disk was put in since the last access.
        if (ChangeLine(drive) == kStatusChanged) return FS_ERR_NO_DEVICE;
        rc = FS_ERR_MEDIUM_CHANGED;
    }
    if (!probe) return rc;

    // Sector 18 exists only on the 18-sector medium, sector 9 on both.
    FloppyState &s = floppyState;
    if (ReadSector(drive, SectorAddress{0, 0, 18}, s.probe) == kStatusOk) {
        s.mediumKind[drive] = kMedium1440;
    } else if (ReadSector(drive, SectorAddress{0, 0, 9}, s.probe) == kStatusOk) {
        s.mediumKind[drive] = kMedium720;
    } else {
        s.mediumKind[drive] = kNoMedium;
        return FS_ERR_NOT_FORMATTED;
    }
    return FS_OK;
}

}  // namespace strata::floppy
