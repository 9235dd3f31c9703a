// The journal record of a commit of two directory blocks on media rewritten in place: a cut after
// the first block is finished by the next mount, and a record that reads right up to its magic
// and length but has any other field wrong is never applied: the mount writes nothing.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit_rig.h"
#include "frame/byte_order.h"
#include "fs/recovery.h"
#include "fs/tool_commits.h"

namespace strata::test {
namespace {

// The record's layout (fs/journal.cpp): offsets of the fields the cases below damage.
constexpr int kDirs = 16, kDirSize = 12;        // block, checksum of the old bytes, of the new bytes, copy
constexpr int kEntries = 40, kEntrySize = 34;  // block, index, old bytes, new bytes
constexpr int kMaps = 108;                     // old, middle and new map checksums
constexpr int kCovered = 124;                  // the record's checksum follows the bytes it covers

// Every block write of the device while it lives, with its bytes.
class Capture {
public:
    explicit Capture(FS_Device *dev) : dev_(dev), original_(dev->writeBlock) {
        self_ = this;
        dev->writeBlock = Logged;
    }
    ~Capture() {
        dev_->writeBlock = original_;
        self_ = nullptr;
    }
    struct Write {
        int block;
        Bytes bytes;
    };
    std::vector<Write> writes;

private:
    static FS_ErrorCode Logged(FS_Device *dev, int16_t block, const uint8_t *data) {
        self_->writes.push_back({block, Bytes(data, data + dev->blockSize)});
        return self_->original_(dev, block, data);
    }
    static Capture *self_;
    FS_Device *dev_;
    FS_ErrorCode (*original_)(FS_Device *, int16_t, const uint8_t *);
};
Capture *Capture::self_ = nullptr;

// SRC.1 renamed over T.1, which lies in the second directory block; the medium as a cut after
// the first directory block leaves it (the record written, T's entry freed, SRC not renamed).
struct CutRename {
    explicit CutRename(emu::Medium m) : rig(m) { Build(); }
    void Build() {
        ASSERT_EQ(rig.Store("SRC.1", Pattern(900, 1)), FS_OK);
        rig.FillFirstDirectoryBlock();
        ASSERT_EQ(rig.Store("T.1", Pattern(1500, 2)), FS_OK);
        before = rig.Image();
        FS_FileDescr d = rig.Descr("SRC", 1);
        std::vector<Capture::Write> writes;
        {
            Capture capture(rig.Dev());
            ASSERT_EQ(RenameReplace(&d, Name8("T").c_str(), 1), FS_OK);
            writes = capture.writes;
        }
        after = rig.Image();
        record = writes.front().block;
        cut = before;
        const int bs = rig.BlockSize();
        const int dirEnd = rig.Sim().Geo().headerBlock + rig.Sim().Geo().mapOffset;
        for (const Capture::Write &w : writes) {
            std::memcpy(cut.data() + static_cast<size_t>(w.block) * bs, w.bytes.data(), w.bytes.size());
            if (w.block < dirEnd) break;
        }
    }
    uint8_t *Record(Bytes &image) { return image.data() + static_cast<size_t>(record) * rig.BlockSize(); }

    CommitRig rig;
    Bytes before, after, cut;
    int record = -1;
};

class InPlace : public ::testing::TestWithParam<emu::Medium> {};

TEST_P(InPlace, ACutAfterTheFirstDirectoryBlockIsFinished) {
    CutRename c(GetParam());
    ASSERT_NE(c.cut, c.before);
    ASSERT_NE(c.cut, c.after);
    c.rig.SetImage(c.cut);
    c.rig.PowerUp();
    Bytes back;
    EXPECT_EQ(c.rig.Load("T.1", &back), FS_OK);
    EXPECT_EQ(back, Pattern(900, 1));
    EXPECT_EQ(c.rig.Load("SRC.1", &back), FS_ERR_NOT_FOUND);
    EXPECT_EQ(c.rig.View().Check(true), "");
    EXPECT_EQ(c.rig.Image(), c.after) << "the mount writes what the commit had still to write";
}

TEST_P(InPlace, ARecordWithAWrongFieldIsNeverApplied) {
    struct Case {
        const char *what;
        int offset;
        uint8_t flip;
        bool keepChecksum;  // the record's own checksum left as it was
    } cases[] = {
        {"checksum", kEntries + 5, 0x01, true},
        {"volume block count", 10, 0x01, false},
        {"first directory block's number", kDirs, 0x01, false},
        {"second directory block's old checksum", kDirs + kDirSize + 2, 0x10, false},
        {"second directory block's new checksum", kDirs + kDirSize + 6, 0x10, false},
        {"freed entry's old name", kEntries + 2 + 4, 0x20, false},
        {"freed entry's old first block", kEntries + 2 + 2, 0x01, false},
        {"renamed entry's index", kEntries + kEntrySize + 1, 0x01, false},
        {"renamed entry's old bytes", kEntries + kEntrySize + 2 + 5, 0x40, false},
        {"renamed entry's new bytes", kEntries + kEntrySize + 18 + 5, 0x40, false},
        {"old map checksum", kMaps, 0x01, false},
        {"middle map checksum", kMaps + 4, 0x01, false},
        {"new map checksum", kMaps + 8, 0x01, false},
    };
    CutRename c(GetParam());
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Bytes damaged = c.cut;
        uint8_t *r = c.Record(damaged);
        ASSERT_EQ(std::memcmp(r, "STRATAjr", 8), 0);
        r[k.offset] ^= k.flip;
        if (!k.keepChecksum) StoreLE32(r + kCovered, Crc32(0, r, kCovered));
        c.rig.SetImage(damaged);
        c.rig.PowerUp();
        EXPECT_EQ(c.rig.Image(), damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Media, InPlace,
                         ::testing::Values(emu::Medium::Floppy1440, emu::Medium::Perom1F5B, emu::Medium::Perom1FD5),
                         [](const auto &info) { return std::string(emu::NameOf(info.param)); });

}  // namespace
}  // namespace strata::test
