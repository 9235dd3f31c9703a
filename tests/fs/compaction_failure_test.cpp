// A device that fails one read or one block write, once or from then on, at any point of two
// creates that compact sectors never changes a committed file: the failing call answers the
// device's status (not -3), and the next change, or else the next mount, finishes what the
// compaction left.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compacting_volume.h"

using namespace strata;
using emu::Op;
using test::CompactingVolume;
using test::Files;

namespace {

constexpr int16_t kFault = -77;  // a status no layer of the library makes up

struct Case {
    Op op;
    bool persistent;
    bool changeFirst;  // a create on the same volume before the power cycle
};

class FailedIo : public ::testing::TestWithParam<Case> {};

std::string Name(const ::testing::TestParamInfo<Case> &info) {
    const Case &c = info.param;
    return std::string(c.op == Op::Read ? "Read" : "Program") + (c.persistent ? "FromThereOn" : "Once") +
           (c.changeFirst ? "ThenChange" : "ThenMount");
}

long Count(CompactingVolume &v, Op op) {
    const emu::FlashCounters &c = v.Sim().Flash()->Counters();
    return op == Op::Read ? c.readCalls : c.programCalls;
}

}  // namespace

TEST_P(FailedIo, DuringCompactionKeepsEveryCommittedFile) {
    const Case c = GetParam();
    CompactingVolume v;
    ASSERT_EQ(v.Restart(), FS_OK);
    Files was, now;
    const long before = Count(v, c.op);
    ASSERT_EQ(v.RunCreates(&was, &now), FS_OK);
    const long total = Count(v, c.op) - before;
    ASSERT_GT(total, 200);
    const std::vector<uint8_t> extra(3 * CompactingVolume::kPayload, 0x5A);

    int failures = 0, failedCreates = 0;
    std::string first;
    for (long k = 1; k <= total; ++k) {
        ASSERT_EQ(v.Restart(), FS_OK);
        v.Sim().Faults().FailNth(c.op, k, kFault, c.persistent);
        const int16_t rc = v.RunCreates(&was, &now);
        v.Sim().Faults().Clear();
        std::string why;
        if (rc != FS_OK) ++failedCreates;
        if (rc != FS_OK && rc != kFault) why = "the failing create answered " + std::to_string(rc);
        std::vector<Files> allowed{was, now};
        if (why.empty() && c.changeFirst) {
            if (test::CreateFile("ZZ.1", extra) != FS_OK) why = "the next create failed";
            for (Files &a : allowed) a["ZZ.1"] = &extra;
            if (why.empty()) why = test::CheckFiles(allowed);
            if (!why.empty()) why = "before the mount: " + why;
        }
        if (why.empty() && v.PowerUp() != FS_OK) why = "the mount failed";
        if (why.empty()) why = test::CheckFiles(allowed);
        if (!why.empty() && failures++ == 0) first = "failure " + std::to_string(k) + ": " + why;
    }
    EXPECT_GT(failedCreates, 0);
    EXPECT_EQ(failures, 0) << failures << " of " << total << " runs; first: " << first;
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, FailedIo,
                         ::testing::Values(Case{Op::Read, false, false}, Case{Op::Program, false, false},
                                           Case{Op::Read, true, false}, Case{Op::Program, true, false},
                                           Case{Op::Read, false, true}, Case{Op::Program, false, true},
                                           Case{Op::Read, true, true}, Case{Op::Program, true, true}),
                         Name);

// A compaction left pending is finished from its own volume's map only: once a mount of another
// device has loaded that device's map, the pending volume's next change finishes the compaction
// from its record.
TEST(FailedIo, PendingCompactionOutlivesAnotherDevicesMount) {
    CompactingVolume v;
    std::vector<Op> writes;
    const size_t erase = v.SourceErase(&writes);
    ASSERT_LT(erase, writes.size());
    const long nth = std::count(writes.begin(), writes.begin() + static_cast<long>(erase) + 1, Op::Erase);
    ASSERT_EQ(v.Restart(), FS_OK);
    v.Sim().Faults().FailNth(Op::Erase, nth, kFault, true);  // the source's erase, and every one after
    EXPECT_EQ(test::CreateFile(v.Creates()[0].first, v.Creates()[0].second), kFault);
    v.Sim().Faults().Clear();
    ASSERT_EQ(DoCd("B:"), FS_OK);  // the floppy's map in memory now
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    ASSERT_EQ(FS_OpenDir(v.Dev(), &dir), FS_OK);
    const std::vector<uint8_t> extra(CompactingVolume::kPayload, 0x5A);
    ASSERT_EQ(test::CreateFile("ZZ.1", extra), FS_OK);  // on A: finishes the compaction first
    ASSERT_EQ(DoCd("A:"), FS_OK);
    Files now = v.Stored();
    now["ZZ.1"] = &extra;
    EXPECT_EQ(test::CheckFiles({now}), "");
}
