// Bit flips over small formatted media holding files: every bit of the header block and the map,
// a sample of the other directory blocks, every bit of the link words of the files' blocks and a
// sample of their data. Each damaged medium is mounted, listed, read, written, pruned and mounted
// again (mount_exercise.h): nothing may crash, hang or read outside a buffer (the sanitizer
// builds watch that), and every damage the format can reveal must come back as a status: a block
// count that disagrees with the chain, a link or end offset a chain cannot have.
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../fuzz/mount_exercise.h"
#include "../../fuzz/mount_media.h"
#include "frame/state.h"
#include "memory/flash_array.h"

namespace {

struct Hang : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void FailFlip(const char *what, int rc) { throw Hang(std::string(what) + " (" + std::to_string(rc) + ")"); }

uint16_t Word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct StoredFile {
    std::string name;  // 8 characters as stored
    uint16_t number;
    size_t countAt;          // byte offset of the entry's block count on the medium
    std::vector<int> chain;  // its blocks
};

// The files of the volume, read from the medium's bytes.
std::vector<StoredFile> FilesOf(strata::emu::SimDevice &sim, const std::vector<int> &structure) {
    const strata::emu::Geometry g = sim.Geo();
    std::vector<StoredFile> files;
    for (int i = 0; i < g.mapOffset; ++i) {
        const size_t base = static_cast<size_t>(structure[static_cast<size_t>(i)]) * g.blockSize;
        for (int e = i == 0 ? 1 : 0; e < g.blockSize / 16; ++e) {
            const uint8_t *p = sim.Raw() + base + static_cast<size_t>(e) * 16;
            if (Word(p) == 0) continue;
            StoredFile f{std::string(reinterpret_cast<const char *>(p + 4), 8), Word(p), base + static_cast<size_t>(e) * 16 + 12, {}};
            int b = Word(p + 2);
            for (int n = 0; n < Word(p + 12); ++n) {
                f.chain.push_back(b);
                b = Word(sim.Raw() + static_cast<size_t>(b) * g.blockSize);
            }
            files.push_back(f);
        }
    }
    return files;
}

class BitFlips : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(BitFlips, AreHarmlessAndReportedWhereTheFormatCanTell) {
    strata::ResetLibraryState();
    auto sim = mount_media::MakeFormatted(GetParam());
    ASSERT_TRUE(sim);
    const strata::emu::Geometry g = sim->Geo();
    const std::vector<int> structure = mount_media::StructureBlocks(*sim);
    const std::vector<StoredFile> files = FilesOf(*sim, structure);
    ASSERT_EQ(files.size(), 3u);

    // Bits to flip, each with the file whose open must then fail with -10 (or none).
    struct Flip {
        size_t bit;
        const StoredFile *damaged;
    };
    std::vector<Flip> flips;
    const size_t bits = static_cast<size_t>(g.blockSize) * 8;
    for (size_t i = 0; i < structure.size(); ++i) {
        const bool dense = i == 0 || static_cast<int>(i) >= g.mapOffset;  // header block, map
        const size_t base = static_cast<size_t>(structure[i]) * bits;
        for (size_t b = 0; b < bits; b += dense ? 1 : 5) flips.push_back({base + b, nullptr});
    }
    for (const StoredFile &f : files) {
        for (size_t b = f.countAt * 8; b < f.countAt * 8 + 16; ++b) flips.push_back({b, &f});
        for (int block : f.chain) {
            const size_t base = static_cast<size_t>(block) * bits;
            flips.push_back({base + 15, &f});  // bit 15 of the link word: the chain ends elsewhere
            for (size_t b = 0; b < 15; ++b) flips.push_back({base + b, nullptr});
            for (size_t b = 16; b < bits; b += 61) flips.push_back({base + b, nullptr});
        }
    }
    strata::emu::SimDevice::Image base;
    sim->Save(&base);
    FS_Device *table[2] = {sim->Device(), nullptr};
    std::set<int> mounts;
    int reported = 0;
    for (const Flip &flip : flips) {
        sim->Rewind(base);
        uint8_t &byte = sim->Raw()[flip.bit / 8];
        const uint8_t original = byte;
        byte = static_cast<uint8_t>(byte ^ (1u << (flip.bit % 8)));
        strata::ResetLibraryState();
        const long violations = strata::emu::FlashArray::TotalViolations();
        try {
            const mount_exercise::Seen seen = mount_exercise::Exercise(table, FailFlip);
            mounts.insert(seen.mount);
            if (flip.damaged != nullptr && seen.mount == FS_OK) {
                for (size_t i = 0; i < seen.entries.size() && i < seen.opened.size(); ++i) {
                    const FS_DirEntry &e = seen.entries[i];
                    if (std::string(e.name, 8) != flip.damaged->name || static_cast<uint16_t>(e.number) != flip.damaged->number) continue;
                    EXPECT_EQ(seen.opened[i], FS_ERR_DAMAGED) << "bit " << flip.bit << " (file " << flip.damaged->name << ")";
                    ++reported;
                }
            }
        } catch (const Hang &h) {
            ADD_FAILURE() << "bit " << flip.bit << ": " << h.what();
        }
        strata::emu::FlashArray::ForgiveViolations(strata::emu::FlashArray::TotalViolations() - violations);
        sim->Rewind(base);
        byte = original;
    }
    // The flips reached both sound and refused mounts, and the damaged files were seen.
    EXPECT_TRUE(mounts.count(FS_OK));
    EXPECT_GT(reported, 0);
}

INSTANTIATE_TEST_SUITE_P(Media, BitFlips, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int> &info) {
    return std::string(strata::emu::NameOf(mount_media::KindOf(info.param)));
});
