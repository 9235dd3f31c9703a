// Delete and rename: what they release and commit, their refusals, and the cost of a commit
// on each kind of medium.
#include <algorithm>

#include "file_rig.h"

namespace strata::test {
namespace {

TEST(Delete, FloppyFileGivesItsBlocksBack) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("OLD.1", Pattern(1100)), FS_OK);  // 3 blocks
    const int16_t used = FS_BlocksUsed();
    RawEntry e;
    ASSERT_TRUE(rig.View().FindFile(Name8("OLD"), 1, &e));
    EXPECT_EQ(FS_Delete("old.1"), FS_OK);
    EXPECT_EQ(GetErrno(), FS_OK);
    EXPECT_EQ(FS_BlocksUsed(), used - 3);
    EXPECT_EQ(rig.View().Entries()[static_cast<size_t>(e.index - 1)].number, 0);
    EXPECT_EQ(rig.View().Check(true), "");
}

TEST(Delete, FlashBlocksBecomeReleasedAndCountAsFree) {
    FileRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.Store("OLD.1", Pattern(1100)), FS_OK);
    const int16_t freeBefore = FS_BlocksFree();
    RawEntry e;
    ASSERT_TRUE(rig.View().FindFile(Name8("OLD"), 1, &e));
    std::vector<int> chain;
    ASSERT_TRUE(rig.View().Chain(e.firstBlock, 10, &chain));
    ASSERT_EQ(FS_Delete("OLD.1"), FS_OK);
    MediumView view = rig.View();
    for (int b : chain) EXPECT_EQ(view.FlashState(b), 2) << b;
    EXPECT_EQ(FS_BlocksFree(), freeBefore + 3);
    EXPECT_EQ(view.Check(true), "");
}

