// The library as a host drives it: descriptors from the drivers' exports in a device table,
// FS_Init, format, write, list, read back, delete, on every kind of card-reader medium, through
// the shared library loaded by name. No test may break the flash rule.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "host_library.h"

namespace strata::test {
namespace {

// Repeatable test bytes: the same n and seed give the same content, so a test can compute the
// expected bytes again instead of keeping them. The unsigned arithmetic wraps on purpose, and the
// top byte is taken because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

class HostTest : public CardReaderTest {
protected:
    void SetUp() override {
        CardReaderTest::SetUp();
        api = Host();
        ASSERT_NE(api, nullptr) << "cannot load " << STRATA_SHARED_LIBRARY;
        ASSERT_TRUE(api->complete);
        // Every reader is plugged in, so whichever test connects first finds them all.
        for (int r : {LODE_EMU_PPI, LODE_EMU_USB, LODE_EMU_MMR, LODE_EMU_DPS}) lodeEmu_Attach(r);
        // Start-up as a host does it: settings, then the table, in the order wanted.
        table = {api->W32_USER_GetDevicePtr(0), api->W32_USER_GetDevicePtr(1), api->W32_MMR_GetDevicePtr(0),
                 api->W32_MMR_GetDevicePtr(1),  api->W32_MMR_GetDevicePtr(2),  api->W32_DPS2_GetDevicePtr(0),
                 api->W32_DPS2_GetDevicePtr(1), api->W32_DPS2_GetDevicePtr(2), nullptr};
        ASSERT_EQ(api->FS_SetDeviceTable(table.data()), FS_OK);
    }
    // Builds a path with a drive, so On('D', "F.1") gives "D:F.1" and an empty rest gives "D:",
    // the form used for mounting and selecting.
    static std::string On(char letter, const std::string &rest) { return std::string(1, letter) + ":" + rest; }

    FS_ErrorCode StoreFile(const std::string &path, const std::vector<uint8_t> &bytes) {
        const int16_t h = api->FS_OpenW(path.c_str());
        // A negative handle is itself the error code and is passed on as the result.
        if (h < 0) return h;
        const FS_ErrorCode rc = api->FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The file is closed even after a failed write, so the handle is given back. The write's
        // error wins over the one from closing, as it came first.
        const FS_ErrorCode close = api->FS_CloseW(h);
        return rc != FS_OK ? rc : close;
    }
    // Reads a file that should hold exactly want.
    void ExpectFile(const std::string &path, const std::vector<uint8_t> &want) {
        SCOPED_TRACE(path);
        const int16_t h = api->FS_OpenR(path.c_str());
        ASSERT_GE(h, 0);
        // The extra byte gives the read a real buffer even when want is empty; the resize below
        // drops it again before the comparison.
        std::vector<uint8_t> got(want.size() + 1, 0);
        EXPECT_EQ(api->FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(want.size())), FS_OK);
        got.resize(want.size());
        EXPECT_EQ(got, want);
        // Exactly want.size() bytes were read, so one more read must meet the end of the file.
        // That shows the file is not longer than expected, and the error code tells the end from
        // another failure.
        EXPECT_EQ(api->FS_Getc(h), -1);
        EXPECT_EQ(api->GetErrno(), FS_ERR_EOF);
        EXPECT_EQ(api->FS_CloseR(h), FS_OK);
    }
    // No drive is named here, so the device has to be made current first, as the round trip does
    // with DoCd. A directory that cannot be opened gives an empty list.
    std::vector<std::string> List() {
        FS_Dir dir;
        std::vector<std::string> names;
        if (api->FS_OpenDir(nullptr, &dir) != FS_OK) return names;
        while (api->FS_ReadDir(&dir) == FS_OK) {
            FS_DirEntry e;
            if (api->FS_GetDirEntry(&dir, &e) == FS_OK && e.number != 0)
                names.push_back(std::string(e.name, 8) + "." + std::to_string(e.number));
        }
        api->FS_CloseDir(&dir);
        return names;
    }

