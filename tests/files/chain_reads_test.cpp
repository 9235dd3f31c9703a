// What opening and reading a file costs the device: the chain check reads link words only on
// media with a layout (whole blocks without one), and reading the file loads each block once.
#include "file_rig.h"

namespace strata::test {
namespace {

using emu::Op;

class ChainReads : public ::testing::TestWithParam<emu::Medium> {
protected:
    static constexpr int kBlocks = 20;
    void SetUp() override {
        ASSERT_EQ(rig.Store("ONE.1", Pattern(10)), FS_OK);
        ASSERT_EQ(rig.Store("LONG.1", data), FS_OK);
    }
    // Bytes and read calls of one FS_OpenR of path (closed again); the handle must be valid.
    void OpenCost(const char *path, long *bytes, long *calls) {
        const long b = rig.Sim().BytesRead(), c = rig.Sim().ReadCalls();
        const int16_t h = FS_OpenR(path);
        ASSERT_GE(h, 0) << path;
        *bytes = rig.Sim().BytesRead() - b;
        *calls = rig.Sim().ReadCalls() - c;
        FS_CloseR(h);
    }

    FileRig rig{GetParam()};
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(rig.Payload()) * kBlocks - 3, 7);
};

TEST_P(ChainReads, TheCheckReadsLinkWordsAndTheFileIsReadOnce) {
    long oneBytes = 0, oneCalls = 0, longBytes = 0, longCalls = 0;
    OpenCost("ONE.1", &oneBytes, &oneCalls);
    OpenCost("LONG.1", &longBytes, &longCalls);
    const int perLink = rig.Sim().IsFlash() ? 2 : rig.BlockSize();
    // The entries share the first directory block: the difference is the walk past block 1.
    EXPECT_EQ(longBytes - oneBytes, static_cast<long>(kBlocks - 1) * perLink);
    EXPECT_EQ(longCalls - oneCalls, kBlocks - 1);

    const int16_t h = FS_OpenR("LONG.1");
    ASSERT_GE(h, 0);
    const long before = rig.Sim().BytesRead();
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(FS_ReadFileEx(h, back.data(), static_cast<uint32_t>(back.size())), FS_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(FS_Getc(h), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    // The first block was loaded by the open; every other block is read once, whole.
    EXPECT_EQ(rig.Sim().BytesRead() - before, static_cast<long>(kBlocks - 1) * rig.BlockSize());
    FS_CloseR(h);
}

TEST_P(ChainReads, AReadFailureDuringTheCheckIsReportedAndFreesTheSlot) {
    long oneBytes = 0, oneCalls = 0;
    OpenCost("ONE.1", &oneBytes, &oneCalls);
    // The open of LONG.1 reads what the open of ONE.1 reads (its last read loads the first
    // block), then the link words of the rest of the chain.
    for (long nth : {oneCalls + 1, oneCalls + kBlocks - 1}) {
        rig.Sim().Faults().FailNth(Op::Read, nth, FS_ERR_DEVICE_IO);
        EXPECT_EQ(FS_OpenR("LONG.1"), FS_ERR_DEVICE_IO) << nth;
        EXPECT_EQ(GetErrno(), FS_ERR_DEVICE_IO);
        EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
        EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
        rig.Sim().Faults().Clear();
    }
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("LONG.1", &back), FS_OK);
    EXPECT_EQ(back, data);
}

INSTANTIATE_TEST_SUITE_P(Media, ChainReads,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Flash2M,
                                           emu::Medium::Card16M, emu::Medium::Perom1FDA),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
