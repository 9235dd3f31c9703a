// Where strata-mount tells what went wrong while it serves the mount: standard error in the
// foreground; in the background the system log, or, on a system without one (no /dev/log), the
// standard error the daemon was started with, kept open for it when the daemon detaches.
#pragma once

#include <string>

namespace strata_mount {

// Before the daemon detaches: keeps standard error aside when there is no system log.
void PrepareBackground();
// Once it has detached: messages to the system log, or to the standard error kept aside.
void EnterBackground();
bool LoggingToSystemLog();
// "strata-mount: message"
void Log(const std::string &message);

}  // namespace strata_mount