    const HostApi *api = nullptr;
    std::vector<FS_Device *> table;
};

struct Medium {
    const char *name;
    char letter;
    int16_t readerType;     // cartridge reader (letters A and B)
    // 0 leaves the setting alone, for media that are cartridges.
    uint32_t defaultImage;  // media readers' default image size
    std::function<void()> insert;
    // The geometry expected after mounting; the product is the capacity, for example 512 * 2048 =
    // 1048576 bytes for 1M.
    int16_t blockSize, blockCount;
};

void PrintTo(const Medium &m, std::ostream *os) { *os << m.name; }

// The letter has to match the reader and slot that insert fills. On the media readers C and F go
// with slot 0, D and G with slot 1, and E and H with slot 3, although E and H are device number 2
// of their drivers.
const Medium kMedia[] = {
    {"UsbFlash1M", 'A', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_USB, 0, 1); }, 512, 2048},
    {"UsbFlash2M", 'B', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_USB, 1, 2); }, 1024, 2048},
    {"UsbFlash3M", 'A', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_USB, 0, 3); }, 1024, 3072},
    {"UsbFlash4M", 'B', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_USB, 1, 4); }, 1024, 4096},
    {"ParallelFlash2MOfTwoChips", 'A', 0, 0,
     [] {
         const uint16_t chips[] = {0x89A6, 0x89A6};
         lodeEmu_InsertFlashChips(LODE_EMU_PPI, 0, chips, 2);
     },
     1024, 2048},
    {"ParallelPerom1F5B", 'B', 0, 0, [] { lodeEmu_InsertPerom(LODE_EMU_PPI, 1, 0x1F5B); }, 512, 1024},
    {"UsbPerom1FD5", 'A', 1, 0, [] { lodeEmu_InsertPerom(LODE_EMU_USB, 0, 0x1FD5); }, 128, 1024},
    {"MediaReaderCartridgeFlash1M", 'C', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_MMR, 0, 1); }, 512, 2048},
    {"MediaReaderCard1M", 'D', 1, 0x100000, [] { lodeEmu_InsertCard(LODE_EMU_MMR, 1, 32u << 20); }, 512, 2048},
    {"MediaReaderCard16M", 'E', 1, 0x1000000, [] { lodeEmu_InsertCard(LODE_EMU_MMR, 3, 32u << 20); }, 1024, 16384},
    {"SecondReaderCartridgeFlash4M", 'F', 1, 0, [] { lodeEmu_InsertFlash(LODE_EMU_DPS, 0, 4); }, 1024, 4096},
    {"SecondReaderCartridgePerom1FDA", 'F', 1, 0, [] { lodeEmu_InsertPerom(LODE_EMU_DPS, 0, 0x1FDA); }, 256, 1024},
    {"SecondReaderCard1M", 'G', 1, 0x100000, [] { lodeEmu_InsertCard(LODE_EMU_DPS, 1, 32u << 20); }, 512, 2048},
    {"SecondReaderCard16M", 'H', 1, 0x1000000, [] { lodeEmu_InsertCard(LODE_EMU_DPS, 3, 32u << 20); }, 1024,
     16384},
};

class HostRoundTrip : public HostTest, public ::testing::WithParamInterface<Medium> {};

INSTANTIATE_TEST_SUITE_P(Media, HostRoundTrip, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium> &i) { return std::string(i.param.name); });

