// The simulated media keep the rules of real hardware and count what they do.
#include <cstring>

#include <gtest/gtest.h>

#include "memory/block_array.h"
#include "memory/flash_array.h"
#include "sim_device.h"

using namespace strata::emu;

// Drives the simulated flash, block array and device directly and checks both the status of each
// call and the bytes and counters it leaves behind. Success is -1; the other negative values are
// the errors a test provokes or injects. Each test builds its own medium, but the order of calls
// inside a test matters, because counters, fault plans and cell contents carry over from one step
// to the next.
TEST(FlashArray, ProgramOnlyClearsBitsAndCountsViolations) {
    FlashArray flash(2 * 65536, 65536);
    const uint8_t first[2] = {0xF0, 0x0F};
    ASSERT_EQ(flash.Program(10, first, 2), -1);
    const uint8_t second[2] = {0x0F, 0x00};  // 0x0F over 0xF0 needs bits to become 1
    ASSERT_EQ(flash.Program(10, second, 2), -1);
    EXPECT_EQ(flash.Bytes()[10], 0x00);  // old AND new
    EXPECT_EQ(flash.Bytes()[11], 0x00);
    // Only byte 10 counts: byte 11 goes from 0x0F to 0x00, which merely clears bits.
    EXPECT_EQ(flash.Counters().violations, 1);
    // This static call leaves the array's own counter alone, so the later check expects 1 + 3.
    FlashArray::ForgiveViolations(1);
    EXPECT_EQ(flash.Counters().programCalls, 2);
    EXPECT_EQ(flash.Counters().bytesProgrammed, 4);
    // A longer program keeps the rule in every cell, counting each byte that breaks it.
    uint8_t run[21];
    std::memset(run, 0x3C, sizeof run);
    ASSERT_EQ(flash.Program(100, run, sizeof run), -1);
    // 0xFF over 0x3C would have to set bits, so these three bytes violate and stay 0x3C; 0x0C at
    // index 4 only clears bits and is stored uncounted.
    run[3] = run[9] = run[20] = 0xFF;
    run[4] = 0x0C;
    ASSERT_EQ(flash.Program(100, run, sizeof run), -1);
    EXPECT_EQ(flash.Counters().violations, 1 + 3);
    FlashArray::ForgiveViolations(3);
    EXPECT_EQ(flash.Bytes()[103], 0x3C);
    EXPECT_EQ(flash.Bytes()[104], 0x0C);
    EXPECT_EQ(flash.Bytes()[120], 0x3C);

    ASSERT_EQ(flash.EraseSector(0), -1);
    EXPECT_EQ(flash.Bytes()[10], 0xFF);
    EXPECT_EQ(flash.Counters().erasesPerSector[0], 1);
    EXPECT_EQ(flash.Counters().erasesPerSector[1], 0);
    uint8_t out[4];
    EXPECT_EQ(flash.Read(2 * 65536 - 2, out, 4), -103);  // beyond the array
    EXPECT_EQ(flash.EraseSector(2), -103);
}

TEST(FaultPlan, FailsTheNthOperationOnceOrFromThenOn) {
    BlockArray disk(512, 8);
    uint8_t block[512] = {1};
    // Only the second read fails; the third works again, and the failed one still counts in Seen.
    disk.Faults().FailNth(Op::Read, 2, -100);
    EXPECT_EQ(disk.ReadBlock(0, block), -1);
    EXPECT_EQ(disk.ReadBlock(0, block), -100);
    EXPECT_EQ(disk.ReadBlock(0, block), -1);
    EXPECT_EQ(disk.Faults().Seen(Op::Read), 3);
    // The last argument makes the failure persist from the first write on.
    disk.Faults().FailNth(Op::Program, 1, -43, true);
    EXPECT_EQ(disk.WriteBlock(1, block), -43);
    EXPECT_EQ(disk.WriteBlock(1, block), -43);
    // Byte 512 starts block 1; the buffer begins with 1, so 0 shows the failed writes stored
    // nothing.
    EXPECT_EQ(disk.Bytes()[512], 0);
}

TEST(FaultPlan, PowerCutStopsEveryLaterWrite) {
    FlashArray flash(65536, 65536);
    // Programs and erases draw on the same allowance: one of each uses it up.
    flash.Faults().CutPowerAfter(2);
    const uint8_t zero[1] = {0};
    EXPECT_EQ(flash.Program(0, zero, 1), -1);
    EXPECT_EQ(flash.EraseSector(0), -1);
    EXPECT_EQ(flash.Program(1, zero, 1), -100);
    EXPECT_TRUE(flash.Faults().PowerCut());
    EXPECT_EQ(flash.EraseSector(0), -100);
    EXPECT_EQ(flash.Bytes()[1], 0xFF);
    uint8_t out[1];
    EXPECT_EQ(flash.Read(0, out, 1), -1);  // the surviving bytes stay readable
}

TEST(SimDevice, OpenAndPrepareSetTheGeometry) {
    for (Medium m : {Medium::Floppy1440, Medium::Flash2M, Medium::Card16M, Medium::Perom1FD5}) {
        SimDevice sim(m);
        FS_Device *d = sim.Device();
        EXPECT_EQ(d->blockSize, 0);  // like a driver's static descriptor before open
        const Geometry geo = GeometryOf(m);
        EXPECT_EQ(d->open(d), -1);
        EXPECT_EQ(d->blockSize, geo.blockSize);
        EXPECT_EQ(d->blockCount, geo.blockCount);
        EXPECT_EQ(d->dataStart, geo.dataStart);
        EXPECT_EQ(d->layout != nullptr, geo.flash);
        if (geo.flash) {
            EXPECT_EQ(d->layout->groupBlocks, geo.groupBlocks);
            // Dirty a byte so that the erase done by prepare becomes visible.
            sim.Raw()[5] = 0;
            EXPECT_EQ(d->prepare(d), -1);
            EXPECT_EQ(sim.Raw()[5], 0xFF);
            EXPECT_EQ(sim.Flash()->Counters().erases, geo.sectorCount);
        }
        uint8_t buf[1024];
        // Valid block numbers end at blockCount - 1, so this is the first one past the end.
        EXPECT_EQ(d->readBlock(d, geo.blockCount, buf), -103);
        EXPECT_EQ(d->readBlock(d, -1, buf), -103);
    }
}
