#include "volume/volume_check.h"

namespace strata_img {
namespace {

constexpr int32_t kSectorSize = 65536;  // every flash kind's erase sector

}  // namespace

FS_Device KindMedium::Descriptor(const Geometry &g, FS_ChipLayout *layout) {
    FS_Device d{};
    d.blockSize = static_cast<int16_t>(g.blockSize);
    d.blockCount = static_cast<int16_t>(g.blockCount);
    d.mapOffset = static_cast<int16_t>(g.mapOffset);
    d.dataStart = static_cast<int16_t>(g.dataStart);
    if (g.flash()) {
        layout->sectorSize = kSectorSize;
        layout->sectorCount = static_cast<int16_t>(g.sectorCount);
        layout->headerSectors = static_cast<int16_t>(g.headerSectors);
        layout->groupBlocks = static_cast<int16_t>(g.groupBlocks);
        d.layout = layout;
    }
    return d;
}

KindMedium::KindMedium(MediumBytes medium, const Geometry &g)
    : view_(medium.data(), medium.size(), Descriptor(g, &layout_)) {}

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
