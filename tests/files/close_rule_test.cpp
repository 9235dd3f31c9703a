// When FS_CloseW commits and when it discards: a file is discarded only for a failed write to
// it that no later successful write and no GetErrno cleared, or when its last block cannot be
// written; a failure some other call left in lastError does not cost the file.
#include <functional>

#include "file_rig.h"
#include "frame/state.h"

namespace strata::test {
namespace {

using emu::Op;

// Writes files through the library calls, provokes a failure in a block write or in an unrelated
// call, closes the file and then examines both the status and the medium. What happens between the
// failed write and FS_CloseW decides the outcome, so the order of calls in each test matters. The
// error is read straight from g.lastError here because GetErrno would clear it and so change the
// result being tested.
int32_t GetLastErrorForTest() { return g.lastError; }

class CloseRule : public ::testing::TestWithParam<emu::Medium> {
protected:
    // Has to stay the first member: usedBefore and data are computed from it during construction,
    // and written then copies data.
    FileRig rig{GetParam()};
    int16_t usedBefore = FS_BlocksUsed();

    // Opens W.1 and writes two and a half blocks of pattern.
    int16_t OpenAndWrite() {
        const int16_t h = FS_OpenW("W.1");
        EXPECT_GE(h, 0);
        EXPECT_EQ(FS_WriteFileEx(h, data.data(), static_cast<uint32_t>(data.size())), FS_OK);
        return h;
    }
    // Makes the next block write of the file fail with -100: the byte after the full block.
    FS_ErrorCode FailingWrite(int16_t h) {
        // Tops up the current block exactly. A full block is not written until one more byte
        // arrives, so the fault armed below hits the write that FS_Putc sets off; 0x77 is refused
        // and stays out of written.
        const int room = rig.BlockSize() - FS_FileInfo(h)->pos;
        std::vector<uint8_t> fill(static_cast<size_t>(room), 0x5A);
        EXPECT_EQ(FS_WriteFileEx(h, fill.data(), static_cast<uint32_t>(fill.size())), FS_OK);
        written.insert(written.end(), fill.begin(), fill.end());
        rig.Sim().Faults().FailNth(Op::Program, 1, FS_ERR_DEVICE_IO);
        return FS_Putc(0x77, h);
    }
    void ExpectCommitted(const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> back;
        ASSERT_EQ(rig.Load("W.1", &back), FS_OK);
        EXPECT_EQ(back, bytes);
        EXPECT_EQ(rig.View().Check(true), "");
    }
    void ExpectDiscarded() {
        EXPECT_FALSE(rig.View().FindFile(Name8("W"), 1, nullptr));
        EXPECT_EQ(FS_BlocksUsed(), usedBefore) << "every block of the file is given back";
        EXPECT_EQ(rig.View().Check(true), "");
    }

    std::vector<uint8_t> data = Pattern(static_cast<size_t>(rig.Payload() * 5 / 2));
    std::vector<uint8_t> written = data;
};

// Calls that leave a failure in lastError while a file is being written.
const std::vector<std::pair<const char *, std::function<void()>>> &Interferers() {
    static const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"listing", [] {
             // The loop ends when FS_ReadDir fails at the end of the directory, and that status is
             // what stays behind.
             FS_Dir dir;
             FS_OpenDir(nullptr, &dir);
             while (FS_ReadDir(&dir) == FS_OK) {
             }
         }},
        {"open of a missing file", [] { FS_OpenR("MISSING"); }},
        {"refused delete", [] { FS_Delete("ANY"); }},
        {"refused rename", [] { FS_Rename("ANY", "OTHER"); }},
        {"refused second writer", [] { FS_OpenW("SECOND"); }},
        {"write to a free handle", [] { FS_Putc('x', 1); }},
        {"descriptor of an unopened iterator", [] {
             FS_Dir dir = {};
             FS_FileDescr fd;
             FD_GetCurrFileDescr(&dir, &fd);
         }},
    };
    return calls;
}

TEST_P(CloseRule, AnotherCallsFailureDoesNotDiscard) {
    int n = 1;
    for (const auto &[what, call] : Interferers()) {
        const std::string path = "I." + std::to_string(n++);
        const int16_t h = FS_OpenW(path.c_str());
        ASSERT_GE(h, 0);
        ASSERT_EQ(FS_WriteFileEx(h, data.data(), static_cast<uint32_t>(data.size())), FS_OK);
        call();
        // Without a failure left behind, the commit below would prove nothing.
        ASSERT_NE(GetLastErrorForTest(), FS_OK) << what;
        EXPECT_EQ(FS_CloseW(h), FS_OK) << what;
        std::vector<uint8_t> back;
        ASSERT_EQ(rig.Load(path, &back), FS_OK) << what;
        EXPECT_EQ(back, data) << what;
    }
    EXPECT_EQ(rig.View().Check(true), "");
}

