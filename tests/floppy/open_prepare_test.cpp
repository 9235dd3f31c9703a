// Medium recognition of the floppy driver: open and prepare on both platform families, the
// geometry they set, and the size rule of the NT family's geometry answer.
#include <cstring>

#include "drivers/floppy/floppy_driver.h"
#include "drivers/floppy/floppy_state.h"
#include "floppy_rig.h"
#include "standin_kernel.h"

namespace strata::test {
namespace {

using floppy::floppyState;

struct Geo {
    int16_t blockSize, blockCount, headerBlock, mapOffset, dataStart;
    bool operator==(const Geo &o) const {
        return blockSize == o.blockSize && blockCount == o.blockCount && headerBlock == o.headerBlock &&
               mapOffset == o.mapOffset && dataStart == o.dataStart;
    }
};
std::ostream &operator<<(std::ostream &os, const Geo &g) {
    return os << g.blockSize << "/" << g.blockCount << "/" << g.headerBlock << "/" << g.mapOffset << "/"
              << g.dataStart;
}
Geo GeoOf(const FS_Device *d) { return {d->blockSize, d->blockCount, d->headerBlock, d->mapOffset, d->dataStart}; }

constexpr Geo kZero{0, 0, 0, 0, 0};
// 2880 blocks of 512 bytes are 1,474,560 bytes; the header is in block 0 and data begins at block
// 3.
constexpr Geo k1440{512, 2880, 0, 2, 3};
constexpr Geo k720{512, 1440, 0, 2, 3};

// Runs without the rig, so the zero geometry relies on rig tests clearing the driver state when
// they end.
TEST(FloppyDescriptors, TwoDrivesAndNothingElse) {
    FS_Device *a = W32_DISK_GetDevicePtr(0);
    FS_Device *b = W32_DISK_GetDevicePtr(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->code, 0);
    EXPECT_EQ(b->code, 1);
    for (FS_Device *d : {a, b}) {
        EXPECT_EQ(GeoOf(d), kZero);
        EXPECT_EQ(d->layout, nullptr);
        EXPECT_TRUE(d->open && d->prepare && d->readBlock && d->writeBlock);
    }
    for (int16_t i : {2, 3, -1, 100, INT16_MIN}) EXPECT_EQ(W32_DISK_GetDevicePtr(i), nullptr) << i;
}

// ---- open on both families ----

struct OpenCase {
    const char *name;
    uint32_t diskBytes;  // 0: the drive is empty
    int version;         // format version of the volume header; -1 unformatted
    FS_ErrorCode nt, win9x;
    Geo geometry;  // after a successful open; a failed one leaves zero
};

class OpenTable : public FamilyRig {};

// Each row opens drive A on a fresh machine and takes the expected code from the column of the
// running family. Only the 2.88 MB row differs between them: NT judges the reported total size,
// while 9x settles for the sector its probe finds.
TEST_P(OpenTable, RecognisesMediaAndVolumeHeaders) {
    const OpenCase cases[] = {
        {"formatted 1.44 MB", EMU_WIN32_DISK_1440, 1, FS_OK, FS_OK, k1440},
        {"formatted 720 KB", EMU_WIN32_DISK_720, 1, FS_OK, FS_OK, k720},
        {"format version 0", EMU_WIN32_DISK_1440, 0, FS_OK, FS_OK, k1440},
        {"format version 2", EMU_WIN32_DISK_1440, 2, FS_ERR_VERSION, FS_ERR_VERSION, k1440},
        {"format version 255", EMU_WIN32_DISK_720, 255, FS_ERR_VERSION, FS_ERR_VERSION, k720},
        {"unformatted 1.44 MB", EMU_WIN32_DISK_1440, -1, FS_ERR_NOT_FORMATTED, FS_ERR_NOT_FORMATTED, k1440},
        {"unformatted 720 KB", EMU_WIN32_DISK_720, -1, FS_ERR_NOT_FORMATTED, FS_ERR_NOT_FORMATTED, k720},
        {"empty drive", 0, 1, FS_ERR_NO_DEVICE, FS_ERR_NO_DEVICE, k1440},
        // 2.88 MB: no geometry of the two media; the BIOS probe finds sector 18 of track 0.
        {"2.88 MB", 2 * EMU_WIN32_DISK_1440, 1, FS_ERR_NOT_FORMATTED, FS_OK, k1440},
        // Too small for track 0: no probe sector answers.
        {"4 KB", 4096, 1, FS_ERR_NOT_FORMATTED, FS_ERR_NOT_FORMATTED, k1440},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Reaches FamilyRig::SetUp, which selects the platform again after the reset. Without a
        // reset per row, a failed open would still show the geometry of the row before.
        SetUp();
        if (c.diskBytes) Insert(0, PatternedDisk(c.diskBytes, c.version));
        FS_Device *a = Dev(0);
        const FS_ErrorCode want = Is9x() ? c.win9x : c.nt;
        EXPECT_EQ(a->open(a), want);
        EXPECT_EQ(GeoOf(a), want == FS_OK ? c.geometry : kZero);
        EXPECT_EQ(GeoOf(Dev(1)), kZero);  // the other drive is not touched
        TearDown();
    }
}

TEST_P(OpenTable, DriveBIsReachedByItsOwnNumber) {
    Insert(1, PatternedDisk(EMU_WIN32_DISK_720, 1));
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Dev(1)->open(Dev(1)), FS_OK);
    EXPECT_EQ(GeoOf(Dev(1)), k720);
    EXPECT_EQ(GeoOf(Dev(0)), kZero);
}

// The second open recognises the new 1.44 MB disk but finds no header, so it stores the medium
// kind and leaves the 720 KB geometry. The two can therefore disagree after a failed open.
TEST_P(OpenTable, FailureKeepsTheGeometryOfTheLastDisk) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_720, 1));
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, -1));
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(GeoOf(Dev(0)), k720);
    EXPECT_EQ(floppyState.mediumKind[0], floppy::kMedium1440);  // the probe did see the new disk
}

