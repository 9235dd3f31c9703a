// The card-reader stand-in keeps the rules of the hardware it replaces.
#include <cstring>
#include <vector>

#include "card_fixture.h"
#include "lode/lode.h"

namespace strata::test {
namespace {

// Drives emulated card readers through their reader objects and checks every answer against what
// the host side knows. The lodeEmu_ calls are that host side: they attach readers, fill slots,
// plan faults, and look at bytes and counters without going through a reader. Get asks for a
// reader object by class number, and chip and file calls on that object act on the slot selected
// last. A test therefore attaches the reader before it uses the object, and selects a slot when it
// needs one other than the current.
template <class Reader>
Reader *Get(uint16_t cls) {
    ReaderRequest_t req{};
    req.readerClass = cls;
    req.version = 1;
    req.reader = reinterpret_cast<void *>(1);  // must be overwritten
    lodeCustomFunction(LODE_FN_GET_READER, &req);
    return static_cast<Reader *>(req.reader);
}

class StandIn : public CardReaderTest {};

// Relies on starting with no parallel reader attached, since the first lookup must give null.
// Asking twice must return the same pointer, so callers may compare or keep it.
TEST_F(StandIn, HandsOutOneObjectPerAttachedReaderAndNullOtherwise) {
    EXPECT_EQ(Get<CLodePPI>(LODE_CLASS_PPI), nullptr);
    ASSERT_EQ(lodeEmu_Attach(LODE_EMU_PPI), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_Attach(LODE_EMU_DPS), LODE_EMU_OK);
    CLodePPI *ppi = Get<CLodePPI>(LODE_CLASS_PPI);
    ASSERT_NE(ppi, nullptr);
    EXPECT_EQ(Get<CLodePPI>(LODE_CLASS_PPI), ppi);
    EXPECT_NE(Get<CLodeUSBDPS>(LODE_CLASS_DPS), nullptr);
    EXPECT_EQ(Get<CLodeUSB>(LODE_CLASS_USB), nullptr);
    EXPECT_EQ(Get<CLodeUSBMMR>(LODE_CLASS_MMR), nullptr);

    // Each refused request breaks one rule: an unknown class, then a wrong version with a good
    // class, then an unknown function number, then no request at all. The pointer must still be
    // null after a refusal.
    ReaderRequest_t bad{};
    bad.readerClass = 3;
    bad.version = 1;
    EXPECT_EQ(lodeCustomFunction(LODE_FN_GET_READER, &bad), -1);
    EXPECT_EQ(bad.reader, nullptr);
    bad.readerClass = LODE_CLASS_PPI;
    bad.version = 2;
    EXPECT_EQ(lodeCustomFunction(LODE_FN_GET_READER, &bad), -1);
    EXPECT_EQ(bad.reader, nullptr);
    EXPECT_EQ(lodeCustomFunction(20, &bad), -1);
    EXPECT_EQ(lodeCustomFunction(LODE_FN_GET_READER, nullptr), -1);

    lodeEmu_ReaderCounters c{};
    ASSERT_EQ(lodeEmu_GetReaderCounters(LODE_EMU_PPI, &c), LODE_EMU_OK);
    // The three are the lookup before attaching and the two after it. The first found no reader,
    // so only two were handed out.
    EXPECT_EQ(c.requests, 3);  // the malformed ones are not requests for it
    EXPECT_EQ(c.handedOut, 2);

    // Unplugged, the object stays valid and finds nothing.
    ASSERT_EQ(lodeEmu_InsertPerom(LODE_EMU_PPI, 0, 0x1FD5), LODE_EMU_OK);
    EXPECT_EQ(ppi->lodeiGetPEROMID(), 0x1FD5);
    // Detaching does not end the life of the object: the pointer fetched earlier is used again
    // below. Identity reads then give 0xFFFF although the chip was never removed from its slot.
    lodeEmu_Detach(LODE_EMU_PPI);
    EXPECT_EQ(Get<CLodePPI>(LODE_CLASS_PPI), nullptr);
    EXPECT_EQ(ppi->lodeiGetPEROMID(), 0xFFFF);
    EXPECT_EQ(ppi->lodeiReadID(), 0xFFFF);
    uint8_t b[4];
    // Chip calls return 0 for success, so any other value is a failure here.
    EXPECT_NE(ppi->lodeiGetBuf(b, 4), 0);
}

// The pointer is fetched once and used again after lodeEmu_Reset, so the object has to survive a
// reset while the configured identity falls back to its default.
TEST_F(StandIn, ParallelReaderIdentityIsConfigurable) {
    lodeEmu_Attach(LODE_EMU_PPI);
    CLodePPI *ppi = Get<CLodePPI>(LODE_CLASS_PPI);
    EXPECT_EQ(ppi->lodeiReadID(), 0x3D1A);
    lodeEmu_SetPpiIdentity(0x1234);
    EXPECT_EQ(ppi->lodeiReadID(), 0x1234);
    lodeEmu_Reset();
    lodeEmu_Attach(LODE_EMU_PPI);
    EXPECT_EQ(ppi->lodeiReadID(), 0x3D1A);
}

// No reader is attached by this test, which shows that a slot can be filled before its reader is
// plugged in.
TEST_F(StandIn, SlotsTakeOnlyTheirKindOfMedium) {
    // The slot rules differ by reader: the parallel reader takes no card in slot 0, and the media
    // reader takes a cartridge in slot 0 but not in slot 1, and no card in slot 0.
    EXPECT_EQ(lodeEmu_InsertCard(LODE_EMU_PPI, 0, 1 << 20), LODE_EMU_E_SLOT);
    EXPECT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 0, 1 << 20), LODE_EMU_E_SLOT);
    EXPECT_EQ(lodeEmu_InsertFlash(LODE_EMU_MMR, 1, 1), LODE_EMU_E_SLOT);
    EXPECT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 2, 1), LODE_EMU_E_SLOT);
    // A bad reader number and a bad argument have their own codes. The sizes tried elsewhere run
    // from 1 to 4, so 5 is the first one too large.
    EXPECT_EQ(lodeEmu_InsertFlash(7, 0, 1), LODE_EMU_E_READER);
    EXPECT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 0, 5), LODE_EMU_E_ARG);
    EXPECT_EQ(lodeEmu_InsertPerom(LODE_EMU_USB, 0, 0x1F00), LODE_EMU_E_ARG);
    EXPECT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 1, 2), LODE_EMU_OK);
    // This identity is a valid one, so the occupied slot is the only reason to refuse. A medium
    // must be removed before another goes in.
    EXPECT_EQ(lodeEmu_InsertPerom(LODE_EMU_USB, 1, 0x1F5B), LODE_EMU_E_FULL);
    EXPECT_EQ(lodeEmu_SlotContent(LODE_EMU_USB, 1), LODE_EMU_SLOT_CARTRIDGE);
    EXPECT_EQ(lodeEmu_InsertCard(LODE_EMU_DPS, 3, 1 << 20), LODE_EMU_OK);
    EXPECT_EQ(lodeEmu_SlotContent(LODE_EMU_DPS, 3), LODE_EMU_SLOT_CARD);
    EXPECT_EQ(lodeEmu_Remove(LODE_EMU_DPS, 3), LODE_EMU_OK);
    // Removing from an empty slot is reported as an error but does no harm, which is why the loops
    // further down ignore the result of their first removal.
    EXPECT_EQ(lodeEmu_Remove(LODE_EMU_DPS, 3), LODE_EMU_E_EMPTY);
    EXPECT_EQ(lodeEmu_SlotContent(LODE_EMU_DPS, 3), LODE_EMU_SLOT_EMPTY);
}

