// What the library's mount does to a volume that a cut left half changed, told in words. The
// rules are the library's own: the caller mounts a copy of the medium (a reading command's mount
// changes only memory) and compares what that mount changed with the medium as it was.
#pragma once

#include <string>
#include <vector>

#include "check/medium_view.h"

namespace strata::check {

// The changes the mount made to before (the medium as it was), leaving after (the medium the
// mounted volume lies on), one sentence each; empty when it changed nothing, or when either view
// is shorter than its geometry. The two views have one geometry.
std::vector<std::string> DescribeMountChanges(const MediumView &before, const MediumView &after);

}  // namespace strata::check