TEST_P(HostRoundTrip, FormatWriteListReadDelete) {
    const Medium &m = GetParam();
    const char L = m.letter;
    // An accepted type comes back as the result. It is set before the medium is inserted and
    // mounted, since it chooses which reader serves A and B.
    EXPECT_EQ(api->W32_Set_USER_DeviceType(m.readerType), m.readerType);
    if (m.defaultImage != 0) {
        EXPECT_EQ(api->W32_MMR_SetDefaultImageFileSize(m.defaultImage), 1);
        EXPECT_EQ(api->W32_DPS2_SetDefaultImageFileSize(m.defaultImage), 1);
    }
    m.insert();

    // A fresh medium mounts as unformatted and stays current, so it can be formatted.
    EXPECT_EQ(api->FS_Init(On(L, "").c_str()), FS_ERR_NOT_FORMATTED);
    const FS_Device *dev = table[static_cast<size_t>(L - 'A')];
    EXPECT_EQ(dev->blockSize, m.blockSize);
    EXPECT_EQ(dev->blockCount, m.blockCount);
    ASSERT_EQ(api->FS_Format(On(L, "VOLUME").c_str()), FS_OK);
    ASSERT_EQ(api->DoCd(On(L, "").c_str()), FS_OK);
    // The answer follows the driver and not the medium: cartridges in the media readers, at C and
    // F, report 0 just as cards do.
    EXPECT_EQ(api->FS_GetDeviceType(), L <= 'B' ? 1 : 0);
    EXPECT_GT(api->FS_TotalBlocks(), 0);

    // From an empty file to one of many blocks: 30000 bytes take 235 blocks of 128 bytes but 30 of
    // 1024. Together with the later files they must fit the smallest medium in kMedia, 128 * 1024
    // = 131072 bytes.
    const size_t sizes[] = {0, 700, 5000, 30000};
    std::vector<std::vector<uint8_t>> files;
    for (unsigned i = 0; i < 4; ++i) {
        files.push_back(Pattern(sizes[i], i + 1));
        ASSERT_EQ(StoreFile(On(L, "F." + std::to_string(i + 1)), files[i]), FS_OK) << i;
    }
    // A name without an extension, which the listing shows under number 999.
    ASSERT_EQ(StoreFile(On(L, "notes"), Pattern(3000, 9)), FS_OK);
    std::vector<std::string> names = List();
    // Sorted so that the check does not depend on the order of directory entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"F       .1", "F       .2", "F       .3", "F       .4",
                                               "notes   .999"}));
    for (unsigned i = 0; i < 4; ++i) ExpectFile(On(L, "F." + std::to_string(i + 1)), files[i]);

    EXPECT_EQ(api->FS_Delete(On(L, "F.3").c_str()), FS_OK);
    EXPECT_LT(api->FS_OpenR(On(L, "F.3").c_str()), 0);
    FS_Dir dir;
    // Five files were stored and one deleted.
    EXPECT_EQ(api->FS_FilesPresent(&dir), 4);
    ASSERT_EQ(StoreFile(On(L, "F.3"), Pattern(12000, 33)), FS_OK) << "space of the deleted file is usable";

    // Mounted again from scratch, everything is still there.
    ASSERT_EQ(api->FS_Init(On(L, "").c_str()), FS_OK);
    ExpectFile(On(L, "F.4"), files[3]);
    ExpectFile(On(L, "F.3"), Pattern(12000, 33));
    ExpectFile(On(L, "notes"), Pattern(3000, 9));
}

TEST_F(HostTest, AliasesAreTheSameFunctions) {
    // Equal addresses show that both names export one function, not two that happen to behave
    // alike.
    EXPECT_EQ(HostSymbol("W32_MMR2_GetDevicePtr"), HostSymbol("W32_DPS2_GetDevicePtr"));
    EXPECT_EQ(HostSymbol("W32_MMR2_SetDefaultImageFileSize"), HostSymbol("W32_DPS2_SetDefaultImageFileSize"));
    EXPECT_EQ(api->W32_MMR2_GetDevicePtr(1), api->W32_DPS2_GetDevicePtr(1));
    EXPECT_EQ(api->W32_MMR2_GetDevicePtr(1)->code, 21);
    // Each media reader driver has devices 0 to 2 and the cartridge reader 0 and 1; the first
    // number past the end gives null.
    EXPECT_EQ(api->W32_MMR2_GetDevicePtr(3), nullptr);
    EXPECT_EQ(api->W32_MMR_GetDevicePtr(3), nullptr);
    EXPECT_EQ(api->W32_MMR_GetDevicePtr(2)->code, 19);
    EXPECT_EQ(api->W32_USER_GetDevicePtr(2), nullptr);
    // 0x200000 is refused with 0, whereas the 0x100000 and 0x1000000 used by the round trip are
    // accepted with 1.
    EXPECT_EQ(api->W32_MMR2_SetDefaultImageFileSize(0x200000), 0);
    EXPECT_EQ(api->W32_MMR_SetDefaultImageFileSize(0x200000), 0);
    EXPECT_EQ(api->W32_Set_USER_DeviceType(3), api->W32_Set_USER_DeviceType(-5)) << "refused either way";
    // Internal functions stay inside (the drivers' reset, the identification helpers).
    EXPECT_EQ(HostSymbol("_ZN6strata7drivers20ResetCartridgeDriverEv"), nullptr);
    EXPECT_EQ(HostSymbol("_ZN6strata7drivers13FindPeromChipEt"), nullptr);
}

