/*
 * Turns a chip identity into a device's shape and guards the block callbacks' addresses.
 * IdentifyChip looks first in the PEROM table, then probes for flash, and the matching Apply
 * function fills in geometry, write routine, layout and flash flag. The range checks then read
 * those same descriptor fields, so a request is judged against the chip last applied.
 */
#include "drivers/cartridge/chip_tables.h"

namespace strata::drivers {

namespace {

constexpr PeromChip kPeromChips[] = {
    {0x1F5B, {512, 1024, 0, 4, 5}},
    {0x1FA4, {256, 2048, 0, 8, 9}},
    {0x1FD5, {128, 1024, 0, 16, 17}},
    {0x1FDA, {256, 1024, 0, 16, 17}},
};

// Row n-1 is the cartridge of n MiB, and block size times block count must give that capacity:
// 1024 * 3072 is 3 MiB.
constexpr Geometry kFlashGeometry[kFlashSizes] = {
    {512, 2048, 0, 16, 256},
    {1024, 2048, 0, 8, 128},
    {1024, 3072, 0, 8, 128},
    {1024, 4096, 0, 8, 128},
};

// Same row order as kFlashGeometry, and each row must cover the same bytes: 65536 * 48 is 3 MiB.
constexpr LayoutShape kFlashShapes[kFlashSizes] = {
    {65536, 16, 2, 17},
    {65536, 32, 2, 9},
    {65536, 48, 2, 9},
    {65536, 64, 2, 9},
};

}  // namespace

const PeromChip *FindPeromChip(uint16_t identity) {
    for (const PeromChip &chip : kPeromChips)
        if (chip.identity == identity) return &chip;
    return nullptr;
}

// No bounds check here: n must be 1 to 4, which IdentifyChip ensures before it calls ApplyFlash.
const Geometry &FlashGeometry(int n) { return kFlashGeometry[n - 1]; }
const LayoutShape &FlashShape(int n) { return kFlashShapes[n - 1]; }

void SetGeometry(FS_Device *dev, const Geometry &g) {
    dev->blockSize = g.blockSize;
    dev->blockCount = g.blockCount;
    dev->headerBlock = g.headerBlock;
    dev->mapOffset = g.mapOffset;
    dev->dataStart = g.dataStart;
}

FS_ChipLayout MakeLayout(const LayoutShape &shape,
                         FS_ErrorCode (*readBytes)(FS_Device *, uint32_t, int16_t, uint8_t *),
                         FS_ErrorCode (*eraseSector)(FS_Device *, int16_t)) {
    FS_ChipLayout layout{};
    layout.sectorSize = shape.sectorSize;
    layout.sectorCount = shape.sectorCount;
    layout.headerSectors = shape.headerSectors;
    layout.groupBlocks = shape.groupBlocks;
    layout.openHook = nullptr;
    layout.readBytes = readBytes;
    layout.eraseSector = eraseSector;
    layout.closeHook = nullptr;
    return layout;
}

FS_ErrorCode ApplyPerom(const CartridgeSlotTargets &t, const PeromChip &chip) {
    SetGeometry(t.dev, chip.geometry);
    t.dev->writeBlock = t.peromWrite;
    // Drops the layout a flash cartridge may have left, so SectorInRange refuses every sector.
    t.dev->layout = nullptr;
    *t.flashFlag = 0;
    return FS_OK;
}

FS_ErrorCode ApplyFlash(const CartridgeSlotTargets &t, int n) {
    SetGeometry(t.dev, FlashGeometry(n));
    t.dev->writeBlock = t.flashWrite;
    // Points into the driver's own array, which must outlive the descriptor's use of it.
    t.dev->layout = &t.flashLayouts[n - 1];
    *t.flashFlag = 1;
    return FS_OK;
}

bool BlockInRange(const FS_Device *dev, int16_t block) {
    return dev->blockSize > 0 && block >= 0 && block < dev->blockCount;
}

bool BytesInRange(const FS_Device *dev, uint32_t address, int16_t length) {
    if (length < 0 || dev->blockSize <= 0 || dev->blockCount <= 0) return false;
    const uint32_t size = static_cast<uint32_t>(dev->blockSize) * static_cast<uint32_t>(dev->blockCount);
    // Subtracting keeps the test from wrapping, as address + length could. With a size of 1048576,
    // address 1048570 takes 6 bytes but not 7.
    return address <= size && static_cast<uint32_t>(length) <= size - address;
}

bool SectorInRange(const FS_Device *dev, int16_t index) {
    return dev->layout != nullptr && index >= 0 && index < dev->layout->sectorCount;
}

FS_ErrorCode EraseAnswerStatus(int answer) {
    if (answer == 0) return FS_OK;
    const auto status = static_cast<FS_ErrorCode>(static_cast<uint16_t>(answer & 0xFFFF));
    // Answers -1 and 0x1FFFF both leave 0xFFFF, which reads as FS_OK (-1), so they are reported as
    // I/O failures.
    return status == FS_OK ? FS_ERR_DEVICE_IO : status;
}

}  // namespace strata::drivers
