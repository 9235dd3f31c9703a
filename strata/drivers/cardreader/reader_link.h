// How the drivers obtain reader objects from the card-reader library.
#pragma once

#include <cstdint>

#include "lode/lode.h"

namespace strata::drivers {

// The library's object for a reader class, or null when that reader is absent.
void *RequestReader(uint16_t readerClass);

template <class Reader>
Reader *Request(uint16_t readerClass) {
    return static_cast<Reader *>(RequestReader(readerClass));
}

// The pause a reader needs after each connection before it answers reliably (30 ms).
void WaitAfterConnection();

}  // namespace strata::drivers