// The value 77 is a marker: the failed open must leave it, and prepare must replace it along with
// the other four fields, although the disk has no header.
TEST_P(OpenTable, UnformattedDiskCanBePreparedWithTheWholeGeometry) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, -1));
    FS_Device *a = Dev(0);
    a->dataStart = 77;  // left over from nothing the driver set
    ASSERT_EQ(a->open(a), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(a->dataStart, 77);
    EXPECT_EQ(a->prepare(a), FS_OK);
    EXPECT_EQ(GeoOf(a), k1440);
}

// prepare reports FS_OK even though the 4 KB disk matches no medium, so its result does not say
// that the disk is usable. The old 720 KB geometry stays, but the medium kind is gone, and that is
// what stops the write.
TEST_P(OpenTable, PrepareOfAnUnrecognisedDiskKeepsTheGeometryAndWritesFail) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_720, 1));
    FS_Device *a = Dev(0);
    ASSERT_EQ(a->open(a), FS_OK);
    Insert(0, PatternedDisk(4096, -1));
    EXPECT_EQ(a->prepare(a), FS_OK);
    EXPECT_EQ(GeoOf(a), k720);
    uint8_t block[kSector] = {};
    EXPECT_EQ(a->writeBlock(a, 3, block), FS_ERR_NO_MEDIUM_KIND);
}

TEST_P(OpenTable, NotReadyDrive) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    emu_win32_set_not_ready(0, 1);
    // The NT family reads "not ready" from the geometry request; the 9x family sees no change
    // line and then no probe sector.
    EXPECT_EQ(Dev(0)->open(Dev(0)), Is9x() ? FS_ERR_NOT_FORMATTED : FS_ERR_NO_DEVICE);
    emu_win32_set_not_ready(0, 0);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_OK);
}

// An unreadable sector 0 is kept apart from a readable one without a header, which gives
// FS_ERR_NOT_FORMATTED.
TEST_P(OpenTable, FailingBootSectorIsATransferFailure) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    emu_win32_set_sector_fails(0, 0, 1);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_DEVICE_IO);
    EXPECT_EQ(GeoOf(Dev(0)), kZero);
}

