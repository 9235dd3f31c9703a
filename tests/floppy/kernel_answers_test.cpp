// Planned kernel failures with chosen answers (the BIOS status of a transfer, the last error of a
// transfer or a geometry request) and failures that end after n calls: the stand-in answers as
// planned, and the floppy driver maps each answer by its rules (three tries for a 9x write).
#include <vector>

#include "drivers/floppy/floppy_state.h"
#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

using floppy::Int13Registers;
using floppy::KHandle;

const floppy::KernelCalls &K() { return emu::win32::StandInKernel(); }

KHandle VolumeA() {
    return K().createFile("\\\\.\\A:", floppy::kAccessRead | floppy::kAccessWrite,
                          floppy::kShareRead | floppy::kShareWrite, nullptr, floppy::kOpenExisting, 0, nullptr);
}

// AH of a one-sector BIOS read (ah 2) or write (ah 3) of cylinder 0, head 0, sector 1 of drive A.
uint8_t Bios(KHandle vwin32, uint32_t ah, uint8_t *sector) {
    // ECX 1 is cylinder 0, sector 1, and EDX 0 is head 0 of drive A. For a read, EAX becomes
    // 0x0201: function 2 in AH, one sector in AL.
    Int13Registers r{};
    r.eax = ah << 8 | 1;
    r.ebx = K().bufferAddress(sector);
    r.ecx = 1;
    r.edx = 0;
    uint32_t n = 0;
    // The request itself succeeds even when the transfer fails. The same structure is input and
    // output, so the status replaces the function number in AH.
    EXPECT_NE(K().deviceIoControl(vwin32, floppy::kIoctlInt13, &r, sizeof r, &r, sizeof r, &n, nullptr), 0);
    return static_cast<uint8_t>(r.eax >> 8);
}

class KernelAnswers : public FloppyRig {};

// Plans a single failure per row and reads the last error straight after it. A chosen error of 0
// asks for the operation's default: 23 for a read, 29 for a write, 31 for a geometry request.
TEST_F(KernelAnswers, NtTransfersAndGeometrySetTheChosenError) {
    const std::vector<uint8_t> disk = PatternedDisk(EMU_WIN32_DISK_1440);
    Insert(0, disk);
    const KHandle a = VolumeA();
    uint8_t buf[512] = {};
    uint32_t done = 0;
    floppy::DriveGeometry g{};
    uint32_t n = 0;
    struct Case {
        int op;
        uint32_t chosen, expect;
    };
    const Case cases[] = {
        {EMU_WIN32_OP_READ, 27, 27},     {EMU_WIN32_OP_READ, 0, 23},     {EMU_WIN32_OP_WRITE, 19, 19},
        {EMU_WIN32_OP_WRITE, 0, 29},     {EMU_WIN32_OP_GEOMETRY, 1, 1},  {EMU_WIN32_OP_GEOMETRY, 0, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.op << "/" << c.chosen);
        // Counting starts at this call, so the next call of that kind fails, once, whatever
        // earlier rows did.
        emu_win32_fail_calls(c.op, 1, 1, c.chosen, 0);
        // Puts each transfer at sector 0, the one compared with the original image at the end.
        K().setFilePointer(a, 0, nullptr, floppy::kFileBegin);
        int32_t rc = 0;
        if (c.op == EMU_WIN32_OP_READ) rc = K().readFile(a, buf, 512, &done, nullptr);
        if (c.op == EMU_WIN32_OP_WRITE) rc = K().writeFile(a, buf, 512, &done, nullptr);
        if (c.op == EMU_WIN32_OP_GEOMETRY)
            rc = K().deviceIoControl(a, floppy::kIoctlDriveGeometry, nullptr, 0, &g, sizeof g, &n, nullptr);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(K().getLastError(), c.expect);
    }
    EXPECT_NE(K().deviceIoControl(a, floppy::kIoctlDriveGeometry, nullptr, 0, &g, sizeof g, &n, nullptr), 0)
        << "each plan failed once";
    // buf starts as zeros, so a write that got through would have wiped the KDOS header.
    EXPECT_EQ(Sector(0, 0), std::vector<uint8_t>(disk.begin(), disk.begin() + kSector))
        << "no failed write reached the disk";
}

