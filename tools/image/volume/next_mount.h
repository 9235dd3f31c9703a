// What the library's mount does to a volume that a cut left half changed, told in words (see
// strata::check::DescribeMountChanges). A command that reads mounts a copy of the image in
// memory (see Session), and what that mount changed is compared with the file's bytes.
#pragma once

#include <string>
#include <vector>

#include "medium/image_kind.h"
#include "medium/medium_bytes.h"

namespace strata_img {

// The changes the mount made to before (the image file's bytes), leaving after (the medium the
// mounted volume lies on), one sentence each; empty when the mount changed nothing.
std::vector<std::string> DescribeMountChanges(MediumBytes before, MediumBytes after, const Geometry &g);

}  // namespace strata_img
