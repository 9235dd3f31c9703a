/*
 * Asks the card-reader library for a reader object by class, and supplies the fixed pause used
 * after connecting.
 */
#include "drivers/cardreader/reader_link.h"

#include <chrono>
#include <thread>

namespace strata::drivers {

void *RequestReader(uint16_t readerClass) {
    ReaderRequest_t request;
    request.readerClass = readerClass;
    request.version = 1;
    // Set beforehand, so a request that the library leaves unfilled comes back as null.
    request.reader = nullptr;
    lodeCustomFunction(LODE_FN_GET_READER, &request);  // its answer adds nothing to the object
    return request.reader;
}

void WaitAfterConnection() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace strata::drivers
