// Block allocation, release and flash sector compaction, through internal access.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "fs/alloc_map.h"
#include "fs/layout.h"
#include "support/fixtures.h"

using namespace strata;
using emu::Medium;
using test::Rig;

namespace {

constexpr int kBps = 128;  // blocks per sector of the 1 MiB flash

// A formatted 1 MiB flash with its map loaded.
struct FlashRig {
    Rig rig{{Medium::Flash1M}};
    FS_Device *dev;
    FlashRig() {
        rig.Format();
        dev = rig.Dev(0);
        EXPECT_EQ(LoadMap(dev), FS_OK);
    }
    // Allocates n blocks, writing each with its number so compaction can be checked.
    std::vector<int16_t> Fill(int n) {
        std::vector<int16_t> got;
        uint8_t block[512];
        for (int i = 0; i < n; ++i) {
            const int16_t b = AllocBlankBlock(dev);
            EXPECT_GE(b, 0);
            if (b < 0) break;
            std::memset(block, 0, sizeof block);
            std::memcpy(block, &b, 2);
            EXPECT_EQ(dev->writeBlock(dev, b, block), FS_OK);
            got.push_back(b);
        }
        return got;
    }
    int16_t StoredTag(int block) {
        int16_t tag;
        std::memcpy(&tag, rig.Sim(0).Raw() + block * 512, 2);
        return tag;
    }
};

}  // namespace

TEST(Allocation, FloppyIsFirstFit) {
    Rig rig({Medium::Floppy1440});
    rig.Format();
    ASSERT_EQ(LoadMap(rig.Dev(0)), FS_OK);
    EXPECT_EQ(AllocBlankBlock(rig.Dev(0)), 3);
    EXPECT_EQ(AllocBlankBlock(rig.Dev(0)), 4);
    EXPECT_EQ(AllocBlankBlock(rig.Dev(0)), 5);
    ReleaseBlock(rig.Dev(0), 4);
    EXPECT_EQ(AllocBlankBlock(rig.Dev(0)), 4);
    EXPECT_EQ(AllocBlankBlock(rig.Dev(0)), 6);
}

TEST(Allocation, FloppyFullGivesMediumFull) {
    Rig rig({Medium::Floppy720});
    rig.Format();
    ASSERT_EQ(LoadMap(rig.Dev(0)), FS_OK);
    int count = 0;
    while (AllocBlock(rig.Dev(0)) >= 0) ++count;
    EXPECT_EQ(count, 1440 - 3);
    EXPECT_EQ(AllocBlock(rig.Dev(0)), FS_ERR_MEDIUM_FULL);
}

TEST(Allocation, FlashFillsOneSectorAtATime) {
    FlashRig f;
    EXPECT_EQ(g.alloc.emptySectors, 14);
    std::vector<int16_t> got = f.Fill(kBps + 1);
    EXPECT_EQ(g.alloc.emptySectors, 12);
    for (int i = 0; i < kBps; ++i) ASSERT_EQ(got[i], 256 + i);
    EXPECT_EQ(got[kBps], 384);  // sector 3 once sector 2 is full
    EXPECT_EQ(g.alloc.counters[2], kBps);
    EXPECT_EQ(g.alloc.counters[3], 1);
}

TEST(Allocation, FirstFlashBlockTakesAnEmptySector) {
    FlashRig f;
    EXPECT_EQ(AllocBlankBlock(f.dev), 256);
    EXPECT_EQ(g.alloc.emptySectors, 13);
}

TEST(Allocation, BlockThatIsNotBlankIsReleasedAndSkipped) {
    FlashRig f;
    EXPECT_EQ(AllocBlankBlock(f.dev), 256);  // taking the empty sector made sure it is blank
    f.rig.Sim(0).Raw()[257 * 512] = 0x00;    // stale bytes the map does not know about
    EXPECT_EQ(AllocBlankBlock(f.dev), 258);
    EXPECT_EQ(GetFlashState(257), kReleased);
}

TEST(Allocation, SaveAndLoadKeepTheMap) {
    FlashRig f;
    f.Fill(3);
    ReleaseBlock(f.dev, 257);
    // A flash map only goes to a blank group: commit it as the group at block 17.
    uint8_t header[512];
    ASSERT_EQ(f.dev->readBlock(f.dev, 0, header), FS_OK);
    ASSERT_EQ(f.dev->writeBlock(f.dev, 17, header), FS_OK);
    ASSERT_EQ(SaveMap(f.dev, 17), FS_OK);
    ASSERT_EQ(InvalidateHeader(f.dev, 0, header), FS_OK);
    std::memset(g.alloc.map, 0, sizeof g.alloc.map);
    ASSERT_EQ(LoadMap(f.dev), FS_OK);
    EXPECT_EQ(GetFlashState(256), kInUse);
    EXPECT_EQ(GetFlashState(257), kReleased);
    EXPECT_EQ(GetFlashState(259), kFree);
    EXPECT_EQ(GetFlashState(0), kInUse);  // reserved area
    EXPECT_EQ(g.alloc.counters[2], 3);
    EXPECT_EQ(g.alloc.counters[0], kBps);
}

