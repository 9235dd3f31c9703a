// Damaged media are bad input: out-of-range links, wild end offsets, loops and garbage
// directories give statuses, never a crash, a hang, a read outside a buffer or a change the
// caller did not ask for.
#include <cstring>
#include <random>

#include "file_rig.h"
#include "frame/state.h"

namespace strata::test {
namespace {

void ResetLibraryStateForTest() { ResetLibraryState(); }

struct Damage {
    const char *what;
    int block;      // which block of the 3-block chain gets a new link word (0-based)
    int link;       // the new link word; -1: the block's own number (a loop)
    bool endOffset; // the damage is in the end offset of the last block
};

const Damage kDamages[] = {
    {"link to block 0", 0, 0, false},
    {"link to the last reserved block", 1, -2, false},
    {"link past the medium", 0, -3, false},
    {"link 0x7FFF", 1, 0x7FFF, false},
    {"block linking to itself", 1, -1, false},
    {"end offset 0", 2, 0x8000, true},
    {"end offset 1", 2, 0x8001, true},
    {"end offset past the block", 2, -4, true},
    {"end offset 0x7FFF", 2, 0xFFFF, true},
};

class DamagedChain : public ::testing::TestWithParam<std::tuple<emu::Medium, Damage>> {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.Store("D.1", Pattern(static_cast<size_t>(rig.Payload() * 3))), FS_OK);
        ASSERT_EQ(rig.Store("OTHER.1", Pattern(100, 5)), FS_OK);
        MediumView view = rig.View();
        RawEntry e;
        ASSERT_TRUE(view.FindFile(Name8("D"), 1, &e));
        ASSERT_TRUE(view.Chain(e.firstBlock, 3, &chain));
        const Damage &d = std::get<1>(GetParam());
        const emu::Geometry &geo = rig.Sim().Geo();
        int link = d.link;
        if (link == -1) link = chain[static_cast<size_t>(d.block)];
        if (link == -2) link = geo.dataStart - 1;
        if (link == -3) link = geo.blockCount;
        if (link == -4) link = 0x8000 | (geo.blockSize + 1);
        view.SetWord(chain[static_cast<size_t>(d.block)], 0, static_cast<uint16_t>(link));
        std::memcpy(descr, "D       ", 8);
    }
    FS_FileDescr Descriptor() {
        FS_Dir dir;
        FS_FileDescr fd = {};
        EXPECT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
        EXPECT_EQ(FS_ReadDir(&dir), FS_OK);  // D is the first file
        EXPECT_EQ(FD_GetCurrFileDescr(&dir, &fd), FS_OK);
        return fd;
    }
    std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(rig.Sim().Raw(), rig.Sim().Raw() + rig.Sim().RawSize()); }

    FileRig rig{std::get<0>(GetParam())};
    std::vector<int> chain;
    char descr[8];
};

