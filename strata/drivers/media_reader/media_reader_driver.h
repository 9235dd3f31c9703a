// Media reader driver: the USB media reader's cartridge slot (code 17) and its two memory-card
// slots (codes 18 and 19, reader slots 1 and 3), on which the card's "\USERIMG.BIN" holds a
// flash image. The cartridge slot is driven like the cartridge reader; image blocks are
// programmed with the flash rule that a write may only clear bits.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "lode/lode.h"
#include "drivers/media_reader/reader_state.h"

namespace strata::drivers {

constexpr int16_t kMediaReaderCodeFirst = 17;

// The driver's own state; nothing of it is shared with the file system or other drivers.
using MediaReaderState = ReaderDriverState<CLodeUSBMMR>;

extern MediaReaderState mediaReader;

void ResetMediaReaderDriver();

// Descriptor 0, 1 or 2; null for any other index.
FS_Device *MediaReaderDevice(int16_t index);

// Takes exactly 0x100000 or 0x1000000 (result 1); refuses any other size (result 0).
uint8_t SetMediaReaderDefaultImageSize(uint32_t size);

}  // namespace strata::drivers
