// The stand-in kernel on its own, through the table of calls the driver uses: raw volumes, BIOS
// requests, image files, faults and counters.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

using floppy::Int13Registers;
using floppy::KHandle;

const floppy::KernelCalls &K() { return emu::win32::StandInKernel(); }

class StandIn : public FloppyRig {
protected:
    KHandle Volume(char letter, uint32_t access = floppy::kAccessRead | floppy::kAccessWrite) {
        // Spells \\.\A: for letter A. The terminator is written out because a char array built
        // from a list gets none.
        const char name[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
        return K().createFile(name, access, floppy::kShareRead | floppy::kShareWrite, nullptr,
                              floppy::kOpenExisting, 0, nullptr);
    }
    KHandle Vwin32() {
        return K().createFile("\\\\.\\VWIN32", 0, 0, nullptr, 0, floppy::kFlagDeleteOnClose, nullptr);
    }
    // Status of a BIOS request (AH, cylinder, head, sector, count) on drive; out gets the registers.
    uint8_t Bios(KHandle v, uint32_t ah, uint32_t drive, uint32_t c = 0, uint32_t h = 0, uint32_t s = 0,
                 uint32_t count = 1, void *buffer = nullptr, Int13Registers *out = nullptr) {
        Int13Registers r{};
        // AH takes bits 8 to 15 and the sector count the low byte: a read (2) of two sectors gives
        // 0x0202.
        r.eax = ah << 8 | count;
        r.ebx = buffer ? K().bufferAddress(buffer) : 0;
        // Cylinder goes to CH and sector to CL, so cylinder 1, sector 3 is 0x0103; head and drive
        // share EDX the same way.
        r.ecx = c << 8 | s;
        r.edx = h << 8 | drive;
        // Carry goes in set, so a request that succeeds has to clear it to pass the check at the
        // end.
        r.flags = floppy::kCarryFlag;
        uint32_t n = 0;
        // One record is both request and answer, so the registers come back in place. The call
        // itself must succeed even when the BIOS status is an error.
        EXPECT_NE(K().deviceIoControl(v, floppy::kIoctlInt13, &r, sizeof r, &r, sizeof r, &n, nullptr), 0);
        EXPECT_EQ(n, sizeof r);
        if (out) *out = r;
        const uint8_t status = static_cast<uint8_t>(r.eax >> 8);
        EXPECT_EQ((r.flags & floppy::kCarryFlag) != 0, status != 0);
        return status;
    }
};

TEST_F(StandIn, VersionQueryReportsThePlatform) {
    for (uint32_t id : {1u, 2u, 0u, 7u}) {
        emu_win32_set_platform(id);
        floppy::VersionRecord v{};
        v.size = sizeof v;
        ASSERT_NE(K().getVersionEx(&v), 0);
        EXPECT_EQ(v.platformId, id);
    }
    floppy::VersionRecord small{};
    small.size = 100;
    EXPECT_EQ(K().getVersionEx(&small), 0);
}

TEST_F(StandIn, RawVolumes) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_720, 1, 3));
    const KHandle a = Volume('a');  // names are not case-sensitive
    ASSERT_NE(a, floppy::InvalidHandle());
    uint8_t buf[1024];
    uint32_t done = 0;

    // Whole sectors at sector boundaries only.
    EXPECT_EQ(K().setFilePointer(a, 10 * 512, nullptr, floppy::kFileBegin), 10u * 512);
    ASSERT_NE(K().readFile(a, buf, 1024, &done, nullptr), 0);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), PatternSector(3, 10));
    EXPECT_EQ(std::vector<uint8_t>(buf + 512, buf + 1024), PatternSector(3, 11));
    EXPECT_EQ(K().readFile(a, buf, 100, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), 87u);
    EXPECT_EQ(K().setFilePointer(a, -512, nullptr, floppy::kFileBegin), floppy::kSetPointerFailed);
    EXPECT_EQ(K().getLastError(), 131u);
    // 80 x 2 x 9 = 1440 sectors are numbered 0 to 1439, so this is the first position past the
    // disk. The refusal is expected from the read, not looked for in the move.
    K().setFilePointer(a, 1440 * 512, nullptr, floppy::kFileBegin);
    EXPECT_EQ(K().readFile(a, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), 27u);

    floppy::DriveGeometry g{};
    uint32_t n = 0;
    ASSERT_NE(K().deviceIoControl(a, floppy::kIoctlDriveGeometry, nullptr, 0, &g, sizeof g, &n, nullptr), 0);
    EXPECT_EQ(n, 24u);
    EXPECT_EQ(g.cylinders, 80);
    EXPECT_EQ(g.mediaType, 5u);
    EXPECT_EQ(g.tracksPerCylinder * g.sectorsPerTrack * g.bytesPerSector, 9u * 2 * 512);

    // Drive B holds no disk: its volume opens, but it is not ready.
    const KHandle b = Volume('B');
    ASSERT_NE(b, floppy::InvalidHandle());
    EXPECT_EQ(K().deviceIoControl(b, floppy::kIoctlDriveGeometry, nullptr, 0, &g, sizeof g, &n, nullptr), 0);
    EXPECT_EQ(K().getLastError(), floppy::kErrorNotReady);

    // A volume opened before a disk change refuses; a new one reaches the new disk.
    Insert(0, PatternedDisk(EMU_WIN32_DISK_720, 1, 4));
    K().setFilePointer(a, 0, nullptr, floppy::kFileBegin);
    EXPECT_EQ(K().readFile(a, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), 1110u);
    const KHandle a2 = Volume('A');
    K().setFilePointer(a2, 512, nullptr, floppy::kFileBegin);
    ASSERT_NE(K().readFile(a2, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(buf[7], PatternByte(4, 1, 7));

    // Writes: protection, then read-only handles.
    emu_win32_set_write_protected(0, 1);
    EXPECT_EQ(K().writeFile(a2, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), floppy::kErrorWriteProtect);
    emu_win32_set_write_protected(0, 0);
    // Protection is lifted first, so error 5 can come only from the handle's missing write access.
    const KHandle readOnly = Volume('A', floppy::kAccessRead);
    EXPECT_EQ(K().writeFile(readOnly, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), 5u);

    // The stale handle a still counts as open until it is closed. Closing it a second time fails
    // and does not take the count below 0.
    EXPECT_EQ(Counters().handlesOpen, 4);
    for (KHandle h : {a, b, a2, readOnly}) EXPECT_NE(K().closeHandle(h), 0);
    EXPECT_EQ(K().closeHandle(a), 0);
    EXPECT_EQ(Counters().handlesOpen, 0);
}

TEST_F(StandIn, EachFamilyHasItsOwnDevices) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440));
    EXPECT_EQ(Vwin32(), floppy::InvalidHandle());  // NT family
    emu_win32_set_drive_present(1, 0);
    EXPECT_EQ(Volume('B'), floppy::InvalidHandle());
    emu_win32_set_platform(EMU_WIN32_PLATFORM_9X);
    EXPECT_EQ(Volume('A'), floppy::InvalidHandle());
    EXPECT_NE(Vwin32(), floppy::InvalidHandle());
    // The three refusals are VWIN32 on NT, the absent drive B and a raw volume on 9x. A drive that
    // is present but empty does open, as RawVolumes shows.
    EXPECT_EQ(Counters().openFailures, 3);
}