struct ChipCase {
    // Identities in address order: the first chip starts at address 0 and the next one where it
    // ends.
    std::vector<uint16_t> chips;
    // Identity expected at each 1 MB boundary, with 0xFFFF where the chip set has already ended.
    uint16_t at0, at1M, at2M, at3M;
    int32_t size;
};

// A 0x89A6 covers 0x100000 bytes and a 0x89AA covers 0x200000. With {0x89A6, 0x89AA} the first
// answers at 0, the second at both 1 MB and 2 MB, nothing answers at 3 MB, and the size is
// 0x300000.
TEST_F(StandIn, FlashIdentityIsThatOfTheChipHoldingTheAddress) {
    const ChipCase cases[] = {
        {{0x89A6}, 0x89A6, 0xFFFF, 0xFFFF, 0xFFFF, 0x100000},
        {{0x89AA}, 0x89AA, 0x89AA, 0xFFFF, 0xFFFF, 0x200000},
        {{0x89A6, 0x89A6}, 0x89A6, 0x89A6, 0xFFFF, 0xFFFF, 0x200000},
        {{0x89A6, 0x89AA}, 0x89A6, 0x89AA, 0x89AA, 0xFFFF, 0x300000},
        {{0x89AA, 0x89A6}, 0x89AA, 0x89AA, 0x89A6, 0xFFFF, 0x300000},
        {{0x89AA, 0x89AA}, 0x89AA, 0x89AA, 0x89AA, 0x89AA, 0x400000},
    };
    lodeEmu_Attach(LODE_EMU_USB);
    CLodeUSB *usb = Get<CLodeUSB>(LODE_CLASS_USB);
    for (const ChipCase &c : cases) {
        lodeEmu_Remove(LODE_EMU_USB, 0);
        ASSERT_EQ(lodeEmu_InsertFlashChips(LODE_EMU_USB, 0, c.chips.data(), static_cast<int>(c.chips.size())),
                  LODE_EMU_OK);
        EXPECT_EQ(lodeEmu_ChipSize(LODE_EMU_USB, 0), c.size);
        const uint32_t addresses[4] = {0, 0x100000, 0x200000, 0x300000};
        const uint16_t want[4] = {c.at0, c.at1M, c.at2M, c.at3M};
        for (int i = 0; i < 4; ++i) {
            uint8_t m = 0, d = 0;
            usb->GetID_Flash(addresses[i], &m, &d);
            // The first output is the high byte and the second the low one, so 0x89 and 0xA6 join
            // to 0x89A6.
            EXPECT_EQ(m << 8 | d, want[i]) << "chip set of " << c.chips.size() << ", address " << addresses[i];
        }
        uint8_t m = 0, d = 0;
        usb->GetID_PEROM(&m, &d);
        EXPECT_EQ(m << 8 | d, 0xFFFF) << "a flash chip does not answer the PEROM identity read";
    }
    // One unknown identity in the list refuses the whole insertion, even though the other is
    // known.
    const uint16_t bad[] = {0x89A6, 0x1234};
    EXPECT_EQ(lodeEmu_InsertFlashChips(LODE_EMU_USB, 1, bad, 2), LODE_EMU_E_ARG);
    // Chips that a plain insertion by megabytes should choose, as the identity at 0 and the one at
    // 2 MB. For n = 3 that is 0x89AA followed by 0x89A6. The zeros for n = 1 and 2 are not
    // compared, because the chip set ends by 2 MB and 0xFFFF is expected instead.
    const uint16_t usual[4][2] = {{0x89A6, 0}, {0x89AA, 0}, {0x89AA, 0x89A6}, {0x89AA, 0x89AA}};
    for (int n = 1; n <= 4; ++n) {
        lodeEmu_Remove(LODE_EMU_USB, 0);
        ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 0, n), LODE_EMU_OK);
        EXPECT_EQ(lodeEmu_ChipSize(LODE_EMU_USB, 0), n << 20);
        uint8_t m = 0, d = 0;
        usb->GetID_Flash(0, &m, &d);
        EXPECT_EQ(m << 8 | d, usual[n - 1][0]);
        usb->GetID_Flash(0x200000, &m, &d);
        EXPECT_EQ(m << 8 | d, n >= 3 ? usual[n - 1][1] : 0xFFFF);
    }
}