TEST(Compaction, ReclaimsReleasedBlocksThroughTheSpare) {
    FlashRig f;
    // Fill every data sector but one with in-use blocks, then release every other block of
    // sector 5: only the spare is empty and no sector is partly used.
    std::vector<int16_t> blocks = f.Fill(13 * kBps);
    ASSERT_EQ(blocks.size(), 13u * kBps);
    EXPECT_EQ(g.alloc.emptySectors, 1);
    for (int b = 5 * kBps; b < 6 * kBps; b += 2) ReleaseBlock(f.dev, static_cast<int16_t>(b));
    const long erasesBefore = f.rig.Sim(0).Flash()->Counters().erases;

    const int16_t next = AllocBlankBlock(f.dev);
    EXPECT_EQ(next, 5 * kBps);  // the first freed block of the compacted sector
    EXPECT_EQ(f.rig.Sim(0).Flash()->Counters().erases - erasesBefore, 2);
    for (int b = 5 * kBps + 1; b < 6 * kBps; b += 2) {
        ASSERT_EQ(GetFlashState(b), kInUse);
        ASSERT_EQ(f.StoredTag(b), b) << "live block kept its data and number";
    }
    EXPECT_EQ(GetFlashState(5 * kBps + 2), kFree);
    EXPECT_EQ(g.alloc.counters[5], kBps / 2 + 1);
    EXPECT_EQ(g.alloc.emptySectors, 1);
    // The spare is erased again: every byte of sector 15 reads 0xFF.
    const uint8_t *spare = f.rig.Sim(0).Raw() + 15 * 65536;
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(spare[i], 0xFF);
}

TEST(Compaction, StartsAfterTheCursorAndCanEmptyASector) {
    FlashRig f;
    f.Fill(13 * kBps);
    for (int s : {3, 9})
        for (int b = s * kBps; b < (s + 1) * kBps; ++b) ReleaseBlock(f.dev, static_cast<int16_t>(b));
    g.alloc.cursor = 7;
    EXPECT_EQ(ReclaimSector(f.dev), 9);
    EXPECT_EQ(g.alloc.counters[9], 0);
    EXPECT_EQ(g.alloc.emptySectors, 2);
    EXPECT_EQ(g.alloc.cursor, 7);
}

TEST(Compaction, FullMediumGivesMediumFull) {
    FlashRig f;
    f.Fill(13 * kBps);
    EXPECT_EQ(AllocBlankBlock(f.dev), FS_ERR_MEDIUM_FULL);
    EXPECT_EQ(ReclaimSector(f.dev), FS_ERR_MEDIUM_FULL);
}

TEST(Compaction, ChurnNeverBreaksTheFlashRule) {
    // Allocate and release in a ring far beyond the medium's size: compaction must keep
    // providing blank blocks, and the simulated flash fails the test on any violation.
    FlashRig f;
    std::vector<int16_t> live;
    uint8_t block[512];
    std::memset(block, 0x5A, sizeof block);
    for (int i = 0; i < 6000; ++i) {
        const int16_t b = AllocBlankBlock(f.dev);
        ASSERT_GE(b, 0) << "allocation " << i;
        ASSERT_EQ(f.dev->writeBlock(f.dev, b, block), FS_OK);
        live.push_back(b);
        if (live.size() > 900) {
            ReleaseBlock(f.dev, live.front());
            live.erase(live.begin());
        }
    }
    EXPECT_GT(f.rig.Sim(0).Flash()->Counters().erases, 30);
}

TEST(Allocation, UnreadableMediumIsReportedNotFull) {
    FlashRig f;
    EXPECT_EQ(AllocBlankBlock(f.dev), 256);
    const int16_t counted = g.alloc.counters[2];
    f.rig.Sim(0).Faults().FailNth(emu::Op::Read, 1, -100, true);  // the medium stops answering
    EXPECT_EQ(AllocBlankBlock(f.dev), -100);
    EXPECT_EQ(GetFlashState(257), kFree);  // the probed block went back to the map
    EXPECT_EQ(g.alloc.counters[2], counted);
    f.rig.Sim(0).Faults().Clear();
    EXPECT_EQ(AllocBlankBlock(f.dev), 257);
}
