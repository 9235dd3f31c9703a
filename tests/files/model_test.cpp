// Seeded random sequences of create, write, read, delete, rename, descriptor reads and
// remounts against an in-memory model of the expected files. After every step the medium's own
// structures must agree: every entry's chain has its block count, every chain block is in use
// in the map, no block is in two chains, no block is in use outside a chain, exactly one header
// group is current. Flash media run until sectors have been compacted many times.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <map>
#include <random>
#include <sstream>

#include "file_rig.h"
#include "memory/flash_array.h"

namespace strata::test {
namespace {

using Key = std::pair<std::string, int>;  // upper-case name, number

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Drives the library and the model files_ side by side: each operation draws its arguments from
// rng_, works out from files_ which result must come back, and changes files_ only where the
// library should have changed the medium. Where() names the step and the operation in failure
// messages.
class ModelRun {
public:
    ModelRun(emu::Medium medium, unsigned seed) : rig_(medium), medium_(medium), rng_(seed) {}

    // Runs until at least minSteps steps and, on flash, until data sectors were erased
    // erasesWanted times; fails the test at the first disagreement.
    void Run(int minSteps, long erasesWanted, int maxSteps) {
        // The run goes on past minSteps while erases are still missing, and maxSteps bounds it;
        // the assertion after the loop tells which of the two ended it.
        for (step_ = 0; step_ < maxSteps; ++step_) {
            if (step_ >= minSteps && DataErases() >= erasesWanted) break;
            Step();
            // A fatal assertion returns only from the function it stands in, so a failure inside a
            // step has to be looked for here or the run would go on with a model that no longer
            // fits.
            if (::testing::Test::HasFatalFailure()) return;
            // The strict check, which counts an in-use block without a chain as a fault, fits here
            // because Create closes its file before the step ends.
            const std::string fault = rig_.View().Check(true);
            ASSERT_EQ(fault, "") << Where();
        }
        ASSERT_GE(DataErases(), erasesWanted) << "the run ended before the flash was compacted enough";
        if (rig_.Sim().IsFlash()) {
            EXPECT_EQ(rig_.Sim().Flash()->Counters().violations, 0);
        }
        ::testing::Test::RecordProperty("steps", step_);
        std::printf("%s: %d steps, %ld data-sector erases\n", emu::NameOf(medium_), step_, DataErases());
    }