// A program operation stores old AND new. The first rewrite only clears bits: 0xF0 AND 0x30 is
// 0x30, and 0x3C AND 0x00 is 0x00, so it verifies.
TEST_F(StandIn, FlashProgramsOnlyClearBitsAndEraseSetsTheSector) {
    lodeEmu_Attach(LODE_EMU_MMR);
    CLodeUSBMMR *mmr = Get<CLodeUSBMMR>(LODE_CLASS_MMR);
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_MMR, 0, 1), LODE_EMU_OK);
    const uint8_t f0[2] = {0xF0, 0x3C};
    EXPECT_EQ(mmr->WriteOnFlash(0x10000, f0, 2, true, true), 0);
    const uint8_t clear[2] = {0x30, 0x00};
    EXPECT_EQ(mmr->WriteOnFlash(0x10000, clear, 2, true, true), 0);  // only clears bits
    uint8_t got[2];
    EXPECT_EQ(mmr->ReadData(0x10000, 2, got), 0);
    EXPECT_EQ(got[0], 0x30);
    EXPECT_EQ(got[1], 0x00);

    const uint8_t set[1] = {0x0F};  // would need bits to become 1
    // The cell holds 0x30, and 0x30 AND 0x0F is 0x00 rather than 0x0F, so reading back finds the
    // difference. The cell has changed all the same, as the read below shows.
    EXPECT_EQ(mmr->WriteOnFlash(0x10000, set, 1, true, true), LODE_E_VERIFY);
    ExpectViolations(1);
    // The same kind of impossible write returns 0 when verification is off, so that return value
    // alone does not prove what the cell holds.
    EXPECT_EQ(mmr->WriteOnFlash(0x10001, set, 1, false, true), 0);  // unverified: the cell keeps old AND new
    ExpectViolations(1);
    EXPECT_EQ(mmr->ReadData(0x10000, 2, got), 0);
    EXPECT_EQ(got[0], 0x00);
    EXPECT_EQ(got[1], 0x00);
    // Both attempts to raise bits count, whether or not the write was verified.
    EXPECT_EQ(CountersOf(LODE_EMU_MMR, 0).violations, 2);

    EXPECT_EQ(mmr->lodeiEraseSectorFLASH(0x10000), 0);
    std::vector<uint8_t> sector(0x10000);
    // Looks at the whole sector from the host side, so that a partly erased one would be noticed.
    ASSERT_EQ(lodeEmu_ChipPeek(LODE_EMU_MMR, 0, 0x10000, sector.data(), 0x10000), LODE_EMU_OK);
    EXPECT_EQ(std::count(sector.begin(), sector.end(), 0xFF), 0x10000);
    // The last argument is a sector index: address 0x10000 lies in sector 1 because sectors are
    // 0x10000 bytes long. Sector 0 must stay at zero erases.
    EXPECT_EQ(lodeEmu_SectorErases(LODE_EMU_MMR, 0, 1), 1);
    EXPECT_EQ(lodeEmu_SectorErases(LODE_EMU_MMR, 0, 0), 0);
    // The chip is 1 MB, so 0x100000 is the first address past its end. The read after it starts on
    // the last byte and is refused because its second byte would lie outside.
    EXPECT_EQ(mmr->lodeiEraseSectorFLASH(0x100000), LODE_E_RANGE);
    EXPECT_EQ(mmr->ReadData(0xFFFFF, 2, got), LODE_E_RANGE);
    // Flash chips take no page writes.
    EXPECT_EQ(mmr->lodeiWriteBlkPEROM(0, got, 2, true), LODE_E_REFUSED);
}

