// Every media file call of both media readers can be planned to fail: the n-th call of a kind
// from now, once or from then on, answering as a refusal does.
#include <functional>
#include <vector>

#include "card_fixture.h"

namespace strata::test {
namespace {

// Target of the delete call, kept apart from kImage so that the calls that open, find or query
// kImage still have it.
constexpr const char *kOther = "\\OTHER.DAT";

// One media file call as a reader's object makes it; true when it succeeded.
struct Call {
    const char *name;
    // The kind whose calls the plan counts. Each lambda below makes one reader call of this kind,
    // so "the second call" in a test means the second Make; helper calls such as the open inside
    // "get attributes" are of another kind.
    int op;
    std::function<bool(CLodeUSBMMR *)> mmr;
    std::function<bool(CLodeUSBDPS *)> dps;
};

const FileTime_t kTime{1, 2, 0, 3};
const FileDate_t kDate{2020, 1, 2};
const USBDPS_FileTime_t kDpsTime{1, 2, 0, 3};
const USBDPS_FileDate_t kDpsDate{2020, 1, 2};

// Each call leaves the card as it found it (the file kImage present and closed), so it can be
// repeated.
const Call kCalls[] = {
    {"open", LODE_EMU_OP_OPEN,
     [](CLodeUSBMMR *r) { return r->lodeiMediaOpenFile(kImage, LODE_OPEN_READ) != 0 && r->lodeiMediaCloseFile() != 0; },
     [](CLodeUSBDPS *r) {
         // The two readers answer differently: here a negative handle is the failure and 0 is a
         // good handle, while the other reader's open fails with 0. The && keeps the close from
         // running after a refused open.
         const int h = r->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_READ);
         return h >= 0 && r->lodeiMediaCloseFile(h) != 0;
     }},
    {"find", LODE_EMU_OP_FIND,
     [](CLodeUSBMMR *r) {
         fd32_fs_lfnfind_t f;
         return r->lodeiMediaFindFirstFile(kImage, &f) != 0 && r->lodeiMediaFindClose() != 0;
     },
     [](CLodeUSBDPS *r) {
         USBDPS_lfnfind_t f;
         return r->lodeiMediaFindFirstFile(kImage, &f) != 0 && r->lodeiMediaFindClose() != 0;
     }},
    {"delete", LODE_EMU_OP_DELETE,
     [](CLodeUSBMMR *r) {
         // Put back before each attempt, since a delete that succeeded last time removed it. It
         // goes through the emulator and not the reader, so it makes no reader call.
         lodeEmu_CardPutFile(LODE_EMU_MMR, 1, kOther, "x", 1);
         return r->lodeiMediaDeleteFile(kOther) != 0;
     },
     [](CLodeUSBDPS *r) {
         lodeEmu_CardPutFile(LODE_EMU_DPS, 1, kOther, "x", 1);
         return r->lodeiMediaDeleteFile(kOther) != 0;
     }},
    {"set attributes", LODE_EMU_OP_SET_ATTRIBUTES,
     [](CLodeUSBMMR *r) { return r->lodeiMediaSetAttributes(kImage, &kTime, &kDate, 16) != 0; },
     [](CLodeUSBDPS *r) { return r->lodeiMediaSetFileAttributes(&kDpsTime, &kDpsDate, 16) != 0; }},
    {"get attributes", LODE_EMU_OP_GET_ATTRIBUTES,
     [](CLodeUSBMMR *r) {
         FileTime_t t;
         FileDate_t d;
         uint32_t size = 0;
         // A refused open ends the call here, with nothing to close. After a good open the file is
         // closed even when the query fails; otherwise the next repetition would start with kImage
         // still open.
         if (r->lodeiMediaOpenFile(kImage, LODE_OPEN_READ) == 0) return false;
         const bool got = r->lodeiMediaGetAttributes(&t, &d, &size) != 0 && size == 16;
         r->lodeiMediaCloseFile();
         return got;
     },
     [](CLodeUSBDPS *r) {
         USBDPS_FileTime_t t;
         USBDPS_FileDate_t d;
         uint32_t size = 0;
         const int h = r->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_READ);
         if (h < 0) return false;
         const bool got = r->lodeiMediaGetAttributes(&t, &d, &size) != 0 && size == 16;
         r->lodeiMediaCloseFile(h);
         return got;
     }},
};

struct Reader {
    const char *name;
    int reader;
};

