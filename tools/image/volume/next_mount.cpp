/*
 * Wraps the bytes before and after a mount as media of one geometry and has strata::check compare
 * them.
 */
#include "volume/next_mount.h"

#include "check/mount_changes.h"
#include "volume/volume_check.h"

namespace strata_img {

std::vector<std::string> DescribeMountChanges(MediumBytes before, MediumBytes after, const Geometry &g) {
    KindMedium was(before, g), now(after, g);
    return strata::check::DescribeMountChanges(was.view(), now.view());
}

}  // namespace strata_img