TEST_F(StandIn, PeromRewritesWholePagesInPlaceAndIsNeverErased) {
    struct Part {
        uint16_t id;
        int32_t size;
        // Size of the only unit the part accepts for writing, in bytes.
        uint16_t page;
    };
    const Part parts[] = {{0x1F5B, 512 * 1024, 512}, {0x1FA4, 512 * 1024, 256},
                          {0x1FD5, 128 * 1024, 128}, {0x1FDA, 256 * 1024, 256}};
    lodeEmu_Attach(LODE_EMU_PPI);
    CLodePPI *ppi = Get<CLodePPI>(LODE_CLASS_PPI);
    for (const Part &p : parts) {
        lodeEmu_Remove(LODE_EMU_PPI, 1);
        ASSERT_EQ(lodeEmu_InsertPerom(LODE_EMU_PPI, 1, p.id), LODE_EMU_OK);
        // Chip calls go to the selected slot, so without this they would not reach the part just
        // put into slot 1.
        ppi->lodeiSetCartridge(1);
        EXPECT_EQ(ppi->lodeiGetPEROMID(), p.id);
        EXPECT_EQ(ppi->lodeiGetFLASHID(0), 0xFFFF);
        EXPECT_EQ(lodeEmu_ChipSize(LODE_EMU_PPI, 1), p.size);
        std::vector<uint8_t> a(p.page, 0x00), b(p.page, 0xA5), got(p.page);
        // Start of the last page, to test right up to the end of the chip. For the first part this
        // is 524288 - 512 = 523776.
        const uint32_t at = static_cast<uint32_t>(p.size) - p.page;
        // Zeros go in first so that the 0xA5 page must turn 0 bits into 1 without an erase, which
        // flash could not do.
        EXPECT_EQ(ppi->lodeiWriteBlkPEROM(at, a.data(), p.page, true), 0);
        EXPECT_EQ(ppi->lodeiWriteBlkPEROM(at, b.data(), p.page, true), 0);  // sets bits: fine on PEROM
        ppi->lodeiSetPointer(at);
        EXPECT_EQ(ppi->lodeiGetBuf(got.data(), p.page), 0);
        EXPECT_EQ(got, b);
        // Starting one byte late and writing one byte less ends exactly at the end of the chip.
        // The range is therefore valid, and only the page rule can refuse it.
        EXPECT_EQ(ppi->lodeiWriteBlkPEROM(at + 1, b.data(), p.page - 1, true), LODE_E_REFUSED) << "not a page";
        EXPECT_EQ(ppi->lodeiWriteBlkPEROM(static_cast<uint32_t>(p.size), b.data(), p.page, true), LODE_E_RANGE);
        EXPECT_EQ(ppi->lodeiEraseSectorFLASH(0), LODE_E_REFUSED);
        EXPECT_EQ(ppi->lodeiWriteBlkFLASH(0, b.data(), p.page, true), LODE_E_REFUSED);
        // Counters start afresh with each inserted part, since every round expects the same
        // totals. The refused writes add nothing, and identity reads do not count as reads.
        const lodeEmu_Counters c = CountersOf(LODE_EMU_PPI, 1);
        EXPECT_EQ(c.programs, 2);
        EXPECT_EQ(c.bytesProgrammed, 2 * p.page);
        EXPECT_EQ(c.reads, 1);
    }
}

TEST_F(StandIn, ChipCallsReachTheSelectedSlotAndGetBufAdvances) {
    lodeEmu_Attach(LODE_EMU_USB);
    CLodeUSB *usb = Get<CLodeUSB>(LODE_CLASS_USB);
    ASSERT_EQ(lodeEmu_InsertPerom(LODE_EMU_USB, 0, 0x1FD5), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertUnknownChip(LODE_EMU_USB, 1, 0xBF07), LODE_EMU_OK);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Places the bytes from the host side, so the test needs no page write to prepare the chip.
    ASSERT_EQ(lodeEmu_ChipPoke(LODE_EMU_USB, 0, 100, bytes, 4), LODE_EMU_OK);
    uint8_t m, d;
    usb->GetID_PEROM(&m, &d);
    EXPECT_EQ(m << 8 | d, 0x1FD5);
    usb->lodeiSetPointer(100);
    uint8_t got[2];
    usb->lodeiGetBuf(got, 2);
    EXPECT_EQ(got[0], 1);
    // The pointer was set once to 100 and the first read moved it to 102, so this one returns the
    // bytes 3 and 4.
    usb->lodeiGetBuf(got, 2);
    EXPECT_EQ(got[0], 3);

    usb->SelectSlot(1);  // the unknown chip answers its identity to both reads and stores nothing
    usb->GetID_PEROM(&m, &d);
    EXPECT_EQ(m << 8 | d, 0xBF07);
    usb->GetID_Flash(0, &m, &d);
    EXPECT_EQ(m << 8 | d, 0xBF07);
    usb->lodeiSetPointer(0);
    usb->lodeiGetBuf(got, 2);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(usb->WriteOnFlash(0, bytes, 4, true, true), LODE_E_REFUSED);
    // There are only slots 0 and 1. The refused call must leave slot 1 selected: slot 0 still
    // holds a chip that would answer 0x1FD5 in the last check.
    EXPECT_EQ(usb->lodeiSetCartridge(2), LODE_E_RANGE);

    lodeEmu_Remove(LODE_EMU_USB, 1);
    usb->GetID_PEROM(&m, &d);
    EXPECT_EQ(m << 8 | d, 0xFFFF) << "an empty slot: nothing answers";
}

