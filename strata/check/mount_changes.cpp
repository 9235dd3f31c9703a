#include "check/mount_changes.h"

#include <algorithm>
#include <cstring>

#include "frame/fs_device.h"
#include "fs/volume_reading.h"

namespace strata::check {
namespace {

bool Differs(const MediumView &a, const MediumView &b, int block) {
    return std::memcmp(a.Block(block), b.Block(block), static_cast<size_t>(a.device()->blockSize)) != 0;
}

bool Erased(const MediumView &m, int first, int count) {
    const uint8_t *p = m.Block(first);
    return std::all_of(p, p + static_cast<size_t>(count) * static_cast<size_t>(m.device()->blockSize),
                       [](uint8_t v) { return v == 0xFF; });
}

std::string List(const std::vector<int> &blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size() && i < 8; ++i) out += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    if (blocks.size() > 8) out += ", ...";
    return out;
}

void DescribeFlash(const MediumView &was, const MediumView &now, std::vector<std::string> &out) {
    const FS_Device *dev = now.device();
    const int bps = BlocksPerSector(dev);
    const int headerSectors = dev->layout->headerSectors;
    if (headerSectors <= 0) return;
    const int perSector = GroupPositionCount(dev) / headerSectors;
    bool groupsChanged = false;
    for (int s = 0; s < headerSectors; ++s) {
        if (Erased(now, s * bps, bps) && !Erased(was, s * bps, bps)) {
            out.push_back("header sector " + std::to_string(s) + " will be erased");
            groupsChanged = true;
            continue;
        }
        for (int i = s * perSector; i < (s + 1) * perSector; ++i) {
            const int b = GroupPositionBlock(dev, i);
            const bool wasCurrent = ReadsCurrent(was.Block(b)), isCurrent = ReadsCurrent(now.Block(b));
            if (wasCurrent && !isCurrent) {
                out.push_back("the header group at block " + std::to_string(b) + " will be invalidated");
                groupsChanged = true;
            } else if (!wasCurrent && isCurrent) {
                out.push_back("the current header group will be written again at block " + std::to_string(b) +
                              ", past the positions a cut commit or compaction began to write");
                groupsChanged = true;
            } else if (Differs(was, now, b)) {
                out.push_back("the group position at block " + std::to_string(b) + " will be marked");
            }
        }
    }
    for (int s = headerSectors; s < dev->layout->sectorCount; ++s) {
        std::vector<int> changed;
        for (int b = s * bps; b < (s + 1) * bps; ++b) {
            if (Differs(was, now, b)) changed.push_back(b);
        }
        if (changed.empty()) continue;
        out.push_back(Erased(now, s * bps, bps)
                          ? "data sector " + std::to_string(s) + ", the spare of a cut sector compaction, will be erased"
                          : "a cut compaction of data sector " + std::to_string(s) + " will be finished (" +
                                std::to_string(changed.size()) + " blocks written again)");
    }
    if (groupsChanged && out.size() == 1 && out.front().find("invalidated") != std::string::npos) {
        out.front() = "a cut commit will be finished: " + out.front() + " (a newer complete group follows it)";
    }
}

void DescribeInPlace(const MediumView &was, const MediumView &now, std::vector<std::string> &out) {
    const FS_Device *dev = now.device();
    std::vector<int> directory, data;
    bool map = false;
    for (int b = 0; b < dev->blockCount; ++b) {
        if (!Differs(was, now, b)) continue;
        if (b < dev->headerBlock + dev->mapOffset) directory.push_back(b);
        else if (b < dev->dataStart) map = true;
        else data.push_back(b);
    }
    if (!directory.empty()) {
        out.push_back("a cut directory write will be finished from its journal: directory block" +
                      std::string(directory.size() == 1 ? " " : "s ") + List(directory) + " written again");
    }
    if (map) out.push_back("the map will be built again from the chains");
    if (!data.empty()) out.push_back("block" + std::string(data.size() == 1 ? " " : "s ") + List(data) + " will be written");
}

}  // namespace

std::vector<std::string> DescribeMountChanges(const MediumView &before, const MediumView &after) {
    std::vector<std::string> out;
    if (!before.Whole() || !after.Whole()) return out;
    const FS_Device *dev = after.device();
    const size_t size = static_cast<size_t>(dev->blockCount) * static_cast<size_t>(dev->blockSize);
    if (std::memcmp(before.Block(0), after.Block(0), size) == 0) return out;
    if (HasLayout(dev)) DescribeFlash(before, after, out);
    else DescribeInPlace(before, after, out);
    return out;
}

}  // namespace strata::check
