// Reading and writing files on every kind of medium: sizes around block boundaries, the
// stored block layout, and the statuses of the byte calls.
#include <cstring>

#include "file_rig.h"
#include "frame/state.h"

namespace {
// Looks at lastError without clearing it. GetErrno resets the value as it returns it, so a test
// that checks the same error several times must peek instead.
int32_t g_errno_peek() { return strata::g.lastError; }
// Hands out the slot itself, not a copy, so that its address can be compared with what FS_FileInfo
// returns.
FS_OpenFile &g_slot(int i) { return strata::g.slots[i]; }
}  // namespace

namespace strata::test {
namespace {

class ReadWrite : public ::testing::TestWithParam<emu::Medium> {
protected:
    FileRig rig{GetParam()};
};

TEST_P(ReadWrite, RoundTripsSizesAroundBlockBoundaries) {
    const int p = rig.Payload();
    // With a payload of 510 bytes these are 0, 1, 509, 510, 511, 1530 and 1537: empty, just under,
    // exactly at and just over a block, then three full blocks with and without a remainder.
    const size_t sizes[] = {0, 1, static_cast<size_t>(p - 1), static_cast<size_t>(p), static_cast<size_t>(p + 1),
                            static_cast<size_t>(3 * p), static_cast<size_t>(3 * p + 7)};
    int n = 1;
    for (size_t size : sizes) {
        const std::string path = "F.";
        // n is both the pattern seed and the file number, so the files F.1 to F.7 differ in seed
        // and a read from the wrong file can show up as a mismatch.
        const std::vector<uint8_t> data = Pattern(size, static_cast<unsigned>(n));
        ASSERT_EQ(rig.Store(path + std::to_string(n), data), FS_OK) << size;
        std::vector<uint8_t> back;
        ASSERT_EQ(rig.Load(path + std::to_string(n), &back), FS_OK) << size;
        EXPECT_EQ(back, data) << size;
        RawEntry e;
        ASSERT_TRUE(rig.View().FindFile(Name8("F"), n, &e));
        // The division rounds up: with p = 510, size 511 gives (511 + 509) / 510 = 2. Size 0 would
        // give 0, but an empty file still owns one block.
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

namespace strata::test {
namespace {

// A formatted floppy: 512-byte blocks, two directory blocks, the map in block 2.
class FloppyFiles : public ::testing::Test {
protected:
    FileRig rig{emu::Medium::Floppy1440};
    MediumView view = rig.View();
};

TEST_F(FloppyFiles, StoredBlockLayoutAtTheBlockBoundary) {
    ASSERT_EQ(rig.Store("FULL.1", Pattern(510)), FS_OK);
    ASSERT_EQ(rig.Store("OVER.1", Pattern(511)), FS_OK);
    ASSERT_EQ(rig.Store("EMPTY.1", {}), FS_OK);
    RawEntry full, over, empty;
    ASSERT_TRUE(view.FindFile(Name8("FULL"), 1, &full));
    ASSERT_TRUE(view.FindFile(Name8("OVER"), 1, &over));
    ASSERT_TRUE(view.FindFile(Name8("EMPTY"), 1, &empty));
    EXPECT_EQ(full.blockCount, 1);
    // The first word of a block is its link. In the last block it is 0x8000 plus the bytes in use,
    // counting the two bytes of the link itself: 510 + 2 = 512 = 0x200.
    EXPECT_EQ(view.Word(full.firstBlock, 0), 0x8200);
    EXPECT_EQ(over.blockCount, 2);
    const int second = view.Word(over.firstBlock, 0);
    // A link below 0x8000 is the number of the next block, so it can be used directly to look at
    // that block.
    ASSERT_LT(second, 0x8000);
    // One data byte is left for the second block: 2 + 1 = 3 bytes in use.
    EXPECT_EQ(view.Word(second, 0), 0x8003);
    // Data starts at offset 2, behind the link word, and the first 510 bytes are in the first
    // block, so this is data byte 510.
    EXPECT_EQ(view.Block(second)[2], Pattern(511)[510]);
    EXPECT_EQ(empty.blockCount, 1);
    EXPECT_EQ(view.Word(empty.firstBlock, 0), 0x8002);
    // The unused rest of the block must be written as zeros, not left with old contents.
    for (int i = 2; i < 512; ++i) ASSERT_EQ(view.Block(empty.firstBlock)[i], 0) << i;
    EXPECT_EQ(view.Check(true), "");
}

TEST_F(FloppyFiles, FirstBlocksFollowTheAllocator) {
    ASSERT_EQ(rig.Store("A.1", Pattern(1100)), FS_OK);  // three blocks
    RawEntry a;
    ASSERT_TRUE(view.FindFile(Name8("A"), 1, &a));
    std::vector<int> chain;
    ASSERT_TRUE(view.Chain(a.firstBlock, 10, &chain));
    // 1100 bytes at 510 per block need three blocks. Blocks 0 to 2 belong to the volume, so on a
    // fresh disk the first free one is 3.
    EXPECT_EQ(chain, (std::vector<int>{3, 4, 5}));
}

TEST_F(FloppyFiles, GetcAtTheEndAndAcrossBlocks) {
    std::vector<uint8_t> data = Pattern(511);
    // A data byte of 0xFF must come back as 255 and stay distinct from the -1 that reports the end
    // or an error.
    data[0] = 0xFF;
    ASSERT_EQ(rig.Store("B.2", data), FS_OK);
    ASSERT_EQ(rig.Store("E.1", {}), FS_OK);

    const int16_t e = FS_OpenR("E.1");
    ASSERT_EQ(e, 0);
    EXPECT_EQ(FS_Getc(e), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    EXPECT_EQ(GetErrno(), FS_OK);
    FS_CloseR(e);

    const int16_t h = FS_OpenR("b.2");  // names compare without regard to case
    ASSERT_EQ(h, 0);
    EXPECT_EQ(FS_Getc(h), 255);
    for (int i = 1; i < 510; ++i) ASSERT_EQ(FS_Getc(h), data[i]);
    // All 510 bytes of the first block are consumed, yet the reader has not moved on: the crossing
    // happens only when the next byte is asked for.
    EXPECT_EQ(FS_FileInfo(h)->crossed, 0);
    EXPECT_EQ(FS_Getc(h), data[510]);
    EXPECT_EQ(FS_FileInfo(h)->crossed, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(FS_Getc(h), -1);
        EXPECT_EQ(g_errno_peek(), FS_ERR_EOF);
    }
    // Each of the three calls at the end also counts as a crossing, so the one real crossing
    // becomes 1 + 3 = 4.
    EXPECT_EQ(FS_FileInfo(h)->crossed, 4);
    EXPECT_EQ(FS_CloseR(h), FS_OK);
    EXPECT_EQ(FS_FileInfo(h)->device, nullptr);
}

TEST_F(FloppyFiles, ReadFileStatuses) {
    ASSERT_EQ(rig.Store("FOUR", {1, 2, 3, 4}), FS_OK);
    const int16_t h = FS_OpenR("FOUR");
    ASSERT_GE(h, 0);
    uint8_t buf[10] = {};
    EXPECT_EQ(FS_ReadFile(h, buf, 0), FS_OK);
    // A short read still delivers what there is: four bytes arrive, the fifth place keeps its 0,
    // and the status says the end was met.
    EXPECT_EQ(FS_ReadFile(h, buf, 10), FS_ERR_EOF);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(FS_ReadFile(h, nullptr, 3), FS_ERR_NULL_ARG);
    FS_CloseR(h);
    // Handle 0 is in range but its slot is closed, while 7 and -1 below name no slot at all.
    EXPECT_EQ(FS_ReadFile(h, buf, 1), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_ReadFileEx(7, buf, 1), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_Getc(-1), -1);
}

TEST_F(FloppyFiles, PutsWritesTheTextWithoutTerminator) {
    const int16_t h = FS_OpenW("T");
    ASSERT_GE(h, 0);
    EXPECT_EQ(FS_Puts("ABC", h), FS_OK);
    EXPECT_EQ(FS_Puts("", h), FS_OK);
    EXPECT_EQ(FS_Puts(nullptr, h), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_Putc(0x144, h), FS_OK);  // low 8 bits
    EXPECT_EQ(FS_CloseW(h), FS_OK) << "a refused argument is not a failed write";
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("T", &back), FS_OK);
    EXPECT_EQ(back, (std::vector<uint8_t>{'A', 'B', 'C', 0x44}));
}

TEST_F(FloppyFiles, OpenWRefusals) {
    ASSERT_EQ(rig.Store("X.5", {9}), FS_OK);
    EXPECT_EQ(FS_OpenW("X.5"), FS_ERR_EXISTS);
    // A refused open must give back any slot it took, otherwise two refusals would block both
    // slots.
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
    EXPECT_EQ(FS_OpenW("Y.0"), FS_ERR_BAD_NAME);  // number 0 marks a free entry
    EXPECT_EQ(FS_OpenW("Y.none"), FS_ERR_BAD_NAME);  // no digits read as 0
    EXPECT_EQ(FS_OpenW(nullptr), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_OpenW("Q:Y"), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    const int16_t h = FS_OpenW("Y");
    ASSERT_EQ(h, 0);
    // Slot 1 is still free here, so the refusal comes from the rule of one writer at a time, not
    // from a lack of slots.
    EXPECT_EQ(FS_OpenW("Z"), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    EXPECT_EQ(FS_CloseW(h), FS_OK) << "nothing open for writing";
}

TEST_F(FloppyFiles, FileIsListedOnlyAfterClose) {
    FS_Dir dir;
    const int16_t h = FS_OpenW("NEW.3");
    ASSERT_GE(h, 0);
    // 2000 bytes fill three blocks of 510 and part of a fourth, so the file has outgrown one block
    // while it is still unlisted.
    ASSERT_EQ(FS_WriteFileEx(h, Pattern(2000).data(), 2000), FS_OK);
    EXPECT_EQ(FS_FilesPresent(&dir), 0);
    EXPECT_FALSE(view.FindFile(Name8("NEW"), 3, nullptr));
    EXPECT_EQ(FS_OpenR("NEW.3"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_CloseW(h), FS_OK);
    EXPECT_EQ(FS_FilesPresent(&dir), 1);
    EXPECT_TRUE(view.FindFile(Name8("NEW"), 3, nullptr));
}

TEST_F(FloppyFiles, TwoReadersLeaveNoSlot) {
    ASSERT_EQ(rig.Store("R", {1}), FS_OK);
    ASSERT_EQ(FS_OpenR("R"), 0);
    ASSERT_EQ(FS_OpenR("R"), 1);
    EXPECT_EQ(FS_OpenR("R"), FS_ERR_NO_SLOT);
    EXPECT_EQ(FS_OpenW("W"), FS_ERR_NO_SLOT);
    // Delete and rename need a free slot for their own work, so two open readers block them too.
    EXPECT_EQ(FS_Delete("R"), FS_ERR_NO_SLOT);
    EXPECT_EQ(FS_Rename("R", "S"), FS_ERR_NO_SLOT);
    EXPECT_EQ(GetErrno(), FS_ERR_NO_SLOT);
    FS_CloseR(0);
    // The lowest free slot is handed out, so closing handle 0 makes the next open return 0 again.
    EXPECT_EQ(FS_OpenR("R"), 0);
}

TEST_F(FloppyFiles, FileInfoOnlyForTheTwoSlots) {
    EXPECT_EQ(FS_FileInfo(0), &g_slot(0));
    EXPECT_EQ(FS_FileInfo(1), &g_slot(1));
    EXPECT_EQ(FS_FileInfo(2), nullptr);
    EXPECT_EQ(FS_FileInfo(-1), nullptr);
    EXPECT_EQ(FS_FileInfo(0x7FFF), nullptr);
}

// The writer's slot and a reader's slot are not interchangeable: each call refuses the other
// kind instead of corrupting the file being written.
TEST_F(FloppyFiles, ReadAndWriteHandlesAreNotMixed) {
    ASSERT_EQ(rig.Store("R", Pattern(600)), FS_OK);
    const int16_t r = FS_OpenR("R");
    const int16_t w = FS_OpenW("W");
    ASSERT_EQ(r, 0);
    ASSERT_EQ(w, 1);
    EXPECT_EQ(FS_Putc('x', r), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_WriteFileEx(r, "xy", 2), FS_ERR_NOT_OPEN);
    // The write comes after the refused calls on r, and its 700 bytes cross a block boundary, so
    // the refused reads below meet a writer in its second block.
    ASSERT_EQ(FS_WriteFileEx(w, Pattern(700, 3).data(), 700), FS_OK);
    EXPECT_EQ(FS_Getc(w), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_NOT_OPEN);
    uint8_t buf[4];
    EXPECT_EQ(FS_ReadFileEx(w, buf, 4), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_CloseR(w), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_CloseW(r), FS_ERR_NOT_OPEN);
    // The refused closes must leave the writer open; only the FS_CloseW that follows may end it.
    EXPECT_NE(FS_FileInfo(w)->device, nullptr);
    EXPECT_EQ(FS_CloseW(w), FS_OK);
    FS_CloseR(r);
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("W", &back), FS_OK);
    EXPECT_EQ(back, Pattern(700, 3));
    ASSERT_EQ(rig.Load("R", &back), FS_OK);
    EXPECT_EQ(back, Pattern(600));
}

TEST_F(FloppyFiles, NullPathsAreRefused) {
    EXPECT_EQ(FS_OpenR(nullptr), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_Delete(nullptr), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_Rename(nullptr, "A"), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_Rename("A", nullptr), FS_ERR_NO_PATH_DEVICE);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
}

}  // namespace
}  // namespace strata::test
