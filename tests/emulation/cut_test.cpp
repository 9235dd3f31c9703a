// The cut model: power failing at one chosen program or erase, which is not done, done or torn,
// with nothing written after it and, with the medium gone, nothing read either.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "memory/block_array.h"
#include "memory/flash_array.h"
#include "sim_device.h"

using namespace strata::emu;

namespace {

// Arms a cut on a simulated device, makes further writes or erases, and compares the returned
// status with the bytes left on the medium. Status -1 is success and -100 the failure of a cut
// device. CutAt numbers programs and erases from 1 at the moment it is called, so setup writes
// made earlier do not use up the count. The SimDevice tests call Clear to bring power back before
// they read the damage.
std::vector<uint8_t> Bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

}  // namespace

TEST(Cut, TheCutOperationIsNotDoneDoneOrTornOnFlash) {
    const std::vector<uint8_t> data = Bytes(512, 0x00);
    // Done writes all 512 bytes and reports success, so the cut shows only in the calls after it.
    // For Torn, the second value is the number of bytes that land, capped at 511.
    struct Case { CutMode mode; long torn; int16_t rc; size_t programmed; } cases[] = {
        {CutMode::NotDone, 0, -100, 0},
        {CutMode::Done, 0, -1, 512},
        {CutMode::Torn, 1, -100, 1},
        {CutMode::Torn, 100, -100, 100},
        {CutMode::Torn, 9999, -100, 511},  // never all of it
    };
    for (const Case &c : cases) {
        FlashArray flash(65536, 65536);
        flash.Faults().CutAt(2, c.mode, c.torn);
        ASSERT_EQ(flash.Program(0, data.data(), 4), -1);  // the first write goes through
        EXPECT_EQ(flash.Program(1024, data.data(), 512), c.rc);
        size_t zeros = 0;
        for (size_t i = 1024; i < 1536; ++i) zeros += flash.Bytes()[i] == 0x00;
        EXPECT_EQ(zeros, c.programmed) << static_cast<int>(c.mode) << " " << c.torn;
        // A torn program is a prefix: the bytes after it are untouched.
        if (c.programmed < 512) {
            EXPECT_EQ(flash.Bytes()[1024 + c.programmed], 0xFF);
        }
        EXPECT_TRUE(flash.Faults().PowerCut());
        EXPECT_EQ(flash.Program(2048, data.data(), 1), -100);
        EXPECT_EQ(flash.Bytes()[2048], 0xFF);
        EXPECT_EQ(flash.EraseSector(0), -100);
        // The first write left 0x00 here, so an erase that had run would show as 0xFF.
        EXPECT_EQ(flash.Bytes()[0], 0x00);
        uint8_t out[1];
        EXPECT_EQ(flash.Read(0, out, 1), -100) << "the medium is gone";
    }
}

TEST(Cut, TornEraseLeavesHalfTheSectorAndPowerKeepsReads) {
    FlashArray flash(2 * 65536, 65536);
    const std::vector<uint8_t> zeros = Bytes(65536, 0x00);
    ASSERT_EQ(flash.Program(0, zeros.data(), 65536), -1);
    flash.Faults().CutAt(1, CutMode::Torn, 0, /*mediumGone=*/false);
    EXPECT_EQ(flash.EraseSector(0), -100);
    // Half of 65536 is 32768: bytes 0 to 32767 are erased and the rest keep their zeros.
    EXPECT_EQ(flash.Bytes()[0], 0xFF);
    EXPECT_EQ(flash.Bytes()[32767], 0xFF);
    EXPECT_EQ(flash.Bytes()[32768], 0x00);
    EXPECT_EQ(flash.Bytes()[65535], 0x00);
    uint8_t out[1];
    EXPECT_EQ(flash.Read(40000, out, 1), -1) << "power loss without removal keeps the bytes readable";
    EXPECT_EQ(flash.Faults().WritesSeen(), 1);
}

TEST(Cut, TornFloppyWriteFailsItsSectorUntilRewritten) {
    SimDevice sim(Medium::Floppy1440);
    sim.ApplyGeometry();
    FS_Device *d = sim.Device();
    std::vector<uint8_t> block = Bytes(512, 0x11), out(512);
    ASSERT_EQ(d->writeBlock(d, 5, block.data()), -1);
    sim.Faults().CutAt(1, CutMode::Torn);
    block.assign(512, 0x22);
    EXPECT_EQ(d->writeBlock(d, 5, block.data()), -100);
    // Clear lifts the cut but leaves the torn sector failing; writing block 5 again makes it
    // readable.
    sim.Faults().Clear();  // power is back
    EXPECT_EQ(d->readBlock(d, 5, out.data()), kFailingBlockStatus);
    EXPECT_EQ(d->readBlock(d, 6, out.data()), -1);
    ASSERT_EQ(d->writeBlock(d, 5, block.data()), -1);
    EXPECT_EQ(d->readBlock(d, 5, out.data()), -1);
    EXPECT_EQ(out, block);
}

TEST(Cut, TornPeromWriteLeavesAPrefixAndImagesRestore) {
    SimDevice sim(Medium::Perom1F5B);
    sim.ApplyGeometry();
    FS_Device *d = sim.Device();
    SimDevice::Image before;
    sim.Save(&before);
    std::vector<uint8_t> block = Bytes(512, 0x33), out(512);
    sim.Faults().CutAt(1, CutMode::Torn, 200);
    EXPECT_EQ(d->writeBlock(d, 9, block.data()), -100);
    sim.Faults().Clear();
    ASSERT_EQ(d->readBlock(d, 9, out.data()), -1);
    // With 200 bytes torn in, index 199 is the last new byte and 200 still holds the old zero.
    EXPECT_EQ(out[199], 0x33);
    EXPECT_EQ(out[200], 0x00);
    sim.Restore(before);
    ASSERT_EQ(d->readBlock(d, 9, out.data()), -1);
    EXPECT_EQ(out[0], 0x00);
}

// CutPowerAfter(1) lets one write through and fails the next, while CutAt(1) hits the first one.
// Reads go on working here.
TEST(Cut, OldPowerCutStillCountsFromArming) {
    // The older CutPowerAfter keeps its meaning beside CutAt.
    BlockArray disk(512, 4);
    uint8_t block[512] = {7};
    disk.Faults().CutPowerAfter(1);
    EXPECT_EQ(disk.WriteBlock(0, block), -1);
    EXPECT_EQ(disk.WriteBlock(1, block), -100);
    EXPECT_EQ(disk.ReadBlock(0, block), -1);
}
