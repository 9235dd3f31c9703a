// The memory-card slots of both media readers: the image "\USERIMG.BIN" as a flash medium.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "card_fixture.h"
#include "drivers/media_reader/image_ops.h"
#include "drivers/media_reader/media_reader_driver.h"
#include "drivers/second_media_reader/second_media_reader_driver.h"

namespace strata::test {
namespace {

// Runs one set of tests against the memory-card descriptors of both readers, over an emulated
// reader and card. A test instance takes a row of kKinds, the fixture attaches that reader, and
// the test puts a card in the slot belonging to a descriptor. From then on open takes the geometry
// from the image file, and prepare, readBlock, writeBlock and the layout calls work on that file;
// emulator counters and the image read back show what happened. Geometry stays in the descriptor
// between calls, also when an open fails, so the order of open, card change and prepare matters.
// The closing test runs the shared image routines over a scripted adapter with no card.
struct Kind {
    const char *name;
    int reader;
    // Gives the descriptor for an index from 0 to 2 and null outside that range; index 0 is the
    // cartridge slot, 1 and 2 are image slots.
    FS_Device *(*device)(int16_t);
    // Answers 1 when the size is taken and 0 when it is refused; a refused size leaves the earlier
    // default in force.
    uint8_t (*setDefault)(uint32_t);
    // Descriptor i carries firstCode + i, so the readers cover 17 to 19 and 20 to 22 without
    // overlap.
    int16_t firstCode;
    bool keepsOddSize;  // prepare recreates an image of any old size (else the default size)
    // Points at the live buffer source of the driver, so a test can swap its take function;
    // whoever swaps it must put the old value back, because later tests use the same object.
    drivers::ImageBufferSource *buffer;
};

// The order counts: DefaultSizesOfTheTwoReadersAreTheirOwn finds the opposite reader by index,
// entry 0 being LODE_EMU_MMR.
const Kind kKinds[] = {
    {"MediaReader", LODE_EMU_MMR, W32_MMR_GetDevicePtr, W32_MMR_SetDefaultImageFileSize, 17, true,
     &drivers::mediaReader.buffer},
    {"SecondMediaReader", LODE_EMU_DPS, W32_DPS2_GetDevicePtr, W32_DPS2_SetDefaultImageFileSize, 20, false,
     &drivers::secondMediaReader.buffer},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind;
// without it a failing test would print the parameter as raw bytes.
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

constexpr uint32_t k1M = 0x100000, k16M = 0x1000000;
// Card calls take a reader slot while Dev takes a descriptor index, and the two part at the end:
// descriptor 2 is slot 3. Going through Slot(i) keeps them matched.
constexpr int kCardSlot[3] = {0, 1, 3};  // reader slot of descriptors 0, 1, 2

// Checks one of two fixed layouts; a size other than k16M is compared with the 1 MiB one. The
// numbers hang together: 2048 blocks of 512 bytes and 16 sectors of 65536 both make 1 MiB, 16384
// blocks of 1024 and 256 sectors make 16 MiB. In both, mapOffset lies 8 KiB in (16 * 512 or 8 *
// 1024) and dataStart 128 KiB in, which is the two header sectors.
void ExpectImageGeometry(const FS_Device *d, uint32_t size) {
    const bool big = size == k16M;
    EXPECT_EQ(d->blockSize, big ? 1024 : 512);
    EXPECT_EQ(d->blockCount, big ? 16384 : 2048);
    EXPECT_EQ(d->headerBlock, 0);
    EXPECT_EQ(d->mapOffset, big ? 8 : 16);
    EXPECT_EQ(d->dataStart, big ? 128 : 256);
    // Has to be fatal, since the lines below dereference layout. It ends this helper alone; the
    // calling test carries on.
    ASSERT_NE(d->layout, nullptr);
    EXPECT_EQ(d->layout->sectorSize, 65536);
    EXPECT_EQ(d->layout->sectorCount, big ? 256 : 16);
    EXPECT_EQ(d->layout->headerSectors, 2);
    EXPECT_EQ(d->layout->groupBlocks, big ? 12 : 17);
}

class ImageSlots : public CardReaderTest, public ::testing::WithParamInterface<Kind> {
protected:
    // The base set-up comes first, then the reader is attached. Nothing is opened here, so a test
    // begins with the driver not yet connected, which NoCardNullPointersAndNoConnection depends
    // on.
    void SetUp() override {
        CardReaderTest::SetUp();
        ASSERT_EQ(lodeEmu_Attach(R()), LODE_EMU_OK);
    }
    int R() const { return GetParam().reader; }
    FS_Device *Dev(int i) { return GetParam().device(static_cast<int16_t>(i)); }
    // A card of capacity in the slot of descriptor i.
    void Card(int i, uint32_t capacity = 64u << 20) {
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_EQ(lodeEmu_InsertCard(R(), kCardSlot[i], capacity), LODE_EMU_OK);
    }
    int Slot(int i) const { return kCardSlot[i]; }
};

// The generator turns Kind::name into the test suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Readers, ImageSlots, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind> &i) { return std::string(i.param.name); });

// The cartridge descriptor is blank until an open identifies a chip, while both image descriptors
// already hold the complete 1 MiB geometry. Other tests use a layout before the first open on the
// strength of this.
TEST_P(ImageSlots, DescriptorsAtLoad) {
    EXPECT_EQ(Dev(0)->code, GetParam().firstCode);
    EXPECT_EQ(Dev(0)->blockSize, 0);
    EXPECT_EQ(Dev(0)->layout, nullptr);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(Dev(i)->code, GetParam().firstCode + i);
        ExpectImageGeometry(Dev(i), k1M);
    }
    EXPECT_EQ(Dev(3), nullptr);
    EXPECT_EQ(Dev(-1), nullptr);
}

TEST_P(ImageSlots, EmptyCardOpensUnformattedAndPrepareCreatesTheDefaultImage) {
    // The field pieces is size / 0x8000, the number of 32 KiB writes that fill the image: 0x100000
    // / 0x8000 = 32 and 0x1000000 / 0x8000 = 512. Rows build on each other, as a refused default
    // is seen by the size left from the row before.
    struct Case {
        uint32_t setDefault;
        uint8_t accepted;
        uint32_t size;
        long pieces;
    };
    const Case cases[] = {
        {k1M, 1, k1M, 32},
        {k16M, 1, k16M, 512},
        {0x200000, 0, k16M, 512},  // refused: the 16 MiB default stays
        {0, 0, k16M, 512},
        {k1M, 1, k1M, 32},
    };
    Card(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setDefault);
        // The previous round left an image on the card; with it still there, open would answer
        // FS_OK and take the size from the file rather than from the default.
        lodeEmu_CardDeleteFile(R(), Slot(1), kImage);
        EXPECT_EQ(GetParam().setDefault(c.setDefault), c.accepted);
        // Although it reports an unformatted card, this open still loads the default geometry into
        // the descriptor, as the next line checks.
        EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
        ExpectImageGeometry(Dev(1), c.size);
        // Reset after the open and before prepare, so that the write counts below belong to
        // prepare alone.
        lodeEmu_ResetCounters(R(), Slot(1));
        ASSERT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
        const std::vector<uint8_t> image = ImageOf(R(), Slot(1));
        ASSERT_EQ(image.size(), c.size);
        EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<long>(c.size));
        const lodeEmu_Counters n = CountersOf(R(), Slot(1));
        EXPECT_EQ(n.fileWrites, c.pieces);
        EXPECT_EQ(n.fileBytesWritten, c.pieces * 0x8000);
        EXPECT_EQ(Dev(1)->open(Dev(1)), FS_OK);
        ExpectImageGeometry(Dev(1), c.size);
    }
}

