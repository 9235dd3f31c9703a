// A read-only view of a medium's bytes (block b at b * blockSize) that some other object owns: a
// host device's mapping of the image file, or a vector. It lets the checks and the space figures
// read an image in place instead of copying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strata_img {

class MediumBytes {
 public:
    MediumBytes() = default;
    MediumBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // The bytes of v, for as long as v lives unchanged.
    MediumBytes(const std::vector<uint8_t> &v) : data_(v.data()), size_(v.size()) {}  // NOLINT: a view of it

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    // A copy of the bytes, for a caller that keeps them beyond the owner's next change.
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(data_, data_ + size_); }  // NOLINT

 private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace strata_img
