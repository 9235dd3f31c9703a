// Block traffic of the floppy driver on both platform families: which sector a block is, the
// statuses of reads and writes, disk changes, and the two drives sharing one kernel.
#include <cstring>

#include "drivers/floppy/floppy_driver.h"
#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/int13.h"
#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

using floppy::floppyState;

std::vector<uint8_t> Read(FS_Device *d, int16_t block, FS_ErrorCode expect = FS_OK) {
    std::vector<uint8_t> out(kSector, 0xEE);
    EXPECT_EQ(d->readBlock(d, block, out.data()), expect) << "block " << block;
    return out;
}

std::vector<uint8_t> Filled(uint8_t v) { return std::vector<uint8_t>(kSector, v); }

// ---- the 9x family's address rule ----

TEST(FloppySectorAddress, BlocksCountSectorsThenHeadsThenCylinders) {
    struct Case {
        int16_t block;
        int perTrack;
        uint32_t c, h, s;
    } const cases[] = {
        {0, 18, 0, 0, 1},   {17, 18, 0, 0, 18}, {18, 18, 0, 1, 1},   {35, 18, 0, 1, 18},
        {36, 18, 1, 0, 1},  {2879, 18, 79, 1, 18}, {0, 9, 0, 0, 1},  {8, 9, 0, 0, 9},
        {9, 9, 0, 1, 1},    {18, 9, 1, 0, 1},   {1439, 9, 79, 1, 9},
    };
    for (const Case &c : cases) {
        const floppy::SectorAddress at = floppy::AddressOf(c.block, c.perTrack);
        EXPECT_EQ(at.cylinder, c.c) << c.block << "/" << c.perTrack;
        EXPECT_EQ(at.head, c.h) << c.block << "/" << c.perTrack;
        EXPECT_EQ(at.sector, c.s) << c.block << "/" << c.perTrack;
    }
}

// ---- reads and writes on both families ----

class Transfers : public FamilyRig {
protected:
    // Drive 0 holding a formatted, patterned disk, opened.
    void OpenDisk(uint32_t size, uint32_t seed = 0, int drive = 0) {
        Insert(drive, PatternedDisk(size, 1, seed));
        ASSERT_EQ(Dev(drive)->open(Dev(drive)), FS_OK);
    }
};

TEST_P(Transfers, EveryBlockIsItsOwnSector) {
    for (uint32_t size : {EMU_WIN32_DISK_1440, EMU_WIN32_DISK_720}) {
        SCOPED_TRACE(size);
        SetUp();
        OpenDisk(size, 5);
        FS_Device *a = Dev(0);
        const int16_t count = a->blockCount;
        for (int16_t b : {int16_t(1), int16_t(8), int16_t(9), int16_t(17), int16_t(18), int16_t(35), int16_t(36),
                          int16_t(count / 2 + 1), int16_t(count - 1)})
            EXPECT_EQ(Read(a, b), PatternSector(5, static_cast<uint32_t>(b))) << b;
        EXPECT_EQ(a->writeBlock(a, 35, Filled(0x35).data()), FS_OK);
        EXPECT_EQ(a->writeBlock(a, static_cast<int16_t>(count - 1), Filled(0x77).data()), FS_OK);
        EXPECT_EQ(Sector(0, 35), Filled(0x35));
        EXPECT_EQ(Sector(0, static_cast<uint32_t>(count - 1)), Filled(0x77));
        EXPECT_EQ(Sector(0, 36), PatternSector(5, 36));
        EXPECT_EQ(Read(a, 35), Filled(0x35));
        TearDown();
    }
}

TEST_P(Transfers, BlockOutsideTheDiskForgetsTheMediumKind) {
    OpenDisk(EMU_WIN32_DISK_1440);
    FS_Device *a = Dev(0);
    if (Is9x()) {
        Read(a, 2880, FS_ERR_NULL_ARG);
        Read(a, 0, FS_ERR_NO_MEDIUM_KIND);
    } else {
        // The NT family tests neither range nor kind on reads; past the disk the kernel refuses.
        Read(a, 2880, FS_ERR_DEVICE_IO);
        Read(a, -1, FS_ERR_DEVICE_IO);
        EXPECT_EQ(Read(a, 0)[1], 'D');
    }
    ASSERT_EQ(a->open(a), FS_OK);
    EXPECT_EQ(a->writeBlock(a, -1, Filled(1).data()), FS_ERR_NULL_ARG);
    EXPECT_EQ(a->writeBlock(a, 0, Filled(1).data()), FS_ERR_NO_MEDIUM_KIND);
    ASSERT_EQ(a->prepare(a), FS_OK);
    EXPECT_EQ(a->writeBlock(a, 2880, Filled(1).data()), FS_ERR_NULL_ARG);
    EXPECT_EQ(a->writeBlock(a, 0, Filled(1).data()), FS_ERR_NO_MEDIUM_KIND);
    EXPECT_EQ(Counters().sectorsWritten[0], 0);
}

