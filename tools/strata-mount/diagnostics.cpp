/*
 * Routes each message by state fixed around detaching: syslog once toSystemLog is set, otherwise
 * descriptor 2, which PrepareBackground and then EnterBackground carry over.
 */
#include "diagnostics.h"

#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace strata_mount {
namespace {

bool toSystemLog = false;
int keptError = -1;

}  // namespace

// The copy is numbered 3 or higher, clear of the descriptors 0 to 2 that detaching redirects.
void PrepareBackground() {
    if (::access("/dev/log", F_OK) != 0) keptError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
}

void EnterBackground() {
    if (keptError >= 0) {
        ::dup2(keptError, 2);
        ::close(keptError);
        keptError = -1;
        return;
    }
    openlog("strata-mount", LOG_PID, LOG_USER);
    toSystemLog = true;
}

bool LoggingToSystemLog() { return toSystemLog; }

void Log(const std::string &message) {
    if (toSystemLog) {
        syslog(LOG_ERR, "%s", message.c_str());
    } else {
        std::fprintf(stderr, "strata-mount: %s\n", message.c_str());
    }
}

}  // namespace strata_mount
