// The header groups of a flash volume as the header search sees them, and the invalidation a
// commit gives the group it replaces.
#pragma once

#include <cstdint>
#include <vector>

#include <strata/strata.h>

#include "check/medium_view.h"

namespace strata::check {

// The groups whose header block reads current, by their first block: current, in the order the
// library's header search looks at them (sector by sector, position by position), and hidden,
// in a header sector the search passes over (its first position reads erased). Empty for a
// medium without header groups, or one shorter than its geometry.
struct HeaderGroups {
    std::vector<int> current, hidden;
};
HeaderGroups FindHeaderGroups(MediumView &medium);

// Invalidates the group at header on dev as a commit invalidates the group it replaces (on
// flash this only clears bits). -1 or the device's failure.
FS_ErrorCode InvalidateGroup(FS_Device *dev, int16_t header);

}  // namespace strata::check