TEST_F(KernelAnswers, BiosTransfersAnswerTheChosenStatusForAsManyCallsAsPlanned) {
    emu_win32_set_platform(EMU_WIN32_PLATFORM_9X);
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440));
    const KHandle v = K().createFile("\\\\.\\VWIN32", 0, 0, nullptr, 0, floppy::kFlagDeleteOnClose, nullptr);
    std::vector<uint8_t> sector(512, 0x5A);
    // Uses up the change status first; left pending, it could answer in place of the results
    // planned below.
    EXPECT_EQ(Bios(v, 2, sector.data()), 0x06) << "the change line of the new disk, once";

    emu_win32_fail_calls(EMU_WIN32_OP_WRITE, 2, 3, 0, 4);
    EXPECT_EQ(Bios(v, 3, sector.data()), 0x00);
    EXPECT_EQ(Bios(v, 3, sector.data()), 0x04);
    EXPECT_EQ(Bios(v, 3, sector.data()), 0x04);
    EXPECT_EQ(Bios(v, 3, sector.data()), 0x04);
    EXPECT_EQ(Bios(v, 3, sector.data()), 0x00) << "three failures, then it works";

    emu_win32_fail_calls(EMU_WIN32_OP_READ, 1, -1, 0, 0x20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bios(v, 2, sector.data()), 0x20) << "from then on";
    emu_win32_fail_nth(EMU_WIN32_OP_READ, 1, 0);
    EXPECT_EQ(Bios(v, 2, sector.data()), 0x10) << "the older call plans the default answer";
    emu_win32_clear_faults();
    EXPECT_EQ(Bios(v, 2, sector.data()), 0x00);
    // If the writes had not stored the buffer, the last read would have replaced 0x5A with the
    // disk's pattern.
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0x5A));
}

// The driver's rule for each answer, by family and routine.
TEST_F(KernelAnswers, TheDriverMapsEveryAnswer) {
    enum Routine { Open, Read, Write };
    struct Case {
        const char *what;
        uint32_t family;
        int op;
        long times;
        // Each family uses one of these two: ntError is the last error on NT, biosStatus the AH
        // status on 9x; the other stays 0.
        uint32_t ntError, biosStatus;
        Routine routine;
        FS_ErrorCode expect;
        bool written;  // a write reached the disk
    };
    // times is set against the three tries of a 9x write: with 2 the third try stores the block,
    // with 3 none is left. A read on 9x and transfers on NT get a single try, so times 1 is enough
    // to fail them.
    const Case cases[] = {
        {"9x write: two failures, the third try works", EMU_WIN32_PLATFORM_9X, EMU_WIN32_OP_WRITE, 2, 0, 4, Write,
         FS_OK, true},
        {"9x write: three failures", EMU_WIN32_PLATFORM_9X, EMU_WIN32_OP_WRITE, 3, 0, 4, Write, FS_ERR_DEVICE_IO,
         false},
        {"9x write: write-protected three times", EMU_WIN32_PLATFORM_9X, EMU_WIN32_OP_WRITE, 3, 0, 3, Write,
         FS_ERR_WRITE_PROTECTED, false},
        {"9x write: one timeout, tried again", EMU_WIN32_PLATFORM_9X, EMU_WIN32_OP_WRITE, 1, 0, 0x80, Write, FS_OK,
         true},
        {"9x read: sector not found, not tried again", EMU_WIN32_PLATFORM_9X, EMU_WIN32_OP_READ, 1, 0, 4, Read,
         FS_ERR_DEVICE_IO, false},
        {"NT write: write protection", EMU_WIN32_PLATFORM_NT, EMU_WIN32_OP_WRITE, 1, 19, 0, Write,
         FS_ERR_WRITE_PROTECTED, false},
        {"NT write: one failure is final", EMU_WIN32_PLATFORM_NT, EMU_WIN32_OP_WRITE, 1, 29, 0, Write,
         FS_ERR_DEVICE_IO, false},
        {"NT read: any error", EMU_WIN32_PLATFORM_NT, EMU_WIN32_OP_READ, 1, 1, 0, Read, FS_ERR_DEVICE_IO, false},
        {"NT geometry: not ready is no disk", EMU_WIN32_PLATFORM_NT, EMU_WIN32_OP_GEOMETRY, 1, 21, 0, Open,
         FS_ERR_NO_DEVICE, false},
        {"NT geometry: another error is a failure", EMU_WIN32_PLATFORM_NT, EMU_WIN32_OP_GEOMETRY, 1, 1, 0, Open,
         FS_ERR_DEVICE_IO, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a fresh machine and driver. The fixture's own SetUp and TearDown run
        // around the loop as well, so both have to stand being repeated.
        SetUp();
        Platform(c.family);
        Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
        FS_Device *a = Dev(0);
        // Opening before the plan sets the platform and medium kind that the block routines need,
        // and keeps the open's own header read from using up a planned failure.
        ASSERT_EQ(a->open(a), FS_OK);
        emu_win32_fail_calls(c.op, 1, c.times, c.ntError, c.biosStatus);
        const std::vector<uint8_t> data(kSector, 0x42);
        std::vector<uint8_t> got(kSector);
        FS_ErrorCode rc = FS_OK;
        if (c.routine == Open) rc = a->open(a);
        if (c.routine == Read) rc = a->readBlock(a, 7, got.data());
        if (c.routine == Write) rc = a->writeBlock(a, 7, data.data());
        EXPECT_EQ(rc, c.expect);
        // Block 7 held the pattern, so it equals the 0x42 data only if the write landed; the read
        // and open rows expect no match.
        EXPECT_EQ(Sector(0, 7) == data, c.written);
        TearDown();
    }
}

}  // namespace
}  // namespace strata::test
