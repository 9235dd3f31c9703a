// The run calls move whole runs of bytes within a block, but must give exactly what their
// per-byte definitions give: the same bytes, results, lastError and slot positions, on success,
// at the end of the file, on device failures and when the medium fills up.
#include <algorithm>
#include <cstring>
#include <random>

#include "file_rig.h"
#include "frame/state.h"

namespace strata::test {
namespace {

using emu::Op;

// FS_ReadFileEx as count calls of FS_Getc.
FS_ErrorCode ReadByBytes(int16_t h, uint8_t *buffer, uint32_t count) {
    // The handle is checked here, before the loop, because a count of 0 makes no FS_Getc call that
    // could refuse it.
    if (h < 0 || h > 1 || FS_FileInfo(h)->device == nullptr) return static_cast<FS_ErrorCode>(g.lastError = FS_ERR_NOT_OPEN);
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t c = FS_Getc(h);
        // Bytes come back as 0 to 255, so -1 is always a failure. The reason is read from
        // g.lastError directly, since GetErrno would clear it and spoil the comparison.
        if (c == -1) return static_cast<FS_ErrorCode>(g.lastError);
        buffer[i] = static_cast<uint8_t>(c);
    }
    // Success sets FS_OK even for a count of 0, which replaces an error left by an earlier call.
    g.lastError = FS_OK;
    return FS_OK;
}

// FS_WriteFileEx as count calls of FS_Putc.
FS_ErrorCode WriteByBytes(int16_t h, const uint8_t *buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const FS_ErrorCode rc = FS_Putc(buffer[i], h);
        // Stops at the first refused byte; the bytes before it stay accepted, as the run call must
        // also leave them.
        if (rc != FS_OK) return rc;
    }
    g.lastError = FS_OK;
    return FS_OK;
}

// What a caller can see after one call. Two steps are equal only if every field matches, so a
// difference in slot position counts even when the status agrees.
struct Step {
    FS_ErrorCode rc;
    int32_t lastError;
    int16_t pos, end, crossed, blockNo, blockCount;
    bool operator==(const Step &o) const {
        return rc == o.rc && lastError == o.lastError && pos == o.pos && end == o.end && crossed == o.crossed &&
               blockNo == o.blockNo && blockCount == o.blockCount;
    }
};

Step Observe(FS_ErrorCode rc, int16_t h, bool writer) {
    const FS_OpenFile *s = FS_FileInfo(h);
    // Fields that do not apply to the kind of slot are set to 0 so that they compare equal: end
    // for a writer, blockNo and blockCount for a reader. dir.entry is followed for writers only.
    return {rc, g.lastError, s->pos, writer ? int16_t{0} : s->end, s->crossed, writer ? s->blockNo : int16_t{0},
            writer ? s->dir.entry->blockCount : int16_t{0}};
}

// The same seed gives the same list, so the run version and the byte version see identical calls.
// The sum reaches at least total, and the last chunk is never 0 because it is the one that gets
// there.
std::vector<uint32_t> Chunks(unsigned seed, int blockSize, size_t total) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> chunks;
    // With 512-byte blocks these are 0, 1, 510, 511, 512 and 1541: nothing, one byte, a full
    // payload, just over it, and a run over several blocks.
    const uint32_t edges[] = {0, 1, static_cast<uint32_t>(blockSize - 2), static_cast<uint32_t>(blockSize - 1),
                              static_cast<uint32_t>(blockSize), static_cast<uint32_t>(3 * blockSize + 5)};
    size_t sum = 0;
    while (sum < total) {
        // About two draws in three take an edge size, the others a length from 0 to 3999.
        const uint32_t n = rng() % 3 ? edges[rng() % 6] : static_cast<uint32_t>(rng() % 4000);
        chunks.push_back(n);
        sum += n;
    }
    return chunks;
}

class Runs : public ::testing::TestWithParam<emu::Medium> {};

TEST_P(Runs, ReadRunsMatchByteReads) {
    int failures = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Frees the slots of the round before, so the two opens below get handles 0 and 1 again.
        ResetLibraryState();
        FileRig rig(GetParam());
        // For a payload of 510 and seed 1 this is 510 * 9 + 37 = 4627 bytes, which ends inside a
        // block.
        const size_t size = static_cast<size_t>(rig.Payload()) * (seed + 8) + seed * 37;
        ASSERT_EQ(rig.Store("R", Pattern(size, seed)), FS_OK);
        const int16_t a = FS_OpenR("R");
        const int16_t b = FS_OpenR("R");
        ASSERT_EQ(a, 0);
        ASSERT_EQ(b, 1);
        int call = 0;
        // The requests add up to at least three times the file, which leaves room for calls cut
        // short by a fault and for calls at the end.
        for (uint32_t n : Chunks(seed, rig.BlockSize(), 3 * size)) {
            // The extra byte and the 0xAB filling make a write past n, or past the point where a
            // call failed, show up in the buffer comparison.
            std::vector<uint8_t> bufA(n + 1, 0xAB), bufB(n + 1, 0xAB);
            const bool fault = ++call % 3 == 0;  // the next block load fails once, for both
            if (fault) rig.Sim().Faults().FailNth(Op::Read, 1, FS_ERR_DEVICE_IO);
            const Step sa = Observe(FS_ReadFileEx(a, bufA.data(), n), a, false);
            // The fault fires once and the first reader may have used it up, so it is armed again
            // for the second.
            if (fault) rig.Sim().Faults().FailNth(Op::Read, 1, FS_ERR_DEVICE_IO);
            const Step sb = Observe(ReadByBytes(b, bufB.data(), n), b, false);
            rig.Sim().Faults().Clear();  // a call that loaded no block leaves the fault unused
            ASSERT_TRUE(sa == sb) << "seed " << seed << " call " << call << ": rc " << sa.rc << "/" << sb.rc << " err "
                                  << sa.lastError << "/" << sb.lastError << " pos " << sa.pos << "/" << sb.pos;
            ASSERT_EQ(bufA, bufB) << "seed " << seed << " call " << call;
            failures += sa.rc == FS_ERR_DEVICE_IO;
        }
        // One byte more than the file holds, so both reads must end with FS_ERR_EOF wherever the
        // readers stand.
        std::vector<uint8_t> restA(size + 1), restB(size + 1);
        EXPECT_EQ(FS_ReadFileEx(a, restA.data(), static_cast<uint32_t>(restA.size())), FS_ERR_EOF);
        EXPECT_EQ(ReadByBytes(b, restB.data(), static_cast<uint32_t>(restB.size())), FS_ERR_EOF);
        EXPECT_EQ(restA, restB);
        // The 16-bit form: a count of 0 or less reads nothing.
        uint8_t one;
        EXPECT_EQ(FS_ReadFile(a, &one, -5), FS_OK);
        EXPECT_EQ(FS_ReadFile(a, &one, 1), FS_ERR_EOF);
        FS_CloseR(a);
        FS_CloseR(b);
    }
    EXPECT_GT(failures, 0) << "the read failures were met";
}