// Switches to the other family between two opens of the same disk. Two version queries for two
// opens show that the answer is not kept from the first.
TEST_P(OpenTable, PlatformIsAskedAtEveryOpen) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    EXPECT_EQ(floppyState.platform, static_cast<int32_t>(GetParam().platformId));
    Platform(GetParam().platformId == 1 ? 2 : 1);
    ASSERT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    EXPECT_EQ(floppyState.platform, GetParam().platformId == 1 ? 2 : 1);
    EXPECT_EQ(Counters().versionQueries, 2);
}

INSTANTIATE_TEST_SUITE_P(Families, OpenTable, ::testing::Values(kWin9x, kWinNt), FamilyName);

// ---- any other platform: the callbacks do nothing ----

class OtherPlatform : public FloppyRig {};

// On an unknown platform open, prepare and read report FS_OK without doing anything; a write fails
// because no medium kind was set.
TEST_F(OtherPlatform, CallbacksDoNothing) {
    for (uint32_t id : {0u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        SetUp();
        Platform(id);
        Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
        FS_Device *a = Dev(0);
        uint8_t block[kSector];
        // A real read would put the D of KDOS into byte 1, so 0xAB there shows the buffer was left
        // alone.
        std::memset(block, 0xAB, sizeof block);
        EXPECT_EQ(a->open(a), FS_OK);
        EXPECT_EQ(a->prepare(a), FS_OK);
        EXPECT_EQ(a->readBlock(a, 0, block), FS_OK);
        EXPECT_EQ(block[1], 0xAB);  // nothing was read
        EXPECT_EQ(a->writeBlock(a, 0, block), FS_ERR_NO_MEDIUM_KIND);
        EXPECT_EQ(GeoOf(a), kZero);
        const EmuWin32Counters c = Counters();
        EXPECT_EQ(c.handlesOpened + c.openFailures, 0);
        EXPECT_EQ(c.sectorsRead[0] + c.sectorsWritten[0], 0);
        TearDown();
    }
}

// A failed query counts as an unknown platform, so open returns FS_OK and sets no geometry, though
// a good disk is in the drive.
TEST_F(OtherPlatform, FailedVersionQueryIsNoKnownFamily) {
    emu_win32_set_version_fails(1);
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_OK);
    EXPECT_EQ(floppyState.platform, floppy::kOtherPlatform);
    EXPECT_EQ(GeoOf(Dev(0)), kZero);
}

// After a reset the platform is not known, and prepare, read and write do not ask for it; open has
// to come first. Until then they act as on an unknown platform.
TEST_F(OtherPlatform, BeforeTheFirstOpen) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    FS_Device *a = Dev(0);
    uint8_t block[kSector] = {};
    EXPECT_EQ(a->prepare(a), FS_OK);
    EXPECT_EQ(a->readBlock(a, 0, block), FS_OK);
    EXPECT_EQ(a->writeBlock(a, 0, block), FS_ERR_NO_MEDIUM_KIND);
    EXPECT_EQ(GeoOf(a), kZero);
    EXPECT_EQ(Counters().versionQueries, 0);
    EXPECT_EQ(Counters().handlesOpened, 0);
}

// ---- the NT family's size rule ----

struct SizeCase {
    int64_t cylinders;
    uint32_t tracks, sectors, bytes;
    FS_ErrorCode check;
    int16_t kind;
};

// No test here selects a platform, so those that call open rely on the machine coming out of its
// reset as NT.
class NtSizeRule : public FloppyRig {};

