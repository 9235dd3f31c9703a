// Statuses of the transfer calls beside the library's common codes (named in strata.h).
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int16_t kStatusTypeRefused = C2P_TYPE_REFUSED;
constexpr int16_t kStatusBadVersion = C2P_BAD_VERSION;
constexpr int16_t kStatusBadItem = C2P_BAD_ITEM;
constexpr int16_t kStatusNoRecord = C2P_NO_RECORD;
constexpr int16_t kStatusBreakRead = C2P_BREAK_READ;

}  // namespace strata
