// Unknown chips that hold bytes: the stand-in keeps them as the caller chose (pages or flash), and
// no card-reader driver writes to a cartridge whose chip its tables do not know.
#include <algorithm>
#include <vector>

#include "card_fixture.h"

namespace strata::test {
namespace {

// Checks that an unknown chip keeps its bytes and obeys the rules of its kind, first through the
// reader objects and then through the drivers above them. Pattern makes the test data, Chip reads
// a whole cartridge back from the host side, and the counters show whether anything was programmed
// or erased. The driver test needs a known cartridge opened first, so that the device already has
// a geometry when the unknown chip replaces it. Pattern adds i >> 9 because i * 7 alone repeats
// every 256 bytes: byte 0 is 0 and byte 512 is 1.
std::vector<uint8_t> Pattern(uint32_t size) {
    std::vector<uint8_t> b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return b;
}

// Copies the whole chip without going through a reader, so it adds nothing to the read counter.
// The slot must hold a chip with a size, as that sets the buffer length.
std::vector<uint8_t> Chip(int reader, int slot) {
    std::vector<uint8_t> b(static_cast<size_t>(lodeEmu_ChipSize(reader, slot)));
    EXPECT_EQ(lodeEmu_ChipPeek(reader, slot, 0, b.data(), static_cast<uint32_t>(b.size())), LODE_EMU_OK);
    return b;
}

class UnknownChip : public CardReaderTest {};

TEST_F(UnknownChip, SizesTheStandInTakes) {
    struct Case {
        // A pageSize of 0 asks for a flash chip with sectors, any other value for a chip written
        // in whole pages.
        uint32_t bytes, pageSize;
        int rc;
    };
    // Among the refused sizes, 1000 is three pages of 256 and a rest of 232, 0x18000 is one and a
    // half 0x10000 sectors, and 128 is less than one page.
    const Case cases[] = {
        {0x80000, 256, LODE_EMU_OK},     {0x100000, 0, LODE_EMU_OK},   {0x1000000, 0, LODE_EMU_OK},
        {0, 256, LODE_EMU_E_ARG},        {1000, 256, LODE_EMU_E_ARG},  {0x18000, 0, LODE_EMU_E_ARG},
        {0x2000000, 0, LODE_EMU_E_ARG},  {128, 256, LODE_EMU_E_ARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << "/" << c.pageSize);
        lodeEmu_Remove(LODE_EMU_USB, 0);
        EXPECT_EQ(lodeEmu_InsertUnknownChipOfSize(LODE_EMU_USB, 0, 0xBF07, c.bytes, c.pageSize), c.rc);
        if (c.rc == LODE_EMU_OK) {
            EXPECT_EQ(lodeEmu_ChipSize(LODE_EMU_USB, 0), static_cast<int32_t>(c.bytes));
            const std::vector<uint8_t> b = Chip(LODE_EMU_USB, 0);
            EXPECT_EQ(std::count(b.begin(), b.end(), 0xFF), static_cast<long>(c.bytes)) << "a new chip is erased";
        }
    }
    // The size and page were accepted above, so only the slot is wrong: slot 1 of this reader
    // takes no cartridge.
    EXPECT_EQ(lodeEmu_InsertUnknownChipOfSize(LODE_EMU_MMR, 1, 0xBF07, 0x80000, 256), LODE_EMU_E_SLOT);
}

TEST_F(UnknownChip, PagedChipReadsItsBytesAndStoresWholePages) {
    lodeEmu_Attach(LODE_EMU_USB);
    auto *usb = ReaderObject<CLodeUSB>(LODE_CLASS_USB);
    ASSERT_EQ(lodeEmu_InsertUnknownChipOfSize(LODE_EMU_USB, 1, 0xBF07, 0x40000, 256), LODE_EMU_OK);
    const std::vector<uint8_t> bytes = Pattern(0x40000);
    ASSERT_EQ(lodeEmu_ChipPoke(LODE_EMU_USB, 1, 0, bytes.data(), 0x40000), LODE_EMU_OK);
    usb->lodeiSetCartridge(1);
    uint8_t m = 0, d = 0;
    usb->GetID_PEROM(&m, &d);
    EXPECT_EQ(m << 8 | d, 0xBF07);
    usb->GetID_Flash(0, &m, &d);
    EXPECT_EQ(m << 8 | d, 0xBF07);

    std::vector<uint8_t> got(512);
    usb->lodeiSetPointer(0x1000);
    ASSERT_EQ(usb->lodeiGetBuf(got.data(), 512), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 0x1000));

