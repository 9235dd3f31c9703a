// The standard workload content: byte q of content id is byte (q & 7) of
// mix(id * 0x100000001 + (q >> 3)), least significant first, mix being the splitmix64 finaliser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace strata::bench {

inline uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Fills out with bytes [offset, offset + length) of content id.
inline void Content(uint64_t id, uint64_t offset, uint8_t *out, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint64_t q = offset + i;
        out[i] = static_cast<uint8_t>(Mix(id * 0x100000001ull + (q >> 3)) >> (8 * (q & 7)));
    }
}

}  // namespace strata::bench