// Writes the chunks into a new file of a fresh medium, with the n-th block write failing once
// when failAt > 0; returns every step and the medium's bytes.
std::pair<std::vector<Step>, std::vector<uint8_t>> WriteSequence(emu::Medium medium, unsigned seed, bool byBytes,
                                                                 long failAt, size_t total) {
    ResetLibraryState();
    FileRig rig(medium);
    const std::vector<uint8_t> data = Pattern(total, seed);
    std::vector<Step> steps;
    const int16_t h = FS_OpenW("W.1");
    EXPECT_EQ(h, 0);
    // Armed after the open, so failAt counts block writes from this point on.
    if (failAt > 0) rig.Sim().Faults().FailNth(Op::Program, failAt, FS_ERR_DEVICE_IO);
    size_t at = 0;
    for (uint32_t n : Chunks(seed, rig.BlockSize(), total)) {
        // Clipped to the data that is left. For a clipped last chunk this keeps data.data() + at +
        // n inside the vector.
        n = static_cast<uint32_t>(std::min<size_t>(n, total - at));
        const FS_ErrorCode rc = byBytes ? WriteByBytes(h, data.data() + at, n) : FS_WriteFileEx(h, data.data() + at, n);
        steps.push_back(Observe(rc, h, true));
        // A failed call may already have taken some of its bytes, so the file can hold repeats.
        // The two versions are therefore compared with each other, not with data.
        if (rc == FS_OK) at += n;  // after a failure the same bytes are offered again
        if (at >= total) break;
    }
    rig.Sim().Faults().Clear();
    const FS_ErrorCode close = FS_CloseW(h);
    // The slot is closed by now, so only the status and lastError are recorded.
    steps.push_back({close, g.lastError, 0, 0, 0, 0, 0});
    // The bytes are copied because rig, which owns the medium, is destroyed on return.
    return {steps, std::vector<uint8_t>(rig.Sim().Raw(), rig.Sim().Raw() + rig.Sim().RawSize())};
}

TEST_P(Runs, WriteRunsMatchByteWrites) {
    FileRig probe(GetParam());
    // Nine full payloads and 11 bytes take ten blocks, enough for the third and the seventh block
    // write to happen.
    const size_t total = static_cast<size_t>(probe.Payload()) * 9 + 11;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (long failAt : {0L, 3L, 7L}) {
            const auto runs = WriteSequence(GetParam(), seed, false, failAt, total);
            const auto bytes = WriteSequence(GetParam(), seed, true, failAt, total);
            ASSERT_EQ(runs.first.size(), bytes.first.size()) << seed << "/" << failAt;
            for (size_t i = 0; i < runs.first.size(); ++i)
                ASSERT_TRUE(runs.first[i] == bytes.first[i]) << "seed " << seed << " fail " << failAt << " step " << i;
            ASSERT_TRUE(runs.second == bytes.second) << "the media differ, seed " << seed << " fail " << failAt;
            // Shows that the planned failure was really met, since two runs without any failure
            // would also compare equal.
            const bool met = std::any_of(runs.first.begin(), runs.first.end(), [](const Step &s) { return s.rc == FS_ERR_DEVICE_IO; });
            EXPECT_EQ(met, failAt > 0) << seed << "/" << failAt;
        }
    }
}

TEST(RunsFull, WriteRunsMatchByteWritesUpToAFullMedium) {
    FileRig probe(emu::Medium::Perom1FD5);
    const size_t total = static_cast<size_t>(probe.Payload()) * probe.Sim().Geo().blockCount;  // more than fits
    const auto runs = WriteSequence(emu::Medium::Perom1FD5, 9, false, 0, total);
    const auto bytes = WriteSequence(emu::Medium::Perom1FD5, 9, true, 0, total);
    ASSERT_EQ(runs.first.size(), bytes.first.size());
    for (size_t i = 0; i < runs.first.size(); ++i) ASSERT_TRUE(runs.first[i] == bytes.first[i]) << i;
    // The last step is the close, so the last write is the one before it. It cannot be an empty
    // chunk, which would report FS_OK even on a full medium.
    EXPECT_EQ(runs.first[runs.first.size() - 2].rc, FS_ERR_MEDIUM_FULL);
    EXPECT_TRUE(runs.second == bytes.second);
}

INSTANTIATE_TEST_SUITE_P(Media, Runs,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Flash2M,
                                           emu::Medium::Perom1FD5),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
