// A device that fails one read or one block write, once or from then on, at any point of two
// creates that compact sectors never changes a committed file: the failing call answers the
// device's status (not -3), and the next change, or else the next mount, finishes what the
// compaction left.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "support/fixtures.h"

using namespace strata;
using emu::Medium;
using emu::Op;

namespace {

constexpr int16_t kFault = -77;  // a status no layer of the library makes up
constexpr int kPayload = 510;    // data bytes of a 512-byte block

using Files = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> Bytes(unsigned seed, size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

std::string Key(const FS_DirEntry *e) {
    std::string name(e->name, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name + "." + std::to_string(e->number);
}

// The status of the first call that fails, or -1.
int16_t Create(const std::string &key, const std::vector<uint8_t> &bytes) {
    const int16_t h = FS_OpenW(("A:" + key).c_str());
    if (h < 0) return h;
    int16_t rc = FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const int16_t close = FS_CloseW(h);
    return rc != FS_OK ? rc : close;
}

// Empty when the volume holds one of the allowed sets of files, each byte for byte, and no
// block is in use that no file names.
std::string Check(const std::vector<Files> &allowed) {
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    if (FS_OpenDir(nullptr, &dir) != FS_OK) return "FS_OpenDir failed";
    std::vector<std::string> keys;
    long blocks = 0;
    FS_ErrorCode rc;
    while ((rc = FS_ReadDir(&dir)) == FS_OK) {
        if (dir.entry->number == 0) continue;
        keys.push_back(Key(dir.entry));
        blocks += dir.entry->blockCount;
    }
    if (rc != FS_ERR_NOT_FOUND) return "FS_ReadDir gave " + std::to_string(rc);
    const Files *match = nullptr;
    for (const Files &a : allowed) {
        std::vector<std::string> want;
        for (const auto &f : a) want.push_back(f.first);
        std::vector<std::string> got = keys;
        std::sort(got.begin(), got.end());
        if (got == want) match = &a;
    }
    if (match == nullptr) return std::to_string(keys.size()) + " files, not a state before or after";
    for (const auto &f : *match) {
        const int16_t h = FS_OpenR(("A:" + f.first).c_str());
        if (h < 0) return f.first + ": FS_OpenR gave " + std::to_string(h);
        std::vector<uint8_t> got(f.second.size());
        rc = FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(got.size()));
        const bool ended = FS_Getc(h) == -1 && GetErrno() == FS_ERR_EOF;
        FS_CloseR(h);
        if (rc != FS_OK || got != f.second || !ended) return f.first + ": does not read back (" + std::to_string(rc) + ")";
    }
    if (FS_BlocksUsed() != blocks) return "blocks in use " + std::to_string(FS_BlocksUsed()) + ", files hold " + std::to_string(blocks);
    return "";
}

// 25 files of 64 blocks on the 1 MiB flash, F05 and F12 deleted: a create of 100 blocks fills
// the last free half sector and compacts sector 4 (F04 stays), one of 40 then compacts sector 8.
struct CompactingVolume {
    test::Rig rig{{Medium::Flash1M}};
    emu::SimDevice::Image start;
    Files files;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> creates{
        {"N1.1", Bytes(100, 100 * kPayload)}, {"N2.1", Bytes(101, 40 * kPayload)}};

    CompactingVolume() {
        rig.Format();
        for (int i = 0; i < 25; ++i) {
            const std::string key = (i < 10 ? "F0" : "F") + std::to_string(i) + ".1";
            files[key] = Bytes(static_cast<unsigned>(i), 64 * kPayload);
            EXPECT_EQ(Create(key, files[key]), FS_OK);
        }
        for (const char *gone : {"F05.1", "F12.1"}) {
            EXPECT_EQ(FS_Delete((std::string("A:") + gone).c_str()), FS_OK);
            files.erase(gone);
        }
        rig.Sim(0).Save(&start);
    }
    emu::SimDevice &Sim() { return rig.Sim(0); }
    int16_t PowerUp() {
        ResetLibraryState();
        return rig.Init();
    }
    // Runs the creates from the start, up to the first that fails: its status, or -1. before and
    // after receive the files before and after the create that failed (the last one otherwise).
    int16_t Run(Files *before, Files *after) {
        *before = *after = files;
        for (const auto &c : creates) {
            *before = *after;
            (*after)[c.first] = c.second;
            const int16_t rc = Create(c.first, c.second);
            if (rc != FS_OK) return rc;
        }
        *before = *after;
        return FS_OK;
    }
};

struct Case {
    Op op;
    bool persistent;
    bool nextChangeFirst;  // a create on the same volume before the power cycle
};

class FailedIo : public ::testing::TestWithParam<Case> {};

std::string Name(const ::testing::TestParamInfo<Case> &info) {
    const Case &c = info.param;
    return std::string(c.op == Op::Read ? "Read" : "Program") + (c.persistent ? "FromThereOn" : "Once") +
           (c.nextChangeFirst ? "ThenChange" : "ThenMount");
}

}  // namespace

TEST_P(FailedIo, DuringCompactionKeepsEveryCommittedFile) {
    const Case c = GetParam();
    CompactingVolume v;
    ASSERT_EQ(v.PowerUp(), FS_OK);
    const long before = c.op == Op::Read ? v.Sim().Flash()->Counters().readCalls : v.Sim().Flash()->Counters().programCalls;
    Files unused[2];
    ASSERT_EQ(v.Run(&unused[0], &unused[1]), FS_OK);
    const long total = (c.op == Op::Read ? v.Sim().Flash()->Counters().readCalls : v.Sim().Flash()->Counters().programCalls) - before;
    ASSERT_GT(total, 200);

    int failures = 0, failedSteps = 0;
    std::string first;
    for (long k = 1; k <= total; ++k) {
        v.Sim().Rewind(v.start);
        ASSERT_EQ(v.PowerUp(), FS_OK);
        v.Sim().Faults().FailNth(c.op, k, kFault, c.persistent);
        Files was, now;
        const int16_t rc = v.Run(&was, &now);
        v.Sim().Faults().Clear();
        std::string why;
        if (rc != FS_OK) ++failedSteps;
        if (rc != FS_OK && rc != kFault) why = "the failing create answered " + std::to_string(rc);
        std::vector<Files> allowed{was, now};
        if (why.empty() && c.nextChangeFirst) {
            const std::vector<uint8_t> extra = Bytes(7, 3 * kPayload);
            if (Create("ZZ.1", extra) != FS_OK) {
                why = "the next create failed";
            } else {
                for (Files &a : allowed) a["ZZ.1"] = extra;
                why = Check(allowed);
                if (!why.empty()) why = "before the mount: " + why;
            }
        }
        if (why.empty() && v.PowerUp() != FS_OK) why = "the mount failed";
        if (why.empty()) why = Check(allowed);
        if (!why.empty()) {
            if (failures++ == 0) first = "failure " + std::to_string(k) + ": " + why;
        }
    }
    EXPECT_GT(failedSteps, 0);
    EXPECT_EQ(failures, 0) << failures << " of " << total << " runs; first: " << first;
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, FailedIo,
                         ::testing::Values(Case{Op::Read, false, false}, Case{Op::Program, false, false},
                                           Case{Op::Read, true, false}, Case{Op::Program, true, false},
                                           Case{Op::Read, false, true}, Case{Op::Program, false, true},
                                           Case{Op::Read, true, true}, Case{Op::Program, true, true}),
                         Name);
