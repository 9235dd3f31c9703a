// Where an MER record carries its second text. Layout 1: right after the first text; layout 2:
// late, after the year item. A header may fix the layout (textLayoutMode 1 or 0); otherwise
// (mode 2) the loader decides each record from the lengths of the two items after the first
// text, falling back on the layout it found last.
#pragma once

#include <cstdint>

namespace strata {

constexpr int16_t kLayoutEarly = 1;
constexpr int16_t kLayoutLate = 2;

// nX, nY: lengths of the two items after the first text (0: absent); xFirst: the first byte of
// the first of them; lastLayout: the layout decided last (0: none yet). Returns 1 or 2, or 0
// when the layout cannot be decided.
int16_t DecideTextLayout(int16_t mode, int16_t nX, int16_t nY, uint8_t xFirst, int16_t lastLayout);

}  // namespace strata
