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
    int files;     // one commit each after the format
    int current;   // where the group holding them is
    int copyTo;    // the position its header block is copied to
    FS_ErrorCode mount;
};

const CopyCase kCopies[] = {
    {"into sector 0, the files' group in sector 1", 9, 82, 0, FS_ERR_DAMAGED},
    {"into sector 1 over old groups, the files' group last in sector 0", 20, 54, 64, FS_ERR_DAMAGED},
    {"into sector 0 over old groups, the files' group last in sector 1", 13, 118, 0, FS_ERR_DAMAGED},
    // Where the commit after the copy would write: indistinguishable from a cut commit.
    {"to an earlier position of the same sector", 4, 36, 0, FS_OK},
};

std::string FileName(int i) { return "A:F." + std::to_string(i); }

TEST(CopiedHeader, TheFilesGroupIsNeverInvalidatedNorItsBlocksHandedOut) {
    for (const CopyCase &c : kCopies) {
        SCOPED_TRACE(c.what);
        FileRig rig(emu::Medium::Flash2M);
        for (int i = 1; i <= c.files; ++i) ASSERT_EQ(rig.Store(FileName(i), Pattern(3000, i)), FS_OK);
        ASSERT_EQ(rig.View().CurrentHeaders(), std::vector<int>{c.current});
        std::memcpy(rig.View().Block(c.copyTo), rig.View().Block(c.current), static_cast<size_t>(rig.BlockSize()));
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
        EXPECT_EQ(rig.View().CurrentHeaders(), std::vector<int>{c.current});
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