TEST(Delete, MissingNameAndRefusals) {
    FileRig rig(emu::Medium::Floppy1440);
    EXPECT_EQ(FS_Delete("NOPE"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    const int16_t w = FS_OpenW("W");
    ASSERT_GE(w, 0);
    EXPECT_EQ(FS_Delete("W"), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(FS_Rename("W", "V"), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(FS_CloseW(w), FS_OK);
}

TEST(Delete, EntryCountingTooManyBlocksStillReleasesTheChain) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("A.1", Pattern(1100)), FS_OK);
    const int16_t used = FS_BlocksUsed();
    MediumView view = rig.View();
    RawEntry e;
    ASSERT_TRUE(view.FindFile(Name8("A"), 1, &e));
    view.SetWord(view.Header(), e.index * 16 + 12, 5);  // blockCount 5 for a chain of 3
    EXPECT_EQ(FS_Delete("A.1"), FS_OK);
    EXPECT_EQ(FS_BlocksUsed(), used - 3);
}

TEST(Rename, KeepsTheDataUnderTheNewName) {
    FileRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.Store("A:OLD.1", Pattern(700)), FS_OK);
    EXPECT_EQ(FS_Rename("A:OLD.1", "A:NEW.2"), FS_OK);
    EXPECT_EQ(GetErrno(), FS_OK);
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("A:NEW.2", &back), FS_OK);
    EXPECT_EQ(back, Pattern(700));
    EXPECT_EQ(FS_OpenR("A:OLD.1"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(rig.View().Check(true), "");
}

TEST(Rename, Refusals) {
    Rig rig({emu::Medium::Floppy1440, emu::Medium::Floppy1440});
    rig.Format(1);
    rig.Format(0);
    for (const char *path : {"A:X.1", "A:Y.1"}) {
        const int16_t h = FS_OpenW(path);
        ASSERT_GE(h, 0);
        ASSERT_EQ(FS_Putc(1, h), FS_OK);
        ASSERT_EQ(FS_CloseW(h), FS_OK);
    }
    EXPECT_EQ(FS_Rename("A:X.1", "B:X.1"), FS_ERR_CROSS_DEVICE);
    EXPECT_EQ(FS_Rename("A:X.1", "A:Y.1"), FS_ERR_EXISTS);
    EXPECT_EQ(FS_Rename("A:X.1", "A:x.1"), FS_ERR_EXISTS) << "its own name";
    EXPECT_EQ(FS_Rename("A:X.1", "A:Z.0"), FS_ERR_BAD_NAME) << "number 0 would free the entry";
    EXPECT_EQ(FS_Rename("A:MISSING", "A:Z.3"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
    const int16_t h = FS_OpenR("A:X.1");
    EXPECT_EQ(h, 0) << "the refused renames left the file alone";
    FS_CloseR(h);
}

TEST(Commit, FloppyEntryInTheSecondDirectoryBlockRewritesBlocksOneAndTwo) {
    FileRig rig(emu::Medium::Floppy1440);
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(rig.Store("F." + std::to_string(i), {}), FS_OK);  // header block full
    ASSERT_EQ(rig.Store("SECOND", {}), FS_OK);
    RawEntry e;
    ASSERT_TRUE(rig.View().FindFile(Name8("SECOND"), 999, &e));
    EXPECT_EQ(e.index, 32);
    // Before the directory block (and the map, when it changes) a commit writes its journal: the
    // record in the first block the map holds free and a copy of the new directory block in the
    // second (blocks no file owns).
    int journal = 3;
    while (rig.View().InUse(journal)) ++journal;
    {
        WriteLog log(rig.Dev());
        EXPECT_EQ(FS_Rename("SECOND", "MOVED"), FS_OK);
        EXPECT_EQ(log.Blocks(), (std::vector<int>{journal, journal + 1, 1}));  // the map is as it was
    }
    WriteLog deleting(rig.Dev());
    EXPECT_EQ(FS_Delete("MOVED"), FS_OK);
    // An entry that gives blocks up is written before the map that frees them.
    EXPECT_EQ(deleting.Blocks(), (std::vector<int>{journal, journal + 1, 1, 2}));
}

TEST(Commit, FlashWritesANewGroupAndInvalidatesTheOld) {
    FileRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.View().CurrentHeaders(), std::vector<int>{0});
    ASSERT_EQ(rig.Store("A", {}), FS_OK);  // first commit
    EXPECT_EQ(rig.View().CurrentHeaders(), std::vector<int>{17});
    EXPECT_EQ(rig.View().Block(0)[1] | rig.View().Block(0)[2] | rig.View().Block(0)[3], 0);
    WriteLog log(rig.Dev());
    ASSERT_EQ(FS_Rename("A", "B"), FS_OK);
    std::vector<int> written = log.Blocks();
    // The header with bytes 1..3 erased, the other directory blocks, the map, the header again
    // with "DOS", and only then the old header invalidated.
    std::vector<int> expected{34};
    for (int b = 35; b < 50; ++b) expected.push_back(b);
    for (int b : {50, 34, 17}) expected.push_back(b);
    EXPECT_EQ(written, expected);
}

TEST(Commit, FlashGroupMovesToTheOtherHeaderSectorAndBack) {
    FileRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.Store("A.1", {}), FS_OK);
    // Group positions 0, 17, ..., 102 in sector 0, then sector 1 from block 128.
    std::vector<int> seen;
    for (int i = 2; i <= 20; ++i) {
        ASSERT_EQ(FS_Rename(("A." + std::to_string(i - 1)).c_str(), ("A." + std::to_string(i)).c_str()), FS_OK);
        const std::vector<int> headers = rig.View().CurrentHeaders();
        ASSERT_EQ(headers.size(), 1u);
        seen.push_back(headers[0]);
    }
    const std::vector<int> expected = {34, 51, 68, 85, 102, 128, 145, 162, 179, 196, 213, 230,
                                       0,  17, 34, 51, 68,  85,  102};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rig.Sim().Flash()->Counters().erasesPerSector[1], 1 + 1);  // format, then the move
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("A.20", &back), FS_OK);
    EXPECT_EQ(rig.View().Check(true), "");
}

}  // namespace
}  // namespace strata::test
