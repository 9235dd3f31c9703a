// Second media reader driver: the second kind of USB media reader, with the model of the media
// reader: a cartridge slot (code 20) identified from the reader's card information, and two
// memory-card slots (codes 21 and 22, reader slots 1 and 3) holding the flash image
// "\USERIMG.BIN", reached through file handles. Its state is its own.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "lode/lode.h"
#include "drivers/media_reader/reader_state.h"

namespace strata::drivers {

constexpr int16_t kSecondReaderCodeFirst = 20;

using SecondMediaReaderState = ReaderDriverState<CLodeUSBDPS>;

extern SecondMediaReaderState secondMediaReader;

void ResetSecondMediaReaderDriver();

// Descriptor 0, 1 or 2; null for any other index.
FS_Device *SecondMediaReaderDevice(int16_t index);

// Takes exactly 0x100000 or 0x1000000 (result 1); refuses any other size (result 0).
uint8_t SetSecondMediaReaderDefaultImageSize(uint32_t size);

}  // namespace strata::drivers
