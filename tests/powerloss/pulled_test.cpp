// A medium pulled out of its reader at every program and erase of a create, a delete and a
// rename, through the real drivers and the card-reader stand-in: a flash and a PEROM cartridge in
// the USB cartridge reader and a card image in the media reader. After the pull every call on the
// medium fails and IsPresent answers 0; once it is back, the next mount must show every file as
// the last returned call left it, the cut call's file as before or after, and stay writable.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/emulator.h>
#include <strata/strata.h>

#include "cut_runner.h"
#include "drivers/cartridge/cartridge_driver.h"
#include "drivers/media_reader/media_reader_driver.h"
#include "frame/state.h"

using namespace strata::powerloss;

namespace {

// Each step first runs uncut to count its writes, then runs again from a restored copy of the
// medium once per count k, with the pull set to fall after k writes. A Slot row supplies the
// reader, the inserted medium and the device, and the fixture builds the device table from it.
// SaveMedium and RestoreMedium give each k the same starting bytes, and Holds compares the mounted
// result with the file sets before and after the step. A restore bypasses the library, so a Mount
// has to follow it before the next file call.
constexpr const char *kImage = "USERIMG.BIN";

// The card flag decides how the fixture reaches the bytes: through the image file kImage on a
// card, or by peeking and poking the chip on a cartridge. It also selects the counter that Writes
// reads.
struct Slot {
    const char *name;
    int reader;
    int slot;
    bool card;
    void (*insert)(int reader, int slot);
    FS_Device *(*device)();
};

const Slot kSlots[] = {
    {"UsbFlash1M", LODE_EMU_USB, 0, false, [](int r, int s) { lodeEmu_InsertFlash(r, s, 1); }, [] { return W32_USER_GetDevicePtr(0); }},
    {"UsbPerom1F5B", LODE_EMU_USB, 0, false, [](int r, int s) { lodeEmu_InsertPerom(r, s, 0x1F5B); }, [] { return W32_USER_GetDevicePtr(0); }},
    {"MediaReaderCard1M", LODE_EMU_MMR, 1, true, [](int r, int s) { lodeEmu_InsertCard(r, s, 64u << 20); }, [] { return W32_MMR_GetDevicePtr(1); }},
};

class Pulled : public ::testing::TestWithParam<Slot> {
protected:
    // The resets come first so that nothing carries over from the slot tested before, and the
    // violation total is read last, as the baseline TearDown subtracts.
    void SetUp() override {
        lodeEmu_Reset();
        strata::drivers::ResetCartridgeDriver();
        strata::drivers::ResetMediaReaderDriver();
        strata::ResetLibraryState();
        const Slot &s = GetParam();
        ASSERT_EQ(lodeEmu_Attach(s.reader), LODE_EMU_OK);
        if (s.reader == LODE_EMU_USB) W32_Set_USER_DeviceType(1);
        if (s.card) W32_MMR_SetDefaultImageFileSize(0x100000);
        s.insert(s.reader, s.slot);
        table_[0] = s.device();
        table_[1] = nullptr;
        violations_ = lodeEmu_TotalViolations();
    }
    void TearDown() override { EXPECT_EQ(lodeEmu_TotalViolations() - violations_, 0) << "flash-rule violations"; }

