// Status helpers. Every status of the library is a named constant of strata.h; -1 is success,
// so "if (rc)" would read every success as a failure. Use failed()/ok() instead.
#pragma once

#include <strata/strata.h>

namespace strata {

constexpr bool ok(int rc) { return rc == FS_OK; }
constexpr bool failed(int rc) { return rc != FS_OK; }

}  // namespace strata
