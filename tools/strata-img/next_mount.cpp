/*
 * Compares the bytes of a volume before and after a mount and puts the differences into sentences.
 * DescribeMountChanges returns early when there is nothing to compare, then chooses by geometry:
 * DescribeFlash goes sector by sector, DescribeInPlace sorts changed blocks by the area they lie
 * in. Both append to one list and read the two images through Bytes, without changing them.
 */
#include "next_mount.h"

#include <algorithm>
#include <cstring>

namespace strata_img {
namespace {

constexpr int kSectorSize = 65536;

// Holds a reference, so the vector must outlive it. Block does no range check; the size test in
// DescribeMountChanges is what keeps the block numbers used here inside the data.
struct Bytes {
    const std::vector<uint8_t> &bytes;
    int blockSize;
    const uint8_t *Block(int b) const { return bytes.data() + static_cast<size_t>(b) * static_cast<size_t>(blockSize); }
    // Looks at bytes 1 to 3 of the block; byte 0 may hold anything.
    bool Dos(int b) const { return std::memcmp(Block(b) + 1, "DOS", 3) == 0; }
};

bool Differs(const Bytes &a, const Bytes &b, int block) {
    return std::memcmp(a.Block(block), b.Block(block), static_cast<size_t>(a.blockSize)) != 0;
}

bool Erased(const Bytes &m, int first, int count) {
    const uint8_t *p = m.Block(first);
    return std::all_of(p, p + static_cast<size_t>(count) * static_cast<size_t>(m.blockSize), [](uint8_t v) { return v == 0xFF; });
}

// Names at most eight blocks: nine changed blocks give eight numbers and then ", ...".
std::string List(const std::vector<int> &blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size() && i < 8; ++i) out += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    if (blocks.size() > 8) out += ", ...";
    return out;
}

void DescribeFlash(const Bytes &was, const Bytes &now, const Geometry &g, std::vector<std::string> &out) {
    const int bps = kSectorSize / g.blockSize;
    bool groupsChanged = false;
    for (int s = 0; s < g.headerSectors; ++s) {
        // Tested before the groups, since an erased sector would otherwise be told once more for
        // each group it held.
        if (Erased(now, s * bps, bps) && !Erased(was, s * bps, bps)) {
            out.push_back("header sector " + std::to_string(s) + " will be erased");
            groupsChanged = true;
            continue;
        }
        // Counts whole groups only: with 128 blocks a sector and groups of 3, k ends at 41 and
        // blocks 126 and 127 are passed over. groupBlocks must be above 0, or the loop has no end.
        for (int k = 0; (k + 1) * g.groupBlocks <= bps; ++k) {
            const int b = s * bps + k * g.groupBlocks;
            if (was.Dos(b) && !now.Dos(b)) {
                out.push_back("the header group at block " + std::to_string(b) + " will be invalidated");
                groupsChanged = true;
            } else if (!was.Dos(b) && now.Dos(b)) {
                out.push_back("the current header group will be written again at block " + std::to_string(b) +
                              ", past the positions a cut commit or compaction began to write");
                groupsChanged = true;
            } else if (Differs(was, now, b)) {
                out.push_back("the group position at block " + std::to_string(b) + " will be marked");
            }
        }
    }
    for (int s = g.headerSectors; s < g.sectorCount; ++s) {
        std::vector<int> changed;
        for (int b = s * bps; b < (s + 1) * bps; ++b) {
            if (Differs(was, now, b)) changed.push_back(b);
        }
        // From here the sector did change, so an erased one was emptied by the mount; any other
        // was filled, and the count tells by how many blocks.
        if (changed.empty()) continue;
        out.push_back(Erased(now, s * bps, bps)
                          ? "data sector " + std::to_string(s) + ", the spare of a cut sector compaction, will be erased"
                          : "a cut compaction of data sector " + std::to_string(s) + " will be finished (" +
                                std::to_string(changed.size()) + " blocks written again)");
    }
    // Only a lone invalidation is reworded. The test searches for a word of the sentence pushed
    // above, so the two texts must change together.
    if (groupsChanged && out.size() == 1 && out.front().find("invalidated") != std::string::npos) {
        out.front() = "a cut commit will be finished: " + out.front() + " (a newer complete group follows it)";
    }
}

void DescribeInPlace(const Bytes &was, const Bytes &now, const Geometry &g, std::vector<std::string> &out) {
    std::vector<int> directory, data;
    bool map = false;
    for (int b = 0; b < g.blockCount; ++b) {
        if (!Differs(was, now, b)) continue;
        // The areas follow each other: directory below mapOffset, map below dataStart, then data.
        if (b < g.mapOffset) directory.push_back(b);
        else if (b < g.dataStart) map = true;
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

std::vector<std::string> DescribeMountChanges(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                                              const Geometry &g) {
    std::vector<std::string> out;
    const size_t size = static_cast<size_t>(g.blockCount) * static_cast<size_t>(g.blockSize);
    // An image shorter than the geometry gives the same empty list as an unchanged one. Bytes past
    // the geometry's size are not compared.
    if (before.size() < size || after.size() < size || std::memcmp(before.data(), after.data(), size) == 0) return out;
    const Bytes was{before, g.blockSize}, now{after, g.blockSize};
    if (g.flash()) DescribeFlash(was, now, g, out);
    else DescribeInPlace(was, now, g, out);
    return out;
}

}  // namespace strata_img
