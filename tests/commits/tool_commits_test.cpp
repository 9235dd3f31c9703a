// The tools' one-commit changes (replacing write, rename onto an existing name, a change of case,
// the label) on every kind of medium: what each leaves, what each refuses, and that each is one
// commit.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit_rig.h"
#include "frame/state.h"
#include "fs/tool_commits.h"

namespace strata::test {
namespace {

const emu::Medium kMedia[] = {emu::Medium::Floppy1440, emu::Medium::Perom1F5B, emu::Medium::Perom1FD5,
                              emu::Medium::Flash1M,    emu::Medium::Flash2M,   emu::Medium::Card16M};

class EveryMedium : public ::testing::TestWithParam<emu::Medium> {};

// Same size, larger and smaller: the entry keeps its place and takes the name as given, the old
// chain is given back, every other file is as it was.
TEST_P(EveryMedium, ReplaceSwapsTheChainInOneEntry) {
    struct Case {
        const char *what;
        size_t oldBlocks, newBlocks;
    } cases[] = {{"same size", 3, 3}, {"larger", 2, 5}, {"smaller", 5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommitRig rig(GetParam());
        const size_t payload = static_cast<size_t>(rig.Payload());
        const Bytes a = Pattern(100, 1), z = Pattern(payload + 9, 2), now = Pattern(c.newBlocks * payload - 5, 4);
        ASSERT_EQ(rig.Store("A.1", a), FS_OK);
        ASSERT_EQ(rig.Store("T.5", Pattern(c.oldBlocks * payload - 3, 3)), FS_OK);
        ASSERT_EQ(rig.Store("Z.2", z), FS_OK);
        RawEntry before;
        ASSERT_TRUE(rig.View().FindFile(Name8("T"), 5, &before));
        const int used = rig.UsedBlocks();
        ASSERT_EQ(rig.Replace("t", 5, now), FS_OK);
        Bytes back;
        EXPECT_EQ(rig.Load("T.5", &back), FS_OK);
        EXPECT_EQ(back, now);
        EXPECT_EQ(rig.Load("A.1", &back), FS_OK);
        EXPECT_EQ(back, a);
        EXPECT_EQ(rig.Load("Z.2", &back), FS_OK);
        EXPECT_EQ(back, z);
        RawEntry after;
        ASSERT_TRUE(rig.View().FindFile(Name8("t"), 5, &after)) << "the name is stored as given";
        EXPECT_EQ(after.index, before.index);
        EXPECT_EQ(rig.View().Files().size(), 3u);
        EXPECT_EQ(rig.UsedBlocks(), used - static_cast<int>(c.oldBlocks) + static_cast<int>(c.newBlocks));
        EXPECT_EQ(rig.View().Check(true), "");
    }
}

// Without a stored file of that name a replacing write is a plain write; a full directory refuses
// only a new file.
TEST_P(EveryMedium, ReplaceOfAMissingFileCreatesIt) {
    CommitRig rig(GetParam());
    ASSERT_EQ(rig.Replace("NEW", 7, Pattern(300)), FS_OK);
    Bytes back;
    EXPECT_EQ(rig.Load("NEW.7", &back), FS_OK);
    EXPECT_EQ(back, Pattern(300));
    EXPECT_EQ(rig.View().Check(true), "");
}

// The old and the new copy must both fit: a replace that runs out of blocks is discarded at
// CloseW and the old file stays, every block of the new one given back.
TEST_P(EveryMedium, ReplaceThatDoesNotFitKeepsTheOldFile) {
    CommitRig rig(GetParam());
    const size_t payload = static_cast<size_t>(rig.Payload());
    const Bytes old = Pattern(static_cast<size_t>(rig.FreeBlocks() * 2 / 3) * payload, 5);
    ASSERT_EQ(rig.Store("BIG.1", old), FS_OK);
    const int used = rig.UsedBlocks();
    const int16_t h = OpenReplace(rig.Dev(), Name8("BIG").c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(FS_WriteFileEx(h, old.data(), static_cast<uint32_t>(old.size())), FS_ERR_MEDIUM_FULL);
    EXPECT_EQ(FS_CloseW(h), FS_OK) << "the new copy is discarded";
    Bytes back;
    EXPECT_EQ(rig.Load("BIG.1", &back), FS_OK);
    EXPECT_EQ(back, old);
    EXPECT_EQ(rig.UsedBlocks(), used);
    EXPECT_EQ(rig.View().Check(true), "");
}

// A file discarded at CloseW whose chain cannot be walked (a read fails) is not committed: the
// map is not written with blocks in use that no file names.
TEST_P(EveryMedium, ADiscardWhoseChainCannotBeReadCommitsNothing) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new file");
        CommitRig rig(GetParam());
        const size_t payload = static_cast<size_t>(rig.Payload());
        const Bytes old = Pattern(static_cast<size_t>(rig.FreeBlocks() * 2 / 3) * payload, 5);
        ASSERT_EQ(rig.Store("BIG.1", old), FS_OK);
        const int16_t h = replacing ? OpenReplace(rig.Dev(), Name8("BIG").c_str(), 1) : FS_OpenW("NEW.1");
        ASSERT_GE(h, 0);
        EXPECT_EQ(FS_WriteFileEx(h, old.data(), static_cast<uint32_t>(old.size())), FS_ERR_MEDIUM_FULL);
        rig.Sim().Faults().FailNth(emu::Op::Read, 2, FS_ERR_DEVICE_IO);
        EXPECT_EQ(FS_CloseW(h), FS_ERR_DEVICE_IO);
        rig.Sim().Faults().Clear();
        EXPECT_EQ(rig.View().Check(true), "");
        Bytes back;
        EXPECT_EQ(rig.Load("BIG.1", &back), FS_OK);
        EXPECT_EQ(back, old);
        EXPECT_EQ(rig.Load("NEW.1", &back), FS_ERR_NOT_FOUND);
    }
}

TEST_P(EveryMedium, RefusalsWriteNothing) {
    CommitRig rig(GetParam());
    ASSERT_EQ(rig.Store("A.1", Pattern(40)), FS_OK);
    ASSERT_EQ(rig.Store("B.1", Pattern(50)), FS_OK);
    const Bytes image = rig.Image();
    FS_FileDescr a = rig.Descr("A", 1);
    EXPECT_EQ(OpenReplace(rig.Dev(), Name8("A").c_str(), 0), FS_ERR_BAD_NAME);
    EXPECT_EQ(RenameReplace(&a, Name8("B").c_str(), 0), FS_ERR_BAD_NAME);
    const int16_t h = FS_OpenW("C.1");
    ASSERT_GE(h, 0);
    EXPECT_EQ(OpenReplace(rig.Dev(), Name8("A").c_str(), 1), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(RenameReplace(&a, Name8("B").c_str(), 1), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(SetLabel(rig.Dev(), "LABEL   "), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(rig.Image(), image);
    ASSERT_EQ(FS_CloseW(h), FS_OK);
    ASSERT_EQ(FS_Delete("C.1"), FS_OK);
    // The exports keep their answers for an existing name.
    EXPECT_EQ(FS_OpenW("A.1"), FS_ERR_EXISTS);
    EXPECT_EQ(FS_Rename("A.1", "B.1"), FS_ERR_EXISTS);
    // A descriptor whose file was renamed since names no file.
    ASSERT_EQ(FS_Rename("A.1", "A.2"), FS_OK);
    EXPECT_EQ(RenameReplace(&a, Name8("B").c_str(), 1), FS_ERR_NOT_FOUND);
    Bytes back;
    EXPECT_EQ(rig.Load("B.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(50));
}

// Over a file in the same directory block or in another one, a change of case, and a name no
// file holds: the file keeps its chain under the new name, the file that held the name is gone
// with its blocks, and nothing else changes.
TEST_P(EveryMedium, RenameReplaceMovesTheNameInOneCommit) {
    struct Case {
        const char *what;
        const char *to;
        int16_t toNumber;
        bool otherBlock;  // the file under the new name lies in the second directory block
    } cases[] = {{"over a file in the same block", "T", 2, false},
                 {"over a file in another block", "T", 2, true},
                 {"case only", "src", 1, false},
                 {"to a free name", "FRESH", 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommitRig rig(GetParam());
        const size_t payload = static_cast<size_t>(rig.Payload());
        const Bytes src = Pattern(2 * payload + 1, 6), keep = Pattern(77, 7);
        ASSERT_EQ(rig.Store("SRC.1", src), FS_OK);
        ASSERT_EQ(rig.Store("KEEP.1", keep), FS_OK);
        if (c.otherBlock) rig.FillFirstDirectoryBlock();
        ASSERT_EQ(rig.Store("T.2", Pattern(3 * payload, 8)), FS_OK);
        RawEntry srcEntry, target;
        ASSERT_TRUE(rig.View().FindFile(Name8("SRC"), 1, &srcEntry));
        ASSERT_TRUE(rig.View().FindFile(Name8("T"), 2, &target));
        const int perBlock = rig.BlockSize() / 16;
        ASSERT_EQ(target.index / perBlock != srcEntry.index / perBlock, c.otherBlock);
        const bool over = std::string(c.to) == "T";
        const int used = rig.UsedBlocks();
        const size_t files = rig.View().Files().size();

        FS_FileDescr d = rig.Descr("SRC", 1);
        ASSERT_EQ(RenameReplace(&d, Name8(c.to).c_str(), c.toNumber), FS_OK);
        Bytes back;
        const std::string moved = std::string(c.to) + "." + std::to_string(c.toNumber);
        EXPECT_EQ(rig.Load(moved, &back), FS_OK);
        EXPECT_EQ(back, src);
        RawEntry e;
        EXPECT_TRUE(rig.View().FindFile(Name8(c.to), c.toNumber, &e));
        EXPECT_EQ(e.index, srcEntry.index);
        if (std::string(c.what) != "case only") {
            EXPECT_EQ(rig.Load("SRC.1", &back), FS_ERR_NOT_FOUND);
        }
        EXPECT_EQ(rig.Load("KEEP.1", &back), FS_OK);
        EXPECT_EQ(back, keep);
        EXPECT_EQ(rig.View().Files().size(), files - (over ? 1 : 0));
        EXPECT_EQ(rig.UsedBlocks(), used - (over ? 3 : 0));
        EXPECT_EQ(rig.View().Check(true), "");
    }
}

// A file under the new name whose chain cannot be released as FS_Delete would release it (here
// it loops) refuses the rename with -10 before anything is written.
TEST_P(EveryMedium, RenameOverADamagedChainIsRefused) {
    CommitRig rig(GetParam());
    const size_t payload = static_cast<size_t>(rig.Payload());
    ASSERT_EQ(rig.Store("SRC.1", Pattern(10)), FS_OK);
    ASSERT_EQ(rig.Store("T.1", Pattern(3 * payload, 2)), FS_OK);
    RawEntry t;
    ASSERT_TRUE(rig.View().FindFile(Name8("T"), 1, &t));
    rig.View().SetWord(t.firstBlock, 0, t.firstBlock);  // the first block links to itself
    const Bytes image = rig.Image();
    FS_FileDescr d = rig.Descr("SRC", 1);
    EXPECT_EQ(RenameReplace(&d, Name8("T").c_str(), 1), FS_ERR_DAMAGED);
    EXPECT_EQ(rig.Image(), image);
}

// The label is set and cleared in the volume header, whatever directory block has a free entry
// (here none has).
TEST_P(EveryMedium, LabelIsOneCommitOfTheHeader) {
    CommitRig rig(GetParam());
    rig.FillDirectory();
    const size_t files = rig.View().Files().size();
    for (const char *label : {"NEWLABEL", "x\x01y     ", "        "}) {
        SCOPED_TRACE(label);
        ASSERT_EQ(SetLabel(rig.Dev(), label), FS_OK);
        MediumView view = rig.View();
        EXPECT_EQ(std::memcmp(view.Block(view.Header()) + 4, label, 8), 0);
        EXPECT_EQ(std::memcmp(view.Block(view.Header()), "KDOS", 4), 0);
        EXPECT_EQ(view.Files().size(), files);
        EXPECT_EQ(view.Check(true), "");
    }
    rig.PowerUp();
    EXPECT_EQ(rig.View().Files().size(), files);
}

INSTANTIATE_TEST_SUITE_P(Media, EveryMedium, ::testing::ValuesIn(kMedia),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

// On flash every change is one header group: the current group moves by one position.
TEST(OneCommit, FlashWritesOneGroupPerChange) {
    CommitRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.Store("A.1", Pattern(700)), FS_OK);
    ASSERT_EQ(rig.Store("B.1", Pattern(800)), FS_OK);
    const int group = rig.Sim().Geo().groupBlocks;
    auto moved = [&](const char *what, auto change) {
        SCOPED_TRACE(what);
        const int before = rig.View().Header();
        ASSERT_EQ(change(), FS_OK);
        EXPECT_EQ(rig.View().CurrentHeaders(), std::vector<int>{before + group});
    };
    moved("replace", [&] { return rig.Replace("A", 1, Pattern(900, 3)); });
    moved("rename over", [&] {
        FS_FileDescr d = rig.Descr("A", 1);
        return RenameReplace(&d, Name8("B").c_str(), 1);
    });
    moved("case", [&] {
        FS_FileDescr d = rig.Descr("B", 1);
        return RenameReplace(&d, Name8("b").c_str(), 1);
    });
    moved("label", [&] { return SetLabel(rig.Dev(), "LABEL   "); });
}

// On a floppy a rename over a file in the other directory block is one record with a copy of
// each new directory block, then the two blocks, then the map that frees the target's chain.
TEST(OneCommit, FloppyRenameOverIsOneRecordForTwoBlocks) {
    CommitRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("SRC.1", Pattern(10)), FS_OK);
    rig.FillFirstDirectoryBlock();
    ASSERT_EQ(rig.Store("T.1", Pattern(1000)), FS_OK);
    MediumView view = rig.View();
    int journal = rig.Sim().Geo().dataStart;
    while (view.InUse(journal)) ++journal;
    FS_FileDescr d = rig.Descr("SRC", 1);
    WriteLog log(rig.Dev());
    ASSERT_EQ(RenameReplace(&d, Name8("T").c_str(), 1), FS_OK);
    EXPECT_EQ(log.Blocks(), (std::vector<int>{journal, journal + 1, journal + 2, 1, 0, 2}));
}

// Media rewritten in place keep free the blocks a replace's journal needs: a replace that would
// take them gets -3 and keeps the old file; one block fewer fits.
TEST(OneCommit, ReplaceLeavesRoomForItsJournal) {
    struct Case {
        emu::Medium m;
        int journalBlocks;  // the record, and on a floppy the copy of the directory block
    } cases[] = {{emu::Medium::Floppy1440, 2}, {emu::Medium::Perom1F5B, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(emu::NameOf(c.m));
        CommitRig rig(c.m);
        const size_t payload = static_cast<size_t>(rig.Payload());
        ASSERT_EQ(rig.Store("T.1", Pattern(20)), FS_OK);
        ASSERT_EQ(rig.Store("FILL.1", Pattern(static_cast<size_t>(rig.FreeBlocks() - 40) * payload)), FS_OK);
        const int spare = rig.FreeBlocks() + 1;  // T's block comes back with the commit, not before
        EXPECT_EQ(rig.Replace("T", 1, Pattern(static_cast<size_t>(spare - c.journalBlocks) * payload, 2)), FS_ERR_MEDIUM_FULL);
        Bytes back;
        EXPECT_EQ(rig.Load("T.1", &back), FS_OK);
        EXPECT_EQ(back, Pattern(20));
        const Bytes fits = Pattern(static_cast<size_t>(spare - c.journalBlocks - 1) * payload, 3);
        EXPECT_EQ(rig.Replace("T", 1, fits), FS_OK);
        EXPECT_EQ(rig.Load("T.1", &back), FS_OK);
        EXPECT_EQ(back, fits);
        EXPECT_EQ(rig.View().Check(true), "");
    }
}

// With no block free for a record, the changes that name no new block are refused (-3) rather
// than made without one.
TEST(OneCommit, NoRoomForARecordRefusesRenameAndLabel) {
    for (emu::Medium m : {emu::Medium::Floppy1440, emu::Medium::Perom1F5B}) {
        SCOPED_TRACE(emu::NameOf(m));
        CommitRig rig(m);
        ASSERT_EQ(rig.Store("A.1", Pattern(10)), FS_OK);
        ASSERT_EQ(rig.Store("B.1", Pattern(10)), FS_OK);
        ASSERT_EQ(rig.Store("ALL.1", Pattern(static_cast<size_t>(rig.FreeBlocks()) * rig.Payload())), FS_OK);
        ASSERT_EQ(rig.FreeBlocks(), 0);
        const Bytes image = rig.Image();
        FS_FileDescr d = rig.Descr("A", 1);
        EXPECT_EQ(RenameReplace(&d, Name8("B").c_str(), 1), FS_ERR_MEDIUM_FULL);
        EXPECT_EQ(SetLabel(rig.Dev(), "FULL    "), FS_ERR_MEDIUM_FULL);
        EXPECT_EQ(rig.Image(), image);
    }
}

}  // namespace
}  // namespace strata::test