TEST_F(StandIn, FaultPlanRefusesTheNthOperationAndCutsPower) {
    lodeEmu_Attach(LODE_EMU_USB);
    CLodeUSB *usb = Get<CLodeUSB>(LODE_CLASS_USB);
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1), LODE_EMU_OK);
    // Plans that the second erase from now fails with 0x1234. The final 0 makes it a single
    // failure, so the third erase succeeds again.
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_USB, 0, LODE_EMU_OP_ERASE, 2, 0x1234, 0), LODE_EMU_OK);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), 0);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), 0x1234);
    EXPECT_EQ(usb->lodeiEraseSectorFLASH(0), 0);
    // The final 1 makes the fault last: every read from the first one on fails with -7.
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_USB, 0, LODE_EMU_OP_READ, 1, -7, 1), LODE_EMU_OK);
    uint8_t b[4];
    usb->lodeiSetPointer(0);
    EXPECT_EQ(usb->lodeiGetBuf(b, 4), -7);
    EXPECT_EQ(usb->lodeiGetBuf(b, 4), -7);
    // The other arguments are of the same form as in the accepted plans, so it is the failure code
    // -1 that is refused.
    EXPECT_EQ(lodeEmu_FailNth(LODE_EMU_USB, 0, LODE_EMU_OP_READ, 1, -1, 0), LODE_EMU_E_ARG);
    // Needed before the power test, because the lasting read fault would otherwise make its
    // closing read fail.
    lodeEmu_ClearFaults(LODE_EMU_USB, 0);

    // Allows one more changing operation. The first write lands, and the second write and the
    // erase both fail.
    ASSERT_EQ(lodeEmu_CutPowerAfter(LODE_EMU_USB, 0, 1), LODE_EMU_OK);
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(usb->WriteOnFlash(0, zero, 4, true, true), 0);
    EXPECT_NE(usb->WriteOnFlash(16, zero, 4, true, true), 0);
    EXPECT_NE(usb->lodeiEraseSectorFLASH(0), 0);
    uint8_t raw[20];
    lodeEmu_ChipPeek(LODE_EMU_USB, 0, 0, raw, 20);
    // Still 0x00, which also proves that the refused erase did nothing, as it would have left
    // 0xFF.
    EXPECT_EQ(raw[0], 0x00);
    EXPECT_EQ(raw[16], 0xFF) << "nothing is written once power is cut";
    usb->lodeiSetPointer(16);
    EXPECT_EQ(usb->lodeiGetBuf(b, 4), 0) << "reads still work";
}

TEST_F(StandIn, MediaReaderFilesOneAtATimeOnTheAddressedCard) {
    lodeEmu_Attach(LODE_EMU_MMR);
    CLodeUSBMMR *mmr = Get<CLodeUSBMMR>(LODE_CLASS_MMR);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 1, 4096), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 3, 4096), LODE_EMU_OK);
    // The fields are filled by position: the hour comes second and the seconds last, and in the
    // date the day comes before the month.
    const FileTime_t t{7, 13, 0, 21};
    const FileDate_t d{2024, 30, 6};

    ASSERT_NE(mmr->IsPresent(3), 0);  // file calls now reach slot 3
    // File calls report the other way round from chip calls: nonzero is success and 0 is failure.
    // The announced 5000 bytes exceed the 4096 of the card.
    EXPECT_EQ(mmr->lodeiMediaSetAttributes("\\userimg.bin", &t, &d, 5000), 0) << "does not fit";
    // Given before the file is created, the stamp is applied to it when it is opened for creation.
    EXPECT_NE(mmr->lodeiMediaSetAttributes(kImage, &t, &d, 100), 0);
    EXPECT_NE(mmr->lodeiMediaOpenFile(kImage, LODE_OPEN_CREATE), 0);
    EXPECT_EQ(mmr->lodeiMediaOpenFile("\\OTHER", LODE_OPEN_CREATE), 0) << "one open file";
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_NE(mmr->lodeiMediaWriteFileBlock(data, 10, 0), 0);
    EXPECT_NE(mmr->lodeiMediaWriteFileBlock(data, 10, 20), 0);  // past the end: lengthens
    uint32_t size = 0;
    FileTime_t gt{};
    FileDate_t gd{};
    EXPECT_NE(mmr->lodeiMediaGetAttributes(&gt, &gd, &size), 0);
    // The second write covers bytes 20 to 29, so the file ends at 30 although bytes 10 to 19 were
    // never written.
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(gt.hour, 13);
    EXPECT_EQ(gt.second, 21);
    EXPECT_EQ(gd.year, 2024);
    EXPECT_EQ(gd.month, 6);
    uint8_t got[16];
    // Only 30 - 24 = 6 bytes remain. Byte 24 is the fifth of the second block, hence the 4 below.
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 16, 24), 6) << "partial read at the end";
    EXPECT_EQ(got[0], 4);
    // Reading exactly at the end gives 0, the same value that a failed read gives, so callers
    // cannot tell the two apart by it.
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 16, 30), 0);
    // 4090 + 10 is 4100, four bytes more than the card holds.
    EXPECT_EQ(mmr->lodeiMediaWriteFileBlock(data, 10, 4090), 0) << "beyond the capacity";
    EXPECT_NE(mmr->lodeiMediaCloseFile(), 0);
    EXPECT_EQ(mmr->lodeiMediaCloseFile(), 0);

    fd32_fs_lfnfind_t found;
    EXPECT_NE(mmr->lodeiMediaFindFirstFile("\\UserImg.Bin", &found), 0);
    EXPECT_EQ(found.size, 30u);
    EXPECT_NE(mmr->lodeiMediaFindClose(), 0);
    ASSERT_NE(mmr->IsPresent(1), 0);  // now slot 1, which has no image
    EXPECT_EQ(mmr->lodeiMediaFindFirstFile(kImage, &found), 0);
    EXPECT_EQ(mmr->lodeiMediaOpenFile(kImage, LODE_OPEN_READ), 0);
    // The host side names the slot itself, so this does not depend on which card the reader has
    // selected. -1 means no such file.
    EXPECT_EQ(lodeEmu_CardFileSize(LODE_EMU_MMR, 3, kImage), 30);
    EXPECT_EQ(lodeEmu_CardFileSize(LODE_EMU_MMR, 1, kImage), -1);

    // Selecting the slot directly redirects file calls too, just as a presence query does.
    mmr->SelectSlot(3);
    EXPECT_NE(mmr->lodeiMediaOpenFile(kImage, LODE_OPEN_READ), 0);
    EXPECT_EQ(mmr->lodeiMediaWriteFileBlock(data, 1, 0), 0) << "opened for reading";
    EXPECT_EQ(mmr->lodeiMediaDeleteFile(kImage), 0) << "open files cannot be deleted";
    ASSERT_EQ(lodeEmu_Remove(LODE_EMU_MMR, 3), LODE_EMU_OK);  // the open file is lost with the card
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 4, 0), 0);
    EXPECT_EQ(mmr->IsPresent(3), 0);
    // An equal card in the same slot must not revive the old open file, since that belonged to the
    // card taken out.
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 3, 4096), LODE_EMU_OK);
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 4, 0), 0) << "not the card it was opened on";
    EXPECT_NE(mmr->lodeiMediaOpenFile("\\NEW", LODE_OPEN_CREATE), 0) << "the lost file freed its place";
    EXPECT_NE(mmr->lodeiMediaCloseFile(), 0);
    // The file was created as \NEW, so deletion ignores case. The repeated call fails because
    // nothing is left to delete.
    EXPECT_NE(mmr->lodeiMediaDeleteFile("\\new"), 0);
    EXPECT_EQ(mmr->lodeiMediaDeleteFile("\\new"), 0);
    EXPECT_EQ(mmr->lodeiMediaOpenFile("\\A\\B", LODE_OPEN_CREATE), 0) << "only root files";
}