// Raises the default of one reader to 16 MiB and opens an empty card in both; the other must still
// come up with 1 MiB, which shows that the setting is not shared.
TEST_P(ImageSlots, DefaultSizesOfTheTwoReadersAreTheirOwn) {
    const Kind &other = GetParam().reader == LODE_EMU_MMR ? kKinds[1] : kKinds[0];
    // The fixture attached just the reader under test, so the second one is attached and given a
    // card by hand.
    ASSERT_EQ(lodeEmu_Attach(other.reader), LODE_EMU_OK);
    ASSERT_EQ(lodeEmu_InsertCard(other.reader, 1, 1u << 20), LODE_EMU_OK);
    Card(1);
    EXPECT_EQ(GetParam().setDefault(k16M), 1);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
    ExpectImageGeometry(Dev(1), k16M);
    FS_Device *o = other.device(1);
    EXPECT_EQ(o->open(o), FS_ERR_NOT_FORMATTED);
    ExpectImageGeometry(o, k1M);
}

TEST_P(ImageSlots, ANewImageCarriesTheLocalTimeOfItsCreation) {
    Card(1);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
    // The clock is taken on both sides of prepare, so the stamp of the file must fall between the
    // two values.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
    const std::time_t after = std::time(nullptr);
    fd32_fs_lfnfind_t found;
    auto *mmr = ReaderObject<CLodeUSBMMR>(LODE_CLASS_MMR);
    auto *dps = ReaderObject<CLodeUSBDPS>(LODE_CLASS_DPS);
    const int present = R() == LODE_EMU_MMR ? mmr->IsPresent(1) : dps->IsPresent(1);
    ASSERT_EQ(present, 1);
    ASSERT_NE(R() == LODE_EMU_MMR ? mmr->lodeiMediaFindFirstFile(kImage, &found)
                                  : dps->lodeiMediaFindFirstFile(kImage, &found),
              0);
    // Ends the search begun by the find call above, on the same reader object.
    R() == LODE_EMU_MMR ? mmr->lodeiMediaFindClose() : dps->lodeiMediaFindClose();
    std::tm stamp{};
    // The find result holds the full year and months from 1, while std::tm counts years from 1900
    // and months from 0; a file of January has month 1 and becomes tm_mon 0.
    stamp.tm_year = found.date.year - 1900;
    stamp.tm_mon = found.date.month - 1;
    stamp.tm_mday = found.date.day;
    stamp.tm_hour = found.time.hour;
    stamp.tm_min = found.time.minute;
    stamp.tm_sec = found.time.second;
    // With -1, mktime works out by itself whether daylight saving applies. A fixed 0 would move a
    // summer stamp by an hour, far outside the bounds below.
    stamp.tm_isdst = -1;
    const std::time_t when = std::mktime(&stamp);
    EXPECT_EQ(found.time.zero, 0);
    // One second of slack on either side allows for rounding between the two clocks.
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);
    // Nothing to read: no file call either.
    lodeEmu_ResetCounters(R(), Slot(1));
    // A marker value: a read of length 0 must succeed and leave it alone.
    uint8_t b = 0x42;
    EXPECT_EQ(Dev(1)->layout->readBytes(Dev(1), 0, 0, &b), FS_OK);
    EXPECT_EQ(b, 0x42);
    EXPECT_EQ(CountersOf(R(), Slot(1)).fileOpens, 0);
}