    const std::vector<uint8_t> page(256, 0x5A);
    // 0x3FF00 is the last whole page, 256 bytes below the end at 0x40000.
    EXPECT_EQ(usb->lodeiWriteBlkPEROM(0x3FF00, page.data(), 256, true), 0) << "sets bits as a PEROM page does";
    // The address is a page boundary, so the length alone causes the refusal.
    EXPECT_EQ(usb->lodeiWriteBlkPEROM(0x100, page.data(), 128, true), LODE_E_REFUSED) << "not a whole page";
    EXPECT_EQ(usb->lodeiWriteBlkPEROM(0x40000, page.data(), 256, true), LODE_E_RANGE);
    EXPECT_EQ(usb->WriteOnFlash(0, page.data(), 256, true, true), LODE_E_REFUSED);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), LODE_E_REFUSED);
    // Only the last page may differ from the pattern, which shows that the four refused calls
    // changed nothing.
    std::vector<uint8_t> want = bytes;
    std::copy(page.begin(), page.end(), want.begin() + 0x3FF00);
    EXPECT_EQ(Chip(LODE_EMU_USB, 1), want);
    const lodeEmu_Counters c = CountersOf(LODE_EMU_USB, 1);
    EXPECT_EQ(c.programs, 1);
    EXPECT_EQ(c.reads, 1);
}

TEST_F(UnknownChip, FlashChipClearsBitsAndErasesSectors) {
    lodeEmu_Attach(LODE_EMU_MMR);
    auto *mmr = ReaderObject<CLodeUSBMMR>(LODE_CLASS_MMR);
    ASSERT_EQ(lodeEmu_InsertUnknownChipOfSize(LODE_EMU_MMR, 0, 0x01A4, 0x100000, 0), LODE_EMU_OK);
    const uint8_t f0[2] = {0xF0, 0x0F};
    EXPECT_EQ(mmr->WriteOnFlash(0x20000, f0, 2, true, true), 0);
    const uint8_t set[2] = {0xFF, 0xFF};
    EXPECT_EQ(mmr->WriteOnFlash(0x20000, set, 2, true, true), LODE_E_VERIFY) << "a 0 bit cannot become 1";
    // Both bytes of the write needed 0 bits to become 1, so two violations are expected from one
    // call.
    ExpectViolations(2);
    uint8_t got[2] = {};
    EXPECT_EQ(mmr->ReadData(0x20000, 2, got), 0);
    EXPECT_EQ(got[0], 0xF0);
    EXPECT_EQ(got[1], 0x0F);
    EXPECT_EQ(mmr->lodeiWriteBlkPEROM(0, f0, 2, true), LODE_E_REFUSED);
    // Any address inside a sector erases all of it: 0x2FFFF is the last byte of sector 2, and the
    // bytes at its start read 0xFF afterwards.
    EXPECT_EQ(mmr->lodeiEraseSectorFLASH(0x2FFFF), 0);
    EXPECT_EQ(mmr->ReadData(0x20000, 2, got), 0);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(lodeEmu_SectorErases(LODE_EMU_MMR, 0, 2), 1);
    // Failures are planned as on any chip.
    ASSERT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 0, LODE_EMU_OP_ERASE, 1, LODE_E_REFUSED, 0), LODE_EMU_OK);
    // The count begins when the fault is planned, so the erase that succeeded earlier does not use
    // it up.
    EXPECT_EQ(mmr->lodeiEraseSectorFLASH(0), LODE_E_REFUSED);
}

TEST_F(UnknownChip, TheSecondMediaReaderDescribesItWithItsSize) {
    lodeEmu_Attach(LODE_EMU_DPS);
    auto *dps = ReaderObject<CLodeUSBDPS>(LODE_CLASS_DPS);
    ASSERT_EQ(lodeEmu_InsertUnknownChipOfSize(LODE_EMU_DPS, 0, 0x89A7, 0x200000, 0), LODE_EMU_OK);
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaUnknownChip);
    USBDPS_QCARDInfo_t info{};
    ASSERT_NE(dps->lodeiGetMdxInfo(&info), 0);
    // 2 MB is 0x200000 and the size is stored low byte first, so the third byte is 0x20.
    EXPECT_EQ(info.size[2], 0x20);
    EXPECT_EQ(info.chipId[0] | info.chipId[1] << 8, 0x89A7);
}

