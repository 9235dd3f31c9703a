// The cartridge reader driver: connection, chip identification, the geometry it gives, and the
// statuses of its callbacks, on the parallel-port and the USB reader.
#include <chrono>
#include <cstring>
#include <vector>

#include "card_fixture.h"
#include "drivers/cartridge/cartridge_driver.h"
#include "drivers/cartridge/chip_tables.h"

namespace strata::test {
namespace {

// The geometry a descriptor must show after a successful open. A sectorCount of 0 marks a PEROM,
// whose descriptor has no layout and whose groupBlocks is not looked at.
struct Expect {
    int16_t blockSize, blockCount, mapOffset, dataStart;
    int16_t sectorCount, groupBlocks;  // 0: no layout
};

// Compares a descriptor with the expected geometry. The ASSERT on the layout keeps the lines after
// it from following a null pointer, but it leaves this helper only, so the calling test goes on.
void ExpectGeometry(const FS_Device *d, const Expect &e) {
    EXPECT_EQ(d->blockSize, e.blockSize);
    EXPECT_EQ(d->blockCount, e.blockCount);
    EXPECT_EQ(d->headerBlock, 0);
    EXPECT_EQ(d->mapOffset, e.mapOffset);
    EXPECT_EQ(d->dataStart, e.dataStart);
    if (e.sectorCount == 0) {
        EXPECT_EQ(d->layout, nullptr);
        return;
    }
    ASSERT_NE(d->layout, nullptr);
    EXPECT_EQ(d->layout->sectorSize, 65536);
    EXPECT_EQ(d->layout->sectorCount, e.sectorCount);
    EXPECT_EQ(d->layout->headerSectors, 2);
    EXPECT_EQ(d->layout->groupBlocks, e.groupBlocks);
    EXPECT_EQ(d->layout->openHook, nullptr);
    EXPECT_EQ(d->layout->closeHook, nullptr);
    EXPECT_NE(d->layout->readBytes, nullptr);
    EXPECT_NE(d->layout->eraseSector, nullptr);
}

// Block size times block count gives the capacity of the chip: 512 * 1024 is 512 KiB here, 128 *
// 1024 is 128 KiB for kPeromD5. In the four PEROM rows the data starts one block after mapOffset.
const Expect kPerom5B{512, 1024, 4, 5, 0, 0};
const Expect kPeromA4{256, 2048, 8, 9, 0, 0};
const Expect kPeromD5{128, 1024, 16, 17, 0, 0};
const Expect kPeromDA{256, 1024, 16, 17, 0, 0};
// In the flash rows the blocks fill the sectors exactly: 512 * 2048 = 16 * 65536 here, 1024 * 3072
// = 48 * 65536 for kFlash3. Data starts right behind the two header sectors: 256 * 512 and 128 *
// 1024 both make 131072. A changed block size therefore has to change blockCount and dataStart
// with it.
const Expect kFlash1{512, 2048, 16, 256, 16, 17};
const Expect kFlash2{1024, 2048, 8, 128, 32, 9};
const Expect kFlash3{1024, 3072, 8, 128, 48, 9};
const Expect kFlash4{1024, 4096, 8, 128, 64, 9};

// Which reader the driver uses in a test: 0 parallel port, 1 USB.
class CartridgeDriver : public CardReaderTest, public ::testing::WithParamInterface<int> {
protected:
    int Reader() const { return GetParam() == 0 ? LODE_EMU_PPI : LODE_EMU_USB; }
    // The base SetUp has to come first, since its reset also detaches readers. Just the reader
    // under test is attached, so the driver cannot connect to the other one unnoticed.
    void SetUp() override {
        CardReaderTest::SetUp();
        ASSERT_EQ(lodeEmu_Attach(Reader()), LODE_EMU_OK);
        // The call answers with the type in force afterwards, so comparing it with the parameter
        // shows that the type was taken.
        ASSERT_EQ(W32_Set_USER_DeviceType(static_cast<int16_t>(GetParam())), GetParam());
    }
    FS_Device *Dev(int slot) { return W32_USER_GetDevicePtr(static_cast<int16_t>(slot)); }
    lodeEmu_ReaderCounters ReaderCounters() {
        lodeEmu_ReaderCounters c{};
        lodeEmu_GetReaderCounters(Reader(), &c);
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(Readers, CartridgeDriver, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == 0 ? "Parallel" : "Usb"; });

TEST_P(CartridgeDriver, OpenGivesTheGeometryOfTheChipTables) {
    struct Case {
        const char *what;
        std::vector<uint16_t> flashChips;  // empty: PEROM
        uint16_t perom;
        Expect expect;
    };
    // The order of the flash chips matters. A second 89A6 adds 1 MiB to either first chip, giving
    // 2 MiB after an 89A6 and 3 MiB after an 89AA; a second 89AA adds 2 MiB after an 89AA but
    // nothing after an 89A6.
    const Case cases[] = {
        {"PEROM 1F5B", {}, 0x1F5B, kPerom5B},
        {"PEROM 1FA4", {}, 0x1FA4, kPeromA4},
        {"PEROM 1FD5", {}, 0x1FD5, kPeromD5},
        {"PEROM 1FDA", {}, 0x1FDA, kPeromDA},
        {"89A6", {0x89A6}, 0, kFlash1},
        {"89A6 89A6", {0x89A6, 0x89A6}, 0, kFlash2},
        {"89A6 89AA: only a second 89A6 doubles it", {0x89A6, 0x89AA}, 0, kFlash1},
        {"89AA", {0x89AA}, 0, kFlash2},
        {"89AA 89A6", {0x89AA, 0x89A6}, 0, kFlash3},
        {"89AA 89AA", {0x89AA, 0x89AA}, 0, kFlash4},
    };
    // Taken before the first open, when the descriptor still holds its load-time writer. The PEROM
    // cases must keep this function and the flash cases must replace it.
    FS_ErrorCode (*peromWrite)(FS_Device *, int16_t, const uint8_t *) = Dev(1)->writeBlock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lodeEmu_Remove(Reader(), 1);
        if (c.flashChips.empty())
            ASSERT_EQ(lodeEmu_InsertPerom(Reader(), 1, c.perom), LODE_EMU_OK);
        else
            ASSERT_EQ(lodeEmu_InsertFlashChips(Reader(), 1, c.flashChips.data(), static_cast<int>(c.flashChips.size())),
                      LODE_EMU_OK);
        ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
        ExpectGeometry(Dev(1), c.expect);
        EXPECT_EQ(Dev(1)->writeBlock == peromWrite, c.flashChips.empty());
        // The code is 10 plus the slot number and does not depend on the chip.
        EXPECT_EQ(Dev(1)->code, 11);
    }
}

// A failed identification must leave the descriptor as the last successful open set it. The 3 MiB
// flash supplies that geometry; then the slot is emptied, and later filled with a chip the driver
// does not know.
TEST_P(CartridgeDriver, UnknownChipOrEmptySlotGivesMinus18AndKeepsTheGeometry) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 0, 3), LODE_EMU_OK);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    lodeEmu_Remove(Reader(), 0);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NO_DEVICE);
    ExpectGeometry(Dev(0), kFlash3);
    ASSERT_EQ(lodeEmu_InsertUnknownChip(Reader(), 0, 0x89A7), LODE_EMU_OK);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NO_DEVICE);
    // The reader is connected by now, so prepare reports the missing device here, not the I/O
    // error it gives before any connection.
    EXPECT_EQ(Dev(0)->prepare(Dev(0)), FS_ERR_NO_DEVICE);
    ExpectGeometry(Dev(0), kFlash3);
}

