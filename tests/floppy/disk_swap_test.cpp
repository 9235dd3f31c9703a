// Disk changes as the kernel families see them: a raw volume opened before a swap answers "media
// changed" (1110) until it is opened again, the 9x change line reports the swap once; a disk
// rewritten in place by another program raises neither, and reads give its new bytes.
#include <vector>

#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

using floppy::KHandle;

const floppy::KernelCalls &K() { return emu::win32::StandInKernel(); }

constexpr uint32_t kMediaChanged = 1110;

class DiskSwap : public FloppyRig {
protected:
    KHandle VolumeA() {
        return K().createFile("\\\\.\\A:", floppy::kAccessRead | floppy::kAccessWrite,
                              floppy::kShareRead | floppy::kShareWrite, nullptr, floppy::kOpenExisting, 0, nullptr);
    }
    // Reads sector s through the volume; the last error when it fails, 0 when it works.
    uint32_t ReadAt(KHandle v, uint32_t s, std::vector<uint8_t> *out) {
        out->assign(kSector, 0);
        uint32_t done = 0;
        K().setFilePointer(v, static_cast<int32_t>(s * kSector), nullptr, floppy::kFileBegin);
        return K().readFile(v, out->data(), kSector, &done, nullptr) != 0 ? 0 : K().getLastError();
    }
};

TEST_F(DiskSwap, AVolumeOpenedBeforeASwapAnswersMediaChangedUntilReopened) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 1));
    const KHandle old = VolumeA();
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadAt(old, 3, &got), 0u);
    EXPECT_EQ(got, PatternSector(1, 3));

    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 2));
    EXPECT_EQ(ReadAt(old, 3, &got), kMediaChanged);
    EXPECT_EQ(ReadAt(old, 3, &got), kMediaChanged) << "not once: until the volume is opened again";
    uint32_t done = 0;
    EXPECT_EQ(K().writeFile(old, got.data(), kSector, &done, nullptr), 0);
    EXPECT_EQ(K().getLastError(), kMediaChanged);
    floppy::DriveGeometry g{};
    uint32_t n = 0;
    EXPECT_NE(K().deviceIoControl(old, floppy::kIoctlDriveGeometry, nullptr, 0, &g, sizeof g, &n, nullptr), 0);

    const KHandle fresh = VolumeA();
    ASSERT_EQ(ReadAt(fresh, 3, &got), 0u);
    EXPECT_EQ(got, PatternSector(2, 3)) << "the disk now in the drive";
    EXPECT_EQ(ReadAt(old, 3, &got), kMediaChanged) << "the old handle stays stale";
    K().closeHandle(old);
    K().closeHandle(fresh);
}

TEST_F(DiskSwap, ADiskRewrittenInPlaceRaisesNoChange) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 1));
    const KHandle v = VolumeA();
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadAt(v, 3, &got), 0u);
    emu_win32_cut_at(1, EMU_WIN32_CUT_TORN, 0);
    uint32_t done = 0;
    K().setFilePointer(v, 5 * kSector, nullptr, floppy::kFileBegin);
    EXPECT_EQ(K().writeFile(v, got.data(), kSector, &done, nullptr), 0);
    emu_win32_clear_faults();
    emu_win32_set_sector_fails(0, 9, 1);
    EXPECT_NE(ReadAt(v, 5, &got), 0u) << "torn by the cut";

    const std::vector<uint8_t> other = PatternedDisk(EMU_WIN32_DISK_1440, 1, 3);
    ASSERT_EQ(emu_win32_rewrite(0, other.data(), EMU_WIN32_DISK_1440), 0);
    ASSERT_EQ(ReadAt(v, 3, &got), 0u) << "the open volume goes on working";
    EXPECT_EQ(got, PatternSector(3, 3));
    EXPECT_EQ(ReadAt(v, 5, &got), 0u) << "rewritten, the torn sector reads";
    EXPECT_NE(ReadAt(v, 9, &got), 0u) << "a failing sector still fails";
    K().closeHandle(v);

    EXPECT_EQ(emu_win32_rewrite(0, other.data(), EMU_WIN32_DISK_720), -1) << "another size is another disk";
    EXPECT_EQ(emu_win32_rewrite(1, other.data(), EMU_WIN32_DISK_1440), -1) << "drive B is empty";
}

// What the driver makes of each: a swap is seen (the 9x change line, the NT stale volume) and a
// mount reads the new disk; a rewrite is not a change, and blocks read the new bytes at once.
class DriverSwap : public FamilyRig {};

TEST_P(DriverSwap, SwapIsSeenRewriteIsNot) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 1));
    FS_Device *a = Dev(0);
    ASSERT_EQ(a->open(a), FS_OK);
    std::vector<uint8_t> got(kSector);
    ASSERT_EQ(a->readBlock(a, 3, got.data()), FS_OK);

    const std::vector<uint8_t> rewritten = PatternedDisk(EMU_WIN32_DISK_1440, 1, 4);
    ASSERT_EQ(emu_win32_rewrite(0, rewritten.data(), EMU_WIN32_DISK_1440), 0);
    ASSERT_EQ(a->readBlock(a, 3, got.data()), FS_OK);
    EXPECT_EQ(got, PatternSector(4, 3));
    const std::vector<uint8_t> data(kSector, 0x42);
    EXPECT_EQ(a->writeBlock(a, 6, data.data()), FS_OK);
    EXPECT_EQ(Sector(0, 6), data);

    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1, 5));
    EXPECT_EQ(a->readBlock(a, 3, got.data()), Is9x() ? FS_ERR_MEDIUM_CHANGED : FS_ERR_DEVICE_IO);
    ASSERT_EQ(a->open(a), FS_OK);
    ASSERT_EQ(a->readBlock(a, 3, got.data()), FS_OK);
    EXPECT_EQ(got, PatternSector(5, 3));
}

INSTANTIATE_TEST_SUITE_P(Families, DriverSwap, ::testing::Values(kWin9x, kWinNt), FamilyName);

}  // namespace
}  // namespace strata::test
