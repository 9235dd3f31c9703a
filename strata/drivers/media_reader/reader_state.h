// The state each USB media reader driver keeps for itself; nothing of it is shared with the file
// system or the other drivers. One instance per kind of reader.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "drivers/media_reader/image_file.h"

namespace strata::drivers {

template <class Reader>
struct ReaderDriverState {
    uint32_t defaultImageSize;  // size of an image created where none exists
    uint8_t cartridgeFirstUse;  // set until the cartridge slot's open has connected
    uint8_t imageFirstUse;      // set until an image slot's open has connected
    Reader *reader;             // from the library; never released
    uint8_t flashFlag;          // cartridge slot: 1 flash chip, 0 PEROM chip
    FS_Device devices[3];
    FS_ChipLayout cartridgeLayouts[4];  // flash cartridges of 1 to 4 MiB
    FS_ChipLayout imageLayouts[2];      // images of 1 MiB and 16 MiB
    uint8_t scratch[1024];              // an image block's old bytes; the erased pattern
    ImageBufferSource buffer;           // the heap buffer of an image creation
};

}  // namespace strata::drivers