TEST_P(Transfers, FailureStatuses) {
    struct Case {
        const char *name;
        void (*arrange)();
        FS_ErrorCode read, write;  // of block 40
    } const cases[] = {
        {"write-protected", [] { emu_win32_set_write_protected(0, 1); }, FS_OK, FS_ERR_WRITE_PROTECTED},
        {"failing sector", [] { emu_win32_set_sector_fails(0, 40, 1); }, FS_ERR_DEVICE_IO, FS_ERR_DEVICE_IO},
        {"other sector failing", [] { emu_win32_set_sector_fails(0, 41, 1); }, FS_OK, FS_OK},
        {"failing read", [] { emu_win32_fail_nth(EMU_WIN32_OP_READ, 1, 0); }, FS_ERR_DEVICE_IO, FS_OK},
        {"power cut", [] { emu_win32_cut_power_after(0); }, FS_OK, FS_ERR_DEVICE_IO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OpenDisk(EMU_WIN32_DISK_1440);
        c.arrange();
        FS_Device *a = Dev(0);
        Read(a, 40, c.read);
        EXPECT_EQ(a->writeBlock(a, 40, Filled(0x40).data()), c.write);
        EXPECT_EQ(Sector(0, 40) == Filled(0x40), c.write == FS_OK);
        TearDown();
    }
}

TEST_P(Transfers, EmptiedDrive) {
    OpenDisk(EMU_WIN32_DISK_1440);
    emu_win32_remove(0);
    FS_Device *a = Dev(0);
    // 9x: the change line stays up in an empty drive. NT: the volume answers "not ready".
    Read(a, 3, Is9x() ? FS_ERR_NO_DEVICE : FS_ERR_DEVICE_IO);
    EXPECT_EQ(a->writeBlock(a, 3, Filled(3).data()), Is9x() ? FS_ERR_NO_DEVICE : FS_ERR_DEVICE_IO);
    EXPECT_EQ(a->open(a), FS_ERR_NO_DEVICE);
}

TEST_P(Transfers, DiskSwappedBetweenTransfers) {
    OpenDisk(EMU_WIN32_DISK_1440, 1);
    FS_Device *a = Dev(0);
    EXPECT_EQ(Read(a, 10), PatternSector(1, 10));
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 2));
    if (Is9x()) {
        // The change line reports the swap; until the new disk is opened nothing moves, so
        // nothing meant for the old disk reaches the new one.
        Read(a, 10, FS_ERR_MEDIUM_CHANGED);
        Read(a, 10, FS_ERR_NO_MEDIUM_KIND);
        EXPECT_EQ(a->writeBlock(a, 11, Filled(0x11).data()), FS_ERR_NO_MEDIUM_KIND);
        EXPECT_EQ(Sector(0, 11), PatternSector(2, 11));
    } else {
        // The volume opened before the swap refuses; every write reopens the drive's volume.
        Read(a, 10, FS_ERR_DEVICE_IO);
        EXPECT_EQ(a->writeBlock(a, 11, Filled(0x11).data()), FS_OK);
        EXPECT_EQ(Read(a, 10), PatternSector(2, 10));
    }
    ASSERT_EQ(a->open(a), FS_OK);
    EXPECT_EQ(Read(a, 12), PatternSector(2, 12));
    EXPECT_EQ(a->writeBlock(a, 13, Filled(0x13).data()), FS_OK);
    EXPECT_EQ(Sector(0, 13), Filled(0x13));
}

TEST_P(Transfers, DiskSwappedBeforeAWrite) {
    OpenDisk(EMU_WIN32_DISK_1440, 1);
    FS_Device *a = Dev(0);
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 2));
    // 9x: the change line stops the write. NT: nothing tells the driver of the change; every
    // write reopens the volume and reaches the disk now in the drive.
    EXPECT_EQ(a->writeBlock(a, 11, Filled(0x11).data()), Is9x() ? FS_ERR_MEDIUM_CHANGED : FS_OK);
    EXPECT_EQ(Sector(0, 11) == Filled(0x11), !Is9x());
}

