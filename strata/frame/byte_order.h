// Stored byte order: every integer on a medium is little-endian. All stored words go through
// these conversions, so the rule lives in one place.
#pragma once

#include <cstdint>

namespace strata {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kHostIsLittleEndian = false;
#else
constexpr bool kHostIsLittleEndian = true;
#endif

int16_t EncDecInt(int32_t value);
int32_t EncDecDword(int32_t value);
// Convert the link word (first 16-bit word) of a block buffer in place; returns it.
int16_t EncodeFileBuffer(uint8_t *block);
int16_t DecodeFileBuffer(uint8_t *block);
// The file system's internal word conversion.
inline int16_t ConvertWord(int16_t w) { return EncDecInt(w); }

// Byte-wise little-endian access, independent of the host's order.
inline uint16_t LoadLE16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void StoreLE16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t LoadLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace strata
