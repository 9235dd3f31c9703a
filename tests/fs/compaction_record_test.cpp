// The record a compaction leaves in its spare while the live blocks of its sector exist only
// there: the mount finishes a compaction cut part way through its copy back, and never applies
// a record whose checksum, sector number or block list is wrong, even one whose checksum holds.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compacting_volume.h"
#include "fs/recovery.h"

using namespace strata;
using test::CompactingVolume;
using test::Files;

namespace {

constexpr int kBps = CompactingVolume::kBps;
constexpr int kSource = 4;         // sector 4: F04.1 in its first 64 blocks, the rest released
constexpr int kLive = 64;
constexpr int kRecord = CompactingVolume::kSpare * kBps + kBps - 1;
constexpr int kRecordHead = 20;    // the record's checksum follows its head and bitmap
constexpr int kRestored = 2;       // blocks the cut copy back has put back

const uint8_t *Block(CompactingVolume &v, int b) { return v.Sim().Raw() + static_cast<size_t>(b) * 512; }
bool Erased(const uint8_t *block) {
    for (int i = 0; i < 512; ++i)
        if (block[i] != 0xFF) return false;
    return true;
}

// Cuts power in the first create's first compaction after its source sector was erased and
// kRestored blocks were copied back.
void CutInCopyBack(CompactingVolume &v) {
    std::vector<emu::Op> writes;
    const size_t erase = v.SourceErase(&writes);
    ASSERT_LT(erase, writes.size());
    ASSERT_EQ(v.Restart(), FS_OK);
    v.Sim().Faults().CutAt(static_cast<long>(erase) + 1 + kRestored + 1, emu::CutMode::NotDone);
    EXPECT_NE(test::CreateFile(v.Creates()[0].first, v.Creates()[0].second), FS_OK);
    v.Sim().Faults().Clear();
}

// The live-block bitmap of the first n blocks of a sector.
std::vector<uint8_t> FirstBlocks(int n) {
    std::vector<uint8_t> live(kBps / 8, 0);
    for (int i = 0; i < n; ++i) live[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
    return live;
}

uint32_t CopiesCrc(CompactingVolume &v, int n) {
    uint32_t crc = 0;
    for (int k = 0; k < n; ++k) crc = Crc32(crc, Block(v, CompactingVolume::kSpare * kBps + k), 512);
    return crc;
}

}  // namespace

TEST(CompactionRecord, MountFinishesACopyBackCutPartWay) {
    CompactingVolume v;
    CutInCopyBack(v);
    // The state the cut leaves: the record in the spare's last block, the first blocks of F04.1
    // back in place, the others erased and held only by their copies.
    ASSERT_EQ(std::memcmp(Block(v, kRecord), "STRATAcp", 8), 0);
    const int first = kSource * kBps;
    const int copies = CompactingVolume::kSpare * kBps;
    for (int i = 0; i < kRestored; ++i) EXPECT_EQ(std::memcmp(Block(v, first + i), Block(v, copies + i), 512), 0);
    for (int i = kRestored; i < kLive; ++i) {
        ASSERT_TRUE(Erased(Block(v, first + i))) << i;
        ASSERT_FALSE(Erased(Block(v, copies + i))) << i;
    }
    ASSERT_EQ(v.PowerUp(), FS_OK);
    EXPECT_EQ(test::CheckFiles({v.Stored()}), "");
    // The spare is empty again.
    for (int i = 0; i < kBps; ++i) ASSERT_TRUE(Erased(Block(v, copies + i))) << i;
}

struct WrongRecord {
    const char *name;
    // Rewrites the record (bytes of the whole block) in place.
    std::function<void(CompactingVolume &, uint8_t *)> change;
};

class CompactionRecordWrong : public ::testing::TestWithParam<WrongRecord> {};

TEST_P(CompactionRecordWrong, IsNeverApplied) {
    CompactingVolume v;
    CutInCopyBack(v);
    uint8_t *record = v.Sim().Raw() + static_cast<size_t>(kRecord) * 512;
    ASSERT_EQ(std::memcmp(record, "STRATAcp", 8), 0);
    GetParam().change(v, record);
    // Whatever the record says, the data sectors stay as the cut left them.
    const std::vector<uint8_t> before(v.Sim().Raw() + 2 * 65536, v.Sim().Raw() + v.Sim().RawSize());
    ASSERT_EQ(v.PowerUp(), FS_OK);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), v.Sim().Raw() + 2 * 65536)) << "a data sector was changed";
    // F04.1 stays damaged (its blocks are in the spare); every other file reads back.
    Files others = v.Stored();
    others.erase("F04.1");
    EXPECT_EQ(FS_OpenR("A:F04.1"), FS_ERR_DAMAGED);
    const std::string why = test::CheckFiles({v.Stored()});
    EXPECT_NE(why.find("F04.1"), std::string::npos) << why;
    for (const auto &f : others) {
        const int16_t h = FS_OpenR(("A:" + f.first).c_str());
        ASSERT_GE(h, 0) << f.first;
        std::vector<uint8_t> got(f.second->size());
        EXPECT_EQ(FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(got.size())), FS_OK) << f.first;
        EXPECT_TRUE(got == *f.second) << f.first;
        FS_CloseR(h);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactionRecordWrong,
    ::testing::Values(
        // A byte of the block list changed, the checksum left as it was.
        WrongRecord{"Checksum", [](CompactingVolume &, uint8_t *r) { r[kRecordHead + 7] ^= 0x80; }},
        // Sector 14 holds F24.1 in the blocks the list names, so the stored map cannot tell.
        WrongRecord{"SectorNumber",
                    [](CompactingVolume &v, uint8_t *r) {
                        BuildCompactionRecord(v.Dev(), 14, FirstBlocks(kLive).data(), CopiesCrc(v, kLive), r);
                    }},
        WrongRecord{"BlockList",
                    [](CompactingVolume &v, uint8_t *r) {
                        BuildCompactionRecord(v.Dev(), kSource, FirstBlocks(kLive - 1).data(), CopiesCrc(v, kLive - 1), r);
                    }},
        WrongRecord{"CopiesChecksum",
                    [](CompactingVolume &v, uint8_t *r) {
                        BuildCompactionRecord(v.Dev(), kSource, FirstBlocks(kLive).data(), CopiesCrc(v, kLive) ^ 1, r);
                    }}),
    [](const ::testing::TestParamInfo<WrongRecord> &info) { return std::string(info.param.name); });