TEST_F(StandIn, BiosRequests) {
    emu_win32_set_platform(EMU_WIN32_PLATFORM_9X);
    const KHandle v = Vwin32();
    ASSERT_NE(v, floppy::InvalidHandle());
    // An empty drive keeps its change line up; a new disk shows it once.
    EXPECT_EQ(Bios(v, 0x16, 0), 6);
    EXPECT_EQ(Bios(v, 0x16, 0), 6);
    // A 360 KB disk answering 40 cylinders, 2 heads, 9 sectors.
    Insert(0, PatternedDisk(368640, 1, 6));
    emu_win32_set_geometry(0, 40, 6, 2, 9, 512);
    // Asking clears the change. Without these requests the first read below would get status 6, as
    // at the end of this test.
    EXPECT_EQ(Bios(v, 0x16, 0), 6);
    EXPECT_EQ(Bios(v, 0x16, 0), 0);

    uint8_t buf[1024];
    // Cylinder 1, head 1, sector 3 is sector (1 x 2 + 1) x 9 + 2 = 29; two sectors at once.
    EXPECT_EQ(Bios(v, 0x02, 0, 1, 1, 3, 2, buf), 0);
    EXPECT_EQ(buf[5], PatternByte(6, 29, 5));
    EXPECT_EQ(buf[512 + 5], PatternByte(6, 30, 5));
    // Each refused address breaks one limit and keeps the rest valid: sectors run 1 to 9,
    // cylinders 0 to 39, heads 0 to 1.
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 0, 0, 1, buf), 4);   // sectors count from 1
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 0, 10, 1, buf), 4);  // past the track
    EXPECT_EQ(Bios(v, 0x02, 0, 40, 0, 1, 1, buf), 4);  // past the last cylinder
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 2, 1, 1, buf), 4);   // no third head

    std::memset(buf, 0x5A, 512);
    EXPECT_EQ(Bios(v, 0x03, 0, 0, 1, 1, 1, buf), 0);
    EXPECT_EQ(Sector(0, 9), std::vector<uint8_t>(512, 0x5A));
    emu_win32_set_write_protected(0, 1);
    EXPECT_EQ(Bios(v, 0x03, 0, 0, 1, 2, 1, buf), 3);
    // Sector 11 is cylinder 0, head 1, sector 3: 9 + 2. Write protection is still on and does not
    // stop reads, so 0x10 comes from the bad sector.
    emu_win32_set_sector_fails(0, 11, 1);
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 1, 3, 1, buf), 0x10);
    emu_win32_set_not_ready(0, 1);
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 0, 1, 1, buf), 0x80);
    EXPECT_EQ(Bios(v, 0x16, 0), 0x80);
    EXPECT_EQ(Bios(v, 0x02, 1, 0, 0, 1, 1, buf), 0x80);  // drive B is empty
    EXPECT_EQ(Bios(v, 0x08, 0), 1);                       // no such request

    // The first transfer after a change reports it, as the change line would.
    emu_win32_set_not_ready(0, 0);
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 7));
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 0, 1, 1, buf), 6);
    // Reporting the change used it up, so this one goes through. Sector 18 lies past the 9 set by
    // hand earlier: the new disk has its own geometry.
    EXPECT_EQ(Bios(v, 0x02, 0, 0, 0, 18, 1, buf), 0);
    EXPECT_EQ(buf[0], PatternByte(7, 17, 0));
}