// The size of the file decides, not the default: a 16 MiB image gives the large geometry while the
// default is still 1 MiB, and prepare then makes the new image as large as the old one.
TEST_P(ImageSlots, AnExistingImageGivesItsOwnGeometry) {
    Card(2);
    PutErasedImage(R(), Slot(2), k16M);
    EXPECT_EQ(Dev(2)->open(Dev(2)), FS_OK);
    ExpectImageGeometry(Dev(2), k16M);
    // Some bytes programmed, then prepare: a new 16 MiB image, erased.
    ASSERT_EQ(Dev(2)->writeBlock(Dev(2), 5, std::vector<uint8_t>(1024, 0).data()), FS_OK);
    ASSERT_EQ(Dev(2)->prepare(Dev(2)), FS_OK);
    const std::vector<uint8_t> image = ImageOf(R(), Slot(2));
    ASSERT_EQ(image.size(), k16M);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<long>(k16M));
    ExpectImageGeometry(Dev(2), k16M);
}

// 700000 bytes match neither known size. Open accepts such an image and leaves the geometry alone;
// prepare then either recreates that size in whole pieces or falls back to the default, as
// keepsOddSize says.
TEST_P(ImageSlots, AnImageOfAnotherSizeKeepsTheGeometryAndPrepareFollowsTheReadersRule) {
    Card(1);
    PutErasedImage(R(), Slot(1), k16M);
    // Opening a 16 MiB image first gives the descriptor a geometry that differs from the one at
    // load, so that keeping it can be told apart from a return to the default.
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    lodeEmu_CardDeleteFile(R(), Slot(1), kImage);
    PutErasedImage(R(), Slot(1), 700000);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    ExpectImageGeometry(Dev(1), k16M);  // as it was
    lodeEmu_ResetCounters(R(), Slot(1));
    ASSERT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
    const lodeEmu_Counters c = CountersOf(R(), Slot(1));
    EXPECT_EQ(c.fileDeletes, 1);
    if (GetParam().keepsOddSize) {
        // 700000 / 32768 is a little over 21, so 22 pieces are written. The last one is written
        // whole, which makes the new file 22 * 32768 = 720896 bytes, longer than the old one.
        EXPECT_EQ(c.fileWrites, 22);
        EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), 22 * 0x8000);
        ExpectImageGeometry(Dev(1), k16M);
    } else {
        EXPECT_EQ(c.fileWrites, 32) << "replaced by an image of the default size";
        EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), static_cast<int32_t>(k1M));
        // Here the geometry follows the new file, so the 16 MiB values kept by the open are gone.
        ExpectImageGeometry(Dev(1), k1M);
    }
}

// The driver compares new bytes with those in the file, as a flash chip would: a bit may go from 1
// to 0, and a block that needs the opposite is refused before anything is written.
TEST_P(ImageSlots, ProgrammingMayOnlyClearBits) {
    Card(1);
    PutErasedImage(R(), Slot(1), k1M);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    std::vector<uint8_t> block(512, 0xFF);
    block[7] = 0xF0;
    ASSERT_EQ(Dev(1)->writeBlock(Dev(1), 9, block.data()), FS_OK);
    block[7] = 0x0F;
    // Going from 0xF0 to 0x0F would have to set the low four bits, since 0xF0 & 0x0F is 0x00 and
    // not 0x0F.
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 9, block.data()), FS_ERR_PROGRAM);
    EXPECT_EQ(ImageOf(R(), Slot(1))[9 * 512 + 7], 0xF0) << "the image is unchanged";
    // Zero can be programmed over any old value, so this write passes where the last one failed.
    std::fill(block.begin(), block.end(), 0x00);
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 9, block.data()), FS_OK);
    // Filled with a value that is in neither block, so a read that left the buffer untouched would
    // be noticed.
    std::vector<uint8_t> got(512, 0x55);
    EXPECT_EQ(Dev(1)->readBlock(Dev(1), 9, got.data()), FS_OK);
    EXPECT_EQ(got, block);
    // The 1 MiB geometry has blocks 0 to 2047; the first one beyond is turned down as a bad
    // argument.
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 2048, block.data()), FS_ERR_NULL_ARG);
}