TEST_P(CartridgeDriver, PrepareErasesEveryFlashSectorOnceAndNoPeromPage) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 0, 3), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertPerom(Reader(), 1, 0x1FD5), LODE_EMU_OK);
    // prepare does not connect by itself; an open has to come first, even with a cartridge in the
    // slot.
    ASSERT_EQ(Dev(0)->prepare(Dev(0)), FS_ERR_DEVICE_IO) << "before any connection";
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    ASSERT_EQ(Dev(0)->prepare(Dev(0)), FS_OK);
    ExpectGeometry(Dev(0), kFlash3);
    EXPECT_EQ(CountersOf(Reader(), 0).erases, 48);
    // The total of 48 would also hold if one sector were erased twice and another missed, so the
    // sectors are checked one by one.
    for (int s = 0; s < 48; ++s) EXPECT_EQ(lodeEmu_SectorErases(Reader(), 0, s), 1) << s;

    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    EXPECT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
    ExpectGeometry(Dev(1), kPeromD5);
    const lodeEmu_Counters c = CountersOf(Reader(), 1);
    // Counts do not go below 0, so a sum of 0 proves both are 0: prepare leaves a PEROM untouched.
    EXPECT_EQ(c.programs + c.erases, 0);
}

TEST_P(CartridgeDriver, EraseFailurePassesTheReadersAnswerOn) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 0, 1), LODE_EMU_OK);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    // The third erase fails with a value that is no status of the driver's own, so finding it in
    // the result shows it was passed through. Sectors 0 and 1 were erased before it, hence the
    // count of 2.
    lodeEmu_FailNth(Reader(), 0, LODE_EMU_OP_ERASE, 3, 0x0123, 0);
    EXPECT_EQ(Dev(0)->prepare(Dev(0)), 0x0123);
    EXPECT_EQ(CountersOf(Reader(), 0).erases, 2) << "stops at the first failure";
    // Valid sectors are 0 to 15. The null-argument status also stands for numbers out of range.
    EXPECT_EQ(Dev(0)->layout->eraseSector(Dev(0), 16), FS_ERR_NULL_ARG) << "past the last sector";
    EXPECT_EQ(Dev(0)->layout->eraseSector(Dev(0), -1), FS_ERR_NULL_ARG);
    // 0x50000 is the first byte of sector 5 (5 * 65536). It is set to 0 directly on the chip, so
    // reading 0xFF afterwards proves that the erase reached that sector.
    uint8_t raw = 0;
    ASSERT_EQ(lodeEmu_ChipPoke(Reader(), 0, 0x50000, &raw, 1), LODE_EMU_OK);
    EXPECT_EQ(Dev(0)->layout->eraseSector(Dev(0), 5), FS_OK);
    lodeEmu_ChipPeek(Reader(), 0, 0x50000, &raw, 1);
    EXPECT_EQ(raw, 0xFF);
}

