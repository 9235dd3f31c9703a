// The image routines both media readers share, over an adapter for the reader's own flavour of
// media file calls. An adapter provides:
//   bool Open(ImageMode mode);                        the image, in the card the reader addresses
//   bool Size(uint32_t *size);                        of the open image
//   bool Read(uint8_t *buffer, uint16_t length, uint32_t offset);
//   bool Write(const uint8_t *data, uint16_t length, uint32_t offset);
//   void Close();
//   void Delete();                                    the (closed) image
//   static constexpr bool kSizeBeforeWrite;           ask Size before a block write or erase
#pragma once

#include <cstdint>
#include <cstring>

#include <strata/strata.h>

#include "drivers/media_reader/image_file.h"

namespace strata::drivers {

enum class ImageMode { Read, ReadWrite, Create };

// Reads length bytes at offset: bytes past the image's end read as 0xFF and a read starting at
// or past the end leaves the buffer as it was (-1). A failed read is reported (-44, the buffer
// 0xFF) rather than passed off as erased bytes; so is an image whose size cannot be read (-4).
template <class Files>
FS_ErrorCode ReadImage(Files &f, uint32_t offset, uint32_t length, uint8_t *buffer) {
    if (length == 0) return FS_OK;  // nothing to read
    if (!f.Open(ImageMode::Read)) return FS_ERR_NOT_FOUND;
    uint32_t size = 0;
    if (!f.Size(&size)) {
        std::memset(buffer, 0xFF, length);
        f.Close();
        return FS_ERR_NOT_FOUND;
    }
    if (offset >= size) {
        f.Close();
        return FS_OK;
    }
    const uint32_t n = length < size - offset ? length : size - offset;
    FS_ErrorCode rc = FS_OK;
    if (!f.Read(buffer, static_cast<uint16_t>(n), offset)) {
        std::memset(buffer, 0xFF, length);
        rc = FS_ERR_PROGRAM;
    } else if (n < length) {
        std::memset(buffer + n, 0xFF, length - n);
    }
    f.Close();
    return rc;
}

// Programs one block with the flash rule: -44, the image unchanged, when a 0 bit would have to
// become 1, or when the old bytes cannot be read or the new ones written.
template <class Files>
FS_ErrorCode WriteImageBlock(Files &f, uint32_t offset, uint16_t n, const uint8_t *data, uint8_t *scratch) {
    if (!f.Open(ImageMode::ReadWrite)) return FS_ERR_NOT_FOUND;
    uint32_t size = 0;
    if (Files::kSizeBeforeWrite && !f.Size(&size)) {
        f.Close();
        return FS_ERR_NOT_FOUND;
    }
    std::memset(scratch, 0xFF, n);  // bytes past the image's end count as erased
    if (!f.Read(scratch, n, offset) || !OnlyClearsBits(scratch, data, n)) {
        f.Close();
        return FS_ERR_PROGRAM;
    }
    const bool written = f.Write(data, n, offset);
    f.Close();
    return written ? FS_OK : FS_ERR_PROGRAM;
}

// Writes 64 KiB of 0xFF at index * 64 KiB, in pieces of n bytes.
template <class Files>
FS_ErrorCode EraseImageSector(Files &f, int16_t index, uint16_t n, uint8_t *scratch) {
    if (!f.Open(ImageMode::ReadWrite)) return FS_ERR_NOT_FOUND;
    uint32_t size = 0;
    if (Files::kSizeBeforeWrite && !f.Size(&size)) {
        f.Close();
        return FS_ERR_NOT_FOUND;
    }
    std::memset(scratch, 0xFF, n);
    const uint32_t base = static_cast<uint32_t>(index) * kImageSectorSize;
    for (uint32_t i = 0; i < kImageSectorSize / n; ++i) {
        if (!f.Write(scratch, n, base + i * n)) {
            f.Close();
            return FS_ERR_PROGRAM;
        }
    }
    f.Close();
    return FS_OK;
}

// Fills an image just created (and open) with size bytes of 0xFF in 32 KiB pieces from the one
// heap buffer, then closes it. On failure (no buffer, a refused write) the half-made image is
// closed and deleted, so it cannot later pass for an image of its shorter size, and -18 comes
// back.
template <class Files>
FS_ErrorCode FillNewImage(Files &f, uint32_t size, const ImageBufferSource &source) {
    void *buffer = source.take(kImagePiece);
    if (buffer == nullptr) {
        f.Close();
        f.Delete();
        return FS_ERR_NO_DEVICE;
    }
    std::memset(buffer, 0xFF, kImagePiece);
    const auto *piece = static_cast<const uint8_t *>(buffer);
    for (uint64_t offset = 0; offset < size; offset += kImagePiece) {
        if (!f.Write(piece, static_cast<uint16_t>(kImagePiece), static_cast<uint32_t>(offset))) {
            f.Close();
            source.give(buffer);
            f.Delete();
            return FS_ERR_NO_DEVICE;
        }
    }
    source.give(buffer);
    f.Close();
    return FS_OK;
}

}  // namespace strata::drivers
