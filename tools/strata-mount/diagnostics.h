// Where strata-mount tells what went wrong while it serves the mount: standard error in the
// foreground, the system log once it runs in the background.
#pragma once

#include <string>

namespace strata_mount {

void LogToSystemLog();
// "strata-mount: message"
void Log(const std::string &message);

}  // namespace strata_mount