// Puts a PEROM in slot 0 and a flash in slot 1 and uses them in turn, so a call that went to the
// wrong slot or used the other chip's block size would show in the data.
TEST_P(CartridgeDriver, BlocksAndBytesReachTheirOwnSlotAndChip) {
    ASSERT_EQ(lodeEmu_InsertPerom(Reader(), 0, 0x1FA4), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 1, 2), LODE_EMU_OK);
    FS_Device *perom = Dev(0), *flash = Dev(1);
    ASSERT_EQ(perom->open(perom), FS_OK);
    ASSERT_EQ(flash->open(flash), FS_OK);
    std::vector<uint8_t> a(256), b(1024), got(1024);
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i ^ 0x5A);
    // 2047 is the last block of this chip. The second write turns some bits from 0 to 1, which a
    // flash block would not take without an erase.
    EXPECT_EQ(perom->writeBlock(perom, 2047, a.data()), FS_OK);
    EXPECT_EQ(perom->writeBlock(perom, 2047, b.data()), FS_OK) << "PEROM blocks are rewritten in place";
    EXPECT_EQ(flash->writeBlock(flash, 1000, b.data()), FS_OK);
    EXPECT_EQ(perom->readBlock(perom, 2047, got.data()), FS_OK);
    // A PEROM block is 256 bytes, so the rest of got is not part of the comparison.
    EXPECT_EQ(std::memcmp(got.data(), b.data(), 256), 0);
    EXPECT_EQ(flash->readBlock(flash, 1000, got.data()), FS_OK);
    EXPECT_EQ(got, b);
    std::vector<uint8_t> raw(1024);
    // Reads the chip directly at 1000 * 1024, so a driver that wrote and read the same wrong
    // address would still be caught.
    lodeEmu_ChipPeek(Reader(), 1, 1000u * 1024u, raw.data(), 1024);
    EXPECT_EQ(raw, b);
    uint8_t three[3];
    // Starts one byte into the block, so three[2] is byte 3 of it; byte addresses need not lie on
    // a block boundary.
    EXPECT_EQ(flash->layout->readBytes(flash, 1000u * 1024u + 1, 3, three), FS_OK);
    EXPECT_EQ(three[2], b[3]);

    EXPECT_EQ(flash->readBlock(flash, 2048, got.data()), FS_ERR_NULL_ARG);
    EXPECT_EQ(flash->readBlock(flash, -1, got.data()), FS_ERR_NULL_ARG);
    EXPECT_EQ(flash->readBlock(flash, 0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(flash->writeBlock(flash, 0, nullptr), FS_ERR_NULL_ARG);
    // Three bytes from two before the end would run one byte past the chip, so the whole request
    // is refused although its start is valid.
    EXPECT_EQ(flash->layout->readBytes(flash, 2048u * 1024u - 2, 3, three), FS_ERR_NULL_ARG);
    EXPECT_EQ(flash->layout->readBytes(flash, 0, -3, three), FS_ERR_NULL_ARG);
}

TEST_P(CartridgeDriver, RefusedProgramsAndFailedReadsAreReported) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 0, 1), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertPerom(Reader(), 1, 0x1F5B), LODE_EMU_OK);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    std::vector<uint8_t> block(512, 0x11);
    // Both failures fire once, on the first program of their slot. That is why the same flash
    // write succeeds when repeated below.
    lodeEmu_FailNth(Reader(), 0, LODE_EMU_OP_PROGRAM, 1, LODE_E_REFUSED, 0);
    lodeEmu_FailNth(Reader(), 1, LODE_EMU_OP_PROGRAM, 1, LODE_E_REFUSED, 0);
    EXPECT_EQ(Dev(0)->writeBlock(Dev(0), 300, block.data()), FS_ERR_DAMAGED);
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 3, block.data()), FS_ERR_DAMAGED);
    EXPECT_EQ(Dev(0)->writeBlock(Dev(0), 300, block.data()), FS_OK);
    // A write that would set bits fails verification: reported, and counted by the chip.
    std::vector<uint8_t> more(512, 0x33);
    // 0x33 over 0x11 needs the bits 0x22 to go from 0 to 1, which programming flash cannot do. It
    // happens in all 512 bytes, and TearDown would fail the test without the 512 announced next.
    EXPECT_EQ(Dev(0)->writeBlock(Dev(0), 300, more.data()), FS_ERR_DAMAGED);
    ExpectViolations(512);

    lodeEmu_FailNth(Reader(), 0, LODE_EMU_OP_READ, 1, LODE_E_REFUSED, 0);
    std::vector<uint8_t> got(512);
    // A failed read gives the I/O status, while a failed write gives the damaged status. The
    // failure fires once, so the repeated read succeeds.
    EXPECT_EQ(Dev(0)->readBlock(Dev(0), 300, got.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(Dev(0)->readBlock(Dev(0), 300, got.data()), FS_OK);
    lodeEmu_FailNth(Reader(), 0, LODE_EMU_OP_READ, 1, LODE_E_REFUSED, 0);
    EXPECT_EQ(Dev(0)->layout->readBytes(Dev(0), 0, 3, got.data()), FS_ERR_DEVICE_IO);

    // Taken out after open: nothing answers, nothing is written, nothing crashes.
    lodeEmu_Remove(Reader(), 0);
    EXPECT_EQ(Dev(0)->readBlock(Dev(0), 300, got.data()), FS_ERR_DEVICE_IO);
    // With the cartridge gone a write still reports damage, unlike the read before it and the
    // erase after it.
    EXPECT_EQ(Dev(0)->writeBlock(Dev(0), 301, block.data()), FS_ERR_DAMAGED);
    EXPECT_EQ(Dev(0)->layout->eraseSector(Dev(0), 0), FS_ERR_DEVICE_IO);
}

// The slots share one reader, so a call cannot rely on the slot chosen by an earlier one. The
// reader's counters show how often a slot was selected during each operation.
TEST_P(CartridgeDriver, EveryOperationSelectsItsSlotAgain) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 1, 1), LODE_EMU_OK);
    FS_Device *d = Dev(1);
    ASSERT_EQ(d->open(d), FS_OK);
    const bool usb = GetParam() == 1;
    lodeEmu_ReaderCounters before = ReaderCounters();
    EXPECT_EQ(before.setCartridge, 1);
    EXPECT_EQ(before.selectSlot, usb ? 1 : 0) << "open selects fully on the USB reader";
    std::vector<uint8_t> buf(512, 0xFF);
    struct Step {
        const char *what;
        std::function<FS_ErrorCode()> run;
        long setCartridge, selectSlot;
    };
    // The two numbers are the expected growth of setCartridge and selectSlot. Every step sets the
    // cartridge once; the full slot selection is made by a flash write on both readers and by open
    // on the USB reader.
    const Step steps[] = {
        {"readBlock", [&] { return d->readBlock(d, 5, buf.data()); }, 1, 0},
        {"readBytes", [&] { return d->layout->readBytes(d, 7, 3, buf.data()); }, 1, 0},
        {"flash write", [&] { return d->writeBlock(d, 5, buf.data()); }, 1, 1},
        {"eraseSector", [&] { return d->layout->eraseSector(d, 0); }, 1, 0},
        {"open", [&] { return d->open(d); }, 1, usb ? 1 : 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.run(), FS_OK);
        const lodeEmu_ReaderCounters now = ReaderCounters();
        EXPECT_EQ(now.setCartridge - before.setCartridge, s.setCartridge);
        EXPECT_EQ(now.selectSlot - before.selectSlot, s.selectSlot);
        // The counters keep running, so the baseline moves on after each step and the next
        // difference covers one operation.
        before = now;
    }
    EXPECT_EQ(ReaderCounters().requests, 1) << "the library is asked once";
}

