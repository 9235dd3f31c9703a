// The memory chips a cartridge can carry and the geometry each gives its device, and the
// identification shared by every driver with a cartridge slot.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata::drivers {

struct Geometry {
    int16_t blockSize, blockCount, headerBlock, mapOffset, dataStart;
};

struct LayoutShape {
    int32_t sectorSize;
    int16_t sectorCount, headerSectors, groupBlocks;
};

// A page-programmable chip: rewritten in place, no layout.
struct PeromChip {
    uint16_t identity;  // manufacturer code * 256 + device code
    Geometry geometry;
};

constexpr uint16_t kFlashChip1M = 0x89A6;  // one 1 MiB flash chip
constexpr uint16_t kFlashChip2M = 0x89AA;  // one 2 MiB flash chip
constexpr int kFlashSizes = 4;             // flash cartridges of 1 to 4 MiB

// The PEROM chip of that identity, or null.
const PeromChip *FindPeromChip(uint16_t identity);
// Geometry and layout of a flash cartridge of n MiB (1 to 4).
const Geometry &FlashGeometry(int n);
const LayoutShape &FlashShape(int n);

// Number of MiB the flash probe finds from the identities at 0, 0x100000 and 0x200000; 0 for
// no flash chip. idAt is called only for the addresses the decision needs.
template <class IdAt>
int ProbeFlash(IdAt idAt) {
    const uint16_t first = idAt(0u);
    if (first == kFlashChip1M) return idAt(0x100000u) == kFlashChip1M ? 2 : 1;
    if (first == kFlashChip2M) {
        const uint16_t third = idAt(0x200000u);
        if (third == kFlashChip1M) return 3;
        if (third == kFlashChip2M) return 4;
        return 2;
    }
    return 0;
}

void SetGeometry(FS_Device *dev, const Geometry &g);
// A driver's static layout of that shape with its two routines.
FS_ChipLayout MakeLayout(const LayoutShape &shape,
                         FS_ErrorCode (*readBytes)(FS_Device *, uint32_t, int16_t, uint8_t *),
                         FS_ErrorCode (*eraseSector)(FS_Device *, int16_t));

// What a cartridge slot's driver fills in once its chip is known.
struct CartridgeSlotTargets {
    FS_Device *dev;
    uint8_t *flashFlag;                 // 1 for a flash chip, 0 for a PEROM chip
    FS_ChipLayout *flashLayouts;        // the driver's four flash layouts, 1 MiB first
    FS_ErrorCode (*peromWrite)(FS_Device *, int16_t, const uint8_t *);
    FS_ErrorCode (*flashWrite)(FS_Device *, int16_t, const uint8_t *);
};

// Sets the slot up for a PEROM chip, or for a flash cartridge of n MiB (n 1 to 4). Always -1.
FS_ErrorCode ApplyPerom(const CartridgeSlotTargets &t, const PeromChip &chip);
FS_ErrorCode ApplyFlash(const CartridgeSlotTargets &t, int n);

// Identifies the chip from its PEROM identity and, failing that, the flash probe; -18 (the
// descriptor unchanged) when neither table knows it.
template <class IdAt>
FS_ErrorCode IdentifyChip(const CartridgeSlotTargets &t, uint16_t peromIdentity, IdAt flashIdAt) {
    if (const PeromChip *chip = FindPeromChip(peromIdentity)) return ApplyPerom(t, *chip);
    const int n = ProbeFlash(flashIdAt);
    if (n >= 1 && n <= kFlashSizes) return ApplyFlash(t, n);
    return FS_ERR_NO_DEVICE;
}

// Address range checks of the block callbacks: true when the request lies on the medium.
bool BlockInRange(const FS_Device *dev, int16_t block);
bool BytesInRange(const FS_Device *dev, uint32_t address, int16_t length);
bool SectorInRange(const FS_Device *dev, int16_t index);

// An erase answer of the library as a status: 0 is success; another answer is passed on in its
// low 16 bits, except one that would read as success, which becomes -100.
FS_ErrorCode EraseAnswerStatus(int answer);

}  // namespace strata::drivers
