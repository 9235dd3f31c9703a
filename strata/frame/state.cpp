/*
 * Defines the shared state, zeroed except for lastError, since success is -1, not 0.
 */
#include "frame/state.h"

#include <cstring>

namespace strata {

LibraryState g = [] {
    LibraryState s;
    std::memset(&s, 0, sizeof s);
    s.lastError = FS_OK;
    return s;
}();

void ResetLibraryState() {
    std::memset(&g, 0, sizeof g);
    g.lastError = FS_OK;
}

}  // namespace strata
