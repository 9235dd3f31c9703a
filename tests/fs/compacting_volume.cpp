/*
 * Builds a disk of files with gaps left by deletions, replays file creations on it from a saved
 * image, and judges what can be read afterwards. The constructor fills and saves the medium, and
 * Restart brings that image back and mounts it. RunCreates then adds files and reports the two
 * states between which a failed run stopped; CheckFiles compares the mounted medium with such
 * states. SourceErase logs one creation to find where a compaction erases its source sector.
 */
#include "compacting_volume.h"

#include <algorithm>
#include <cstring>

#include "frame/state.h"

namespace strata::test {

namespace {

std::vector<uint8_t> Bytes(unsigned seed, size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// The 8-byte name is padded with spaces, so F04 plus five spaces with number 1 becomes F04.1, the
// form CreateFile takes.
std::string Key(const FS_DirEntry *e) {
    std::string name(e->name, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name + "." + std::to_string(e->number);
}

}  // namespace

int16_t CreateFile(const std::string &key, const std::vector<uint8_t> &bytes) {
    const int16_t h = FS_OpenW(("A:" + key).c_str());
    if (h < 0) return h;
    const int16_t rc = FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closes even after a failed write, whose error then wins over the close's.
    const int16_t close = FS_CloseW(h);
    return rc != FS_OK ? rc : close;
}

std::string CheckFiles(const std::vector<Files> &allowed) {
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
    std::sort(keys.begin(), keys.end());
    const Files *match = nullptr;
    for (const Files &a : allowed) {
        // Only the directory's keys are sorted, so a Files must iterate in key order for equal
        // sets to match.
        std::vector<std::string> want;
        for (const auto &f : a) want.push_back(f.first);
        if (keys == want) match = &a;
    }
    if (match == nullptr) return std::to_string(keys.size()) + " files, neither the state before nor after";
    std::vector<uint8_t> got;
    for (const auto &f : *match) {
        const int16_t h = FS_OpenR(("A:" + f.first).c_str());
        if (h < 0) return f.first + ": FS_OpenR gave " + std::to_string(h);
        got.assign(f.second->size(), 0);
        rc = FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(got.size()));
        // One more read must hit end of file, which catches a file longer than expected.
        const bool ended = FS_Getc(h) == -1 && GetErrno() == FS_ERR_EOF;
        FS_CloseR(h);
        if (rc != FS_OK || got != *f.second || !ended) return f.first + ": does not read back (" + std::to_string(rc) + ")";
    }
    // Blocks in use that no listed file holds show up here as a difference.
    const int16_t used = FS_BlocksUsed();
    if (used != blocks) return "blocks in use " + std::to_string(used) + ", files hold " + std::to_string(blocks);
    return "";
}

CompactingVolume::CompactingVolume() {
    rig_.Format(1, "B");
    rig_.Format(0);
    for (int i = 0; i < 25; ++i) {
        const std::string key = (i < 10 ? "F0" : "F") + std::to_string(i) + ".1";
        bytes_[key] = Bytes(static_cast<unsigned>(i), 64 * kPayload);
        EXPECT_EQ(CreateFile(key, bytes_[key]), FS_OK);
    }
    // These pointers lead into bytes_, so a deleted file leaves stored_ only and its bytes stay.
    for (const auto &b : bytes_) stored_[b.first] = &b.second;
    for (const char *gone : {"F05.1", "F12.1"}) {
        EXPECT_EQ(FS_Delete((std::string("A:") + gone).c_str()), FS_OK);
        stored_.erase(gone);
    }
    creates_ = {{"N1.1", Bytes(100, 100 * kPayload)}, {"N2.1", Bytes(101, 40 * kPayload)}};
    Sim().Save(&start_);
}

int16_t CompactingVolume::PowerUp() {
    ResetLibraryState();
    return rig_.Init();
}

int16_t CompactingVolume::Restart() {
    Sim().Faults().Clear();
    Sim().Rewind(start_);
    return PowerUp();
}

// If creating N2.1 fails, before holds the stored files and N1.1, and after holds N2.1 as well;
// when all succeed, both are the final state.
int16_t CompactingVolume::RunCreates(Files *before, Files *after) {
    *before = *after = stored_;
    for (const auto &c : creates_) {
        *before = *after;
        (*after)[c.first] = &c.second;
        const int16_t rc = CreateFile(c.first, c.second);
        if (rc != FS_OK) return rc;
    }
    *before = *after;
    return FS_OK;
}

size_t CompactingVolume::SourceErase(std::vector<emu::Op> *writes) {
    constexpr size_t kLive = 64;
    EXPECT_EQ(Restart(), FS_OK);
    writes->clear();
    Sim().Faults().LogWrites(writes);
    EXPECT_EQ(CreateFile(creates_[0].first, creates_[0].second), FS_OK);
    Sim().Faults().LogWrites(nullptr);
    const std::vector<emu::Op> &w = *writes;
    // A match at e = 10 means programs at 11 to 74 and the next erase at 75. The bound is a sum
    // because subtracting from the unsigned size would wrap for a short log.
    for (size_t e = 0; e + kLive + 1 < w.size(); ++e) {
        if (w[e] != emu::Op::Erase || w[e + kLive + 1] != emu::Op::Erase) continue;
        if (std::all_of(w.begin() + static_cast<long>(e) + 1, w.begin() + static_cast<long>(e + kLive) + 1,
                        [](emu::Op op) { return op == emu::Op::Program; }))
            return e;
    }
    ADD_FAILURE() << "no compaction of F04.1's sector among " << w.size() << " writes";
    return w.size();
}

}  // namespace strata::test
