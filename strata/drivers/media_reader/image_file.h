// The flash image a media reader keeps on a memory card: the file "\USERIMG.BIN", byte a of
// the emulated chip at offset a, erased bytes 0xFF, 64 KiB erase sectors, 1 MiB or 16 MiB long.
#pragma once

#include <cstddef>
#include <cstdint>

#include <strata/strata.h>

#include "lode/lode.h"
#include "drivers/cartridge/chip_tables.h"

namespace strata::drivers {

extern const char kImageName[];  // "\USERIMG.BIN" in the card's root
constexpr uint32_t kImageSize1M = 0x100000;
constexpr uint32_t kImageSize16M = 0x1000000;
constexpr uint32_t kImagePiece = 0x8000;         // bytes written per call while an image is created
constexpr uint32_t kImageSectorSize = 0x10000;   // erase sector of every image
constexpr int kImageSizes = 2;

// Index (0: 1 MiB, 1: 16 MiB) of an image size with a geometry of its own, or -1.
int ImageSizeIndex(uint32_t size);
const Geometry &ImageGeometry(int index);
const LayoutShape &ImageShape(int index);

// Sets the geometry and layout (one of the driver's two image layouts) for an image of that
// size; leaves the descriptor alone for any other size.
void ApplyImageGeometry(FS_Device *dev, uint32_t size, FS_ChipLayout *imageLayouts);

// The stamp of the local time now.
void LocalStamp(FileTime_t *time, FileDate_t *date);

// True when data programmed over old only clears bits (each byte keeps old AND data == data).
bool OnlyClearsBits(const uint8_t *old, const uint8_t *data, int length);

// Where the one heap buffer of an image creation comes from (tests replace it).
struct ImageBufferSource {
    void *(*take)(size_t bytes);
    void (*give)(void *buffer);
};
ImageBufferSource HeapBufferSource();

}  // namespace strata::drivers