TEST_F(StandIn, SecondReaderFileHandlesAndPendingStamp) {
    lodeEmu_Attach(LODE_EMU_DPS);
    CLodeUSBDPS *dps = Get<CLodeUSBDPS>(LODE_CLASS_DPS);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_DPS, 1, 1000), LODE_EMU_OK);
    ASSERT_EQ(dps->IsPresent(1), 1);
    const USBDPS_FileTime_t t{1, 2, 0, 3};
    const USBDPS_FileDate_t d{1999, 31, 12};
    // This reader accepts a stamp whose size exceeds the 1000 bytes of the card and refuses only
    // when the file is opened, whereas the media reader refuses the stamp itself.
    EXPECT_NE(dps->lodeiMediaSetFileAttributes(&t, &d, 2000), 0);
    EXPECT_LT(dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_CREATE), 0) << "the announced size does not fit";
    // Replaces the pending stamp, so the size that did not fit no longer blocks the open.
    EXPECT_NE(dps->lodeiMediaSetFileAttributes(&t, &d, 500), 0);
    // Handles are 0 or greater and failures are negative, so 0 must not be taken for an error
    // here.
    const int a = dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_CREATE);
    ASSERT_GE(a, 0);
    const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    EXPECT_NE(dps->lodeiMediaWriteFile(a, data, 8, 0, USBDPS_TRANSFER_WHOLE), 0);
    const int b = dps->lodeiMediaOpenFileEx("\\SECOND", USBDPS_OPEN_CREATE);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    uint32_t size = 99;
    USBDPS_FileTime_t gt{};
    USBDPS_FileDate_t gd{};
    EXPECT_NE(dps->lodeiMediaGetAttributes(&gt, &gd, &size), 0);
    EXPECT_EQ(size, 0u) << "of the file opened last";
    EXPECT_NE(dps->lodeiMediaCloseFile(b), 0);
    // The first file is still open through its own handle, but the query does not fall back to it.
    EXPECT_EQ(dps->lodeiMediaGetAttributes(&gt, &gd, &size), 0) << "the last file is closed";
    // Opens the file a second time while the first handle is still in use. The new handle becomes
    // the one that the attribute query describes.
    const int c = dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_READ);
    ASSERT_GE(c, 0);
    EXPECT_NE(dps->lodeiMediaGetAttributes(&gt, &gd, &size), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(gd.year, 1999);
    EXPECT_EQ(gt.second, 3);
    uint8_t got[8];
    // The file is 8 bytes long, so a read of 8 from offset 4 returns 4, starting with the value 5.
    EXPECT_EQ(dps->lodeiMediaReadFile(c, got, 8, 4, USBDPS_TRANSFER_WHOLE), 4);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(dps->lodeiMediaWriteFile(c, data, 1, 0, USBDPS_TRANSFER_WHOLE), 0) << "read-only handle";
    EXPECT_EQ(dps->lodeiMediaReadFile(7, got, 1, 0, USBDPS_TRANSFER_WHOLE), 0);
    EXPECT_LT(dps->lodeiMediaOpenFileEx(kImage, 1), 0) << "media reader modes are not this reader's";
    EXPECT_NE(dps->lodeiMediaCloseFile(a), 0);
    EXPECT_NE(dps->lodeiMediaCloseFile(c), 0);
    EXPECT_EQ(dps->lodeiMediaCloseFile(c), 0);
}