TEST_P(ImageSlots, EraseSectorWritesSixtyFourKibibytesOfFF) {
    Card(1);
    // Starts from all zeros so that the erased range stands out and a stray write beside it shows.
    std::vector<uint8_t> image(k1M, 0x00);
    ASSERT_EQ(lodeEmu_CardPutFile(R(), Slot(1), kImage, image.data(), k1M), LODE_EMU_OK);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    lodeEmu_ResetCounters(R(), Slot(1));
    ASSERT_EQ(Dev(1)->layout->eraseSector(Dev(1), 3), FS_OK);
    const lodeEmu_Counters c = CountersOf(R(), Slot(1));
    // The erase goes out in pieces of one block: 65536 / 512 = 128 writes.
    EXPECT_EQ(c.fileWrites, 128);
    EXPECT_EQ(c.fileBytesWritten, 0x10000);
    image = ImageOf(R(), Slot(1));
    // Sector 3 covers 0x30000 to 0x3FFFF; this byte and the one at 0x40000 are its direct
    // neighbours and must keep their zeros.
    EXPECT_EQ(image[0x2FFFF], 0x00);
    EXPECT_EQ(std::count(image.begin() + 0x30000, image.begin() + 0x40000, 0xFF), 0x10000);
    EXPECT_EQ(image[0x40000], 0x00);
    // A 1 MiB image has sectors 0 to 15, so 16 and -1 are the nearest values outside.
    EXPECT_EQ(Dev(1)->layout->eraseSector(Dev(1), 16), FS_ERR_NULL_ARG);
    EXPECT_EQ(Dev(1)->layout->eraseSector(Dev(1), -1), FS_ERR_NULL_ARG);
}

// Two limits are at work when a file is shorter than its geometry. The geometry decides whether an
// address is legal; the length of the file decides how much is really read, with the rest of a
// partly covered range given as 0xFF.
TEST_P(ImageSlots, ReadsPastTheEndOfTheImage) {
    Card(1);
    std::vector<uint8_t> image(2000, 0x11);
    ASSERT_EQ(lodeEmu_CardPutFile(R(), Slot(1), kImage, image.data(), 2000), LODE_EMU_OK);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);  // another size: the 1 MiB geometry stays
    std::vector<uint8_t> got(512, 0x77);
    EXPECT_EQ(Dev(1)->readBlock(Dev(1), 3, got.data()), FS_OK);  // bytes 1536..2047, 464 in the file
    EXPECT_EQ(std::count(got.begin(), got.begin() + 464, 0x11), 464);
    // 2000 - 1536 = 464 bytes come from the file, and the remaining 48 of the block are filled in
    // as erased.
    EXPECT_EQ(std::count(got.begin() + 464, got.end(), 0xFF), 48);
    std::fill(got.begin(), got.end(), 0x77);
    // Block 4 starts at 2048, beyond the 2000 bytes, and the call still answers FS_OK. A caller
    // cannot tell from the status that its buffer was left as it was.
    EXPECT_EQ(Dev(1)->readBlock(Dev(1), 4, got.data()), FS_OK);
    EXPECT_EQ(std::count(got.begin(), got.end(), 0x77), 512) << "at or past the end: untouched";
    uint8_t three[3] = {1, 2, 3};
    // Offset 1999 is the last byte of the file: one byte is read and the two after it are filled
    // with 0xFF.
    EXPECT_EQ(Dev(1)->layout->readBytes(Dev(1), 1999, 3, three), FS_OK);
    EXPECT_EQ(three[0], 0x11);
    EXPECT_EQ(three[1], 0xFF);
    // The range would end one byte past 1 MiB, so the geometry check refuses it, although a range
    // merely past the end of the file is accepted.
    EXPECT_EQ(Dev(1)->layout->readBytes(Dev(1), k1M - 2, 3, three), FS_ERR_NULL_ARG);
    // Writing across the end: the missing bytes count as erased; the image grows.
    std::vector<uint8_t> block(512, 0x01);
    // Passes because 0x11 may become 0x01 and the 48 missing bytes count as 0xFF. Writing the
    // whole block takes the file from 2000 to 4 * 512 = 2048 bytes.
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 3, block.data()), FS_OK);
    EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), 2048);
    block[0] = 0x22;  // 0x01 cannot become 0x22
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 3, block.data()), FS_ERR_PROGRAM);
    // A block wholly past the end has no old bytes to read.
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 4, block.data()), FS_ERR_PROGRAM);
}