TEST_P(CloseRule, WriteFailureDiscards) {
    const int16_t h = OpenAndWrite();
    EXPECT_EQ(FailingWrite(h), FS_ERR_DEVICE_IO);
    // The discard is silent here: FS_Putc already reported the failure, so the close returns
    // FS_OK.
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectDiscarded();
}

TEST_P(CloseRule, WriteFailureStillDiscardsAfterAnotherFailure) {
    const int16_t h = OpenAndWrite();
    EXPECT_EQ(FailingWrite(h), FS_ERR_DEVICE_IO);
    // A newer failure, unrelated to W.1, must not hide the failed write from the close.
    EXPECT_EQ(FS_OpenR("MISSING"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectDiscarded();
}

TEST_P(CloseRule, GetErrnoAfterWriteFailureCommitsTheStoredBytes) {
    const int16_t h = OpenAndWrite();
    EXPECT_EQ(FailingWrite(h), FS_ERR_DEVICE_IO);
    // Fetching the error clears the pending failure, so the close keeps the bytes accepted before
    // the refused 0x77.
    EXPECT_EQ(GetErrno(), FS_ERR_DEVICE_IO);
    EXPECT_EQ(FS_OpenR("MISSING"), FS_ERR_NOT_FOUND) << "a later failure of another call";
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectCommitted(written);
}

TEST_P(CloseRule, SuccessfulWriteAfterFailureCommits) {
    const int16_t h = OpenAndWrite();
    EXPECT_EQ(FailingWrite(h), FS_ERR_DEVICE_IO);
    // The fault hits one write only, so this one goes through. 0x78 takes the place of the lost
    // 0x77, and the file ends in 0x5A, 0x78.
    EXPECT_EQ(FS_Putc(0x78, h), FS_OK) << "the full block is written on the retry";
    written.push_back(0x78);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectCommitted(written);
}

TEST_P(CloseRule, SuccessOfAnotherCallClearsThePendingFailure) {
    ASSERT_EQ(rig.Store("OTHER", {1}), FS_OK);
    const int16_t h = OpenAndWrite();
    EXPECT_EQ(FailingWrite(h), FS_ERR_DEVICE_IO);
    // An open that succeeds clears the failure although it concerns another file, so W.1 is
    // committed without the refused byte.
    const int16_t r = FS_OpenR("OTHER");
    ASSERT_GE(r, 0);
    FS_CloseR(r);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectCommitted(written);
}

TEST_P(CloseRule, MediumFullThenCloseDiscards) {
    const int16_t h = FS_OpenW("W.1");
    ASSERT_GE(h, 0);
    // Payload times the full block count cannot fit, since the blocks before dataStart hold no
    // file data.
    const std::vector<uint8_t> huge = Pattern(static_cast<size_t>(rig.Payload()) * rig.Sim().Geo().blockCount);
    EXPECT_EQ(FS_WriteFileEx(h, huge.data(), static_cast<uint32_t>(huge.size())), FS_ERR_MEDIUM_FULL);
    EXPECT_EQ(FS_Putc(1, h), FS_ERR_MEDIUM_FULL);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    ExpectDiscarded();
    ASSERT_EQ(rig.Store("AFTER", data), FS_OK) << "the space is usable again";
}

TEST_P(CloseRule, LastBlockWriteFailureDiscardsAndReportsIt) {
    ASSERT_EQ(rig.Store("KEEP", Pattern(900, 4)), FS_OK);
    // Taken again because KEEP now holds blocks that the discard must leave alone.
    usedBefore = FS_BlocksUsed();
    const int16_t h = OpenAndWrite();
    // The third block is only half full and not yet written, so the first program after arming is
    // the one made by the close.
    rig.Sim().Faults().FailNth(Op::Program, 1, FS_ERR_DEVICE_IO);
    EXPECT_EQ(FS_CloseW(h), FS_ERR_DEVICE_IO);
    EXPECT_EQ(GetErrno(), FS_ERR_DEVICE_IO);
    EXPECT_EQ(FS_FileInfo(h)->device, nullptr);
    ExpectDiscarded();
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("KEEP", &back), FS_OK);
    EXPECT_EQ(back, Pattern(900, 4));
    EXPECT_EQ(FS_OpenW("W.1"), 0) << "the name is free and no writer is left open";
}

INSTANTIATE_TEST_SUITE_P(Media, CloseRule,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Perom1FD5),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