TEST_P(DamagedChain, RefusedAtTheChainCheck) {
    EXPECT_EQ(FS_OpenR("D.1"), FS_ERR_DAMAGED);
    EXPECT_EQ(GetErrno(), FS_ERR_DAMAGED);
    FS_FileDescr fd = Descriptor();
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_DAMAGED);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
    std::vector<uint8_t> back;
    EXPECT_EQ(rig.Load("OTHER.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(100, 5));
}

TEST_P(DamagedChain, ReadingWithoutTheCheckEndsWithDamaged) {
    FS_FileDescr fd = Descriptor();
    const int16_t h = FD_OpenR_NoIntegrityTest(&fd);
    ASSERT_GE(h, 0);
    // More than any chain of the medium can hold: a loop must end in -10, not go on.
    std::vector<uint8_t> buf(static_cast<size_t>(rig.BlockSize()) * rig.Sim().Geo().blockCount);
    EXPECT_EQ(FS_ReadFileEx(h, buf.data(), static_cast<uint32_t>(buf.size())), FS_ERR_DAMAGED);
    EXPECT_EQ(FS_Getc(h), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_DAMAGED);
    EXPECT_EQ(FS_Getc(h), -1) << "and again";
    EXPECT_EQ(GetErrno(), FS_ERR_DAMAGED);
    FD_CloseR(h);
}

TEST_P(DamagedChain, DeleteWalksNoFurtherThanTheChainIsSound) {
    const Damage &d = std::get<1>(GetParam());
    const std::vector<uint8_t> before = Snapshot();
    FS_FileDescr fd = Descriptor();
    if (d.endOffset) {
        // The links are sound, so the blocks are this file's: deleting it is safe.
        EXPECT_EQ(FD_Delete(&fd), FS_OK);
        EXPECT_EQ(rig.View().Check(true), "");
        return;
    }
    EXPECT_EQ(FS_Delete("D.1"), FS_ERR_DAMAGED);
    EXPECT_EQ(FD_Delete(&fd), FS_ERR_DAMAGED);
    EXPECT_EQ(GetErrno(), FS_ERR_DAMAGED);
    EXPECT_TRUE(Snapshot() == before) << "the medium is unchanged";
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Media, DamagedChain,
                         ::testing::Combine(::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Card16M,
                                                              emu::Medium::Perom1FDA),
                                            ::testing::ValuesIn(kDamages)),
                         [](const auto &info) {
                             std::string n = std::string(emu::NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).what;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

class WrongCount : public ::testing::TestWithParam<emu::Medium> {
protected:
    // D.1 (3 blocks) and OTHER.1 (2 blocks); D's entry then counts count blocks.
    void SetUp() override {
        ASSERT_EQ(rig.Store("D.1", Pattern(static_cast<size_t>(rig.Payload() * 3))), FS_OK);
        ASSERT_EQ(rig.Store("OTHER.1", Pattern(static_cast<size_t>(rig.Payload() * 2), 5)), FS_OK);
        MediumView view = rig.View();
        ASSERT_TRUE(view.FindFile(Name8("D"), 1, &d));
        ASSERT_TRUE(view.FindFile(Name8("OTHER"), 1, &other));
        ASSERT_TRUE(view.Chain(d.firstBlock, 3, &chain));
        used = FS_BlocksUsed();
    }
    void SetCount(uint16_t count) {
        MediumView view = rig.View();
        const size_t at = view.EntryOffset(d.index) + 12;
        const size_t bs = static_cast<size_t>(rig.BlockSize());
        view.SetWord(static_cast<int>(at / bs), static_cast<int>(at % bs), count);
    }
    std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(rig.Sim().Raw(), rig.Sim().Raw() + rig.Sim().RawSize()); }

    FileRig rig{GetParam()};
    RawEntry d, other;
    std::vector<int> chain;
    int16_t used = 0;
};

// A count that disagrees with a chain of the file's own: the whole chain is released.
TEST_P(WrongCount, PrivateChainIsReleasedWhateverTheCount) {
    for (uint16_t count : {1, 2, 5, 0x7FFF}) {
        SCOPED_TRACE(count);
        SetCount(count);
        EXPECT_EQ(FS_OpenR("D.1"), FS_ERR_DAMAGED);
        EXPECT_EQ(FS_Delete("D.1"), FS_OK);
        EXPECT_EQ(FS_BlocksUsed(), used - 3);
        EXPECT_EQ(rig.View().Check(true), "");
        std::vector<uint8_t> back;
        EXPECT_EQ(rig.Load("OTHER.1", &back), FS_OK);
        ASSERT_EQ(FS_Delete("OTHER.1"), FS_OK);
        SetUp();  // the name is free again: the next case stores D.1 anew
    }
}

// A chain that runs into another file's, with a count that disagrees with it, is refused and
// nothing is written. (Only a count that disagrees has the other chains looked at.)
TEST_P(WrongCount, ChainRunningIntoAnotherFileIsRefused) {
    MediumView view = rig.View();
    view.SetWord(chain[0], 0, other.firstBlock);  // D: its first block, then OTHER's two
    for (uint16_t count : {2, 5}) {
        SCOPED_TRACE(count);
        SetCount(count);
        const std::vector<uint8_t> before = Snapshot();
        EXPECT_EQ(FS_Delete("D.1"), FS_ERR_DAMAGED);
        EXPECT_TRUE(Snapshot() == before) << "the medium is unchanged";
        EXPECT_EQ(FS_BlocksUsed(), used);
    }
}

INSTANTIATE_TEST_SUITE_P(Media, WrongCount,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Perom1FDA),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

TEST(DamagedEntry, FreeEntriesAreNeverFoundByName) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("A", Pattern(100)), FS_OK);     // entry 1, block 3
    ASSERT_EQ(rig.Store("OLD", Pattern(600)), FS_OK);   // entry 2, blocks 4 and 5
    ASSERT_EQ(FS_Delete("A"), FS_OK);
    ASSERT_EQ(FS_Delete("OLD"), FS_OK);
    ASSERT_EQ(rig.Store("NEW", Pattern(1500, 2)), FS_OK);  // entry 1, blocks 3, 4, 5
    MediumView view = rig.View();
    const RawEntry stale = view.Entries()[1];
    ASSERT_EQ(stale.number, 0);
    ASSERT_EQ(stale.name, Name8("OLD"));
    ASSERT_EQ(stale.firstBlock, 4) << "the stale chain now lies inside NEW";
    EXPECT_EQ(FS_OpenR("OLD.0"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_Delete("OLD.0"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_Rename("OLD.0", "X.1"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_OpenW("OLD.0"), FS_ERR_BAD_NAME);
    EXPECT_EQ(view.Check(true), "");
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("NEW", &back), FS_OK);
    EXPECT_EQ(back, Pattern(1500, 2));
}

// Random directories, maps and link words: every call returns a status, the volume header is
// never touched, and a file written afterwards reads back.
class GarbageMedium : public ::testing::TestWithParam<emu::Medium> {};

TEST_P(GarbageMedium, EveryCallAnswers) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        ResetLibraryStateForTest();
        FileRig rig(GetParam());
        for (int i = 1; i <= 4; ++i) ASSERT_EQ(rig.Store("F." + std::to_string(i), Pattern(static_cast<size_t>(i * 700))), FS_OK);
        MediumView view = rig.View();
        const emu::Geometry &geo = rig.Sim().Geo();
        const int h = view.Header();
        std::mt19937 rng(seed);
        auto word = [&](int lo, int hi) { return static_cast<uint16_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
        // Directory entries: random numbers, names, first blocks and counts, some near the data area.
        for (int i = 1; i < geo.mapOffset * geo.blockSize / 16; ++i) {
            uint8_t *p = view.Block(h) + i * 16;
            for (int k = 0; k < 16; ++k) p[k] = static_cast<uint8_t>(rng());
            if (rng() % 2) view.SetWord(h, i * 16 + 2, word(geo.dataStart - 2, geo.dataStart + 40));
            if (rng() % 2) view.SetWord(h, i * 16 + 12, word(0, 6));
            if (rng() % 3 == 0) view.SetWord(h, i * 16, word(1, 3));
        }
        std::vector<uint8_t> header(view.Block(h), view.Block(h) + 16);
        if (!geo.flash) {
            // Rewritable media: the map and every link word may be anything.
            for (int k = 0; k < geo.blockSize; ++k) view.Block(h + geo.mapOffset)[k] = static_cast<uint8_t>(rng());
            for (int b = geo.dataStart; b < geo.dataStart + 60; ++b)
                view.SetWord(b, 0, rng() % 2 ? word(geo.dataStart - 3, geo.dataStart + 62) : word(0x8000, 0xFFFF));
        }

        FS_Dir dir;
        ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
        std::vector<FS_FileDescr> fds;
        while (FS_ReadDir(&dir) == FS_OK) {
            FS_FileDescr fd;
            ASSERT_EQ(FD_GetCurrFileDescr(&dir, &fd), FS_OK);
            fds.push_back(fd);
        }
        std::vector<uint8_t> buf(static_cast<size_t>(geo.blockSize) * geo.blockCount);
        for (FS_FileDescr &fd : fds) {
            char name[8];
            FS_Dir work;
            FD_GetNameOfFile(&fd, name, &work);
            for (int16_t r : {FD_OpenR(&fd), FD_OpenR_NoIntegrityTest(&fd)}) {
                if (r < 0) continue;
                const FS_ErrorCode rc = FS_ReadFileEx(r, buf.data(), static_cast<uint32_t>(buf.size()));
                EXPECT_TRUE(rc == FS_ERR_EOF || rc == FS_ERR_DAMAGED) << rc;
                FD_CloseR(r);
            }
            if (rng() % 2) FD_Delete(&fd);
        }
        for (int n = 1; n <= 3; ++n) {
            const std::string path = "F." + std::to_string(n);
            const int16_t r = FS_OpenR(path.c_str());
            if (r >= 0) FS_CloseR(r);
            FS_Rename(path.c_str(), ("G." + std::to_string(n)).c_str());
            FS_Delete(("G." + std::to_string(n)).c_str());
        }
        EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
        EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
        ASSERT_EQ(rig.Base().Init(), FS_OK) << "seed " << seed;
        MediumView after = rig.View();
        EXPECT_TRUE(std::equal(header.begin(), header.end(), after.Block(after.Header()))) << "seed " << seed;
        const FS_ErrorCode stored = rig.Store("FRESH.7", Pattern(1500, seed));
        if (stored == FS_OK) {
            std::vector<uint8_t> back;
            EXPECT_EQ(rig.Load("FRESH.7", &back), FS_OK);
            // A garbage map can give away blocks of other garbage chains; the new file's own
            // blocks are its own until something else is written.
            EXPECT_EQ(back, Pattern(1500, seed)) << "seed " << seed;
        } else {
            EXPECT_TRUE(stored == FS_ERR_DIR_FULL || stored == FS_ERR_MEDIUM_FULL || stored == FS_ERR_EXISTS) << stored;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Media, GarbageMedium,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Perom1FD5),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