// Work on the two cards is interleaved, slot 3, then slot 1, then slot 3 again, so a driver that
// stayed on the slot used last would write into the wrong image.
TEST_P(ImageSlots, EachDescriptorReachesTheCardInItsOwnSlot) {
    Card(1);
    Card(2);
    PutErasedImage(R(), Slot(1), k1M);
    PutErasedImage(R(), Slot(2), k16M);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    ASSERT_EQ(Dev(2)->open(Dev(2)), FS_OK);
    ExpectImageGeometry(Dev(1), k1M);
    ExpectImageGeometry(Dev(2), k16M);
    std::vector<uint8_t> a(512, 0xA0), b(1024, 0x0B);
    ASSERT_EQ(Dev(2)->writeBlock(Dev(2), 200, b.data()), FS_OK);
    ASSERT_EQ(Dev(1)->writeBlock(Dev(1), 200, a.data()), FS_OK);
    // Sector 0 of the large image is blocks 0 to 63, so block 200 written above must survive the
    // erase.
    ASSERT_EQ(Dev(2)->layout->eraseSector(Dev(2), 0), FS_OK);
    EXPECT_EQ(ImageOf(R(), Slot(1))[200 * 512], 0xA0);
    EXPECT_EQ(ImageOf(R(), Slot(2))[200 * 1024], 0x0B);
    std::vector<uint8_t> got(1024);
    ASSERT_EQ(Dev(2)->readBlock(Dev(2), 200, got.data()), FS_OK);
    EXPECT_EQ(got, b);
}

