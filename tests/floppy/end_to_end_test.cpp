// The floppy drives as a host drives them, through the exports only: the table from
// W32_DISK_GetDevicePtr, mounting, the write test and formatting, files written, listed, read and
// deleted on both drives and both disk sizes, a disk swapped mid-way and a write-protected disk.
#include <algorithm>
#include <cstring>

#include "floppy_rig.h"

namespace strata::test {
namespace {

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 7;
    for (auto &b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

class FloppyHost : public FamilyRig {
protected:
    void SetUp() override {
        FamilyRig::SetUp();
        table_[0] = W32_DISK_GetDevicePtr(0);
        table_[1] = W32_DISK_GetDevicePtr(1);
        table_[2] = nullptr;
        ASSERT_EQ(FS_SetDeviceTable(table_), FS_OK);
    }

    void Blank(int drive, uint32_t size) { Insert(drive, std::vector<uint8_t>(size, 0)); }

    // A blank disk of size put in drive, mounted (which lets the driver learn the platform) and
    // formatted with label.
    void FormattedDisk(int drive, uint32_t size, const char *label) {
        Blank(drive, size);
        ASSERT_EQ(DoCd(Path(drive, "").c_str()), FS_ERR_NOT_FORMATTED);
        ASSERT_EQ(FS_Format(Path(drive, label).c_str()), FS_OK);
    }

    static std::string Path(int drive, const std::string &rest) {
        return std::string(1, static_cast<char>('A' + drive)) + ":" + rest;
    }

    static FS_ErrorCode Store(const std::string &path, const std::vector<uint8_t> &bytes) {
        const int16_t h = FS_OpenW(path.c_str());
        if (h < 0) return h;
        const FS_ErrorCode rc = FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
        const FS_ErrorCode close = FS_CloseW(h);
        return rc != FS_OK ? rc : close;
    }

    static FS_ErrorCode Load(const std::string &path, std::vector<uint8_t> *bytes) {
        bytes->clear();
        const int16_t h = FS_OpenR(path.c_str());
        if (h < 0) return h;
        for (int c = FS_Getc(h); c != -1; c = FS_Getc(h)) bytes->push_back(static_cast<uint8_t>(c));
        const int32_t why = GetErrno();
        FS_CloseR(h);
        return why == FS_ERR_EOF ? FS_OK : static_cast<FS_ErrorCode>(why);
    }

    // Names of the stored files of drive, as "NAME.NNN", in directory order.
    std::vector<std::string> List(int drive, FS_ErrorCode *rc = nullptr) {
        std::vector<std::string> names;
        FS_Dir dir;
        FS_ErrorCode r = FS_OpenDir(W32_DISK_GetDevicePtr(static_cast<int16_t>(drive)), &dir);
        if (rc) *rc = r;
        if (r != FS_OK) return names;
        while (FS_ReadDir(&dir) == FS_OK) {
            FS_DirEntry e;
            EXPECT_EQ(FS_GetDirEntry(&dir, &e), FS_OK);
            if (e.number == 0) continue;
            char name[16];
            BuildFileName(name, e.name, e.number);
            names.push_back(name);
        }
        FS_CloseDir(&dir);
        return names;
    }

    FS_Device *table_[3];
};

struct Medium {
    uint32_t bytes;
    int16_t blocks;
};
const Medium kMedia[] = {{EMU_WIN32_DISK_1440, 2880}, {EMU_WIN32_DISK_720, 1440}};

TEST_P(FloppyHost, UnformattedDiskMountsThenFormatsToTheVolumeLayout) {
    for (const Medium &m : kMedia) {
        for (int drive : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << m.bytes << " in drive " << drive);
            SetUp();
            Blank(drive, m.bytes);
            const std::string here = Path(drive, "");
            // An unformatted disk still becomes current, so that it can be formatted.
            EXPECT_EQ(FS_Init(here.c_str()), FS_ERR_NOT_FORMATTED);
            EXPECT_EQ(FS_GetCurrDeviceLetter(), drive);
            EXPECT_EQ(FS_GetDeviceType(), 2);
            ASSERT_EQ(FS_Format(Path(drive, "DATA").c_str()), FS_OK);

            uint8_t header[16];
            ASSERT_EQ(emu_win32_peek(drive, 0, header, sizeof header), 0);
            EXPECT_EQ(std::memcmp(header, "KDOSDATA    ", 12), 0);
            EXPECT_EQ(header[12] | header[13] << 8, m.blocks);
            EXPECT_EQ(header[14], 1);
            EXPECT_EQ(header[15], static_cast<uint8_t>(m.bytes >> 14));
            EXPECT_EQ(Sector(drive, 1), std::vector<uint8_t>(kSector, 0));
            EXPECT_EQ(Sector(drive, 2)[0], 0x07);  // header, directory and map are in use

            EXPECT_EQ(DoCd(here.c_str()), FS_OK);
            EXPECT_EQ(FS_TotalBlocks(), m.blocks - 3);
            EXPECT_EQ(FS_BlocksUsed(), 3);
            EXPECT_EQ(FS_BlocksFree(), m.blocks - 6);
            EXPECT_EQ(FS_SpaceFree(), (m.blocks - 6) * 512);
            EXPECT_EQ(FS_DeviceSize(), static_cast<int32_t>(m.bytes / 1024));
            EXPECT_EQ(FS_BlockSize(), 512);
            TearDown();
        }
    }
}

TEST_P(FloppyHost, FormattedImageIsExactlyTheVolumeLayout) {
    // Every byte of a freshly formatted 1.44 MB disk that had been patterned before: the write
    // test and the format touch blocks 0, 1, 2, 4, 8, ... and nothing else.
    const std::vector<uint8_t> before = PatternedDisk(EMU_WIN32_DISK_1440, -1, 9);
    Insert(0, before);
    ASSERT_EQ(FS_Init(nullptr), FS_ERR_NOT_FORMATTED);
    ASSERT_EQ(FS_Test("A:PLAIN"), FS_OK);
    std::vector<uint8_t> after(EMU_WIN32_DISK_1440);
    ASSERT_EQ(emu_win32_peek(0, 0, after.data(), EMU_WIN32_DISK_1440), 0);
    for (uint32_t s = 0; s < 2880; ++s) {
        const std::vector<uint8_t> got(after.begin() + s * kSector, after.begin() + (s + 1) * kSector);
        std::vector<uint8_t> want(before.begin() + s * kSector, before.begin() + (s + 1) * kSector);
        if (s == 0) {
            std::fill(want.begin(), want.end(), 0);
            std::memcpy(want.data(), "KDOSPLAIN   \x40\x0b\x01\x5a", 16);
        } else if (s == 1) {
            std::fill(want.begin(), want.end(), 0);
        } else if (s == 2) {
            continue;  // the map: its first byte is checked above, the rest is the map's own
        } else if ((s & (s - 1)) == 0) {
            // A tested block keeps its test pattern: (i + k) mod 256, k = 1 for block 1, 2 for
            // block 2, 3 for block 4, ...
            int k = 1;
            while ((1u << (k - 1)) != s) ++k;
            for (uint32_t i = 0; i < kSector; ++i) want[i] = static_cast<uint8_t>(i + static_cast<uint32_t>(k));
        }
        ASSERT_EQ(got, want) << "sector " << s;
    }
    EXPECT_EQ(after[2 * kSector], 0x07);
}

TEST_P(FloppyHost, FilesOnBothDrivesAndBothSizes) {
    FormattedDisk(0, EMU_WIN32_DISK_1440, "BIG");
    Blank(1, EMU_WIN32_DISK_720);
    ASSERT_EQ(FS_Test("B:SMALL"), FS_OK);
    ASSERT_EQ(FS_Init(nullptr), FS_OK);

    // The same names on both drives with different contents: every byte must come from its
    // own drive's disk although the calls alternate between the drives.
    const std::vector<uint8_t> a1 = Bytes(3000, 1), b1 = Bytes(5000, 2), a2 = Bytes(40000, 3), b2 = Bytes(1, 4);
    ASSERT_EQ(Store("A:REPORT.1", a1), FS_OK);
    ASSERT_EQ(Store("B:REPORT.1", b1), FS_OK);
    ASSERT_EQ(Store("A:LOG", a2), FS_OK);
    ASSERT_EQ(Store("B:LOG", b2), FS_OK);

    EXPECT_EQ(List(0), (std::vector<std::string>{"REPORT.001", "LOG.999"}));
    EXPECT_EQ(List(1), (std::vector<std::string>{"REPORT.001", "LOG.999"}));
    std::vector<uint8_t> got;
    EXPECT_EQ(Load("A:REPORT.1", &got), FS_OK);
    EXPECT_EQ(got, a1);
    EXPECT_EQ(Load("B:REPORT.1", &got), FS_OK);
    EXPECT_EQ(got, b1);
    EXPECT_EQ(Load("A:LOG", &got), FS_OK);
    EXPECT_EQ(got, a2);
    EXPECT_EQ(Load("B:LOG", &got), FS_OK);
    EXPECT_EQ(got, b2);

    // Both drives' files open at once, read in alternation.
    const int16_t ha = FS_OpenR("A:LOG");
    const int16_t hb = FS_OpenR("B:REPORT.1");
    ASSERT_GE(ha, 0);
    ASSERT_GE(hb, 0);
    std::vector<uint8_t> ra(a2.size()), rb(b1.size());
    for (size_t off = 0; off < 5000; off += 500) {
        ASSERT_EQ(FS_ReadFile(ha, ra.data() + off, 500), FS_OK);
        ASSERT_EQ(FS_ReadFile(hb, rb.data() + off, 500), FS_OK);
    }
    EXPECT_TRUE(std::equal(ra.begin(), ra.begin() + 5000, a2.begin()));
    EXPECT_EQ(rb, b1);
    FS_CloseR(ha);
    FS_CloseR(hb);

    ASSERT_EQ(DoCd("B:"), FS_OK);
    const int16_t freeBefore = FS_BlocksFree();
    EXPECT_EQ(FS_Delete("B:REPORT.1"), FS_OK);
    EXPECT_EQ(List(1), (std::vector<std::string>{"LOG.999"}));
    EXPECT_EQ(FS_BlocksFree(), freeBefore + (5000 + 509) / 510);
    EXPECT_EQ(Load("B:REPORT.1", &got), FS_ERR_NOT_FOUND);
    EXPECT_EQ(Load("A:REPORT.1", &got), FS_OK);
    EXPECT_EQ(got, a1);
    EXPECT_EQ(FS_Delete("A:LOG"), FS_OK);
    EXPECT_EQ(List(0), (std::vector<std::string>{"REPORT.001"}));

    // What is on the disks survives a fresh start of the library.
    ASSERT_EQ(FS_Init("A:"), FS_OK);
    EXPECT_EQ(Load("A:REPORT.1", &got), FS_OK);
    EXPECT_EQ(got, a1);
    EXPECT_EQ(Load("B:LOG", &got), FS_OK);
    EXPECT_EQ(got, b2);
}

TEST_P(FloppyHost, DiskFillsUp) {
    FormattedDisk(1, EMU_WIN32_DISK_720, "FULL");
    ASSERT_EQ(FS_Init("B:"), FS_OK);
    // Every block after header, directory and map, 510 data bytes each: the last sector of the
    // disk is written too.
    const std::vector<uint8_t> big = Bytes(1437 * 510, 5);
    ASSERT_EQ(Store("B:ALL", big), FS_OK);
    EXPECT_NE(Sector(1, 1439), std::vector<uint8_t>(kSector, 0));
    EXPECT_EQ(Store("B:MORE", Bytes(10, 6)), FS_ERR_MEDIUM_FULL);
    std::vector<uint8_t> got;
    EXPECT_EQ(Load("B:ALL", &got), FS_OK);
    EXPECT_EQ(got, big);
}

TEST_P(FloppyHost, DiskSwappedMidWay) {
    // Two formatted disks with different files; the second waits outside the drive.
    FormattedDisk(0, EMU_WIN32_DISK_1440, "ONE");
    ASSERT_EQ(FS_Init(nullptr), FS_OK);
    ASSERT_EQ(Store("A:SECOND", Bytes(100, 8)), FS_OK);
    std::vector<uint8_t> two(EMU_WIN32_DISK_1440);
    ASSERT_EQ(emu_win32_peek(0, 0, two.data(), EMU_WIN32_DISK_1440), 0);
    FormattedDisk(0, EMU_WIN32_DISK_1440, "ONE");
    ASSERT_EQ(FS_Init(nullptr), FS_OK);
    const std::vector<uint8_t> first = Bytes(6000, 7);
    ASSERT_EQ(Store("A:FIRST", first), FS_OK);

    // Swapped while a file is being read.
    const int16_t h = FS_OpenR("A:FIRST");
    ASSERT_GE(h, 0);
    std::vector<uint8_t> got(6000);
    ASSERT_EQ(FS_ReadFile(h, got.data(), 1000), FS_OK);
    Insert(0, two);
    // 9x: the change line reports the new disk. NT: the volume opened before the swap refuses.
    EXPECT_EQ(FS_ReadFile(h, got.data() + 1000, 5000), Is9x() ? FS_ERR_MEDIUM_CHANGED : FS_ERR_DEVICE_IO);
    FS_CloseR(h);
    const FS_ErrorCode stale = Is9x() ? FS_ERR_NO_MEDIUM_KIND : FS_ERR_DEVICE_IO;
    EXPECT_EQ(FS_OpenR("A:FIRST"), stale);

    // Mounting again shows the disk now in the drive.
    EXPECT_EQ(DoCd("A:"), FS_OK);
    EXPECT_EQ(List(0), (std::vector<std::string>{"SECOND.999"}));
    EXPECT_EQ(Load("A:SECOND", &got), FS_OK);
    EXPECT_EQ(got, Bytes(100, 8));
}

// Only the 9x family can see a change before a write: on the NT family every write reopens the
// drive's volume and reaches whatever disk is in the drive.
class FloppyHostWin9x : public FloppyHost {};

TEST_P(FloppyHostWin9x, DiskSwappedWhileAFileIsWritten) {
    FormattedDisk(0, EMU_WIN32_DISK_1440, "ONE");
    ASSERT_EQ(FS_Init(nullptr), FS_OK);
    ASSERT_EQ(Store("A:KEEP", Bytes(2000, 9)), FS_OK);
    std::vector<uint8_t> two(EMU_WIN32_DISK_1440);
    ASSERT_EQ(emu_win32_peek(0, 0, two.data(), EMU_WIN32_DISK_1440), 0);
    FormattedDisk(0, EMU_WIN32_DISK_1440, "ONE");
    ASSERT_EQ(FS_Init(nullptr), FS_OK);

    const int16_t h = FS_OpenW("A:NEW");
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> data = Bytes(3000, 10);
    ASSERT_EQ(FS_WriteFileEx(h, data.data(), 1000), FS_OK);
    Insert(0, two);
    EXPECT_EQ(FS_WriteFileEx(h, data.data() + 1000, 2000), FS_ERR_MEDIUM_CHANGED);
    // The host goes on writing and closes: nothing of the old disk's file reaches the new disk.
    FS_WriteFileEx(h, data.data(), 1000);
    EXPECT_NE(FS_CloseW(h), FS_OK);
    std::vector<uint8_t> now(EMU_WIN32_DISK_1440);
    ASSERT_EQ(emu_win32_peek(0, 0, now.data(), EMU_WIN32_DISK_1440), 0);
    EXPECT_TRUE(now == two) << "the new disk was written";
    ASSERT_EQ(DoCd("A:"), FS_OK);
    EXPECT_EQ(List(0), (std::vector<std::string>{"KEEP.999"}));
}

TEST_P(FloppyHost, WriteProtectedDisk) {
    FormattedDisk(0, EMU_WIN32_DISK_1440, "LOCKED");
    ASSERT_EQ(FS_Init(nullptr), FS_OK);
    const std::vector<uint8_t> kept = Bytes(1500, 11);
    ASSERT_EQ(Store("A:OLD", kept), FS_OK);
    emu_win32_set_write_protected(0, 1);

    // Reading goes on; nothing can be written, created, deleted or formatted.
    std::vector<uint8_t> got;
    EXPECT_EQ(Load("A:OLD", &got), FS_OK);
    EXPECT_EQ(got, kept);
    EXPECT_EQ(Store("A:NEW", Bytes(2000, 12)), FS_ERR_WRITE_PROTECTED);
    EXPECT_EQ(FS_Delete("A:OLD"), FS_ERR_WRITE_PROTECTED);
    EXPECT_EQ(FS_Format("A:AGAIN"), FS_ERR_WRITE_PROTECTED);
    EXPECT_EQ(FS_Test("A:AGAIN"), FS_ERR_WRITE_PROTECTED);
    EXPECT_EQ(GetErrno(), FS_ERR_WRITE_PROTECTED);
    EXPECT_EQ(List(0), (std::vector<std::string>{"OLD.999"}));
    EXPECT_EQ(Load("A:OLD", &got), FS_OK);
    EXPECT_EQ(got, kept);
}

TEST_P(FloppyHost, EmptyDriveAndFailingDisk) {
    // No disk: not mounted, no current device.
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NO_DEVICE);
    EXPECT_EQ(FS_GetCurrDeviceLetter(), FS_ERR_NO_DEVICE);
    // A disk whose block 4 cannot be written fails the write test and is not formatted.
    Blank(0, EMU_WIN32_DISK_1440);
    emu_win32_set_sector_fails(0, 4, 1);
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(FS_Test("A:BAD"), FS_ERR_DEVICE_IO);
    EXPECT_EQ(GetErrno(), FS_ERR_DEVICE_IO);
    EXPECT_EQ(DoCd("A:"), FS_ERR_NOT_FORMATTED);  // block 0 holds the test pattern, no volume
}

INSTANTIATE_TEST_SUITE_P(Families, FloppyHost, ::testing::Values(kWin9x, kWinNt), FamilyName);
INSTANTIATE_TEST_SUITE_P(Families, FloppyHostWin9x, ::testing::Values(kWin9x), FamilyName);

}  // namespace
}  // namespace strata::test