TEST_P(Transfers, BothDrivesReachTheirOwnDisks) {
    OpenDisk(EMU_WIN32_DISK_1440, 1, 0);
    OpenDisk(EMU_WIN32_DISK_720, 2, 1);
    FS_Device *a = Dev(0);
    FS_Device *b = Dev(1);
    // Drive B was opened last; drive A's read must not come from B's disk, nor B's from A's.
    EXPECT_EQ(Read(a, 20), PatternSector(1, 20));
    EXPECT_EQ(Read(b, 20), PatternSector(2, 20));
    EXPECT_EQ(a->writeBlock(a, 21, Filled(0xA1).data()), FS_OK);
    EXPECT_EQ(Read(b, 21), PatternSector(2, 21));
    EXPECT_EQ(b->writeBlock(b, 22, Filled(0xB2).data()), FS_OK);
    EXPECT_EQ(Read(a, 21), Filled(0xA1));
    EXPECT_EQ(Read(a, 22), PatternSector(1, 22));
    EXPECT_EQ(Read(b, 22), Filled(0xB2));
    EXPECT_EQ(Sector(1, 21), PatternSector(2, 21));
    EXPECT_EQ(Sector(0, 22), PatternSector(1, 22));
}

TEST_P(Transfers, HandlesDoNotPileUp) {
    OpenDisk(EMU_WIN32_DISK_1440, 1, 0);
    OpenDisk(EMU_WIN32_DISK_1440, 2, 1);
    emu_win32_reset_counters();
    for (int16_t i = 3; i < 23; ++i) {
        FS_Device *d = Dev(i % 2);
        ASSERT_EQ(d->writeBlock(d, i, Filled(static_cast<uint8_t>(i)).data()), FS_OK);
        Read(d, i);
    }
    const EmuWin32Counters c = Counters();
    EXPECT_EQ(c.handlesOpen, 1);  // one volume (NT) or VWIN32 (9x)
    EXPECT_EQ(c.handlesClosed, c.handlesOpened);
    if (Is9x()) {
        EXPECT_EQ(c.handlesOpened, 0);  // VWIN32 stays open for the life of the library
    } else {
        // Every write reopens its drive's volume; the read after it is on the same drive.
        EXPECT_EQ(c.handlesOpened, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Transfers, ::testing::Values(kWin9x, kWinNt), FamilyName);

// ---- 9x family: BIOS requests ----

class Win9xRequests : public FloppyRig {
protected:
    void SetUp() override {
        FloppyRig::SetUp();
        Platform(EMU_WIN32_PLATFORM_9X);
        Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    }
};

// Counts the BIOS write requests on their way to the machine and lets a test spoil them: the first
// failWrites of them meet a failing sector, and with dropCalls the kernel call itself fails and
// does nothing.
struct WriteInterposer {
    static inline int failWrites = 0;
    static inline bool dropCalls = false;
    static inline long writesSeen = 0;

    static int32_t Call(floppy::KHandle h, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                        uint32_t *returned, void *overlapped) {
        const auto &real = emu::win32::StandInKernel();
        const auto *r = static_cast<const floppy::Int13Registers *>(in);
        const bool write = code == floppy::kIoctlInt13 && r != nullptr && ((r->eax >> 8) & 0xFF) == 3;
        if (!write) return real.deviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
        ++writesSeen;
        if (dropCalls) return 0;
        const bool spoil = failWrites > 0;
        if (spoil) {
            --failWrites;
            emu_win32_set_sector_fails(0, 50, 1);
        }
        const int32_t rc = real.deviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
        if (spoil) emu_win32_set_sector_fails(0, 50, 0);
        return rc;
    }
    static const floppy::KernelCalls *Install(int fail, bool drop) {
        failWrites = fail;
        dropCalls = drop;
        writesSeen = 0;
        static floppy::KernelCalls calls;
        calls = emu::win32::StandInKernel();
        calls.deviceIoControl = Call;
        floppy::InstallKernel(&calls);
        return &calls;
    }
};

TEST_F(Win9xRequests, WritesAreTriedUpToThreeTimes) {
    struct Case {
        const char *name;
        int failures;  // writes that meet a failing sector before one gets through
        bool drop;     // the kernel call fails and leaves the request as it was
        bool writeProtected;
        FS_ErrorCode rc;
        long tries;
    } const cases[] = {
        {"first try", 0, false, false, FS_OK, 1},
        {"second try", 1, false, false, FS_OK, 2},
        {"third try", 2, false, false, FS_OK, 3},
        {"never", 3, false, false, FS_ERR_DEVICE_IO, 3},
        {"write-protected", 0, false, true, FS_ERR_WRITE_PROTECTED, 3},
        // The untouched request still reads AH 3; a call that did nothing is still no
        // write-protected disk.
        {"kernel call fails", 0, true, false, FS_ERR_DEVICE_IO, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FS_Device *a = Dev(0);
        ASSERT_EQ(a->open(a), FS_OK);
        emu_win32_set_write_protected(0, c.writeProtected);
        WriteInterposer::Install(c.failures, c.drop);
        EXPECT_EQ(a->writeBlock(a, 50, Filled(0x50).data()), c.rc);
        EXPECT_EQ(WriteInterposer::writesSeen, c.tries);
        EXPECT_EQ(Sector(0, 50) == Filled(0x50), c.rc == FS_OK);
        TearDown();
    }
}

TEST_F(Win9xRequests, Vwin32IsOpenedOnceAndKept) {
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    for (int16_t b = 0; b < 10; ++b) Read(Dev(0), b);
    EXPECT_EQ(Counters().handlesOpened, 1);
    EXPECT_EQ(Counters().handlesOpen, 1);
}

TEST_F(Win9xRequests, UnreachableVwin32ReportsFailures) {
    emu_win32_set_vwin32_available(0);
    // Nothing reaches the drive, and nothing reads as success.
    EXPECT_NE(floppy::ChangeLine(0), floppy::kStatusOk);
    uint8_t block[kSector];
    EXPECT_NE(floppy::ReadSector(0, floppy::SectorAddress{0, 0, 1}, block), floppy::kStatusOk);
    EXPECT_EQ(floppy::WriteSector(0, floppy::SectorAddress{0, 0, 1}, block), FS_ERR_DEVICE_IO);
    FS_Device *a = Dev(0);
    EXPECT_EQ(a->open(a), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Counters().biosRequests, 0);
    EXPECT_EQ(Counters().sectorsRead[0], 0);

    // Each request tries again; once VWIN32 opens it is kept.
    emu_win32_set_vwin32_available(1);
    EXPECT_EQ(a->open(a), FS_OK);
    emu_win32_set_vwin32_available(0);
    EXPECT_EQ(Read(a, 7), PatternSector(0, 7));
}

TEST_F(Win9xRequests, ChangeLineRule) {
    FS_Device *a = Dev(0);
    floppyState.platform = floppy::kFamily9x;
    // A disk put in since the last access: changed once, then steady.
    EXPECT_EQ(floppy::CheckMedium(0, false), FS_ERR_MEDIUM_CHANGED);
    EXPECT_EQ(floppy::CheckMedium(0, false), FS_OK);
    // With probe the change is dropped and the medium kind is found.
    Insert(0, PatternedDisk(EMU_WIN32_DISK_720, 1));
    EXPECT_EQ(floppy::CheckMedium(0, true), FS_OK);
    EXPECT_EQ(floppyState.mediumKind[0], floppy::kMedium720);
    // An empty drive keeps its line up: no disk, with or without probe.
    emu_win32_remove(0);
    EXPECT_EQ(floppy::CheckMedium(0, false), FS_ERR_NO_DEVICE);
    EXPECT_EQ(floppy::CheckMedium(0, true), FS_ERR_NO_DEVICE);
    EXPECT_EQ(floppyState.mediumKind[0], floppy::kMedium720);
    (void)a;
}

// ---- NT family: raw volumes ----

class NtVolumes : public FloppyRig {};

TEST_F(NtVolumes, ShortReadIsAFailureNotData) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    floppy::KernelCalls shortReads = emu::win32::StandInKernel();
    shortReads.readFile = [](floppy::KHandle, void *, uint32_t, uint32_t *done, void *) -> int32_t {
        *done = 100;
        return 1;
    };
    floppy::InstallKernel(&shortReads);
    Read(Dev(0), 5, FS_ERR_DEVICE_IO);
    EXPECT_EQ(floppyState.driverStatus, FS_ERR_DEVICE_IO);
}

TEST_F(NtVolumes, VolumeOfTheDriveIsOpenedForReadAndWrite) {
    Insert(1, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    static std::string lastName;
    static uint32_t lastAccess, lastShare, lastCreation;
    floppy::KernelCalls watching = emu::win32::StandInKernel();
    watching.createFile = [](const char *name, uint32_t access, uint32_t share, void *sec, uint32_t creation,
                             uint32_t flags, floppy::KHandle t) {
        lastName = name;
        lastAccess = access;
        lastShare = share;
        lastCreation = creation;
        return emu::win32::StandInKernel().createFile(name, access, share, sec, creation, flags, t);
    };
    floppy::InstallKernel(&watching);
    ASSERT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    EXPECT_EQ(lastName, "\\\\.\\B:");
    EXPECT_EQ(lastAccess, floppy::kAccessRead | floppy::kAccessWrite);
    EXPECT_EQ(lastShare, floppy::kShareRead | floppy::kShareWrite);
    EXPECT_EQ(lastCreation, floppy::kOpenExisting);
}

}  // namespace
}  // namespace strata::test