    // Starts from fresh library state and hands over the table again, so that FS_Init has to work
    // from what the medium holds and not from memory of earlier calls.
    int16_t Mount() {
        strata::ResetLibraryState();
        FS_SetDeviceTable(table_);
        return FS_Init(nullptr);
    }
    // For a card this copies the image file alone, not the whole card; for a cartridge it copies
    // the entire chip.
    std::vector<uint8_t> SaveMedium() {
        const Slot &s = GetParam();
        std::vector<uint8_t> bytes;
        if (s.card) {
            bytes.resize(static_cast<size_t>(lodeEmu_CardFileSize(s.reader, s.slot, kImage)));
            lodeEmu_CardGetFile(s.reader, s.slot, kImage, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        } else {
            bytes.resize(static_cast<size_t>(lodeEmu_ChipSize(s.reader, s.slot)));
            lodeEmu_ChipPeek(s.reader, s.slot, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        return bytes;
    }
    void RestoreMedium(const std::vector<uint8_t> &bytes) {
        const Slot &s = GetParam();
        if (s.card) lodeEmu_CardPutFile(s.reader, s.slot, kImage, bytes.data(), static_cast<uint32_t>(bytes.size()));
        else lodeEmu_ChipPoke(s.reader, s.slot, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The counters are running totals, so a caller takes the difference of two readings.
    long Writes() {
        lodeEmu_Counters c{};
        lodeEmu_GetCounters(GetParam().reader, GetParam().slot, &c);
        return GetParam().card ? c.fileWrites : c.programs + c.erases;
    }
    // Empty when the medium holds exactly one of the allowed sets of files.
    std::string Holds(const std::vector<Files> &allowed) {
        FS_Dir dir;
        std::memset(&dir, 0, sizeof dir);
        if (FS_OpenDir(nullptr, &dir) != FS_OK) return "cannot list";
        std::vector<std::string> keys;
        while (FS_ReadDir(&dir) == FS_OK) {
            if (dir.entry->number == 0) continue;
            // The entry's name is eight characters padded with spaces, so the length is given and
            // the padding cut: "A" and seven spaces with number 1 becomes "A.1", the form of the
            // model's keys.
            std::string name(dir.entry->name, 8);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            keys.push_back(name + "." + std::to_string(dir.entry->number));
        }
        for (const Files &a : allowed) {
            std::vector<std::string> want;
            for (const auto &f : a) want.push_back(f.first);
            // The model's keys come sorted out of a std::map, so the listed ones are sorted to
            // match. A rename that left both A.1 and A.7 would list one key too many and equal
            // neither allowed set.
            std::sort(keys.begin(), keys.end());
            if (want != keys) continue;
            for (const auto &f : a) {
                const int16_t h = FS_OpenR(("A:" + f.first).c_str());
                if (h < 0) return f.first + ": FS_OpenR gave " + std::to_string(h);
                std::vector<uint8_t> got(f.second.size());
                const FS_ErrorCode rc = got.empty() ? FS_OK : FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(got.size()));
                // Closed before the comparison, so that a mismatch does not return with the handle
                // still open.
                FS_CloseR(h);
                if (rc != FS_OK || got != f.second) return f.first + ": bytes differ";
            }
            return "";
        }
        return "unexpected files (" + std::to_string(keys.size()) + ")";
    }

    FS_Device *table_[2];
    long violations_ = 0;
};

}  // namespace

TEST_P(Pulled, EveryWriteOfACreateDeleteAndRename) {
    const Slot &s = GetParam();
    ASSERT_NE(table_[0], nullptr);
    // The medium is not formatted yet, so the status is not checked; the call is needed to give
    // the library its device table before FS_Format.
    Mount();
    ASSERT_EQ(FS_Format("A:PULL"), FS_OK);
    ASSERT_EQ(Mount(), FS_OK);
    Files model;
    for (const Step &setup : {CreateStep("A.1", Content(1, 600)), CreateStep("B.300", Content(2, 1500))}) {
        ASSERT_TRUE(setup.Run());
        setup.Apply(&model);
    }
    // The steps build on each other: the rename starts from a medium that holds A.1 and C.999,
    // B.300 being gone by then.
    const Step steps[] = {CreateStep("C.999", Content(3, 1200)), DeleteStep("B.300"), RenameStep("A.1", "A.7")};
    int pulls = 0;
    for (const Step &step : steps) {
        const std::vector<uint8_t> before = SaveMedium();
        Files after = model;
        step.Apply(&after);
        const long start = Writes();
        ASSERT_EQ(Mount(), FS_OK);
        ASSERT_TRUE(step.Run()) << step.Describe();
        const long writes = Writes() - start;
        ASSERT_GT(writes, 0);
        // With 5 writes counted, k runs from 0 to 4, so at least one write is lost in every round
        // and the step must not report success.
        for (long k = 0; k < writes; ++k) {
            RestoreMedium(before);
            ASSERT_EQ(Mount(), FS_OK);
            // Set after the mount, so that k counts from the start of the step.
            lodeEmu_PullAfter(s.reader, s.slot, k);
            const bool completed = step.Run();
            EXPECT_FALSE(completed) << step.Describe() << " reported success with the medium pulled after " << k << " writes";
            FS_Dir gone;
            std::memset(&gone, 0, sizeof gone);
            EXPECT_NE(FS_OpenDir(nullptr, &gone), FS_OK) << "a pulled medium still lists";
            lodeEmu_ClearFaults(s.reader, s.slot);  // put back
            ++pulls;
            ASSERT_EQ(Mount(), FS_OK) << step.Describe() << ", pulled after " << k << " writes";
            const std::string why = Holds({model, after});
            EXPECT_EQ(why, "") << step.Describe() << ", pulled after " << k << " writes";
            EXPECT_TRUE(CreateStep("ZZ.1", Content(9, 700)).Run()) << "writable after " << k;
            EXPECT_EQ(FS_Delete("A:ZZ.1"), FS_OK);
        }
        // The last round leaves the medium in either state and with ZZ.1 created and deleted, so
        // the step is run once more without a pull to make the model true for the next step.
        RestoreMedium(before);
        ASSERT_EQ(Mount(), FS_OK);
        ASSERT_TRUE(step.Run());
        model = after;
    }
    EXPECT_GT(pulls, 10);
}

INSTANTIATE_TEST_SUITE_P(Readers, Pulled, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<Slot> &i) { return std::string(i.param.name); });
