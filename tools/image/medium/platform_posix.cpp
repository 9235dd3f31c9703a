// The POSIX side of platform.h: the calls are the system's own.
#ifndef _WIN32
#include "medium/platform.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace strata_img {

void UseBinaryStandardStreams() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
    struct winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace strata_img
#endif
