// What opening and reading a file costs the device: the chain check reads link words only on
// media with a layout (whole blocks without one), and reading the file loads each block once.
// Opening a new file reads the directory once.
#include <algorithm>

#include "file_rig.h"

namespace strata::test {
namespace {

using emu::Op;

class ChainReads : public ::testing::TestWithParam<emu::Medium> {
protected:
    static constexpr int kBlocks = 20;
    void SetUp() override {
        ASSERT_EQ(rig.Store("ONE.1", Pattern(10)), FS_OK);
        ASSERT_EQ(rig.Store("LONG.1", data), FS_OK);
    }
    // Bytes and read calls of one FS_OpenR of path (closed again); the handle must be valid.
    void OpenCost(const char *path, long *bytes, long *calls) {
        const long b = rig.Sim().BytesRead(), c = rig.Sim().ReadCalls();
        const int16_t h = FS_OpenR(path);
        ASSERT_GE(h, 0) << path;
        *bytes = rig.Sim().BytesRead() - b;
        *calls = rig.Sim().ReadCalls() - c;
        FS_CloseR(h);
    }

    FileRig rig{GetParam()};
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(rig.Payload()) * kBlocks - 3, 7);
};

TEST_P(ChainReads, TheCheckReadsLinkWordsAndTheFileIsReadOnce) {
    long oneBytes = 0, oneCalls = 0, longBytes = 0, longCalls = 0;
    OpenCost("ONE.1", &oneBytes, &oneCalls);
    OpenCost("LONG.1", &longBytes, &longCalls);
    const int perLink = rig.Sim().IsFlash() ? 2 : rig.BlockSize();
    // The entries share the first directory block: the difference is the walk past block 1.
    EXPECT_EQ(longBytes - oneBytes, static_cast<long>(kBlocks - 1) * perLink);
    EXPECT_EQ(longCalls - oneCalls, kBlocks - 1);

    const int16_t h = FS_OpenR("LONG.1");
    ASSERT_GE(h, 0);
    const long before = rig.Sim().BytesRead(), calls = rig.Sim().ReadCalls();
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(FS_ReadFileEx(h, back.data(), static_cast<uint32_t>(back.size())), FS_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(FS_Getc(h), -1);
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    // The first block was loaded by the open; every other block is read once, whole. With a
    // layout the blocks of a chain in one run come several to a device call.
    EXPECT_EQ(rig.Sim().BytesRead() - before, static_cast<long>(kBlocks - 1) * rig.BlockSize());
    if (rig.Sim().IsFlash())
        EXPECT_LE(rig.Sim().ReadCalls() - calls, 4);
    else
        EXPECT_EQ(rig.Sim().ReadCalls() - calls, kBlocks - 1);
    FS_CloseR(h);
}

TEST_P(ChainReads, AReadFailureDuringTheCheckIsReportedAndFreesTheSlot) {
    long oneBytes = 0, oneCalls = 0;
    OpenCost("ONE.1", &oneBytes, &oneCalls);
    // The open of LONG.1 reads what the open of ONE.1 reads (its last read loads the first
    // block), then the link words of the rest of the chain.
    for (long nth : {oneCalls + 1, oneCalls + kBlocks - 1}) {
        rig.Sim().Faults().FailNth(Op::Read, nth, FS_ERR_DEVICE_IO);
        EXPECT_EQ(FS_OpenR("LONG.1"), FS_ERR_DEVICE_IO) << nth;
        EXPECT_EQ(GetErrno(), FS_ERR_DEVICE_IO);
        EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
        EXPECT_EQ(FS_FileInfo(1)->device, nullptr);
        rig.Sim().Faults().Clear();
    }
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("LONG.1", &back), FS_OK);
    EXPECT_EQ(back, data);
}

// Records the blocks a device is asked to read while it lives (one at a time).
class ReadLog {
public:
    explicit ReadLog(FS_Device *dev) : dev_(dev), original_(dev->readBlock) {
        log_ = this;
        dev->readBlock = Logged;
    }
    ~ReadLog() {
        dev_->readBlock = original_;
        log_ = nullptr;
    }
    int Count(int block) const { return static_cast<int>(std::count(blocks_.begin(), blocks_.end(), block)); }

private:
    static FS_ErrorCode Logged(FS_Device *dev, int16_t block, uint8_t *buffer) {
        log_->blocks_.push_back(block);
        return log_->original_(dev, block, buffer);
    }
    static ReadLog *log_;
    FS_Device *dev_;
    FS_ErrorCode (*original_)(FS_Device *, int16_t, uint8_t *);
    std::vector<int> blocks_;
};
ReadLog *ReadLog::log_ = nullptr;

TEST_P(ChainReads, OpeningANewFileReadsTheDirectoryOnce) {
    const int header = rig.View().Header();
    int16_t h = -1;
    {
        ReadLog log(rig.Dev());
        h = FS_OpenW("NEW.1");
        // Without a layout the map load's look at the journal may read the header block again.
        for (int b = header; b < header + rig.Sim().Geo().mapOffset; ++b)
            EXPECT_LE(log.Count(b), b == header && !rig.Sim().IsFlash() ? 2 : 1) << "block " << b;
    }
    ASSERT_GE(h, 0);
    ASSERT_EQ(FS_CloseW(h), FS_OK);
}

// On flash the commit of a new file copies the directory into the new group: a block the
// opening pass found all zero is written from zeros instead of being read again, and a block
// that holds free entries with what deleted files left in them is copied byte for byte.
TEST(NewEntry, TheCommitReadsNoDirectoryBlockThatWasAllZero) {
    for (emu::Medium medium : {emu::Medium::Flash1M, emu::Medium::Card16M}) {
        FileRig rig(medium);
        const int perBlock = rig.BlockSize() / 16, dirBlocks = rig.Sim().Geo().mapOffset;
        // Entries 1 .. perBlock + 7: the second directory block holds the last eight, deleted again.
        for (int i = 1; i < perBlock + 8; ++i) ASSERT_EQ(rig.Store("F." + std::to_string(i), Pattern(5)), FS_OK) << i;
        for (int i = perBlock; i < perBlock + 8; ++i) ASSERT_EQ(FS_Delete(("F." + std::to_string(i)).c_str()), FS_OK);
        ASSERT_EQ(FS_Delete("F.5"), FS_OK);
        MediumView view = rig.View();
        const int old = view.Header();
        const std::vector<uint8_t> second(view.Block(old + 1), view.Block(old + 1) + rig.BlockSize());
        ASSERT_NE(std::count(second.begin(), second.end(), 0), rig.BlockSize()) << "deleted entries keep their names";
        {
            ReadLog log(rig.Dev());
            const int16_t h = FS_OpenW("NEW.1");
            ASSERT_GE(h, 0);
            ASSERT_EQ(FS_CloseW(h), FS_OK);
            EXPECT_EQ(log.Count(old + 1), 2) << "read by the pass and copied";
            for (int b = old + 2; b < old + dirBlocks; ++b) EXPECT_EQ(log.Count(b), 1) << NameOf(medium) << " block " << b;
        }
        const int now = view.Header();
        ASSERT_NE(now, old);
        EXPECT_TRUE(std::equal(second.begin(), second.end(), view.Block(now + 1)));
        for (int b = now + 2; b < now + dirBlocks; ++b)
            EXPECT_EQ(std::count(view.Block(b), view.Block(b) + rig.BlockSize(), 0), rig.BlockSize()) << b;
        RawEntry e;
        ASSERT_TRUE(view.FindFile(Name8("NEW"), 1, &e));
        EXPECT_EQ(e.index, 5) << "the first free entry is taken";
        EXPECT_EQ(view.Check(true), "");
    }
}

// One pass finds both an existing file anywhere in the directory and the first free entry.
TEST(NewEntry, ExistingFilesAfterTheFirstFreeEntryAreStillFound) {
    FileRig rig(emu::Medium::Floppy1440);  // 63 entries in two directory blocks
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(rig.Store("F." + std::to_string(i), Pattern(5)), FS_OK) << i;
    ASSERT_EQ(FS_Delete("F.3"), FS_OK);
    EXPECT_EQ(FS_OpenW("F.40"), FS_ERR_EXISTS) << "entry 40 lies in the second directory block";
    EXPECT_EQ(FS_OpenW("f.39"), FS_ERR_EXISTS) << "names are compared without regard to case";
    ASSERT_EQ(rig.Store("NEW.1", Pattern(700, 3)), FS_OK);
    RawEntry e;
    ASSERT_TRUE(rig.View().FindFile(Name8("NEW"), 1, &e));
    EXPECT_EQ(e.index, 3) << "the first free entry is taken";
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("NEW.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(700, 3));
    for (int i = 41; i <= 63; ++i) ASSERT_EQ(rig.Store("G." + std::to_string(i), Pattern(5)), FS_OK) << i;
    EXPECT_EQ(FS_OpenW("LAST.1"), FS_ERR_DIR_FULL);
    EXPECT_EQ(FS_OpenW("G.63"), FS_ERR_EXISTS) << "an existing file is named before a full directory";
    EXPECT_EQ(rig.View().Check(true), "");
}

// Reading in requests that end inside a file in one run costs one device call per request on
// media with a layout (the blocks up to the one that holds the request's end come in one read,
// that block kept for the next request), and each block is still read once.
TEST_P(ChainReads, RequestsEndingInsideTheRunCostOneCallEach) {
    if (!rig.Sim().IsFlash()) GTEST_SKIP() << "without a layout every block is its own read";
    const uint32_t payload = static_cast<uint32_t>(rig.Payload());
    for (uint32_t chunk : {payload + 7, 3 * payload - 1, 4096u}) {
        const int16_t h = FS_OpenR("LONG.1");
        ASSERT_GE(h, 0);
        const long before = rig.Sim().BytesRead(), calls = rig.Sim().ReadCalls();
        std::vector<uint8_t> back;
        long requests = 0;
        for (size_t off = 0; off < data.size(); off += chunk, ++requests) {
            std::vector<uint8_t> part(std::min<size_t>(chunk, data.size() - off));
            ASSERT_EQ(FS_ReadFileEx(h, part.data(), static_cast<uint32_t>(part.size())), FS_OK) << chunk << " at " << off;
            back.insert(back.end(), part.begin(), part.end());
        }
        EXPECT_EQ(back, data) << chunk;
        EXPECT_EQ(FS_Getc(h), -1);
        EXPECT_EQ(rig.Sim().BytesRead() - before, static_cast<long>(kBlocks - 1) * rig.BlockSize()) << chunk;
        EXPECT_LE(rig.Sim().ReadCalls() - calls, requests) << chunk;
        EXPECT_EQ(FS_FileInfo(h)->crossed, kBlocks) << chunk;
        FS_CloseR(h);
    }
}

// A link changed under an open file ends a run of blocks read together: the bytes handed out and
// the results are those of reading byte by byte, for a request over the whole file and for
// requests that end inside the run, whether the link now leads into another file or back into
// the same chain (a loop, refused once the reads have crossed as many blocks as the data area
// holds).
TEST_P(ChainReads, ALinkChangedUnderAnOpenFileIsFollowedAsByteReadsFollowIt) {
    MediumView view = rig.View();
    RawEntry longEntry, oneEntry;
    ASSERT_TRUE(view.FindFile(Name8("LONG"), 1, &longEntry));
    ASSERT_TRUE(view.FindFile(Name8("ONE"), 1, &oneEntry));
    std::vector<int> chain;
    ASSERT_TRUE(view.Chain(longEntry.firstBlock, kBlocks, &chain));
    const uint32_t payload = static_cast<uint32_t>(rig.Payload());
    struct Case {
        uint16_t link;  // the new link of block 6
        FS_ErrorCode end;
    };
    for (const Case &c : {Case{oneEntry.firstBlock, FS_ERR_EOF}, Case{static_cast<uint16_t>(chain[2]), FS_ERR_DAMAGED}}) {
        for (uint32_t chunk : {static_cast<uint32_t>(data.size() + 1), 4096u, 2 * payload + 5}) {
            view.SetWord(chain[5], 0, static_cast<uint16_t>(chain[6]));
            const int16_t a = FS_OpenR("LONG.1"), b = FS_OpenR("LONG.1");
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            view.SetWord(chain[5], 0, c.link);
            std::vector<uint8_t> bytesA, bytesB;
            FS_ErrorCode rcA = FS_OK;
            while (rcA == FS_OK) {
                std::vector<uint8_t> part(chunk, 0xAB);
                rcA = FS_ReadFileEx(a, part.data(), chunk);
                // A request that fails hands out the bytes before the failure, as byte reads would.
                bytesA.insert(bytesA.end(), part.begin(), part.end());
            }
            const int32_t errA = GetErrno();
            for (int16_t ch; (ch = FS_Getc(b)) != -1;) bytesB.push_back(static_cast<uint8_t>(ch));
            EXPECT_EQ(rcA, c.end) << chunk;
            EXPECT_EQ(errA, GetErrno()) << chunk;
            if (c.end == FS_ERR_EOF)
                EXPECT_EQ(bytesB.size(), static_cast<size_t>(6 * rig.Payload() + 10)) << chunk;
            else
                EXPECT_GT(bytesB.size(), data.size()) << chunk << ": the loop is followed until refused";
            ASSERT_GE(bytesA.size(), bytesB.size()) << chunk;
            EXPECT_TRUE(std::equal(bytesB.begin(), bytesB.end(), bytesA.begin())) << chunk << " at " << (std::mismatch(bytesB.begin(), bytesB.end(), bytesA.begin()).first - bytesB.begin()) << " of " << bytesB.size();
            EXPECT_EQ(FS_FileInfo(a)->crossed, FS_FileInfo(b)->crossed) << chunk;
            FS_CloseR(a);
            FS_CloseR(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Media, ChainReads,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Flash1M, emu::Medium::Flash2M,
                                           emu::Medium::Card16M, emu::Medium::Perom1FDA),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