    // Sums the erases from the first sector after the header sectors on, so header group changes
    // do not count. Media without flash give 0, which meets a wanted count of 0.
    long DataErases() {
        if (!rig_.Sim().IsFlash()) return 0;
        const std::vector<long> &per = rig_.Sim().Flash()->Counters().erasesPerSector;
        long n = 0;
        for (size_t s = static_cast<size_t>(rig_.Sim().Geo().headerSectors); s < per.size(); ++s) n += per[s];
        return n;
    }

private:
    // Gives 0 .. n-1; n must be positive, so callers that index files_ test for an empty map
    // first.
    int Rand(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::string Where() const {
        std::ostringstream o;
        o << emu::NameOf(medium()) << " step " << step_ << " (" << last_ << ")";
        return o.str();
    }
    emu::Medium medium() const { return medium_; }

    // Six names and five numbers make just 30 keys, so creates and renames often meet a name that
    // is taken. The names stay distinct in upper case, and LONGNAME fills all 8 characters.
    Key PickKey() {
        static const char *names[] = {"A", "b", "Report", "LONGNAME", "x1", "data"};
        static const int numbers[] = {1, 2, 3, 7, 999};
        return {names[Rand(6)], numbers[Rand(5)]};
    }
    static std::string Path(const Key &k, bool vary) {
        std::string name = vary ? Upper(k.first) : k.first;
        return name + "." + std::to_string(k.second);
    }
    // Names are matched without regard to case, so b.1 and B.1 must be one key in files_.
    Key ModelKey(const Key &k) const { return {Upper(k.first), k.second}; }

    // Rounds each size up to whole blocks and counts an empty file as one: with a payload of 510,
    // 510 bytes take 1 block, 511 take 2 and 0 take 1.
    int LiveBlocks() const {
        int n = 0;
        for (const auto &f : files_) n += std::max<int>(1, static_cast<int>((f.second.size() + payload_ - 1) / payload_));
        return n;
    }

    // Above half of the data blocks the odds shift from creating to deleting: create falls from 40
    // to 15 in 100 and delete rises from 13 to 23, while read grows from 22 to 47 and rename
    // shrinks from 13 to 3. The last three operations keep their 5, 4 and 3.
    void Step() {
        const bool crowded = LiveBlocks() > dataBlocks_ / 2;
        const int r = Rand(100);
        if (r < (crowded ? 15 : 40))
            Create();
        else if (r < 62)
            Read();
        else if (r < (crowded ? 85 : 75))
            Delete();
        else if (r < 88)
            Rename();
        else if (r < 93)
            ReadByDescriptor();
        else if (r < 97)
            List();
        else
            Remount();
    }

    // The smallest class runs from 0 to exactly two payloads, so empty files and full last blocks
    // can occur; the others reach just under 20 and 60 payloads.
    size_t PickSize() {
        const int r = Rand(100);
        if (r < 45) return static_cast<size_t>(Rand(2 * payload_ + 1));
        if (r < 85) return static_cast<size_t>(Rand(20 * payload_));
        return static_cast<size_t>(Rand(60 * payload_));
    }

    void Create() {
        const Key k = PickKey();
        last_ = "create " + Path(k, false);
        const int16_t h = FS_OpenW(Path(k, false).c_str());
        // A taken name must be refused as such even when the medium or directory is full, so this
        // test comes before the one for full.
        if (files_.count(ModelKey(k))) {
            ASSERT_EQ(h, FS_ERR_EXISTS) << Where();
            return;
        }
        // A refusal for lack of room is accepted without touching the model; the check after the
        // step then shows whether the attempt left anything behind.
        if (h == FS_ERR_MEDIUM_FULL || h == FS_ERR_DIR_FULL) return;
        ASSERT_GE(h, 0) << Where();
        const std::vector<uint8_t> data = Pattern(PickSize(), static_cast<unsigned>(rng_()));
        bool writeFailed = false;
        size_t at = 0;
        while (at < data.size() && !writeFailed) {
            // Half of the pieces are 1 to 8 bytes, the others up to 3000, cut to what is left.
            // That keeps n at 1 or more, so the loop advances, and within int16_t.
            size_t n = std::min<size_t>(data.size() - at, static_cast<size_t>(1 + Rand(Rand(2) ? 8 : 3000)));
            FS_ErrorCode rc;
            switch (Rand(3)) {
                case 0:
                    rc = FS_Putc(data[at], h);
                    // One byte went out whatever size was drawn, and at must move by just that.
                    n = 1;
                    break;
                case 1: rc = FS_WriteFile(h, data.data() + at, static_cast<int16_t>(n)); break;
                default: rc = FS_WriteFileEx(h, data.data() + at, static_cast<uint32_t>(n)); break;
            }
            if (rc == FS_ERR_MEDIUM_FULL) {
                writeFailed = true;
                break;
            }
            ASSERT_EQ(rc, FS_OK) << Where();
            at += n;
            if (Rand(40) == 0) {  // a listing in between leaves -4 and must not cost the file
                FS_Dir dir;
                FS_FilesPresent(&dir);
            }
            if (Rand(60) == 0 && !files_.empty()) {  // another file read meanwhile, in the other slot
                auto other = files_.begin();
                std::advance(other, Rand(static_cast<int>(files_.size())));
                const int16_t r = FS_OpenR(Path(other->first, false).c_str());
                // Handles are 0 and 1 here: with the writer holding h, the reader has to get the
                // other one.
                ASSERT_EQ(r, 1 - h) << Where();
                ExpectContents(r, other->second);
                FS_CloseR(r);
            }
        }
        ASSERT_EQ(FS_CloseW(h), FS_OK) << Where();
        // After a write that ran out of room the close must still succeed, but the file must not
        // exist, so it stays out of the model and a later List would report it.
        if (!writeFailed) files_[ModelKey(k)] = data;
    }

    void Read() {
        Key k = PickKey();
        // Three times in four an existing file is taken; otherwise the drawn key stands, which may
        // name no file and so tests the refusal.
        if (!files_.empty() && Rand(4)) {
            auto it = files_.begin();
            std::advance(it, Rand(static_cast<int>(files_.size())));
            k = it->first;
        }
        last_ = "read " + Path(k, true);
        // Keys taken from files_ are already upper case, so the varied spelling matters only for a
        // key from PickKey.
        const int16_t h = FS_OpenR(Path(k, Rand(2)).c_str());
        const auto it = files_.find(ModelKey(k));
        if (it == files_.end()) {
            ASSERT_EQ(h, FS_ERR_NOT_FOUND) << Where();
            return;
        }
        ASSERT_GE(h, 0) << Where();
        ExpectContents(h, it->second);
        EXPECT_EQ(FS_CloseR(h), FS_OK);
    }

    // Reads an open file to its end through a random mix of the three read calls and compares the
    // whole. The caller keeps the handle and closes it.
    void ExpectContents(int16_t h, const std::vector<uint8_t> &want) {
        std::vector<uint8_t> got;
        for (;;) {
            const uint32_t n = static_cast<uint32_t>(1 + Rand(Rand(2) ? 5 : 2500));
            std::vector<uint8_t> buf(n);
            FS_ErrorCode rc;
            const int how = Rand(3);
            if (how == 0) {
                const int16_t c = FS_Getc(h);
                // The byte call signals its end by -1 alone, so the reason comes from GetErrno().
                // An error other than end of file also leaves the loop and shows up as a short
                // length below.
                rc = c == -1 ? static_cast<FS_ErrorCode>(GetErrno()) : FS_OK;
                if (c != -1) got.push_back(static_cast<uint8_t>(c));
                if (rc != FS_OK) break;
                continue;
            }
            // The run calls report no count: read within what is left, then past it once.
            const size_t left = want.size() > got.size() ? want.size() - got.size() : 0;
            // With 100 bytes wanted and 90 read, a draw of 2000 is cut to 10; once nothing is left
            // the full draw is asked for and has to fail.
            const uint32_t take = left == 0 ? n : static_cast<uint32_t>(std::min<size_t>(n, left));
            rc = how == 1 ? FS_ReadFile(h, buf.data(), static_cast<int16_t>(std::min<uint32_t>(take, 30000)))
                          : FS_ReadFileEx(h, buf.data(), take);
            if (rc != FS_OK) {
                ASSERT_EQ(rc, FS_ERR_EOF) << Where();
                // End of file is right only when all bytes had been delivered; earlier it would
                // mean a file cut short.
                ASSERT_EQ(left, 0u) << Where();
                break;
            }
            got.insert(got.end(), buf.begin(), buf.begin() + std::min<uint32_t>(take, 30000));
        }
        ASSERT_EQ(got.size(), want.size()) << Where();
        ASSERT_TRUE(got == want) << Where();
    }

    void Delete() {
        Key k = PickKey();
        if (!files_.empty() && Rand(5)) {
            auto it = files_.begin();
            std::advance(it, Rand(static_cast<int>(files_.size())));
            k = it->first;
        }
        last_ = "delete " + Path(k, false);
        const FS_ErrorCode rc = FS_Delete(Path(k, Rand(2)).c_str());
        // erase returns how many keys it removed, so one call updates the model and tells whether
        // the file should have existed.
        if (files_.erase(ModelKey(k)))
            ASSERT_EQ(rc, FS_OK) << Where();
        else
            ASSERT_EQ(rc, FS_ERR_NOT_FOUND) << Where();
    }

    void Rename() {
        Key from = PickKey();
        if (!files_.empty() && Rand(4)) {
            auto it = files_.begin();
            std::advance(it, Rand(static_cast<int>(files_.size())));
            from = it->first;
        }
        const Key to = PickKey();
        last_ = "rename " + Path(from, false) + " " + Path(to, false);
        const FS_ErrorCode rc = FS_Rename(Path(from, false).c_str(), Path(to, false).c_str());
        // The order of these tests is the order of precedence expected: a taken target wins over a
        // missing source, and renaming an existing file to its own name counts as taken.
        if (files_.count(ModelKey(to))) {
            ASSERT_EQ(rc, FS_ERR_EXISTS) << Where();
        } else if (!files_.count(ModelKey(from))) {
            ASSERT_EQ(rc, FS_ERR_NOT_FOUND) << Where();
        } else {
            ASSERT_EQ(rc, FS_OK) << Where();
            // The bytes are moved out before the old key goes. Both keys differ here, since the
            // source exists and the target does not.
            std::vector<uint8_t> bytes = std::move(files_[ModelKey(from)]);
            files_.erase(ModelKey(from));
            files_[ModelKey(to)] = std::move(bytes);
        }
    }

    // Collects a descriptor for each used entry, then opens one of them without going through its
    // name. Both ways of opening, with and without the integrity test, must deliver the model's
    // bytes.
    void ReadByDescriptor() {
        last_ = "descriptor read";
        FS_Dir dir;
        ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
        std::vector<std::pair<FS_FileDescr, Key>> found;
        while (FS_ReadDir(&dir) == FS_OK) {
            if (dir.entry->number == 0) continue;
            FS_FileDescr fd;
            ASSERT_EQ(FD_GetCurrFileDescr(&dir, &fd), FS_OK);
            found.push_back({fd, {Upper(std::string(dir.entry->name, 8)), dir.entry->number}});
        }
        if (found.empty()) return;
        auto [fd, key] = found[static_cast<size_t>(Rand(static_cast<int>(found.size())))];
        // Stored names are padded with spaces, which model keys lack. For an all-blank name the
        // search gives npos, and npos + 1 is 0, so the whole string goes.
        key.first.erase(key.first.find_last_not_of(' ') + 1);
        const auto it = files_.find(key);
        ASSERT_NE(it, files_.end()) << Where() << " " << key.first;
        const int16_t h = Rand(2) ? FD_OpenR(&fd) : FD_OpenR_NoIntegrityTest(&fd);
        ASSERT_GE(h, 0) << Where();
        ExpectContents(h, it->second);
        FD_CloseR(h);
    }

    void List() {
        last_ = "list";
        FS_Dir dir;
        ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
        // Counts instead of a set, so that a file listed twice is noticed. Equal sizes plus a
        // count of 1 for each model key prove that both sides hold the same files.
        std::map<Key, int> listed;
        while (FS_ReadDir(&dir) == FS_OK) {
            if (dir.entry->number == 0) continue;
            std::string name = Upper(std::string(dir.entry->name, 8));
            name.erase(name.find_last_not_of(' ') + 1);
            ++listed[{name, dir.entry->number}];
        }
        ASSERT_EQ(listed.size(), files_.size()) << Where();
        for (const auto &f : files_) ASSERT_EQ(listed[f.first], 1) << Where() << " " << f.first.first;
    }

    // Leaves files_ as it is, so later steps demand the same files from the newly mounted medium.
    void Remount() {
        last_ = "remount";
        ASSERT_EQ(FS_Init(nullptr), FS_OK) << Where();
    }

    // Must stay ahead of payload_ and dataBlocks_, whose initializers read it: members are set up
    // in the order they are declared.
    FileRig rig_;
    emu::Medium medium_;
    std::mt19937 rng_;
    std::map<Key, std::vector<uint8_t>> files_;
    int payload_ = rig_.Payload();
    int dataBlocks_ = rig_.Sim().Geo().blockCount - rig_.Sim().Geo().dataStart;
    int step_ = 0;
    std::string last_;
};

struct ModelCase {
    emu::Medium medium;
    unsigned seed;
    int minSteps;
    long erases;  // data-sector erases wanted on flash: two per compaction
};

class Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Model, RandomSequenceAgreesWithTheModel) {
    const ModelCase c = GetParam();
    // STRATA_MODEL_SEED replaces the case's seed, to explore more sequences by hand.
    const char *seed = std::getenv("STRATA_MODEL_SEED");
    // Text without leading digits parses as seed 0. The replacement applies to each medium of the
    // suite, not to one case.
    ModelRun run(c.medium, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : c.seed);
    run.Run(c.minSteps, c.erases, 40000);
}

// The two media with an erase target need at least 300 steps and 60 data-sector erases, however
// many steps that takes up to 40000; the other two stop at 700 steps. The names built at the end
// become part of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(Media, Model,
                         ::testing::Values(ModelCase{emu::Medium::Floppy1440, 11, 700, 0},
                                           ModelCase{emu::Medium::Flash1M, 12, 300, 60},
                                           ModelCase{emu::Medium::Flash2M, 13, 300, 60},
                                           ModelCase{emu::Medium::Perom1F5B, 14, 700, 0}),
                         [](const auto &info) { return std::string(emu::NameOf(info.param.medium)); });

}  // namespace
}  // namespace strata::test
