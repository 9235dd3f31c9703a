// The header groups of a flash volume that read "DOS", and whether they are what the commits of
// this library can leave: one group, or two when power failed between completing the newer and
// invalidating the older. Any other set (a header block copied to another position, a group
// written over positions a commit never takes) cannot be told apart into older and newer, and
// choosing one would let the next commit hand out blocks the other group's files use: such a
// volume is left as it is and reported inconsistent (-10).
//
// Two groups are a cut commit when the newer lies where the commit after the older writes its
// group: the first position after it that reads blank, passing over the positions a cut commit
// left programmed, or, once the older's sector has none left, position 0 of the following header
// sector, which that commit erased first (so the rest of that sector reads blank).
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

struct CurrentGroups {
    int count = 0;          // groups reading "DOS", counted up to 3
    int16_t first = 0;      // the first in the header search's order (count 1 or more)
    int16_t older = 0;      // count 2 and consistent: the two, as a cut commit leaves them
    int16_t newer = 0;
    bool consistent = false;  // count 1, or count 2 and a cut commit's pair
};

// Flash only. Reads 4 bytes per group position of every header sector the header search
// looks in (it skips a sector whose first position reads erased), and a few more when two
// groups read "DOS". A read failure is returned.
FS_ErrorCode FindCurrentGroups(FS_Device *dev, CurrentGroups *groups);

// The header block as FindHeader gives it, but -10 for a flash volume whose groups are
// inconsistent (above); reads only.
FS_ErrorCode FindConsistentHeader(FS_Device *dev, int16_t *header);

}  // namespace strata