// The product of the four numbers is rounded down to a multiple of 1024 and must then equal one of
// the two sizes. 2881 x 512 = 1,475,072 goes down to 1,474,560 and passes; 2882 x 512 = 1,475,584
// is already the next multiple. Products that overflow must be refused, not wrapped: in the last
// row 4 x 2^62 vanishes in 64 bits and 4 x 368,640 leaves 1,474,560.
TEST_F(NtSizeRule, RoundedTotalPicksTheMedium) {
    const SizeCase cases[] = {
        {80, 2, 18, 512, FS_OK, floppy::kMedium1440},
        {80, 2, 9, 512, FS_OK, floppy::kMedium720},
        {1474560 + 1023, 1, 1, 1, FS_OK, floppy::kMedium1440},     // up to 1023 more still counts
        {2881, 1, 1, 512, FS_OK, floppy::kMedium1440},             // 1,475,072
        {1474560 + 1024, 1, 1, 1, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        {2882, 1, 1, 512, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},  // 1,475,584
        {1474559, 1, 1, 1, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        {737280 + 1023, 1, 1, 1, FS_OK, floppy::kMedium720},
        {737279, 1, 1, 1, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        {80, 2, 15, 512, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},   // 1.2 MB
        {80, 2, 36, 512, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},   // 2.88 MB
        {0, 2, 18, 512, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        {-80, 2, 18, 512, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        {INT64_MAX, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
        // Wraps to exactly 1,474,560 in 64 bits: no floppy has such a geometry.
        {INT64_C(0x4000000000000000) + 368640, 4, 1, 1, FS_ERR_NOT_FORMATTED, floppy::kNoMedium},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cylinders << "x" << c.tracks << "x" << c.sectors << "x" << c.bytes);
        SetUp();
        Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
        emu_win32_set_geometry(0, c.cylinders, 0, c.tracks, c.sectors, c.bytes);
        // CheckMedium is called directly, so the family that open would have stored is set by
        // hand. The 7 is a leftover that the check must replace, with kNoMedium when the size is
        // refused.
        floppyState.platform = floppy::kFamilyNt;
        floppyState.mediumKind[0] = 7;
        EXPECT_EQ(floppy::CheckMedium(0, true), c.check);
        EXPECT_EQ(floppyState.mediumKind[0], c.kind);
        TearDown();
    }
}

TEST_F(NtSizeRule, GeometryRequestFailures) {
    // Not ready is "no disk" (-18); any other refusal of the request is a failure (-100).
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    emu_win32_set_not_ready(0, 1);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NO_DEVICE);
    emu_win32_set_not_ready(0, 0);

    // A copy of the kernel table with two entries swapped: each request fails with error 1, which
    // is not the not-ready answer. The driver is given the address of this local, so the shared
    // table goes back in before it ends.
    floppy::KernelCalls refusing = emu::win32::StandInKernel();
    refusing.deviceIoControl = [](floppy::KHandle, uint32_t, void *, uint32_t, void *, uint32_t, uint32_t *,
                                  void *) -> int32_t { return 0; };
    refusing.getLastError = []() -> uint32_t { return 1; };
    floppy::InstallKernel(&refusing);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_DEVICE_IO);
    floppy::InstallKernel(&emu::win32::StandInKernel());
}

TEST_F(NtSizeRule, VolumeThatCannotBeOpened) {
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    emu_win32_set_drive_present(0, 0);
    EXPECT_EQ(Dev(0)->open(Dev(0)), FS_ERR_NO_DEVICE);
    EXPECT_EQ(Dev(0)->prepare(Dev(0)), FS_OK);
    EXPECT_EQ(GeoOf(Dev(0)), kZero);
}

TEST_F(NtSizeRule, SectorsLargerThanABlockAreNeverMoved) {
    // 45 x 2 x 16 x 1024 multiplies out to 1.44 MB, but a 1024-byte sector would not fit the
    // 512-byte probe and block buffers.
    Insert(0, PatternedDisk(EMU_WIN32_DISK_1440, 1));
    // The total alone would pass the size rule, so the sector size has to be checked separately.
    emu_win32_set_geometry(0, 45, 0, 2, 16, 1024);
    FS_Device *a = Dev(0);
    EXPECT_EQ(a->open(a), FS_ERR_DEVICE_IO);
    EXPECT_EQ(a->prepare(a), FS_OK);
    uint8_t block[kSector];
    EXPECT_EQ(a->readBlock(a, 0, block), FS_ERR_DEVICE_IO);
    EXPECT_EQ(a->writeBlock(a, 4, block), FS_ERR_DEVICE_IO);
    // An error code could also follow a transfer that went wrong; zero counters show that no
    // sector was moved.
    EXPECT_EQ(Counters().sectorsRead[0], 0);
    EXPECT_EQ(Counters().sectorsWritten[0], 0);
}

}  // namespace
}  // namespace strata::test