// Every driver's cartridge slot, once with a known chip (so the descriptor has a geometry to
// write with), then with an unknown chip holding data: open, mount and format give -18 and the
// chip is neither programmed nor erased.
struct Slot {
    // Becomes the end of the test name, so it must be unique and free of spaces and punctuation.
    const char *name;
    int reader;
    int slot;
    int userType;  // cartridge reader type for W32_Set_USER_DeviceType, -1 for the media readers
    // A function rather than a pointer, so the device is looked up inside the test, after the
    // reader is attached and its type is set.
    FS_Device *(*device)();
};

const Slot kSlots[] = {
    {"ParallelPort", LODE_EMU_PPI, 0, 0, [] { return W32_USER_GetDevicePtr(0); }},
    {"Usb", LODE_EMU_USB, 1, 1, [] { return W32_USER_GetDevicePtr(1); }},
    {"MediaReader", LODE_EMU_MMR, 0, -1, [] { return W32_MMR_GetDevicePtr(0); }},
    {"SecondMediaReader", LODE_EMU_DPS, 0, -1, [] { return W32_DPS2_GetDevicePtr(0); }},
};

class UnknownChipInADriver : public CardReaderTest, public ::testing::WithParamInterface<Slot> {};

INSTANTIATE_TEST_SUITE_P(Drivers, UnknownChipInADriver, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<Slot> &i) { return std::string(i.param.name); });

TEST_P(UnknownChipInADriver, IsLeftUntouched) {
    const Slot &s = GetParam();
    struct Kind {
        const char *what;
        uint32_t bytes, pageSize;
        bool flashBefore;
    };
    // Each unknown chip has the size of the known cartridge before it, 512 KB or 2 MB. The
    // identity, not the size, has to make the driver refuse.
    const Kind kinds[] = {
        {"paged, after a PEROM cartridge", 0x80000, 512, false},
        {"flash, after a flash cartridge", 0x200000, 0, true},
    };
    ASSERT_EQ(lodeEmu_Attach(s.reader), LODE_EMU_OK);
    if (s.userType >= 0) {
        ASSERT_EQ(W32_Set_USER_DeviceType(static_cast<int16_t>(s.userType)), s.userType);
    }
    FS_Device *dev = s.device();
    // Holds just this device, so the calls on A: below reach the driver under test.
    FS_Device *table[2] = {dev, nullptr};
    ASSERT_EQ(FS_SetDeviceTable(table), FS_OK);
    for (const Kind &c : kinds) {
        SCOPED_TRACE(c.what);
        lodeEmu_Remove(s.reader, s.slot);
        const int inserted = c.flashBefore ? lodeEmu_InsertFlash(s.reader, s.slot, 2)
                                           : lodeEmu_InsertPerom(s.reader, s.slot, 0x1F5B);
        ASSERT_EQ(inserted, LODE_EMU_OK);
        // Opening the known cartridge fills in blockCount, and the check after it makes sure that
        // there is an old geometry to misuse.
        ASSERT_EQ(dev->open(dev), FS_OK);
        ASSERT_GT(dev->blockCount, 0);
        lodeEmu_Remove(s.reader, s.slot);

        ASSERT_EQ(lodeEmu_InsertUnknownChipOfSize(s.reader, s.slot, 0xBF07, c.bytes, c.pageSize), LODE_EMU_OK);
        const std::vector<uint8_t> bytes = Pattern(c.bytes);
        ASSERT_EQ(lodeEmu_ChipPoke(s.reader, s.slot, 0, bytes.data(), c.bytes), LODE_EMU_OK);
        // Each way in must refuse by itself, the format above all, since it would write with the
        // geometry left from the previous cartridge.
        EXPECT_EQ(dev->open(dev), FS_ERR_NO_DEVICE);
        EXPECT_EQ(dev->prepare(dev), FS_ERR_NO_DEVICE);
        EXPECT_EQ(DoCd("A:"), FS_ERR_NO_DEVICE);
        EXPECT_EQ(FS_Init(nullptr), FS_ERR_NO_DEVICE);
        EXPECT_EQ(FS_Format("A:KEEP"), FS_ERR_NO_DEVICE);
        EXPECT_EQ(FS_Test("A:KEEP"), FS_ERR_NO_DEVICE);
        const lodeEmu_Counters n = CountersOf(s.reader, s.slot);
        // Filling the chip from the host side does not count as programming, so any value but 0
        // comes from the driver.
        EXPECT_EQ(n.programs, 0);
        EXPECT_EQ(n.erases, 0);
        EXPECT_EQ(Chip(s.reader, s.slot), bytes);
    }
}

}  // namespace
}  // namespace strata::test
