// The POSIX side of platform.h: the calls are the system's own.
#ifndef _WIN32
#include "platform.h"

#include <unistd.h>

namespace strata_img {

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace strata_img
#endif
