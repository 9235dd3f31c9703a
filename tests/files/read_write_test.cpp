// Reading and writing files on every kind of medium: sizes around block boundaries, the
// stored block layout, and the statuses of the byte calls.
#include <cstring>

#include "file_rig.h"

namespace strata::test {
namespace {

class ReadWrite : public ::testing::TestWithParam<emu::Medium> {
protected:
    FileRig rig{GetParam()};
};

TEST_P(ReadWrite, RoundTripsSizesAroundBlockBoundaries) {
    const int p = rig.Payload();
    const size_t sizes[] = {0, 1, static_cast<size_t>(p - 1), static_cast<size_t>(p), static_cast<size_t>(p + 1),
                            static_cast<size_t>(3 * p), static_cast<size_t>(3 * p + 7)};
    int n = 1;
    for (size_t size : sizes) {
        const std::string path = "F.";
        const std::vector<uint8_t> data = Pattern(size, static_cast<unsigned>(n));
        ASSERT_EQ(rig.Store(path + std::to_string(n), data), FS_OK) << size;
        std::vector<uint8_t> back;
        ASSERT_EQ(rig.Load(path + std::to_string(n), &back), FS_OK) << size;
        EXPECT_EQ(back, data) << size;
        RawEntry e;
        ASSERT_TRUE(rig.View().FindFile(Name8("F"), n, &e));
        EXPECT_EQ(e.blockCount, size == 0 ? 1 : (size + p - 1) / p) << size;
        ++n;
    }
    EXPECT_EQ(rig.View().Check(true), "");
}

INSTANTIATE_TEST_SUITE_P(Media, ReadWrite,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Flash2M,
                                           emu::Medium::Perom1FD5, emu::Medium::Card16M),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
