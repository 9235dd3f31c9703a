// The consistency check a read-write mount starts with (strata-img's, as before every write of
// its own). It reads every file's blocks, so it runs in a short-lived child process: the
// daemon, which serves the mount for as long as it stays mounted, never holds the pages it read.
#pragma once

#include <string>

#include "device_session.h"

namespace strata_mount {

// Empty when the volume may be written; else the refusal in strata-img's words.
std::string CheckForWriting(strata_img::Session &session);

}  // namespace strata_mount
