// A medium's bytes seen as a read-only device, so that the checker reads a volume through the
// library's own code (header search, directory, chains, map) without touching the device the
// library has mounted, or its state.
#pragma once

#include <cstddef>
#include <cstdint>

#include <strata/strata.h>

namespace strata::check {

class MediumView {
 public:
    // bytes: the medium, block b at b * blockSize, owned by the caller and unchanged while the
    // view lives; geometry: a descriptor with the medium's geometry (its layout's geometry too,
    // when it has one; the layout's functions are not used). Reads outside bytes fail with
    // -103; writes and erases fail with -43.
    MediumView(const uint8_t *bytes, size_t size, const FS_Device &geometry);
    MediumView(const MediumView &) = delete;
    MediumView &operator=(const MediumView &) = delete;

    FS_Device *device() { return &bound_.device; }
    const FS_Device *device() const { return &bound_.device; }
    size_t size() const { return size_; }
    // True when the bytes hold every block of the geometry.
    bool Whole() const;
    // Block b's bytes; b must lie on the medium and Whole() hold.
    const uint8_t *Block(int b) const;

 private:
    struct Bound {
        FS_Device device;  // first: a callback's FS_Device * is the address of this record
        MediumView *owner;
    };
    static const MediumView &Of(const FS_Device *dev);
    static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index);
    static FS_ErrorCode NoMedium(FS_Device *dev);

    const uint8_t *bytes_;
    size_t size_;
    Bound bound_{};
    FS_ChipLayout layout_{};
};

}  // namespace strata::check
