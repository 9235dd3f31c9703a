#include "volume/volume_check.h"

namespace strata_img {

Space SpaceFor(const Geometry &g, int inUse) {
    KindMedium m(MediumBytes(), g);
    return strata::check::SpaceOf(m.view().device(), inUse);
}

int FileEntriesFor(const Geometry &g) {
    KindMedium m(MediumBytes(), g);
    return strata::check::FileEntries(m.view().device());
}

HeaderGroups FindHeaderGroups(MediumBytes medium, const Geometry &g) {
    KindMedium m(medium, g);
    return strata::check::FindHeaderGroups(m.view());
}

CheckReport CheckVolume(MediumBytes medium, const Geometry &g, int header, OtherGroups others, FreeBlocks free) {
    KindMedium m(medium, g);
    return strata::check::CheckVolume(
        m.view(), {header, others, [](const std::string &bytes, int number) { return ShownName({bytes, number}); },
                   free == FreeBlocks::Scanned});
}

}  // namespace strata_img