class FileCallFaults : public CardReaderTest, public ::testing::WithParamInterface<Reader> {
protected:
    void SetUp() override {
        CardReaderTest::SetUp();
        // The order matters: the reader is attached, then given a card in slot 1, then the card
        // gets its file of 16 bytes of 0xFF.
        ASSERT_EQ(lodeEmu_Attach(R()), LODE_EMU_OK);
        ASSERT_EQ(lodeEmu_InsertCard(R(), 1, 1 << 20), LODE_EMU_OK);
        ASSERT_EQ(lodeEmu_CardPutFile(R(), 1, kImage, std::vector<uint8_t>(16, 0xFF).data(), 16), LODE_EMU_OK);
    }
    int R() const { return GetParam().reader; }
    // Runs the call on the object of the reader under test, so one table of calls serves both
    // parameters.
    bool Make(const Call &c) {
        if (R() == LODE_EMU_MMR) return c.mmr(ReaderObject<CLodeUSBMMR>(LODE_CLASS_MMR));
        return c.dps(ReaderObject<CLodeUSBDPS>(LODE_CLASS_DPS));
    }
};

INSTANTIATE_TEST_SUITE_P(Readers, FileCallFaults,
                         ::testing::Values(Reader{"MediaReader", LODE_EMU_MMR}, Reader{"SecondMediaReader", LODE_EMU_DPS}),
                         [](const ::testing::TestParamInfo<Reader> &i) { return std::string(i.param.name); });

TEST_P(FileCallFaults, TheNthCallFailsOnceOrFromThenOn) {
    for (const Call &c : kCalls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Make(c)) << "works without a plan";
        // Counting starts at this line: with n = 2 the first Make passes, the second is refused,
        // and the third passes because the final 0 means once.
        ASSERT_EQ(lodeEmu_FailNth(R(), 1, c.op, 2, -5, 0), LODE_EMU_OK);
        EXPECT_TRUE(Make(c));
        EXPECT_FALSE(Make(c)) << "the second call from now";
        EXPECT_TRUE(Make(c)) << "once";
        // With n = 1 and a final 1, the very next call fails and so does each later one, until the
        // plan is cleared.
        ASSERT_EQ(lodeEmu_FailNth(R(), 1, c.op, 1, -5, 1), LODE_EMU_OK);
        EXPECT_FALSE(Make(c));
        EXPECT_FALSE(Make(c)) << "from then on";
        // Cleared before the next kind is tried: a standing refusal of opens would also make "get
        // attributes" fail, as it opens the file first.
        ASSERT_EQ(lodeEmu_ClearFaults(R(), 1), LODE_EMU_OK);
        EXPECT_TRUE(Make(c));
        EXPECT_EQ(lodeEmu_CardFileSize(R(), 1, kImage), 16) << "a failed call changed nothing";
    }
}

TEST_P(FileCallFaults, EachKindIsCountedOnItsOwn) {
    // A planned failure of one kind is not reached by calls of the others.
    ASSERT_EQ(lodeEmu_FailNth(R(), 1, LODE_EMU_OP_DELETE, 1, -5, 0), LODE_EMU_OK);
    for (const Call &c : kCalls) {
        if (c.op != LODE_EMU_OP_DELETE) {
            EXPECT_TRUE(Make(c)) << c.name;
        }
    }
    // Index 2 is the delete entry and has to follow any reordering of kCalls. This is the first
    // delete since the plan was made, so it is the one refused.
    EXPECT_FALSE(Make(kCalls[2]));
    // The lambda put the one byte "x" before its delete was refused, hence size 1.
    EXPECT_EQ(lodeEmu_CardFileSize(R(), 1, kOther), 1) << "the refused delete left the file";
}

TEST_F(CardReaderTest, FileCallFaultsNeedACard) {
    // Slot 0 gets flash, slot 1 a card and slot 2 nothing, which gives the three answers below: a
    // bad argument, success and an empty slot.
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_MMR, 0, 1), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 1, 4096), LODE_EMU_OK);
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 0, LODE_EMU_OP_OPEN, 1, -5, 0), LODE_EMU_E_ARG);
    // One past the last kind is refused, and the next line shows that the last kind itself is
    // accepted, which pins the upper bound.
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 1, LODE_EMU_OP_GET_ATTRIBUTES + 1, 1, -5, 0), LODE_EMU_E_ARG);
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 1, LODE_EMU_OP_GET_ATTRIBUTES, 1, -5, 0), LODE_EMU_OK);
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 2, LODE_EMU_OP_OPEN, 1, -5, 0), LODE_EMU_E_EMPTY);
}

}  // namespace
}  // namespace strata::test
