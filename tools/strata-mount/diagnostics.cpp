/*
 * Writes each message to standard error until LogToSystemLog sets a process-wide flag, then to the
 * system log.
 */
#include "diagnostics.h"

#include <cstdio>
#include <syslog.h>

namespace strata_mount {
namespace {

bool toSystemLog = false;

}  // namespace

void LogToSystemLog() {
    openlog("strata-mount", LOG_PID, LOG_USER);
    toSystemLog = true;
}

void Log(const std::string &message) {
    if (toSystemLog) {
        // The fixed format keeps percent signs in a message as plain text.
        syslog(LOG_ERR, "%s", message.c_str());
    } else {
        std::fprintf(stderr, "strata-mount: %s\n", message.c_str());
    }
}

}  // namespace strata_mount
