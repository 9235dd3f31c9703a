// A flash volume with a second header group reading "DOS" where no cut commit can leave one (a
// header block copied to another position): the mount must neither invalidate the group that
// holds the files nor let a write hand out their blocks. Where the copy sits where a cut commit
// writes its group, the pair is a cut commit's and the later group is kept.
#include <cstring>

#include "file_rig.h"

namespace strata::test {
namespace {

// On the 2 MiB flash cartridge (64 blocks per sector, groups of 9) the group sits at position
// commits mod 14 of 0, 9, ..., 54, 64, ..., 118.
struct CopyCase {
    const char *what;
    int files;      // one commit each after the format
    int current;    // where the group holding them is
    int copyTo;     // the position its first blocks are copied to
    int blocks;     // how many: the header block, or the whole group
    bool erase;     // the sector of copyTo erased first, as a commit moving there does
    FS_ErrorCode mount;
    int headerAfter;  // the one group reading "DOS" after a mount that succeeds
};

const CopyCase kCopies[] = {
    {"into sector 0, the files' group in sector 1", 9, 82, 0, 1, false, FS_ERR_DAMAGED, 0},
    {"into sector 1 over old groups, the files' group last in sector 0", 20, 54, 64, 1, false, FS_ERR_DAMAGED, 0},
    {"into sector 0 over old groups, the files' group last in sector 1", 13, 118, 0, 1, false, FS_ERR_DAMAGED, 0},
    // Where the commit after the files' group writes: a cut commit's pair, the later one kept.
    {"to an earlier position of the same sector", 4, 36, 0, 1, false, FS_OK, 36},
    {"a commit moving to sector 0, cut before it invalidated the old group", 13, 118, 0, 9, true, FS_OK, 0},
    // Its map never written: dropped, and the files' group written out again.
    {"the header block alone into the erased sector 0", 13, 118, 0, 1, true, FS_OK, 0},
};

std::string FileName(int i) { return "A:F." + std::to_string(i); }

TEST(CopiedHeader, TheFilesGroupIsNeverInvalidatedNorItsBlocksHandedOut) {
    for (const CopyCase &c : kCopies) {
        SCOPED_TRACE(c.what);
        FileRig rig(emu::Medium::Flash2M);
        for (int i = 1; i <= c.files; ++i) ASSERT_EQ(rig.Store(FileName(i), Pattern(3000, i)), FS_OK);
        ASSERT_EQ(rig.View().CurrentHeaders(), std::vector<int>{c.current});
        const size_t bps = static_cast<size_t>(rig.View().BlocksPerSector());
        if (c.erase) {
            uint8_t *sector = rig.View().Block(static_cast<int>(c.copyTo / bps * bps));
            std::memset(sector, 0xFF, bps * static_cast<size_t>(rig.BlockSize()));
        }
        std::memcpy(rig.View().Block(c.copyTo), rig.View().Block(c.current), static_cast<size_t>(c.blocks * rig.BlockSize()));
        const std::vector<uint8_t> crafted(rig.Sim().Raw(), rig.Sim().Raw() + rig.Sim().RawSize());
        auto unchanged = [&] { return std::memcmp(rig.Sim().Raw(), crafted.data(), crafted.size()) == 0; };

        EXPECT_EQ(rig.Base().Init(), c.mount);
        if (c.mount != FS_OK) {
            EXPECT_TRUE(unchanged()) << "the mount wrote to an inconsistent volume";
            EXPECT_EQ(rig.Store("A:NEW.1", Pattern(3000, 99)), FS_ERR_DAMAGED);
            EXPECT_EQ(FS_Delete("A:F.1"), FS_ERR_DAMAGED);
            EXPECT_EQ(FS_Rename("A:F.1", "A:G.1"), FS_ERR_DAMAGED);
            EXPECT_TRUE(unchanged()) << "a change was written to an inconsistent volume";
            continue;
        }
        EXPECT_EQ(rig.View().CurrentHeaders(), std::vector<int>{c.headerAfter});
        ASSERT_EQ(rig.Store("A:NEW.1", Pattern(3000, 99)), FS_OK);
        for (int i = 1; i <= c.files; ++i) {
            std::vector<uint8_t> back;
            EXPECT_EQ(rig.Load(FileName(i), &back), FS_OK) << i;
            EXPECT_EQ(back, Pattern(3000, i)) << i;
        }
        EXPECT_EQ(rig.View().Check(true), "");
    }
}

}  // namespace
}  // namespace strata::test