TEST_F(StandIn, FaultPlanAndCounters) {
    Insert(1, PatternedDisk(EMU_WIN32_DISK_1440));
    const KHandle b = Volume('B');
    uint8_t buf[512] = {};
    uint32_t done = 0;
    emu_win32_fail_nth(EMU_WIN32_OP_READ, 2, 0);
    EXPECT_NE(K().readFile(b, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().readFile(b, buf, 512, &done, nullptr), 0);  // the second read, once
    EXPECT_EQ(K().getLastError(), 23u);
    EXPECT_NE(K().readFile(b, buf, 512, &done, nullptr), 0);

    // Two more writes get through; the third finds the power off. The pointer goes back to sector
    // 0 so that the third would land on sector 2, checked below.
    emu_win32_cut_power_after(2);
    std::memset(buf, 0xC3, sizeof buf);
    K().setFilePointer(b, 0, nullptr, floppy::kFileBegin);
    EXPECT_NE(K().writeFile(b, buf, 512, &done, nullptr), 0);
    EXPECT_NE(K().writeFile(b, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().writeFile(b, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), floppy::kErrorNotReady);
    EXPECT_EQ(Sector(1, 1), std::vector<uint8_t>(512, 0xC3));
    EXPECT_EQ(Sector(1, 2), PatternSector(0, 2));

    const EmuWin32Counters c = Counters();
    EXPECT_EQ(c.sectorsRead[1], 2);
    EXPECT_EQ(c.sectorsWritten[1], 2);
    EXPECT_EQ(c.sectorsRead[0] + c.sectorsWritten[0], 0);
    // One spoilt read and one write without power. Neither is counted as a sector moved, which
    // leaves two reads and two writes.
    EXPECT_EQ(c.failedTransfers, 2);
    emu_win32_reset_counters();
    EXPECT_EQ(Counters().sectorsRead[1], 0);
    // The reset clears the traffic but not the number of open handles, since b is still open.
    EXPECT_EQ(Counters().handlesOpen, 1);
}

TEST_F(StandIn, PowerCutAtAWrite) {
    struct Case {
        int mode;
        bool gone;
        bool secondWritten;     // the write the cut falls on reached the disk
        uint32_t secondReadError;  // reading that sector while the power is still off (0: reads)
    } const cases[] = {
        {EMU_WIN32_CUT_NOT_DONE, false, false, 0},
        {EMU_WIN32_CUT_DONE, false, true, 0},
        {EMU_WIN32_CUT_TORN, false, false, 23},
        {EMU_WIN32_CUT_DONE, true, true, floppy::kErrorNotReady},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " gone " << c.gone);
        // Each case sets the fixture up and tears it down itself, on top of the calls the test
        // framework makes, so SetUp and TearDown have to bear being repeated.
        SetUp();
        Insert(0, PatternedDisk(EMU_WIN32_DISK_1440));
        const KHandle a = Volume('A');
        uint8_t buf[512];
        std::memset(buf, 0x3C, sizeof buf);
        uint32_t done = 0;
        emu_win32_cut_at(2, c.mode, c.gone);
        EXPECT_NE(K().writeFile(a, buf, 512, &done, nullptr), 0);                       // sector 0
        EXPECT_EQ(K().writeFile(a, buf, 512, &done, nullptr) != 0, c.mode == EMU_WIN32_CUT_DONE);  // sector 1
        K().setFilePointer(a, 2 * 512, nullptr, floppy::kFileBegin);
        EXPECT_EQ(K().writeFile(a, buf, 512, &done, nullptr), 0);                       // power is off
        EXPECT_EQ(K().getLastError(), floppy::kErrorNotReady);
        // A torn sector does not match the full new contents either, so it counts as not written.
        EXPECT_EQ(Sector(0, 1) == std::vector<uint8_t>(512, 0x3C), c.secondWritten);
        EXPECT_EQ(Sector(0, 2), PatternSector(0, 2));

        K().setFilePointer(a, 512, nullptr, floppy::kFileBegin);
        // With gone false the disk still reads while writes are refused; a torn sector fails with
        // 23 all the same.
        EXPECT_EQ(K().readFile(a, buf, 512, &done, nullptr) == 0, c.secondReadError != 0);
        if (c.secondReadError) {
            EXPECT_EQ(K().getLastError(), c.secondReadError);
        }

        // Power back: a torn sector reads again once it is written again.
        emu_win32_clear_faults();
        K().setFilePointer(a, 512, nullptr, floppy::kFileBegin);
        EXPECT_EQ(K().readFile(a, buf, 512, &done, nullptr) == 0, c.mode == EMU_WIN32_CUT_TORN);
        K().setFilePointer(a, 512, nullptr, floppy::kFileBegin);
        EXPECT_NE(K().writeFile(a, buf, 512, &done, nullptr), 0);
        K().setFilePointer(a, 512, nullptr, floppy::kFileBegin);
        EXPECT_NE(K().readFile(a, buf, 512, &done, nullptr), 0);
        TearDown();
    }
}

TEST_F(StandIn, ImageFilesAreReadAndWrittenInPlace) {
    const std::string path = ::testing::TempDir() + "strata_floppy_standin.img";
    const std::vector<uint8_t> image = PatternedDisk(EMU_WIN32_DISK_720, 1, 8);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(emu_win32_insert_file(0, path.c_str(), 0), 0);
    EXPECT_EQ(emu_win32_disk_size(0), EMU_WIN32_DISK_720);
    const KHandle a = Volume('A');
    uint8_t buf[512];
    uint32_t done = 0;
    K().setFilePointer(a, 5 * 512, nullptr, floppy::kFileBegin);
    ASSERT_NE(K().readFile(a, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(buf[9], PatternByte(8, 5, 9));
    std::memset(buf, 0x99, sizeof buf);
    // The read moved the pointer from sector 5 to 6, so no move is needed before this write.
    ASSERT_NE(K().writeFile(a, buf, 512, &done, nullptr), 0);  // sector 6
    K().closeHandle(a);
    emu_win32_remove(0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 6 * 512, after.begin() + 7 * 512), std::vector<uint8_t>(512, 0x99));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 6 * 512, image.begin()));
    in.close();

    // Read only: the disk is write-protected and the file stays as it is.
    ASSERT_EQ(emu_win32_insert_file(1, path.c_str(), 1), 0);
    const KHandle b = Volume('B');
    // b has write access, so the refusal comes from the disk and not from the handle.
    EXPECT_EQ(K().writeFile(b, buf, 512, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), floppy::kErrorWriteProtect);
    K().closeHandle(b);
    emu_win32_remove(1);
    EXPECT_EQ(emu_win32_insert_file(0, (path + ".missing").c_str(), 0), -1);
    EXPECT_EQ(emu_win32_has_disk(0), 0);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace strata::test