TEST_F(HostTest, GeometriesAndByteCountsAsAHostSeesThem) {
    ASSERT_EQ(api->W32_MMR_SetDefaultImageFileSize(0x100000), 1);
    ASSERT_EQ(lodeEmu_InsertCard(LODE_EMU_MMR, 1, 32u << 20), LODE_EMU_OK);
    // An image whose size is no multiple of 32768, to show how prepare rounds it up: 700000 /
    // 32768 is about 21.4, so 22 writes are expected, and 22 * 32768 = 720896 is the new file
    // size.
    PutErasedImage(LODE_EMU_MMR, 1, 700000);
    FS_Device *d = api->W32_MMR_GetDevicePtr(1);
    ASSERT_EQ(d->open(d), FS_OK);
    // Reset after open, so that only the file writes of prepare are counted.
    lodeEmu_ResetCounters(LODE_EMU_MMR, 1);
    ASSERT_EQ(d->prepare(d), FS_OK);
    EXPECT_EQ(CountersOf(LODE_EMU_MMR, 1).fileWrites, 22);
    EXPECT_EQ(lodeEmu_CardFileSize(LODE_EMU_MMR, 1, kImage), 720896);

    lodeEmu_CardDeleteFile(LODE_EMU_MMR, 1, kImage);
    // Filled with zeros so that each erased byte, 0xFF, stands out in the counts below.
    std::vector<uint8_t> zeros(0x100000, 0);
    lodeEmu_CardPutFile(LODE_EMU_MMR, 1, kImage, zeros.data(), 0x100000);
    // Opened again because the image was replaced by one of another size; the geometry now has to
    // be that of 0x100000 bytes.
    ASSERT_EQ(d->open(d), FS_OK);
    EXPECT_EQ(d->blockSize, 512);
    EXPECT_EQ(d->blockCount, 2048);
    lodeEmu_ResetCounters(LODE_EMU_MMR, 1);
    // Sector 3 covers 0x30000 up to 0x40000, which is 65536 bytes. The 128 writes expected come to
    // 512 bytes each, one block.
    ASSERT_EQ(d->layout->eraseSector(d, 3), FS_OK);
    EXPECT_EQ(CountersOf(LODE_EMU_MMR, 1).fileWrites, 128);
    const std::vector<uint8_t> image = ImageOf(LODE_EMU_MMR, 1);
    // The whole image holds just one sector's worth of 0xFF, and the next line finds all of it
    // inside sector 3, so the neighbouring sectors were left alone.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 0x10000);
    EXPECT_EQ(std::count(image.begin() + 0x30000, image.begin() + 0x40000, 0xFF), 0x10000);
}

// A medium taken out while a file is being written: the writes fail with the driver's status,
// the file is not committed, and the medium put back holds what was committed before.
struct Removal {
    const char *name;
    char letter;
    FS_ErrorCode writeStatus, readStatus;  // the driver's own, once the medium is gone
    // Called twice in a test with the same directory: the second call brings back the medium with
    // what the first one stored, so it must use the same file names each time.
    std::function<void(const std::string &)> insert;  // from a host backing in the directory
    std::function<void()> remove;
};

void PrintTo(const Removal &r, std::ostream *os) { *os << r.name; }

// The expected codes differ by driver and medium. Writes answer FS_ERR_DAMAGED on the cartridge
// reader and FS_ERR_NO_DEVICE on the media readers; reads answer FS_ERR_DEVICE_IO for cartridges
// and FS_ERR_NO_DEVICE for cards.
const Removal kRemovals[] = {
    {"UsbFlashCartridge", 'A', FS_ERR_DAMAGED, FS_ERR_DEVICE_IO,
     [](const std::string &dir) {
         lodeEmu_InsertFlash(LODE_EMU_USB, 0, 2);
         // The backing is attached after the cartridge is inserted, as there has to be a cartridge
         // in the slot to back.
         lodeEmu_BackCartridgeByFile(LODE_EMU_USB, 0, (dir + "/cart.bin").c_str());
     },
     [] { lodeEmu_Remove(LODE_EMU_USB, 0); }},
    {"ParallelPeromCartridge", 'B', FS_ERR_DAMAGED, FS_ERR_DEVICE_IO,
     [](const std::string &dir) {
         lodeEmu_InsertPerom(LODE_EMU_PPI, 1, 0x1FA4);
         lodeEmu_BackCartridgeByFile(LODE_EMU_PPI, 1, (dir + "/perom.bin").c_str());
     },
     [] { lodeEmu_Remove(LODE_EMU_PPI, 1); }},
    {"SecondReaderCartridge", 'F', FS_ERR_NO_DEVICE, FS_ERR_DEVICE_IO,
     [](const std::string &dir) {
         lodeEmu_InsertFlash(LODE_EMU_DPS, 0, 1);
         lodeEmu_BackCartridgeByFile(LODE_EMU_DPS, 0, (dir + "/dps.bin").c_str());
     },
     [] { lodeEmu_Remove(LODE_EMU_DPS, 0); }},
    {"MediaReaderCard", 'D', FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE,
     [](const std::string &dir) { lodeEmu_InsertCardDirectory(LODE_EMU_MMR, 1, dir.c_str(), 0); },
     [] { lodeEmu_Remove(LODE_EMU_MMR, 1); }},
    {"SecondReaderCard", 'H', FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE,
     [](const std::string &dir) { lodeEmu_InsertCardDirectory(LODE_EMU_DPS, 3, dir.c_str(), 0); },
     [] { lodeEmu_Remove(LODE_EMU_DPS, 3); }},
};

