#include "transfer/text_layout.h"

namespace strata {

int16_t DecideTextLayout(int16_t mode, int16_t nX, int16_t nY, uint8_t xFirst, int16_t lastLayout) {
    if (mode == 1) return kLayoutEarly;
    if (mode == 0) return kLayoutLate;
    if (nX != 0) {
        // X and Y are either text2 and byte1 (early) or byte1 and word1 (late).
        if (nY == 2) return kLayoutLate;
        if (nY == 1) return kLayoutEarly;
        if (nY == 0) {
            if (nX >= 2) return kLayoutEarly;
            // One byte: a control character cannot start a text, so it is byte1.
            const uint8_t c = xFirst & 0x7F;
            return (c < 0x20 || c == 0x7F) ? kLayoutLate : kLayoutEarly;
        }
        return lastLayout;
    }
    if (nY == 1) return kLayoutEarly;
    if (nY == 2) return kLayoutLate;
    return lastLayout != 0 ? lastLayout : kLayoutLate;
}

}  // namespace strata
