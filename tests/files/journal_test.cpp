// The commit journal of floppies and PEROM chips: the states a cut commit leaves are finished by
// the next mount (or the first operation on a device used by path), and a record that does not
// match the medium is never applied. The states are built from images of the medium before and
// after a commit, block by block, as a cut between two writes leaves them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_rig.h"
#include "frame/state.h"

namespace strata::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Image(emu::SimDevice &sim) { return Bytes(sim.Raw(), sim.Raw() + sim.RawSize()); }

struct Blocks {
    emu::SimDevice &sim;
    int size;
    uint8_t *At(int b) { return sim.Raw() + static_cast<size_t>(b) * size; }
    // Block b as image holds it.
    void CopyFrom(const Bytes &image, int b) { std::memcpy(At(b), image.data() + static_cast<size_t>(b) * size, size); }
};

int MapBlock(emu::SimDevice &sim) { return sim.Geo().headerBlock + sim.Geo().mapOffset; }

// The first data block the map holds free, where the journal record lies.
int FirstFree(MediumView &view, const emu::Geometry &geo) {
    int b = geo.dataStart;
    while (b < geo.blockCount && view.InUse(b)) ++b;
    return b;
}

// Mounts again as after a power cut.
void PowerUp(FileRig &rig) {
    ResetLibraryState();
    ASSERT_EQ(rig.Base().Init(), FS_OK);
}

class CutCommit : public ::testing::TestWithParam<emu::Medium> {};

