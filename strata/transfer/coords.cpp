/*
 * Moves coordinates through FS_Putc and FS_Getc one byte at a time, so the stored order does not
 * depend on the host's. PutCoordPair writes c first, so the first ReadCoord on a pair yields c and
 * the second b.
 */
#include "transfer/coords.h"

#include "frame/status.h"

namespace strata {

namespace {

FS_ErrorCode PutCoord(int16_t handle, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // 0x12345678 goes out as 34 12 78 56; the mask below drops the higher bits.
    const uint32_t order[4] = {u >> 16, u >> 24, u, u >> 8};
    for (uint32_t byte : order) {
        const FS_ErrorCode rc = FS_Putc(static_cast<int16_t>(byte & 0xFF), handle);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

}  // namespace

FS_ErrorCode PutCoordPair(int16_t handle, int32_t b, int32_t c) {
    const FS_ErrorCode rc = PutCoord(handle, c);
    return failed(rc) ? rc : PutCoord(handle, b);
}

bool ReadCoord(int16_t handle, int32_t *value) {
    static constexpr int kShift[4] = {16, 24, 0, 8};
    uint32_t u = 0;
    for (int shift : kShift) {
        const int16_t c = FS_Getc(handle);
        if (c == -1) return false;
        u |= static_cast<uint32_t>(c) << shift;
    }
    *value = static_cast<int32_t>(u);
    return true;
}

bool IsBreakPosition(int32_t a, int32_t b) {
    // Needs the coordinates as read: ScaleCoord would turn 0x7FFFFFFF into -4.
    return (a == kBreakCoord && b == kBreakCoord) || (a == 0x7FFF && b == 0x7FFF);
}

FS_ErrorCode PutBreakRecord(int16_t handle) {
    static constexpr uint8_t kBreak[10] = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0xFF};
    for (uint8_t byte : kBreak) {
        const FS_ErrorCode rc = FS_Putc(byte, handle);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

// Unsigned, because overflow in a signed product is undefined.
int32_t ScaleCoord(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) * 4u); }

}  // namespace strata
