// Call logs of the card-reader stand-in: the media file writes of each reader and the sector
// erases of each cartridge, in call order, read back and cleared through the C API; and what they
// show of the drivers' order of work.
#include <vector>

#include "card_fixture.h"

namespace strata::test {
namespace {

// Asks for the count with a null buffer and capacity 0, sizes the vector, then fetches the entries
// and expects the same count again. A negative answer fails the test but yields an empty vector,
// since cast to size_t it would ask for a huge allocation.
std::vector<lodeEmu_FileWrite> Writes(int reader) {
    const long n = lodeEmu_GetFileWriteLog(reader, nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<lodeEmu_FileWrite> log(static_cast<size_t>(n < 0 ? 0 : n));
    EXPECT_EQ(lodeEmu_GetFileWriteLog(reader, log.data(), n), n);
    return log;
}

// Works like Writes, but takes a slot too, because erases are logged by cartridge and file writes
// by reader.
std::vector<lodeEmu_Erase> Erases(int reader, int slot) {
    const long n = lodeEmu_GetEraseLog(reader, slot, nullptr, 0);
    EXPECT_GE(n, 0);
    std::vector<lodeEmu_Erase> log(static_cast<size_t>(n < 0 ? 0 : n));
    EXPECT_EQ(lodeEmu_GetEraseLog(reader, slot, log.data(), n), n);
    return log;
}

// The brace lists passed as the second argument follow the order offset, length, slot, written.
bool Same(const lodeEmu_FileWrite &a, const lodeEmu_FileWrite &b) {
    return a.offset == b.offset && a.length == b.length && a.slot == b.slot && a.written == b.written;
}

class CallLogs : public CardReaderTest {};

TEST_F(CallLogs, FileWritesOfEachReaderInOrderWithTheirOutcome) {
    lodeEmu_Attach(LODE_EMU_MMR);
    lodeEmu_Attach(LODE_EMU_DPS);
    auto *mmr = ReaderObject<CLodeUSBMMR>(LODE_CLASS_MMR);
    auto *dps = ReaderObject<CLodeUSBDPS>(LODE_CLASS_DPS);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 3, 1 << 20), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_DPS, 1, 1 << 20), LODE_EMU_OK);
    const std::vector<uint8_t> data(300, 0x11);

    // Opening the file takes no slot number; the writes that follow are logged under slot 3, the
    // slot asked about here.
    ASSERT_NE(mmr->IsPresent(3), 0);
    ASSERT_NE(mmr->lodeiMediaOpenFile(kImage, LODE_OPEN_CREATE), 0);
    EXPECT_NE(mmr->lodeiMediaWriteFileBlock(data.data(), 300, 0), 0);
    // Makes the next program on slot 3 fail once. The 100-byte write is refused but still logged,
    // with written 0, and the write after it succeeds.
    ASSERT_EQ(lodeEmu_FailNth(LODE_EMU_MMR, 3, LODE_EMU_OP_PROGRAM, 1, -5, 0), LODE_EMU_OK);
    EXPECT_EQ(mmr->lodeiMediaWriteFileBlock(data.data(), 100, 4096), 0);
    // Rewrites the last 20 bytes of the first write (280 + 20 = 300) with the same 0x11 values, so
    // no bit has to change.
    EXPECT_NE(mmr->lodeiMediaWriteFileBlock(data.data(), 20, 280), 0);
    mmr->lodeiMediaCloseFile();
    EXPECT_EQ(mmr->lodeiMediaWriteFileBlock(data.data(), 1, 0), 0) << "no file open: not a file write";

    const int h = dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_CREATE);
    ASSERT_GE(h, 0);
    EXPECT_NE(dps->lodeiMediaWriteFile(h, data.data(), 64, 512, USBDPS_TRANSFER_WHOLE), 0);

    const std::vector<lodeEmu_FileWrite> m = Writes(LODE_EMU_MMR);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_TRUE(Same(m[0], {0, 300, 3, 1}));
    EXPECT_TRUE(Same(m[1], {4096, 100, 3, 0}));
    EXPECT_TRUE(Same(m[2], {280, 20, 3, 1}));
    const std::vector<lodeEmu_FileWrite> d = Writes(LODE_EMU_DPS);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(Same(d[0], {512, 64, 1, 1}));

    lodeEmu_FileWrite first[1] = {};
    EXPECT_EQ(lodeEmu_GetFileWriteLog(LODE_EMU_MMR, first, 1), 3) << "copies what fits, tells how many";
    EXPECT_EQ(first[0].length, 300u);
    // A null buffer is accepted with capacity 0, as the count query in Writes relies on, but is an
    // argument error once a capacity is claimed.
    EXPECT_EQ(lodeEmu_GetFileWriteLog(LODE_EMU_MMR, nullptr, 1), LODE_EMU_E_ARG);
    EXPECT_EQ(lodeEmu_GetFileWriteLog(7, first, 1), LODE_EMU_E_READER);

    ASSERT_EQ(lodeEmu_ClearFileWriteLog(LODE_EMU_MMR), LODE_EMU_OK);
    EXPECT_TRUE(Writes(LODE_EMU_MMR).empty());
    EXPECT_EQ(Writes(LODE_EMU_DPS).size(), 1u) << "each reader keeps its own";
    // The log held three writes while this counter says 2: a failed write is logged but not
    // counted.
    EXPECT_EQ(CountersOf(LODE_EMU_MMR, 3).fileWrites, 2) << "the counters stay";
    // The DPS log still holds its entry at this point, so the reset itself is what empties it.
    lodeEmu_Reset();
    EXPECT_TRUE(Writes(LODE_EMU_DPS).empty());
}

