// The stored files a command names: names and shell-style patterns, read before the image is
// opened (so that a bad name is a usage error) and resolved against its directory once.
#pragma once

#include <string>
#include <vector>

#include <strata/strata.h>

#include "volume/stored_files.h"

namespace strata_img {

class FileSelection {
 public:
    // Each argument is a pattern (IsPattern) or NAME.NUM; a bad name throws a UsageError.
    explicit FileSelection(const std::vector<std::string> &arguments);
    // Whether it is a single name, no pattern.
    bool single() const { return arguments_.size() == 1 && !patterns_[0]; }

    // The entries of device's directory the arguments name, in directory order, each once. A
    // name that is missing or a pattern that matches nothing is told on standard error
    // ("X: file not found (-4)", "no stored file matches 'P'") and counted in missing().
    std::vector<StoredEntry> Resolve(FS_Device *device);
    int missing() const { return missing_; }

 private:
    std::vector<std::string> arguments_;
    std::vector<bool> patterns_;
    std::vector<StoredName> names_;  // of the arguments that are names (in order)
    int missing_ = 0;
};

}  // namespace strata_img
