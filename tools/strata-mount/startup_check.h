// The consistency check a read-write mount starts with (strata-img's, as before every write of
// its own). It reads every file's blocks, so it runs in a short-lived child process: the
// daemon, which serves the mount for as long as it stays mounted, never holds the pages it read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "medium/device_session.h"

namespace strata_mount {

// A file the check found whole, its chain as its entry records it, by the entry's position
// (from the volume header), number and block count: its length in bytes.
struct CheckedLength {
    int entry = 0;
    int number = 0;
    int blocks = 0;
    int64_t bytes = 0;
};

// Empty when the volume may be written (whole then holds every file the check found whole);
// else the refusal in strata-img's words.
std::string CheckForWriting(strata_img::Session &session, std::vector<CheckedLength> &whole);

}  // namespace strata_mount
