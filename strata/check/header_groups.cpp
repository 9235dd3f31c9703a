#include "check/header_groups.h"

#include "frame/status.h"
#include "fs/layout.h"
#include "fs/volume_reading.h"

namespace strata::check {

HeaderGroups FindHeaderGroups(MediumView &medium) {
    HeaderGroups groups;
    FS_Device *dev = medium.device();
    if (dev->layout == nullptr || !medium.Whole()) return groups;
    for (int i = 0; i < GroupPositionCount(dev); ++i) {
        GroupPosition p;
        if (failed(ReadGroupPosition(dev, i, &p))) break;
        if (p.current) (p.passedOver ? groups.hidden : groups.current).push_back(p.block);
    }
    return groups;
}

FS_ErrorCode InvalidateGroup(FS_Device *dev, int16_t header) {
    std::vector<uint8_t> work(static_cast<size_t>(dev->blockSize));
    return InvalidateHeader(dev, header, work.data());
}

}  // namespace strata::check
