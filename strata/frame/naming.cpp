/*
 * Turns paths into a device, a padded name and a number, and builds the printable name back from
 * the last two. A letter is an index into g.table, and a path without one falls back on g.current.
 * Failures are left in g.lastError.
 */
#include "frame/naming.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/state.h"

namespace strata {

int16_t GetDevicesNum() {
    if (g.table == nullptr) return 0;
    int16_t n = 0;
    while (g.table[n] != nullptr && n < INT16_MAX) ++n;
    return n;
}

static bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

FS_Device *NameToDevice(const char *path) {
    g.lastError = FS_OK;
    FS_Device *dev = g.current;
    if (path != nullptr && IsAsciiLetter(path[0]) && path[1] == ':') {
        // "d:" gives position 3, so the table needs at least four entries; a letter past its end
        // gives null.
        const int pos = std::toupper(static_cast<unsigned char>(path[0])) - 'A';
        dev = pos < GetDevicesNum() ? g.table[pos] : nullptr;
    }
    if (dev == nullptr) g.lastError = FS_ERR_NO_DEVICE;
    return dev;
}

// Reads the number part like strtol: leading white space and a sign, then digits; no digits
// give 0. Saturates instead of overflowing, then narrows to 16 bits.
static int16_t ParseNumber(const char *text) {
    // Base 10 is fixed, so the leading zero in "012" does not make it octal: the result is 12.
    const long v = std::strtol(text, nullptr, 10);
    const long clamped = v > 0x7FFFFFFFL ? 0x7FFFFFFFL : (v < -0x7FFFFFFFL ? -0x7FFFFFFFL : v);
    const int16_t n = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(clamped)));
    return (n < 0 || n > 999) ? 999 : n;
}

FS_ErrorCode ParsePath(const char *path, char name[kNameLength], int16_t *number, FS_Device **device) {
    if (path == nullptr) return Store(FS_ERR_NO_PATH_DEVICE);
    FS_Device *dev = g.current;
    const char *rest = path;
    // Testing path[0] first keeps an empty path from being read past its end.
    if (path[0] != '\0' && path[1] == ':') {
        dev = NameToDevice(path);
        rest = path + 2;
    }
    if (dev == nullptr) return Store(FS_ERR_NO_PATH_DEVICE);

    // The last point separates the number: "A.B.7" gives the name "A.B" and the number 7.
    const char *dot = std::strrchr(rest, '.');
    const size_t nameLen = dot ? static_cast<size_t>(dot - rest) : std::strlen(rest);
    const int16_t num = dot ? ParseNumber(dot + 1) : 999;
    // Longer names are cut to 8 characters, and no terminator is written.
    for (int i = 0; i < kNameLength; ++i) name[i] = static_cast<size_t>(i) < nameLen ? rest[i] : ' ';
    if (number) *number = num;
    if (device) *device = dev;
    g.lastError = FS_OK;
    return FS_OK;
}

int16_t BuildFileName(char *out, const char *name, int16_t number) {
    // Overwrites the start of the shared scratch block, so nothing still needed may be there.
    char *trimmed = reinterpret_cast<char *>(g.scratch);
    std::memcpy(trimmed, name, kNameLength);
    trimmed[kNameLength] = '\0';
    // strchr also matches the terminator, hence the extra test of trimmed[i]. "TEST" padded to 8,
    // with number 7, becomes "TEST.007".
    for (int i = kNameLength - 1; i >= 0 && std::strchr(" \t\n\v\f\r", trimmed[i]) && trimmed[i]; --i)
        trimmed[i] = '\0';
    // 8 name characters, a point and at most 6 characters of a 16-bit number fit in 16 bytes.
    return static_cast<int16_t>(std::snprintf(out, 16, "%s.%.3d", trimmed, number));
}

}  // namespace strata
