// The command line of strata-mount: IMAGE DIR [-o OPTIONS] [--kind KIND] [-f] [--force].
#pragma once

#include <string>
#include <vector>

namespace strata_mount {

struct MountOptions {
    std::string image;
    std::string dir;
    std::string kind;                       // empty: recognised from the image
    bool readOnly = false;                  // -o ro
    bool quiet = false;                     // -o quiet: chmod and chown succeed, ignored
    bool force = false;                     // --force: write onto a volume check calls inconsistent
    bool foreground = false;                // -f: stay in the foreground, messages on standard error
    bool wait = false;                      // wait for another process's lock on the image
    std::vector<std::string> fuseOptions;   // the other -o options, for FUSE (allow_other, uid=, ...)
};

// Parses argv; prints help or a usage error and exits (0 or 2) when the line asks for it or is wrong.
MountOptions ParseCommandLine(int argc, char **argv);

}  // namespace strata_mount