TEST_P(CartridgeDriver, CallsBeforeAnyConnectionReportMinus100AndTouchNothing) {
    ASSERT_EQ(lodeEmu_InsertFlash(Reader(), 0, 1), LODE_EMU_OK);
    FS_Device *d = Dev(0);
    // The descriptor's layout pointer is still null before an open, so the layout callbacks are
    // reached through the driver's own table.
    FS_ChipLayout *layout = &drivers::cartridgeDriver.layouts[0];
    std::vector<uint8_t> buf(512, 0);
    EXPECT_EQ(d->prepare(d), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->readBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->writeBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(layout->readBytes(d, 0, 3, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(layout->eraseSector(d, 0), FS_ERR_DEVICE_IO);
    const lodeEmu_ReaderCounters rc = ReaderCounters();
    // The sum is 0 only if all four counters are, so the refused calls did not even ask the
    // library for a reader.
    EXPECT_EQ(rc.requests + rc.setCartridge + rc.selectSlot + rc.identityReads, 0);
    const lodeEmu_Counters c = CountersOf(Reader(), 0);
    EXPECT_EQ(c.reads + c.programs + c.erases, 0);
    EXPECT_EQ(d->blockSize, 0) << "the descriptor keeps its load-time values";
}

// Unlike CartridgeDriver this fixture attaches no reader, so each test decides which readers exist
// and when they appear.
class CartridgeConnection : public CardReaderTest {};

TEST_F(CartridgeConnection, DescriptorsAtLoadAndOutOfRangeIndexes) {
    for (int i = 0; i < 2; ++i) {
        const FS_Device *d = W32_USER_GetDevicePtr(static_cast<int16_t>(i));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->code, 10 + i);
        // The OR of the fields is 0 only when every one of them is 0.
        EXPECT_EQ(d->blockSize | d->blockCount | d->headerBlock | d->mapOffset | d->dataStart, 0);
        EXPECT_EQ(d->layout, nullptr);
    }
    EXPECT_EQ(W32_USER_GetDevicePtr(2), nullptr);
    EXPECT_EQ(W32_USER_GetDevicePtr(-1), nullptr);
}

// The call returns the type in force, whether or not the new one was taken. A value out of range
// therefore works as a query, which the connection test below uses with 9.
TEST_F(CartridgeConnection, ReaderTypeTakesOnlyZeroAndOne) {
    EXPECT_EQ(W32_Set_USER_DeviceType(0), 0);
    EXPECT_EQ(W32_Set_USER_DeviceType(2), 0) << "refused: the earlier type stays";
    EXPECT_EQ(W32_Set_USER_DeviceType(-1), 0);
    EXPECT_EQ(W32_Set_USER_DeviceType(1), 1);
    EXPECT_EQ(W32_Set_USER_DeviceType(0x7FFF), 1);
    EXPECT_EQ(W32_Set_USER_DeviceType(-32768), 1);
}

// One starting situation and its outcome: the type asked for, the readers attached and the
// parallel reader's identity, then the status of open, the type left in force and whether the
// message is printed.
struct ConnectCase {
    const char *what;
    int16_t typeBefore;
    bool ppi, usb;
    uint16_t ppiIdentity;
    FS_ErrorCode rc;
    int32_t typeAfter;
    bool notFound;  // "Device not found" printed
};

TEST_F(CartridgeConnection, FirstOpenConnectsToTheReaderThatAnswers) {
    // The driver tries the wanted reader and falls back on the other. The parallel reader must
    // also identify itself: 3D1A and 3F1A are accepted, 3E1A and FFFF are not. The identity does
    // not matter when USB is used, as the row with 0000 shows. The message belongs to a parallel
    // reader that is present but not recognised; with no reader at all nothing is printed.
    const ConnectCase cases[] = {
        {"no reader at all", 1, false, false, 0x3D1A, FS_ERR_DEVICE_IO, 1, false},
        {"USB wanted and there", 1, true, true, 0x0000, FS_OK, 1, false},
        {"parallel wanted, only USB: switches to USB", 0, false, true, 0x3D1A, FS_OK, 1, false},
        {"USB wanted, only parallel: switches to it", 1, true, false, 0x3D1A, FS_OK, 0, false},
        {"parallel reader 3F1A", 0, true, true, 0x3F1A, FS_OK, 0, false},
        {"parallel reader of another identity", 0, true, true, 0x3E1A, FS_ERR_DEVICE_IO, 0, true},
        {"USB wanted, absent; parallel unidentified", 1, true, false, 0xFFFF, FS_ERR_DEVICE_IO, 0, true},
    };
    for (const ConnectCase &c : cases) {
        SCOPED_TRACE(c.what);
        lodeEmu_Reset();
        drivers::ResetCartridgeDriver();
        if (c.ppi) lodeEmu_Attach(LODE_EMU_PPI);
        if (c.usb) lodeEmu_Attach(LODE_EMU_USB);
        lodeEmu_SetPpiIdentity(c.ppiIdentity);
        // Both readers get a known chip, attached or not, so an error from open comes from the
        // connection and not from an empty slot.
        lodeEmu_InsertPerom(LODE_EMU_PPI, 0, 0x1FD5);
        lodeEmu_InsertPerom(LODE_EMU_USB, 0, 0x1FD5);
        W32_Set_USER_DeviceType(c.typeBefore);
        FS_Device *d = W32_USER_GetDevicePtr(0);
        FS_ErrorCode rc = 0;
        const std::string out = CaptureStdout([&] { rc = d->open(d); });
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(out, c.notFound ? "Device not found\n" : "");
        EXPECT_EQ(W32_Set_USER_DeviceType(9), c.typeAfter);
        // firstUse stays 1 until a connection succeeds, which makes the next open try again.
        EXPECT_EQ(drivers::cartridgeDriver.firstUse, c.rc == FS_OK ? 0 : 1) << "a failure tries again next time";
    }
}

TEST_F(CartridgeConnection, FailedConnectionIsRetriedAndTheWaitComesOnce) {
    FS_Device *d = W32_USER_GetDevicePtr(1);
    EXPECT_EQ(d->open(d), FS_ERR_DEVICE_IO);
    lodeEmu_Attach(LODE_EMU_USB);
    lodeEmu_InsertFlash(LODE_EMU_USB, 1, 4);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d->open(d), FS_OK);
    const auto waited = std::chrono::steady_clock::now() - start;
    // duration_cast cuts fractions off, so a wait of 29.9 ms counts as 29 and still passes.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 29);
    EXPECT_EQ(d->open(d), FS_OK);
    lodeEmu_ReaderCounters c{};
    lodeEmu_GetReaderCounters(LODE_EMU_USB, &c);
    // The third open adds no request, because the connection made by the second is kept.
    EXPECT_EQ(c.requests, 2) << "asked at the failed and at the successful connection only";
}

TEST_F(CartridgeConnection, SwitchingToAReaderAbsentAtConnectionGivesMinus100) {
    lodeEmu_Attach(LODE_EMU_USB);
    lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1);
    FS_Device *d = W32_USER_GetDevicePtr(0);
    ASSERT_EQ(d->open(d), FS_OK);
    lodeEmu_Attach(LODE_EMU_PPI);  // plugged in later: not seen without a new connection
    lodeEmu_InsertFlash(LODE_EMU_PPI, 0, 1);
    // The switch itself is accepted, though the driver found no parallel reader when it connected.
    // The error appears at the next call that needs the reader.
    EXPECT_EQ(W32_Set_USER_DeviceType(0), 0);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(d->open(d), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->readBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->writeBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(W32_Set_USER_DeviceType(1), 1);
    // Going back to USB needs no new open: the reader found at connection and the geometry are
    // both still there.
    EXPECT_EQ(d->readBlock(d, 0, buf.data()), FS_OK);
}

// An erase answer of 0 means success, while FS_OK is -1, so answers need translating. Cutting
// 0xFFFF or -1 down to 16 bits would give exactly FS_OK, which is why both become the I/O error.
// 0x12345 loses its upper bits and becomes 0x2345.
TEST(CartridgeChipTables, EraseAnswersBecomeStatuses) {
    EXPECT_EQ(drivers::EraseAnswerStatus(0), FS_OK);
    EXPECT_EQ(drivers::EraseAnswerStatus(-100), -100);
    EXPECT_EQ(drivers::EraseAnswerStatus(0x12345), 0x2345) << "low 16 bits";
    EXPECT_EQ(drivers::EraseAnswerStatus(0xFFFF), FS_ERR_DEVICE_IO) << "never a failure that reads as success";
    EXPECT_EQ(drivers::EraseAnswerStatus(-1), FS_ERR_DEVICE_IO);
}

}  // namespace
}  // namespace strata::test