class HostRemoval : public HostTest, public ::testing::WithParamInterface<Removal> {};

INSTANTIATE_TEST_SUITE_P(Media, HostRemoval, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<Removal> &i) { return std::string(i.param.name); });

TEST_P(HostRemoval, MediumTakenOutWhileAFileIsWritten) {
    const Removal &r = GetParam();
    const char L = r.letter;
    TempDir dir;
    // Only the entry at B sits in the parallel reader, type 0; the one at A needs the USB reader,
    // type 1.
    ASSERT_EQ(api->W32_Set_USER_DeviceType(L == 'B' ? 0 : 1), L == 'B' ? 0 : 1);
    api->W32_MMR_SetDefaultImageFileSize(0x100000);
    api->W32_DPS2_SetDefaultImageFileSize(0x100000);
    r.insert(dir.Path());
    ASSERT_EQ(api->FS_Init(On(L, "").c_str()), FS_ERR_NOT_FORMATTED);
    ASSERT_EQ(api->FS_Format(On(L, "KEEP").c_str()), FS_OK);
    const std::vector<uint8_t> kept = Pattern(4000, 5);
    ASSERT_EQ(StoreFile(On(L, "KEPT.1"), kept), FS_OK);

    const int16_t h = api->FS_OpenW(On(L, "LOST.1").c_str());
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> lost = Pattern(40000, 6);
    // Part of the file is written while the medium is still there, so the removal falls in the
    // middle of an open file: 3000 bytes now and the other 37000 of the 40000 after it.
    ASSERT_EQ(api->FS_WriteFileEx(h, lost.data(), 3000), FS_OK);
    r.remove();
    // The file layer stops at the first failure (on flash media it may find no usable block
    // and answer -3); the drivers' own answers are those of the medium that is gone.
    EXPECT_NE(api->FS_WriteFileEx(h, lost.data() + 3000, 37000), FS_OK);
    FS_Device *dev = table[static_cast<size_t>(L - 'A')];
    std::vector<uint8_t> block(static_cast<size_t>(dev->blockSize), 0x00);
    // Asks the driver directly, past the file layer, to see its own status. The block written is
    // the first of the data area, and the buffer has the device's block size.
    EXPECT_EQ(dev->writeBlock(dev, dev->dataStart, block.data()), r.writeStatus);
    EXPECT_EQ(dev->readBlock(dev, 0, block.data()), r.readStatus);
    // The close has to report the failure too, or a host would take the file for stored.
    EXPECT_NE(api->FS_CloseW(h), FS_OK);
    EXPECT_NE(api->FS_Init(On(L, "").c_str()), FS_OK) << "nothing to mount";

    r.insert(dir.Path());
    // FS_OK here, where the first mount answered FS_ERR_NOT_FORMATTED, shows that the format and
    // the files came back from the backing.
    ASSERT_EQ(api->FS_Init(On(L, "").c_str()), FS_OK);
    ExpectFile(On(L, "KEPT.1"), kept);
    EXPECT_LT(api->FS_OpenR(On(L, "LOST.1").c_str()), 0);
    // The same 40000 bytes that were cut short now go in whole, so the abandoned file does not
    // stop later writes.
    ASSERT_EQ(StoreFile(On(L, "AFTER.1"), lost), FS_OK) << "the medium stays usable";
    ExpectFile(On(L, "AFTER.1"), lost);
}

}  // namespace
}  // namespace strata::test
