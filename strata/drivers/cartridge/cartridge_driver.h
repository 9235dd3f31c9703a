// Cartridge reader driver: the two cartridge slots of a parallel-port or USB cartridge reader as
// devices 10 and 11. open and prepare identify the chip in the slot and set the geometry, the
// write routine and the layout to match.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "lode/lode.h"

namespace strata::drivers {

constexpr int32_t kReaderParallelPort = 0;
constexpr int32_t kReaderUsb = 1;
constexpr int16_t kCartridgeCodeFirst = 10;

// The driver's own state; nothing of it is shared with the file system or other drivers.
struct CartridgeDriverState {
    int32_t readerType;  // kReaderParallelPort or kReaderUsb
    uint8_t firstUse;    // set until a connection succeeds
    CLodePPI *ppi;       // from the library; never released
    CLodeUSB *usb;
    uint8_t flashFlag[2];  // per slot: 1 flash chip, 0 PEROM chip
    FS_Device devices[2];
    FS_ChipLayout layouts[4];  // flash cartridges of 1 to 4 MiB
};

extern CartridgeDriverState cartridgeDriver;

// Back to the state at load.
void ResetCartridgeDriver();

// Descriptor 0 or 1; null for any other index.
FS_Device *CartridgeDevice(int16_t index);

// Chooses the reader for the calls that follow (no reconnection). Only kReaderParallelPort and
// kReaderUsb are taken; any other value is refused and leaves the setting as it was. Returns the
// reader type now in effect.
int32_t SetCartridgeReaderType(int16_t type);

}  // namespace strata::drivers
