// Media reader driver: the USB media reader's cartridge slot (code 17) and its two memory-card
// slots (codes 18 and 19, reader slots 1 and 3), on which the card's "\USERIMG.BIN" holds a
// flash image. The cartridge slot is driven like the cartridge reader; image blocks are
// programmed with the flash rule that a write may only clear bits.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "drivers/cardreader/lode.h"
#include "drivers/media_reader/image_file.h"

namespace strata::drivers {

constexpr int16_t kMediaReaderCodeFirst = 17;

// The driver's own state; nothing of it is shared with the file system or other drivers.
struct MediaReaderState {
    uint32_t defaultImageSize;  // size of an image created where none exists
    uint8_t cartridgeFirstUse;  // set until the cartridge slot's open has connected
    uint8_t imageFirstUse;      // set until an image slot's open has connected
    CLodeUSBMMR *reader;        // from the library; never released
    uint8_t flashFlag;          // cartridge slot: 1 flash chip, 0 PEROM chip
    FS_Device devices[3];
    FS_ChipLayout cartridgeLayouts[4];  // flash cartridges of 1 to 4 MiB
    FS_ChipLayout imageLayouts[2];      // images of 1 MiB and 16 MiB
    uint8_t scratch[1024];              // an image block's old bytes; the erased pattern
    ImageBufferSource buffer;           // the heap buffer of an image creation
};

extern MediaReaderState mediaReader;

void ResetMediaReaderDriver();

// Descriptor 0, 1 or 2; null for any other index.
FS_Device *MediaReaderDevice(int16_t index);

// Takes exactly 0x100000 or 0x1000000 (result 1); refuses any other size (result 0).
uint8_t SetMediaReaderDefaultImageSize(uint32_t size);

}  // namespace strata::drivers