TEST_F(CallLogs, SectorErasesOfEachCartridgeByAddress) {
    lodeEmu_Attach(LODE_EMU_USB);
    auto *usb = ReaderObject<CLodeUSB>(LODE_CLASS_USB);
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertPerom(LODE_EMU_USB, 1, 0x1FD5), LODE_EMU_OK);
    usb->lodeiSetCartridge(0);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0x30000), 0);
    // 0x1FFFF is the last byte of sector 1. The log must keep the address as it was passed, not
    // rounded down to 0x10000.
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0x1FFFF), 0);
    // This flash has 16 sectors of 64 KiB, so 0x100000 is the first address past its end.
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0x100000), LODE_E_RANGE);
    ASSERT_EQ(lodeEmu_FailNth(LODE_EMU_USB, 0, LODE_EMU_OP_ERASE, 1, LODE_E_REFUSED, 0), LODE_EMU_OK);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), LODE_E_REFUSED);
    usb->lodeiSetCartridge(1);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), LODE_E_REFUSED) << "a PEROM chip is never erased";

    const std::vector<lodeEmu_Erase> flash = Erases(LODE_EMU_USB, 0);
    // Refused and out-of-range erases are logged as well: four entries here, against an erase
    // counter of 2 further down.
    ASSERT_EQ(flash.size(), 4u);
    const uint32_t addresses[4] = {0x30000, 0x1FFFF, 0x100000, 0};
    const int32_t answers[4] = {0, 0, LODE_E_RANGE, LODE_E_REFUSED};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(flash[i].address, addresses[i]) << i;
        EXPECT_EQ(flash[i].answer, answers[i]) << i;
    }
    const std::vector<lodeEmu_Erase> perom = Erases(LODE_EMU_USB, 1);
    ASSERT_EQ(perom.size(), 1u);
    EXPECT_EQ(perom[0].answer, LODE_E_REFUSED);

    EXPECT_EQ(CountersOf(LODE_EMU_USB, 0).erases, 2);
    ASSERT_EQ(lodeEmu_ClearEraseLog(LODE_EMU_USB, 0), LODE_EMU_OK);
    EXPECT_TRUE(Erases(LODE_EMU_USB, 0).empty());
    EXPECT_EQ(CountersOf(LODE_EMU_USB, 0).erases, 2) << "the counters stay";
    // The two errors differ: a slot that exists but holds nothing is empty, while slot 2 is no
    // slot of the USB reader.
    EXPECT_EQ(lodeEmu_GetEraseLog(LODE_EMU_MMR, 1, nullptr, 0), LODE_EMU_E_EMPTY);
    EXPECT_EQ(lodeEmu_ClearEraseLog(LODE_EMU_USB, 2), LODE_EMU_E_SLOT);
}

// What the logs show of the drivers: a flash cartridge's prepare erases every sector once, in
// address order; an image sector erase writes its 64 KiB in order, in pieces of a block; a block
// write is one write of the block at its own offset.
TEST_F(CallLogs, ShowTheDriversOrderOfWork) {
    lodeEmu_Attach(LODE_EMU_MMR);
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_MMR, 0, 1), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 1, 64u << 20), LODE_EMU_OK);
    // The image of 0x100000 bytes covers both places written below, sector 2 and block 9.
    PutErasedImage(LODE_EMU_MMR, 1, 0x100000);
    FS_Device *cart = W32_MMR_GetDevicePtr(0);
    FS_Device *card = W32_MMR_GetDevicePtr(1);
    ASSERT_EQ(cart->open(cart), FS_OK);
    ASSERT_EQ(cart->prepare(cart), FS_OK);
    const std::vector<lodeEmu_Erase> erases = Erases(LODE_EMU_MMR, 0);
    // 1 MiB in sectors of 64 KiB makes 16 erases. The loop checks address against position, so a
    // skipped, repeated or reordered sector fails.
    ASSERT_EQ(erases.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(erases[i].address, i * 0x10000) << i;
        EXPECT_EQ(erases[i].answer, 0) << i;
    }

    ASSERT_EQ(card->open(card), FS_OK);
    ASSERT_EQ(card->layout->eraseSector(card, 2), FS_OK);
    const std::vector<uint8_t> block(512, 0x00);
    ASSERT_EQ(card->writeBlock(card, 9, block.data()), FS_OK);
    const std::vector<lodeEmu_FileWrite> w = Writes(LODE_EMU_MMR);
    // Erasing sector 2 takes 65536 / 512 = 128 writes from 2 * 0x10000 = 0x20000 on, and the block
    // write makes the 129th. Block 9 starts at 4608, in sector 0, so its entry cannot be mistaken
    // for part of the erase.
    ASSERT_EQ(w.size(), 129u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_TRUE(Same(w[i], {0x20000 + i * 512, 512, 1, 1})) << i;
    EXPECT_TRUE(Same(w[128], {9 * 512, 512, 1, 1}));
}

}  // namespace
}  // namespace strata::test