TEST_F(StandIn, SecondReaderDescribesItsCartridge) {
    lodeEmu_Attach(LODE_EMU_DPS);
    CLodeUSBDPS *dps = Get<CLodeUSBDPS>(LODE_CLASS_DPS);
    USBDPS_QCARDInfo_t info;
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaNone);
    EXPECT_EQ(dps->lodeiGetMdxInfo(&info), 0);
    EXPECT_EQ(dps->IsPresent(0), 0);

    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_DPS, 0, 3), LODE_EMU_OK);
    EXPECT_EQ(dps->IsPresent(0), 1);
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaFlash);
    ASSERT_NE(dps->lodeiGetMdxInfo(&info), 0);
    // The size is stored low byte first: 3 MB is 0x300000, which puts 0x30 in size[2]. The
    // identity is that of the chip at address 0.
    EXPECT_EQ(info.size[0] | info.size[1] << 8 | info.size[2] << 16 | info.size[3] << 24, 0x300000);
    EXPECT_EQ(info.chipId[0], 0xAA);  // low byte first
    EXPECT_EQ(info.chipId[1], 0x89);

    lodeEmu_Remove(LODE_EMU_DPS, 0);
    lodeEmu_InsertPerom(LODE_EMU_DPS, 0, 0x1FDA);
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaPEROM);
    dps->lodeiGetMdxInfo(&info);
    EXPECT_EQ(info.chipId[0] | info.chipId[1] << 8, 0x1FDA);
    EXPECT_EQ(info.size[0] | info.size[1] << 8 | info.size[2] << 16, 256 * 1024);

    // Overrides the description while the PEROM stays in the slot. 5 MB is 0x500000, so size[2]
    // becomes 0x50. Clearing the override brings back the description of the real cartridge.
    ASSERT_EQ(lodeEmu_SetMediaInfo(lodeMediaFlash, 5u << 20, 0x89AA), LODE_EMU_OK);
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaFlash);
    dps->lodeiGetMdxInfo(&info);
    EXPECT_EQ(info.size[2], 0x50);
    EXPECT_EQ(info.chipId[0] | info.chipId[1] << 8, 0x89AA);
    lodeEmu_ClearMediaInfo();
    EXPECT_EQ(dps->lodeiGetMdxType(), lodeMediaPEROM);

    // Makes the presence query return a value other than 0 or 1, to see how callers cope with it.
    ASSERT_EQ(lodeEmu_SetPresenceAnswer(LODE_EMU_DPS, 0, 2), LODE_EMU_OK);
    EXPECT_EQ(dps->IsPresent(0), 2);
    lodeEmu_ClearPresenceAnswer(LODE_EMU_DPS, 0);
    EXPECT_EQ(dps->IsPresent(0), 1);
}

TEST_F(StandIn, CardFaultPlanCountsFileReadsAndWrites) {
    lodeEmu_Attach(LODE_EMU_MMR);
    CLodeUSBMMR *mmr = Get<CLodeUSBMMR>(LODE_CLASS_MMR);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 1, 1 << 20), LODE_EMU_OK);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(lodeEmu_CardPutFile(LODE_EMU_MMR, 1, "F", data, 4), LODE_EMU_OK);
    // On a card the read and program plans count file reads and file writes separately. Here the
    // second read and the first write fail once each.
    lodeEmu_FailNth(LODE_EMU_MMR, 1, LODE_EMU_OP_READ, 2, -5, 0);
    lodeEmu_FailNth(LODE_EMU_MMR, 1, LODE_EMU_OP_PROGRAM, 1, -5, 0);
    // Called for its side effect: it points the file calls at slot 1.
    mmr->IsPresent(1);
    ASSERT_NE(mmr->lodeiMediaOpenFile("F", LODE_OPEN_READ_WRITE), 0);
    uint8_t got[4];
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 4, 0), 4);
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 4, 0), 0);
    EXPECT_EQ(mmr->lodeiMediaReadFileBlock(got, 4, 0), 4);
    EXPECT_EQ(mmr->lodeiMediaWriteFileBlock(data, 4, 0), 0);
    EXPECT_NE(mmr->lodeiMediaWriteFileBlock(data, 4, 0), 0);
    mmr->lodeiMediaCloseFile();
    const lodeEmu_Counters c = CountersOf(LODE_EMU_MMR, 1);
    EXPECT_EQ(c.fileOpens, 1);
    // Only the successful transfers count: two reads of 4 bytes and one write of 4. Putting the
    // file on the card from the host side is not counted as a write.
    EXPECT_EQ(c.fileReads, 2);
    EXPECT_EQ(c.fileBytesRead, 8);
    EXPECT_EQ(c.fileWrites, 1);
    EXPECT_EQ(c.fileBytesWritten, 4);
}