// Walks through three answers in order: no connection, connected without a card, and a null
// argument. The first group must run before any open, because open is what makes the connection.
TEST_P(ImageSlots, NoCardNullPointersAndNoConnection) {
    std::vector<uint8_t> buf(1024);
    FS_Device *d = Dev(1);
    FS_ChipLayout *l = d->layout;
    // Before any connection: -100, and the reader is not even asked.
    EXPECT_EQ(d->prepare(d), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->readBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(d->writeBlock(d, 0, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(l->readBytes(d, 0, 3, buf.data()), FS_ERR_DEVICE_IO);
    EXPECT_EQ(l->eraseSector(d, 0), FS_ERR_DEVICE_IO);
    lodeEmu_ReaderCounters rc{};
    lodeEmu_GetReaderCounters(R(), &rc);
    EXPECT_EQ(rc.requests + rc.presenceTests, 0);

    // This open fails for want of a card yet leaves the connection in place, so the calls after it
    // answer FS_ERR_NO_DEVICE instead of FS_ERR_DEVICE_IO.
    EXPECT_EQ(d->open(d), FS_ERR_NO_DEVICE) << "connected, but no card";
    EXPECT_EQ(d->prepare(d), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->readBlock(d, 0, buf.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(d->writeBlock(d, 0, buf.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(l->readBytes(d, 0, 3, buf.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(l->eraseSector(d, 0), FS_ERR_NO_DEVICE);
    // The slot is still empty here, so a null argument is reported ahead of the missing card.
    EXPECT_EQ(d->open(nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(d->prepare(nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(d->readBlock(d, 0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(d->writeBlock(d, 0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(l->readBytes(d, 0, 3, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(l->eraseSector(nullptr, 0), FS_ERR_NULL_ARG);
}

TEST_P(ImageSlots, NoReaderAtConnection) {
    // Undoes the attach made in SetUp. The card can still be put in, so the failure below comes
    // from the missing reader and not from an empty slot.
    lodeEmu_Detach(R());
    Card(1);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_DEVICE_IO);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_DEVICE_IO);
    lodeEmu_Attach(R());
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED) << "the next open connects";
}

TEST_P(ImageSlots, FailuresOfTheCardAreReported) {
    Card(1);
    PutErasedImage(R(), Slot(1), k1M);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    std::vector<uint8_t> buf(512, 0x00);

    // Arms a fault: the first read from now on fails with -5. Each fault is armed directly before
    // the call meant to meet it.
    lodeEmu_FailNth(R(), Slot(1), LODE_EMU_OP_READ, 1, -5, 0);
    EXPECT_EQ(Dev(1)->readBlock(Dev(1), 0, buf.data()), FS_ERR_PROGRAM) << "a failed read is not erased data";
    // The buffer held zeros before, so the failed read has filled it with 0xFF; the status alone
    // tells this apart from an erased block.
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xFF), 512);
    lodeEmu_FailNth(R(), Slot(1), LODE_EMU_OP_READ, 1, -5, 0);
    // A write reads the old bytes first for the bit check, so a read fault is enough to stop it.
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 0, buf.data()), FS_ERR_PROGRAM) << "old bytes unreadable";
    lodeEmu_FailNth(R(), Slot(1), LODE_EMU_OP_PROGRAM, 1, -5, 0);
    std::fill(buf.begin(), buf.end(), 0x00);
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 0, buf.data()), FS_ERR_PROGRAM);
    lodeEmu_FailNth(R(), Slot(1), LODE_EMU_OP_PROGRAM, 100, -5, 0);
    EXPECT_EQ(Dev(1)->layout->eraseSector(Dev(1), 1), FS_ERR_PROGRAM) << "the 100th of 128 pieces fails";
    lodeEmu_ClearFaults(R(), Slot(1));

    // The reader says a card is there, but none answers: the image cannot be opened.
    ASSERT_EQ(lodeEmu_SetPresenceAnswer(R(), Slot(2), 1), LODE_EMU_OK);
    // Slot 3 holds no card, only a presence answer of 1. Open therefore gets past the presence
    // test and reports what it finds next, an image that is not there.
    EXPECT_EQ(Dev(2)->open(Dev(2)), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(Dev(2)->readBlock(Dev(2), 0, buf.data()), FS_ERR_NOT_FOUND);
    EXPECT_EQ(Dev(2)->writeBlock(Dev(2), 0, buf.data()), FS_ERR_NOT_FOUND);
    EXPECT_EQ(Dev(2)->layout->eraseSector(Dev(2), 0), FS_ERR_NOT_FOUND);
    EXPECT_EQ(Dev(2)->prepare(Dev(2)), GetParam().keepsOddSize ? FS_ERR_NO_DEVICE : FS_ERR_NOT_FOUND)
        << "the attributes are refused, or the file cannot be created";
}

// A prepare that fails part way must remove the file it began; otherwise the next open would find
// an image that is too short and accept it. The first row offers 512 KiB of card for a 1 MiB
// image.
TEST_P(ImageSlots, PrepareFailuresLeaveNoHalfMadeImage) {
    struct Case {
        const char *what;
        uint32_t capacity;
        int failWrite;       // n-th piece refused (0: none)
        bool noBuffer;
        FS_ErrorCode mmr, dps;
    };
    const Case cases[] = {
        {"no room for the image", 0x80000, 0, false, FS_ERR_NO_DEVICE, FS_ERR_NOT_FOUND},
        {"the 5th piece is refused", 64u << 20, 5, false, FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE},
        {"no 32 KiB buffer", 64u << 20, 0, true, FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE},
    };
    // A copy by value of the whole source, kept to undo the swap of take made in the last row.
    const drivers::ImageBufferSource heap = *GetParam().buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Begins each row with a fresh card of its own capacity; on the first pass the slot is
        // simply empty already.
        lodeEmu_Remove(R(), Slot(1));
        Card(1, c.capacity);
        if (c.failWrite) lodeEmu_FailNth(R(), Slot(1), LODE_EMU_OP_PROGRAM, c.failWrite, -5, 0);
        if (c.noBuffer) GetParam().buffer->take = [](size_t) -> void * { return nullptr; };
        ASSERT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
        EXPECT_EQ(Dev(1)->prepare(Dev(1)), GetParam().keepsOddSize ? c.mmr : c.dps);
        *GetParam().buffer = heap;
        // A size of -1 means that the file does not exist.
        EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), -1);
        EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
    }
}

// Prepare deletes the old image before it creates the new one. While another user has the file
// open the delete is refused, and prepare must stop there with the old image whole.
TEST_P(ImageSlots, TheOldImageCannotBeDeleted) {
    Card(1);
    PutErasedImage(R(), Slot(1), k1M);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    // Someone else holds the image open on the reader.
    if (R() == LODE_EMU_MMR) {
        auto *mmr = ReaderObject<CLodeUSBMMR>(LODE_CLASS_MMR);
        ASSERT_NE(mmr->lodeiMediaOpenFile(kImage, LODE_OPEN_READ), 0);
        EXPECT_EQ(Dev(1)->prepare(Dev(1)), FS_ERR_NOT_FOUND);
        // Closing lifts the hold, without which the last prepare of this test would be refused as
        // well. This reader closes without a handle, the other one needs the handle from its open.
        mmr->lodeiMediaCloseFile();
    } else {
        auto *dps = ReaderObject<CLodeUSBDPS>(LODE_CLASS_DPS);
        const int h = dps->lodeiMediaOpenFileEx(kImage, USBDPS_OPEN_READ);
        ASSERT_GE(h, 0);
        EXPECT_EQ(Dev(1)->prepare(Dev(1)), FS_ERR_NOT_FOUND);
        dps->lodeiMediaCloseFile(h);
    }
    EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), static_cast<int32_t>(k1M)) << "still there";
    EXPECT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
}

// Prepare looks at the card again rather than trusting what open left. The descriptor says 1 MiB,
// the card now in the slot holds a 16 MiB image, and with no open in between the new image and the
// geometry come out at 16 MiB.
TEST_P(ImageSlots, PrepareFollowsACardChangedSinceOpen) {
    Card(1);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
    ExpectImageGeometry(Dev(1), k1M);
    lodeEmu_Remove(R(), Slot(1));
    Card(1);
    PutErasedImage(R(), Slot(1), k16M);
    ASSERT_EQ(Dev(1)->prepare(Dev(1)), FS_OK);
    ExpectImageGeometry(Dev(1), k16M);
}

TEST_P(ImageSlots, PresenceAnswersOtherThanOne) {
    Card(1);
    ASSERT_EQ(lodeEmu_SetPresenceAnswer(R(), Slot(1), 2), LODE_EMU_OK);
    // The media reader takes any nonzero answer for a card, the second media reader only 1.
    EXPECT_EQ(Dev(1)->open(Dev(1)), R() == LODE_EMU_MMR ? FS_ERR_NOT_FORMATTED : FS_ERR_NO_DEVICE);
}

// Taking the card out is noticed by the next call, whichever it is, and does not cost the
// connection: a new, empty card opens as unformatted straight away.
TEST_P(ImageSlots, ACardTakenOutMidwayGivesMinus18) {
    Card(1);
    PutErasedImage(R(), Slot(1), k1M);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    lodeEmu_Remove(R(), Slot(1));
    std::vector<uint8_t> buf(512, 0);
    EXPECT_EQ(Dev(1)->readBlock(Dev(1), 0, buf.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Dev(1)->writeBlock(Dev(1), 0, buf.data()), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Dev(1)->layout->eraseSector(Dev(1), 0), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NO_DEVICE);
    Card(1);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
}

// The card is backed by a directory on the host, so the image is an ordinary file there. It is
// read back while the card is still inserted, which shows that writes reach the host file without
// a removal first.
TEST_P(ImageSlots, ImageOnAHostDirectory) {
    TempDir dir;
    std::vector<uint8_t> image(k1M, 0xFF);
    image[0x12345] = 0x3C;
    WriteHostFile(dir.File("USERIMG.BIN"), image);
    ASSERT_EQ(lodeEmu_InsertCardDirectory(R(), Slot(2), dir.Path().c_str(), 0), LODE_EMU_OK);
    ASSERT_EQ(Dev(2)->open(Dev(2)), FS_OK);
    uint8_t b = 0;
    ASSERT_EQ(Dev(2)->layout->readBytes(Dev(2), 0x12345, 1, &b), FS_OK);
    EXPECT_EQ(b, 0x3C);
    std::vector<uint8_t> block(512, 0x00);
    ASSERT_EQ(Dev(2)->writeBlock(Dev(2), 3, block.data()), FS_OK);
    EXPECT_EQ(ReadHostFile(dir.File("USERIMG.BIN"))[3 * 512 + 100], 0x00);
    ASSERT_EQ(Dev(2)->prepare(Dev(2)), FS_OK);
    image = ReadHostFile(dir.File("USERIMG.BIN"));
    ASSERT_EQ(image.size(), k1M);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<long>(k1M));
}

// Four opens, two requests to the reader: both image descriptors share one connection, made by the
// first of them, and the cartridge descriptor makes its own. Repeating an open, or opening an
// empty slot, adds none.
TEST_P(ImageSlots, CartridgeAndImageSlotsConnectOnTheirOwnFirstOpen) {
    Card(1);
    ASSERT_EQ(lodeEmu_InsertFlash(R(), 0, 1), LODE_EMU_OK);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_ERR_NOT_FORMATTED);
    ASSERT_EQ(Dev(2)->open(Dev(2)), FS_ERR_NO_DEVICE);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    lodeEmu_ReaderCounters rc{};
    lodeEmu_GetReaderCounters(R(), &rc);
    EXPECT_EQ(rc.requests, 2);
}

// What each driver makes of a failing media file call, by the routine it fails in. The image is
// never changed by a routine whose file call failed, except that a prepare whose create fails
// after the old image was deleted leaves no image.
TEST_P(ImageSlots, EachFailingFileCallHasTheDriversStatus) {
    enum Routine { Open, ReadBlock, WriteBlock, Erase, Prepare };
    struct Case {
        const char *what;
        int op;
        // Counted from the moment the fault is armed, within the one routine called afterwards.
        long nth;
        Routine routine;
        FS_ErrorCode mmr, dps;
        bool imageAfter;  // the image is still there, as it was
    };
    // Creating a file counts as an open, and in prepare the create is the first one. Rows that
    // expect FS_OK show that a routine never makes the call, or goes on without its answer.
    const Case cases[] = {
        {"open of a read", LODE_EMU_OP_OPEN, 1, ReadBlock, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND, true},
        {"open of a write", LODE_EMU_OP_OPEN, 1, WriteBlock, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND, true},
        {"open of an erase", LODE_EMU_OP_OPEN, 1, Erase, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND, true},
        {"create of a prepare", LODE_EMU_OP_OPEN, 1, Prepare, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND, false},
        // Not -6: a host formats a card that answers it, and this card holds an image.
        {"find of an open", LODE_EMU_OP_FIND, 1, Open, FS_ERR_PROGRAM, FS_ERR_PROGRAM, true},
        {"delete of a prepare", LODE_EMU_OP_DELETE, 1, Prepare, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND, true},
        // The media reader stamps the new image by name and needs the answer; the second one
        // stamps the file created next and goes on without it.
        {"set attributes of a prepare", LODE_EMU_OP_SET_ATTRIBUTES, 1, Prepare, FS_ERR_NO_DEVICE, FS_OK, false},
        {"get attributes of a read", LODE_EMU_OP_GET_ATTRIBUTES, 1, ReadBlock, FS_ERR_NOT_FOUND, FS_ERR_NOT_FOUND,
         true},
        // Only the second media reader asks the size before it changes the image.
        {"get attributes of a write", LODE_EMU_OP_GET_ATTRIBUTES, 1, WriteBlock, FS_OK, FS_ERR_NOT_FOUND, true},
        {"get attributes of an erase", LODE_EMU_OP_GET_ATTRIBUTES, 1, Erase, FS_OK, FS_ERR_NOT_FOUND, true},
    };
    Card(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows may have changed or removed the image, so each row puts back a known one.
        lodeEmu_CardDeleteFile(R(), Slot(1), kImage);
        std::vector<uint8_t> image(k1M, 0xFF);
        image[100] = 0x00;  // block 0 differs from what a write or an erase leaves
        ASSERT_EQ(lodeEmu_CardPutFile(R(), Slot(1), kImage, image.data(), k1M), LODE_EMU_OK);
        // Done before the fault is armed, since the open makes file calls of its own and would use
        // the fault up.
        ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
        ASSERT_EQ(lodeEmu_FailNth(R(), Slot(1), c.op, c.nth, -5, 0), LODE_EMU_OK);
        std::vector<uint8_t> block(512, 0x00);
        FS_ErrorCode rc = FS_OK;
        switch (c.routine) {
        case Open: rc = Dev(1)->open(Dev(1)); break;
        case ReadBlock:
            rc = Dev(1)->readBlock(Dev(1), 0, block.data());
            if (c.op == LODE_EMU_OP_GET_ATTRIBUTES) {
                // The size is unknown, so no byte of the image is delivered; the buffer, zero
                // before the call, is set to the erased value together with the error.
                EXPECT_EQ(std::count(block.begin(), block.end(), 0xFF), 512) << "the buffer of an unsized image";
            }
            break;
        case WriteBlock: rc = Dev(1)->writeBlock(Dev(1), 0, block.data()); break;
        case Erase: rc = Dev(1)->layout->eraseSector(Dev(1), 0); break;
        case Prepare: rc = Dev(1)->prepare(Dev(1)); break;
        }
        // keepsOddSize is true for the first reader alone, so it also picks the column of expected
        // codes.
        const bool mmr = GetParam().keepsOddSize;
        EXPECT_EQ(rc, mmr ? c.mmr : c.dps);
        // A routine that never made the chosen call leaves the fault armed, and it would then
        // strike in the next row.
        lodeEmu_ClearFaults(R(), Slot(1));
        if (rc != FS_OK && c.imageAfter) {
            EXPECT_EQ(ImageOf(R(), Slot(1)), image);
        } else if (rc != FS_OK) {
            EXPECT_EQ(lodeEmu_CardFileSize(R(), Slot(1), kImage), -1);
        }
    }
}

// The shared image routines over a scripted adapter, for the failures a card cannot be made to
// show: an image whose size cannot be read.
struct FakeFiles {
    // With true, the write and erase routines ask for the size before they change anything, as the
    // second media reader does in the table above.
    static constexpr bool kSizeBeforeWrite = true;
    bool sizeOk = true;
    int opens = 0, closes = 0, reads = 0, writes = 0;
    // Counts the call and succeeds in one expression, as the counter is at least 1 after the
    // increment.
    bool Open(drivers::ImageMode) { return ++opens > 0; }
    bool Size(uint32_t *size) {
        *size = 4096;
        return sizeOk;
    }
    bool Read(uint8_t *buffer, uint16_t length, uint32_t) {
        ++reads;
        std::memset(buffer, 0xFF, length);
        return true;
    }
    bool Write(const uint8_t *, uint16_t, uint32_t) { return ++writes > 0; }
    void Close() { ++closes; }
    void Delete() {}
};

// All three routines open the file, fail to get its size and must give up without reading or
// writing a byte, closing the file on the way out.
TEST(ImageRoutines, AnImageWhoseSizeCannotBeReadIsNotFound) {
    FakeFiles f;
    f.sizeOk = false;
    std::vector<uint8_t> buf(512, 0), scratch(1024);
    EXPECT_EQ(drivers::ReadImage(f, 0, 512, buf.data()), FS_ERR_NOT_FOUND);
    EXPECT_EQ(drivers::WriteImageBlock(f, 0, 512, buf.data(), scratch.data()), FS_ERR_NOT_FOUND);
    EXPECT_EQ(drivers::EraseImageSector(f, 0, 512, scratch.data()), FS_ERR_NOT_FOUND);
    EXPECT_EQ(f.opens, 3);
    EXPECT_EQ(f.closes, 3) << "every routine closes what it opened";
    EXPECT_EQ(f.reads + f.writes, 0);
}

}  // namespace
}  // namespace strata::test
