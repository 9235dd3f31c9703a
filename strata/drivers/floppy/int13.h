// The 9x family's way to a drive: BIOS disk requests (INT 13h) sent through the VWIN32 device,
// sector by cylinder, head and sector number. BIOS status bytes: 0 success, 3 write-protected,
// 6 disk change line active; anything else is a failure.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata::floppy {

struct SectorAddress {
    uint32_t cylinder;
    uint32_t head;
    uint32_t sector;  // 1-based
};

// Address of block on a medium with sectorsPerTrack sectors per track and two heads.
SectorAddress AddressOf(int16_t block, int sectorsPerTrack);

constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusWriteProtected = 3;
constexpr uint8_t kStatusChanged = 6;
// Reported by a request that could not be sent because VWIN32 cannot be opened: a change-line
// request answers as an empty drive does, a transfer as a drive that does not answer.
constexpr uint8_t kUnsentChangeLine = kStatusChanged;
constexpr uint8_t kUnsentTransfer = 0x80;

// Status of the disk-change request for drive.
uint8_t ChangeLine(int16_t drive);
// Status of one sector read into buffer (512 bytes).
uint8_t ReadSector(int16_t drive, SectorAddress at, uint8_t *buffer);
// Writes one sector with up to three tries: -1, -43 write-protected, -100 other failures.
FS_ErrorCode WriteSector(int16_t drive, SectorAddress at, const uint8_t *data);

// The medium check by the change line and, with probe, by reading sectors 18 and 9 of track 0.
FS_ErrorCode Int13CheckMedium(int16_t drive, bool probe);

}  // namespace strata::floppy