TEST_F(StandIn, CartridgeBackedByHostFileMirrorsTheChip) {
    TempDir dir;
    const std::string path = dir.File("cart.bin");
    lodeEmu_Attach(LODE_EMU_USB);
    CLodeUSB *usb = Get<CLodeUSB>(LODE_CLASS_USB);
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_BackCartridgeByFile(LODE_EMU_USB, 0, path.c_str()), LODE_EMU_OK);
    std::vector<uint8_t> image = ReadHostFile(path);
    ASSERT_EQ(image.size(), 0x100000u) << "a missing file is created from the chip";
    const uint8_t data[3] = {0x12, 0x34, 0x56};
    ASSERT_EQ(usb->WriteOnFlash(0x20000, data, 3, true, true), 0);
    image = ReadHostFile(path);
    // Read while the cartridge is still in its slot, so the change must reach the file at once and
    // not only on removal.
    EXPECT_EQ(image[0x20001], 0x34) << "written through";
    lodeEmu_Remove(LODE_EMU_USB, 0);

    // The same file in a new cartridge gives back the bytes.
    ASSERT_EQ(lodeEmu_InsertFlash(LODE_EMU_USB, 1, 1), LODE_EMU_OK);
    // This time the file exists, so the bytes go the other way, from the file into the new chip.
    ASSERT_EQ(lodeEmu_BackCartridgeByFile(LODE_EMU_USB, 1, path.c_str()), LODE_EMU_OK);
    usb->SelectSlot(1);
    usb->lodeiSetPointer(0x20000);
    uint8_t got[3];
    usb->lodeiGetBuf(got, 3);
    EXPECT_EQ(got[2], 0x56);
    // An erase must reach the file as well as a write. The byte checked held 0x56 before.
    ASSERT_EQ(usb->lodeiEraseSectorFLASH(0x20000), 0);
    EXPECT_EQ(ReadHostFile(path)[0x20002], 0xFF);

    // A file of another size is refused.
    ASSERT_EQ(lodeEmu_InsertPerom(LODE_EMU_USB, 0, 0x1FD5), LODE_EMU_OK);
    // This part is 128 KB while the file is 1 MB.
    EXPECT_EQ(lodeEmu_BackCartridgeByFile(LODE_EMU_USB, 0, path.c_str()), LODE_EMU_E_HOST);
}

TEST_F(StandIn, CardBackedByHostDirectory) {
    TempDir dir;
    std::vector<uint8_t> image(1000, 0xFF);
    image[10] = 0x42;
    WriteHostFile(dir.File("userimg.bin"), image);
    // A directory that does not exist is refused and leaves the slot empty, so the next insertion
    // succeeds.
    EXPECT_EQ(lodeEmu_InsertCardDirectory(LODE_EMU_DPS, 1, dir.File("missing").c_str(), 0), LODE_EMU_E_HOST);
    ASSERT_EQ(lodeEmu_InsertCardDirectory(LODE_EMU_DPS, 1, dir.Path().c_str(), 0), LODE_EMU_OK);
    lodeEmu_Attach(LODE_EMU_DPS);
    CLodeUSBDPS *dps = Get<CLodeUSBDPS>(LODE_CLASS_DPS);
    ASSERT_EQ(dps->IsPresent(1), 1);
    USBDPS_lfnfind_t found;
    ASSERT_NE(dps->lodeiMediaFindFirstFile(kImage, &found), 0) << "names match without case";
    EXPECT_EQ(found.size, 1000u);
    dps->lodeiMediaFindClose();
    int h = dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_READ_WRITE);
    ASSERT_GE(h, 0);
    uint8_t b = 0;
    EXPECT_EQ(dps->lodeiMediaReadFile(h, &b, 1, 10, USBDPS_TRANSFER_WHOLE), 1);
    EXPECT_EQ(b, 0x42);
    const uint8_t z = 0x00;
    EXPECT_NE(dps->lodeiMediaWriteFile(h, &z, 1, 1500, USBDPS_TRANSFER_WHOLE), 0);
    dps->lodeiMediaCloseFile(h);
    image = ReadHostFile(dir.File("userimg.bin"));
    // One byte written at offset 1500 makes the host file 1501 bytes long.
    ASSERT_EQ(image.size(), 1501u);
    EXPECT_EQ(image[1500], 0x00);

    const USBDPS_FileTime_t t{30, 10, 0, 0};
    const USBDPS_FileDate_t d{2020, 15, 3};
    // The 16 is only an announced size: the new file still starts with 0 bytes, while the date and
    // time are taken over.
    dps->lodeiMediaSetFileAttributes(&t, &d, 16);
    h = dps->lodeiMediaOpenFileEx("\\NEW.BIN", USBDPS_OPEN_CREATE);
    ASSERT_GE(h, 0);
    uint32_t size = 1;
    USBDPS_FileTime_t gt{};
    USBDPS_FileDate_t gd{};
    ASSERT_NE(dps->lodeiMediaGetAttributes(&gt, &gd, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(gd.year, 2020);
    EXPECT_EQ(gd.month, 3);
    EXPECT_EQ(gt.minute, 30);
    dps->lodeiMediaCloseFile(h);
    EXPECT_TRUE(ReadHostFile(dir.File("NEW.BIN")).empty());
    EXPECT_NE(dps->lodeiMediaDeleteFile("\\new.bin"), 0);
    EXPECT_EQ(lodeEmu_CardFileSize(LODE_EMU_DPS, 1, "\\NEW.BIN"), -1);
}

}  // namespace
}  // namespace strata::test
