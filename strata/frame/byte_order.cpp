/*
 * Converts integers between host and stored order by assembling the host's bytes as little-endian,
 * which changes nothing on a little-endian host and swaps on a big-endian one.
 */
#include "frame/byte_order.h"

#include <cstring>

namespace strata {

int16_t EncDecInt(int32_t value) {
    uint8_t bytes[2];
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(bytes, &v, 2);
    return static_cast<int16_t>(bytes[1] * 256 + bytes[0]);
}

int32_t EncDecDword(int32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    const uint32_t r = static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
                       static_cast<uint32_t>(b[1]) << 8 | b[0];
    return static_cast<int32_t>(r);
}

int16_t EncodeFileBuffer(uint8_t *block) {
    int16_t w;
    std::memcpy(&w, block, 2);
    w = EncDecInt(w);
    std::memcpy(block, &w, 2);
    return w;
}

int16_t DecodeFileBuffer(uint8_t *block) { return EncodeFileBuffer(block); }

}  // namespace strata
