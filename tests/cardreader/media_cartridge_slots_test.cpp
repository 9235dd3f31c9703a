// The cartridge slots of the two media readers: the media reader identifies the chip as the
// cartridge reader does; the second media reader from its card information, again before every
// write and erase.
#include <vector>

#include "card_fixture.h"

namespace strata::test {
namespace {

// Checks the cartridge descriptor, index 0, of the two media readers, with one fixture for each
// because they identify a chip in different ways. Open stores the geometry in the descriptor, with
// a layout for flash and none for PEROM, and the later reads, writes and erases go through the
// function pointers held there. Emulator counters tell which questions the reader was asked on the
// way. A failed open leaves the last geometry standing, so the rows of the case tables depend on
// their order.
struct Geo {
    int16_t blockSize, blockCount, mapOffset, dataStart, sectorCount;  // sectorCount 0: PEROM
};

// A sectorCount of 0 asks for the absence of a layout. Otherwise the pointer check must be fatal,
// as the next line dereferences it.
void ExpectGeo(const FS_Device *d, const Geo &g) {
    EXPECT_EQ(d->blockSize, g.blockSize);
    EXPECT_EQ(d->blockCount, g.blockCount);
    EXPECT_EQ(d->mapOffset, g.mapOffset);
    EXPECT_EQ(d->dataStart, g.dataStart);
    if (g.sectorCount == 0) {
        EXPECT_EQ(d->layout, nullptr);
    } else {
        ASSERT_NE(d->layout, nullptr);
        EXPECT_EQ(d->layout->sectorCount, g.sectorCount);
    }
}

// Block and sector figures describe the same size: 2048 * 512 is 1 MiB or 16 sectors of 64 KiB,
// 3072 * 1024 is 3 MiB or 48, and 4096 * 1024 is 4 MiB or 64.
const Geo kFlash1{512, 2048, 16, 256, 16}, kFlash3{1024, 3072, 8, 128, 48}, kFlash4{1024, 4096, 8, 128, 64};
// 1024 blocks of 128 bytes make 128 KiB, and of 512 bytes 512 KiB. The data begins one block after
// mapOffset in both.
const Geo kPeromD5{128, 1024, 16, 17, 0}, kPerom5B{512, 1024, 4, 5, 0};

// Returns a snapshot by value. The counters keep running, so tests subtract an earlier snapshot to
// get the cost of a single call.
lodeEmu_ReaderCounters ReaderCounters(int reader) {
    lodeEmu_ReaderCounters c{};
    lodeEmu_GetReaderCounters(reader, &c);
    return c;
}

class MediaReaderCartridge : public CardReaderTest {
protected:
    void SetUp() override {
        CardReaderTest::SetUp();
        lodeEmu_Attach(LODE_EMU_MMR);
    }
    // Fetched when the fixture is constructed, before SetUp runs; the pointer stays the same while
    // open rewrites what it points to.
    FS_Device *d = W32_MMR_GetDevicePtr(0);
};

// The chips are probed in order: an 89AA counts 2 MiB and leads on to the next chip, an 89A6
// counts 1 MiB and ends the search. So 89AA 89A6 gives 2 + 1 = 3 MiB, but 89A6 89AA stays at 1
// MiB.
TEST_F(MediaReaderCartridge, OpenIdentifiesTheChipWithoutAPresenceTest) {
    struct Case {
        const char *what;
        std::vector<uint16_t> chips;  // empty: PEROM 0x1FD5
        Geo geo;
    };
    const Case cases[] = {
        {"PEROM", {}, kPeromD5},
        {"89A6", {0x89A6}, kFlash1},
        {"89A6 89AA", {0x89A6, 0x89AA}, kFlash1},
        {"89AA 89A6", {0x89AA, 0x89A6}, kFlash3},
        {"89AA 89AA", {0x89AA, 0x89AA}, kFlash4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lodeEmu_Remove(LODE_EMU_MMR, 0);
        if (c.chips.empty())
            lodeEmu_InsertPerom(LODE_EMU_MMR, 0, 0x1FD5);
        else
            lodeEmu_InsertFlashChips(LODE_EMU_MMR, 0, c.chips.data(), static_cast<int>(c.chips.size()));
        ASSERT_EQ(d->open(d), FS_OK);
        ExpectGeo(d, c.geo);
    }
    EXPECT_EQ(ReaderCounters(LODE_EMU_MMR).presenceTests, 0);
    lodeEmu_Remove(LODE_EMU_MMR, 0);
    EXPECT_EQ(d->open(d), FS_ERR_NO_DEVICE);
    // The geometry is that of the last row, since an open without a cartridge changes nothing in
    // the descriptor.
    ExpectGeo(d, kFlash4);
}

TEST_F(MediaReaderCartridge, EveryChipStepSelectsTheSlotWritesTwice) {
    lodeEmu_InsertFlash(LODE_EMU_MMR, 0, 3);
    ASSERT_EQ(d->open(d), FS_OK);
    long before = ReaderCounters(LODE_EMU_MMR).selectSlot;
    // One selection serves the whole open, although it looks at more than one chip.
    EXPECT_EQ(before, 1);
    std::vector<uint8_t> block(1024, 0x00), got(1024);
    // Block 3071 is the last of the 3 MiB cartridge, so the top of the address range is covered
    // too.
    ASSERT_EQ(d->writeBlock(d, 3071, block.data()), FS_OK);
    EXPECT_EQ(ReaderCounters(LODE_EMU_MMR).selectSlot - before, 2);
    before = ReaderCounters(LODE_EMU_MMR).selectSlot;
    ASSERT_EQ(d->readBlock(d, 3071, got.data()), FS_OK);
    EXPECT_EQ(got, block);
    ASSERT_EQ(d->layout->readBytes(d, 3071u * 1024u, 3, got.data()), FS_OK);
    // One selection for readBlock and one for readBytes, against two for the single write above.
    EXPECT_EQ(ReaderCounters(LODE_EMU_MMR).selectSlot - before, 2);
    ASSERT_EQ(d->prepare(d), FS_OK);
    EXPECT_EQ(CountersOf(LODE_EMU_MMR, 0).erases, 48);
    uint8_t raw = 0;
    // Looks at the chip itself, past the driver, to see that the last block was really erased.
    lodeEmu_ChipPeek(LODE_EMU_MMR, 0, 3071u * 1024u, &raw, 1);
    EXPECT_EQ(raw, 0xFF);
}

TEST_F(MediaReaderCartridge, PeromWritesRefusalsAndNoConnection) {
    lodeEmu_InsertPerom(LODE_EMU_MMR, 0, 0x1F5B);
    std::vector<uint8_t> block(512, 0xAB);
    EXPECT_EQ(d->prepare(d), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->readBlock(d, 0, block.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->writeBlock(d, 0, block.data()), FS_ERR_DEVICE_IO);
    // None of the three refused calls got as far as selecting a slot, so an unopened driver leaves
    // the reader alone.
    EXPECT_EQ(ReaderCounters(LODE_EMU_MMR).selectSlot, 0);
    ASSERT_EQ(d->open(d), FS_OK);
    ExpectGeo(d, kPerom5B);
    // A PEROM has no sectors to erase, and prepare still answers success.
    EXPECT_EQ(d->prepare(d), FS_OK);
    EXPECT_EQ(d->writeBlock(d, 1023, block.data()), FS_OK);
    lodeEmu_FailNth(LODE_EMU_MMR, 0, LODE_EMU_OP_PROGRAM, 1, LODE_E_REFUSED, 0);
    // The same refusal by the reader is reported differently by direction: as damage when writing,
    // as an input/output error when reading.
    EXPECT_EQ(d->writeBlock(d, 1023, block.data()), FS_ERR_DAMAGED);
    lodeEmu_FailNth(LODE_EMU_MMR, 0, LODE_EMU_OP_READ, 1, LODE_E_REFUSED, 0);
    EXPECT_EQ(d->readBlock(d, 1023, block.data()), FS_ERR_DEVICE_IO);
    // The chip has blocks 0 to 1023, so this is the first one outside.
    EXPECT_EQ(d->writeBlock(d, 1024, block.data()), FS_ERR_NULL_ARG);
}

class SecondReaderCartridge : public CardReaderTest {
protected:
    void SetUp() override {
        CardReaderTest::SetUp();
        lodeEmu_Attach(LODE_EMU_DPS);
    }
    FS_Device *d = W32_DPS2_GetDevicePtr(0);
};

// The reported size decides and is cut down to whole MiB: 0x180000 is 1.5 MiB and counts as 1. The
// chip code does not correct it, so an 89A6 said to have 3 MiB is taken as such. Sizes of 5 MiB or
// below 1 MiB are refused, and refused rows expect the geometry of the last accepted one.
TEST_F(SecondReaderCartridge, IdentityAndSizeComeFromTheCardInformation) {
    struct Case {
        const char *what;
        int type;
        uint32_t size;
        uint16_t chip;
        FS_ErrorCode rc;
        Geo geo;
    };
    const Case cases[] = {
        {"89A6 of 3 MiB: sized, not probed", lodeMediaFlash, 3u << 20, 0x89A6, FS_OK, kFlash3},
        {"89AA of 1.5 MiB rounds down", lodeMediaFlash, 0x180000, 0x89AA, FS_OK, kFlash1},
        {"89AA of 4 MiB", lodeMediaFlash, 4u << 20, 0x89AA, FS_OK, kFlash4},
        {"89AA of 5 MiB", lodeMediaFlash, 5u << 20, 0x89AA, FS_ERR_NO_DEVICE, kFlash4},
        {"89A6 under 1 MiB", lodeMediaFlash, 0x80000, 0x89A6, FS_ERR_NO_DEVICE, kFlash4},
        {"PEROM 1FD5", lodeMediaPEROM, 128u << 10, 0x1FD5, FS_OK, kPeromD5},
        {"unknown chip", lodeMediaUnknownChip, 1u << 20, 0xBF07, FS_ERR_NO_DEVICE, kPeromD5},
        {"no information", lodeMediaNone, 1u << 20, 0x89A6, FS_ERR_NO_DEVICE, kPeromD5},
    };
    lodeEmu_InsertPerom(LODE_EMU_DPS, 0, 0x1FDA);  // something present; the information is set
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(lodeEmu_SetMediaInfo(c.type, c.size, c.chip), LODE_EMU_OK);
        EXPECT_EQ(d->open(d), c.rc);
        ExpectGeo(d, c.geo);
    }
    // From here the inserted PEROM answers for itself again, which gives the 256-byte blocks
    // expected at the end.
    lodeEmu_ClearMediaInfo();
    ASSERT_EQ(lodeEmu_SetPresenceAnswer(LODE_EMU_DPS, 0, 2), LODE_EMU_OK);
    EXPECT_EQ(d->open(d), FS_ERR_NO_DEVICE) << "only an answer of 1 means present";
    lodeEmu_ClearPresenceAnswer(LODE_EMU_DPS, 0);
    EXPECT_EQ(d->open(d), FS_OK);
    ExpectGeo(d, Geo{256, 1024, 16, 17, 0});
    EXPECT_EQ(ReaderCounters(LODE_EMU_DPS).selectSlot, 0) << "this driver never selects a slot";
}

TEST_F(SecondReaderCartridge, EveryWriteAndEraseAsksAgainAndARemovedCartridgeIsNotWritten) {
    lodeEmu_InsertFlash(LODE_EMU_DPS, 0, 2);
    ASSERT_EQ(d->open(d), FS_OK);
    ASSERT_EQ(d->prepare(d), FS_OK);
    // A 2 MiB cartridge has 32 sectors of 64 KiB, and prepare erases them all.
    EXPECT_EQ(CountersOf(LODE_EMU_DPS, 0).erases, 32);
    std::vector<uint8_t> block(1024, 0x5A), got(1024);
    long info = ReaderCounters(LODE_EMU_DPS).infoReads;
    ASSERT_EQ(d->writeBlock(d, 100, block.data()), FS_OK);
    EXPECT_EQ(ReaderCounters(LODE_EMU_DPS).infoReads - info, 2) << "media type and information";
    ASSERT_EQ(d->readBlock(d, 100, got.data()), FS_OK);
    EXPECT_EQ(got, block);
    uint8_t three[3];
    ASSERT_EQ(d->layout->readBytes(d, 100u * 1024u, 3, three), FS_OK);
    EXPECT_EQ(three[0], 0x5A);

    lodeEmu_Remove(LODE_EMU_DPS, 0);
    // Writes and erases ask about the cartridge first and so notice that it is gone; the read
    // further down does not ask and fails at the transfer itself, with another code.
    EXPECT_EQ(d->writeBlock(d, 101, block.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->layout->eraseSector(d, 1), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->prepare(d), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->open(d), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->readBlock(d, 100, got.data()), FS_ERR_DEVICE_IO) << "nothing answers the read";

    // Another cartridge in its place is identified before the write.
    lodeEmu_InsertPerom(LODE_EMU_DPS, 0, 0x1FD5);
    // The flash routine was already chosen when the call began. It identifies the new chip,
    // rewrites the descriptor for a PEROM and then fails, as its own kind of write does not suit
    // that chip.
    EXPECT_EQ(d->writeBlock(d, 101, block.data()), FS_ERR_DAMAGED) << "a flash write to a PEROM chip";
    ExpectGeo(d, kPeromD5);
    EXPECT_EQ(CountersOf(LODE_EMU_DPS, 0).programs, 0);
    // The descriptor now carries the PEROM routine and geometry.
    EXPECT_EQ(d->writeBlock(d, 1023, block.data()), FS_OK);
    // The block size is now 128, so just the first 128 bytes of the 1024-byte buffer are
    // programmed.
    EXPECT_EQ(CountersOf(LODE_EMU_DPS, 0).bytesProgrammed, 128);
}

TEST_F(SecondReaderCartridge, EraseAnswersPassOnAndNoConnectionTouchesNothing) {
    lodeEmu_InsertFlash(LODE_EMU_DPS, 0, 1);
    std::vector<uint8_t> block(512, 0);
    EXPECT_EQ(d->prepare(d), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->writeBlock(d, 0, block.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->readBlock(d, 0, block.data()), FS_ERR_DEVICE_IO);
    // Without a connection the driver does not even test for a cartridge.
    EXPECT_EQ(ReaderCounters(LODE_EMU_DPS).presenceTests, 0);
    ASSERT_EQ(d->open(d), FS_OK);
    lodeEmu_FailNth(LODE_EMU_DPS, 0, LODE_EMU_OP_ERASE, 1, -43, 0);
    // The code of a failed erase comes back from prepare unchanged, not mapped to one of the
    // FS_ERR values used elsewhere.
    EXPECT_EQ(d->prepare(d), -43);
    // This 1 MiB cartridge has sectors 0 to 15, so 16 is refused as an argument.
    EXPECT_EQ(d->layout->eraseSector(d, 16), FS_ERR_NULL_ARG);
}

}  // namespace
}  // namespace strata::test