// A create cut after its map and before its directory block: the mount writes the entry.
TEST_P(CutCommit, CreateWhoseDirectoryBlockIsMissingIsFinished) {
    FileRig rig(GetParam());
    ASSERT_EQ(rig.Store("KEEP.1", Pattern(700)), FS_OK);
    const Bytes before = Image(rig.Sim());
    const Bytes data = Pattern(static_cast<size_t>(rig.Payload()) * 3 + 5, 7);
    ASSERT_EQ(rig.Store("NEW.1", data), FS_OK);
    Blocks blocks{rig.Sim(), rig.BlockSize()};
    blocks.CopyFrom(before, rig.Sim().Geo().headerBlock);  // the entry went to the header block
    PowerUp(rig);
    Bytes back;
    EXPECT_EQ(rig.Load("NEW.1", &back), FS_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(rig.View().Check(true), "");
}

// A delete cut after its directory block and before its map: the mount frees the chain.
TEST_P(CutCommit, DeleteWhoseMapIsMissingIsFinished) {
    FileRig rig(GetParam());
    ASSERT_EQ(rig.Store("GONE.1", Pattern(static_cast<size_t>(rig.Payload()) * 4)), FS_OK);
    ASSERT_EQ(rig.Store("KEEP.1", Pattern(300)), FS_OK);
    const Bytes before = Image(rig.Sim());
    ASSERT_EQ(FS_Delete("GONE.1"), FS_OK);
    Blocks blocks{rig.Sim(), rig.BlockSize()};
    blocks.CopyFrom(before, MapBlock(rig.Sim()));
    EXPECT_NE(rig.View().Check(true), "");  // the chain's blocks are in use, named by no file
    PowerUp(rig);
    EXPECT_EQ(rig.View().Check(true), "");
    Bytes back;
    EXPECT_EQ(rig.Load("GONE.1", &back), FS_ERR_NOT_FOUND);
    EXPECT_EQ(rig.Load("KEEP.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(300));
}

// A record whose checksum fails, or that describes a directory block the medium does not hold
// (before or after the commit), leaves the medium as it is.
TEST_P(CutCommit, RecordThatDoesNotMatchIsNeverApplied) {
    for (const char *damage : {"torn record", "other directory block"}) {
        SCOPED_TRACE(damage);
        FileRig rig(GetParam());
        ASSERT_EQ(rig.Store("KEEP.1", Pattern(700)), FS_OK);
        const Bytes before = Image(rig.Sim());
        ASSERT_EQ(rig.Store("NEW.1", Pattern(900, 3)), FS_OK);
        const emu::Geometry geo = rig.Sim().Geo();
        Blocks blocks{rig.Sim(), rig.BlockSize()};
        blocks.CopyFrom(before, geo.headerBlock);
        MediumView view = rig.View();
        const int record = FirstFree(view, geo);
        ASSERT_EQ(std::memcmp(blocks.At(record), "STRATAjr", 8), 0);
        if (std::string(damage) == "torn record") {
            blocks.At(record)[40] ^= 1;
        } else {
            RawEntry keep;
            ASSERT_TRUE(view.FindFile(Name8("KEEP"), 1, &keep));
            view.SetWord(geo.headerBlock, keep.index * 16 + 14, 7);  // the entry's reserved word
        }
        const Bytes cut = Image(rig.Sim());
        PowerUp(rig);
        EXPECT_EQ(Image(rig.Sim()), cut);
        Bytes back;
        EXPECT_EQ(rig.Load("NEW.1", &back), FS_ERR_NOT_FOUND);
    }
}

// A delete whose map matches neither state of the record (here a block no file names is in use
// besides): the chain does not give the new map, so the map is built again from the directory,
// once: the record is dropped and the next mount writes nothing.
TEST_P(CutCommit, MapMatchingNoStateIsBuiltAgainOnce) {
    FileRig rig(GetParam());
    ASSERT_EQ(rig.Store("GONE.1", Pattern(static_cast<size_t>(rig.Payload()) * 4)), FS_OK);
    ASSERT_EQ(rig.Store("KEEP.1", Pattern(300)), FS_OK);
    const Bytes before = Image(rig.Sim());
    ASSERT_EQ(FS_Delete("GONE.1"), FS_OK);
    const emu::Geometry geo = rig.Sim().Geo();
    Blocks blocks{rig.Sim(), rig.BlockSize()};
    blocks.CopyFrom(before, MapBlock(rig.Sim()));
    const int stray = geo.blockCount - 1;
    blocks.At(MapBlock(rig.Sim()))[stray / 8] = static_cast<uint8_t>(blocks.At(MapBlock(rig.Sim()))[stray / 8] | 1 << (stray % 8));
    PowerUp(rig);
    EXPECT_EQ(rig.View().Check(true), "");
    const Bytes once = Image(rig.Sim());
    PowerUp(rig);
    EXPECT_EQ(Image(rig.Sim()), once);
    Bytes back;
    EXPECT_EQ(rig.Load("KEEP.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(300));
}

// A device reached by path without a mount: the first operation on it finishes the cut commit
// before it searches the directory, so a new file does not take the entry the cut commit wrote.
TEST_P(CutCommit, FirstOperationOnADeviceUsedByPathFinishesIt) {
    Rig rig({emu::Medium::Flash1M, GetParam()});
    rig.Format(1, "SECOND");
    rig.Format(0, "FIRST");
    auto store = [](const std::string &path, const Bytes &bytes) {
        const int16_t h = FS_OpenW(path.c_str());
        ASSERT_GE(h, 0);
        ASSERT_EQ(FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size())), FS_OK);
        ASSERT_EQ(FS_CloseW(h), FS_OK);
    };
    const Bytes before = Image(rig.Sim(1));
    store("B:NEW.1", Pattern(800, 5));
    Blocks blocks{rig.Sim(1), rig.Sim(1).Geo().blockSize};
    blocks.CopyFrom(before, rig.Sim(1).Geo().headerBlock);
    ResetLibraryState();
    ASSERT_EQ(rig.Init(), FS_OK);  // mounts A: only
    store("B:LATER.1", Pattern(600, 6));
    MediumView view(rig.Sim(1));
    EXPECT_EQ(view.Check(true), "");
    RawEntry e;
    EXPECT_TRUE(view.FindFile(Name8("NEW"), 1, &e));
    EXPECT_TRUE(view.FindFile(Name8("LATER"), 1, &e));
}

INSTANTIATE_TEST_SUITE_P(InPlace, CutCommit, ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Perom1FD5),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

// On a PEROM chip a cut map write keeps a prefix of the new bytes over the old. A delete whose
// freed blocks lie before the journal block (here the medium was full once, so the block kept
// for the journal went to a file) puts a second copy of the record where the new map's first
// free block is, so the mount finds it whatever prefix reached the chip.
TEST(CutCommit, PeromDeleteWithATornMapIsFinished) {
    FileRig rig(emu::Medium::Perom1FD5);
    const int bs = rig.BlockSize();
    const int mapBlock = MapBlock(rig.Sim());
    const size_t payload = static_cast<size_t>(rig.Payload());
    ASSERT_EQ(rig.Store("LOW.1", Pattern(payload * 20)), FS_OK);
    ASSERT_EQ(rig.Store("MID.1", Pattern(payload * (FS_BlocksFree() - 30))), FS_OK);
    for (int i = 1; rig.Store("MORE." + std::to_string(i), Pattern(1)) == FS_OK; ++i) {
    }
    ASSERT_EQ(FS_Delete("MID.1"), FS_OK);
    const Bytes setup = Image(rig.Sim());
    for (int prefix = 1; prefix < bs; prefix += 2) {
        SCOPED_TRACE(prefix);
        std::memcpy(rig.Sim().Raw(), setup.data(), setup.size());
        PowerUp(rig);
        ASSERT_EQ(FS_Delete("LOW.1"), FS_OK);
        Blocks blocks{rig.Sim(), bs};
        std::memcpy(blocks.At(mapBlock) + prefix, setup.data() + static_cast<size_t>(mapBlock) * bs + prefix,
                    static_cast<size_t>(bs - prefix));
        PowerUp(rig);
        ASSERT_EQ(rig.View().Check(true), "");
        Bytes back;
        ASSERT_EQ(rig.Load("LOW.1", &back), FS_ERR_NOT_FOUND);
    }
}

// The block kept for the journal is taken last: a medium fills to its last block, and the free
// figures end at 0, not below.
TEST(CutCommit, MediaFillToTheirLastBlockAndFreeSpaceStopsAtZero) {
    for (emu::Medium m : {emu::Medium::Floppy1440, emu::Medium::Perom1FD5}) {
        SCOPED_TRACE(emu::NameOf(m));
        FileRig rig(m);
        const int16_t free = FS_BlocksFree();
        ASSERT_EQ(rig.Store("ALL.1", Pattern(static_cast<size_t>(rig.Payload()) * free)), FS_OK);
        // The used count takes in the reserved blocks sharing the first data block's map byte,
        // so a block or two may be left when the figures say 0.
        int more = 0;
        while (more < 4 && rig.Store("MORE." + std::to_string(more + 1), Pattern(1)) == FS_OK) ++more;
        EXPECT_LT(more, 4);
        EXPECT_EQ(GetErrno(), FS_ERR_MEDIUM_FULL);
        EXPECT_EQ(FS_BlocksFree(), 0);
        EXPECT_EQ(FS_SpaceFree(), 0);
        MediumView view = rig.View();
        const emu::Geometry geo = rig.Sim().Geo();
        EXPECT_EQ(FirstFree(view, geo), geo.blockCount);
        EXPECT_EQ(FS_Delete("ALL.1"), FS_OK);
        EXPECT_EQ(FS_BlocksFree(), free - more);
        EXPECT_EQ(rig.View().Check(true), "");
    }
}

}  // namespace
}  // namespace strata::test
