// Formatting, the write test, space queries, listing and the flash header rotation.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "fs/alloc_map.h"
#include "fs/layout.h"
#include "support/fixtures.h"

using strata::emu::Medium;
using strata::test::Rig;

namespace {

// Runs the volume calls on simulated media and compares status codes, counts and raw stored bytes
// with fixed expectations. Each test builds its own Rig, initialises or formats its media, then
// works through the current device or an explicit FS_Device. Raw() lets a test inspect or plant
// bytes behind the library's back, while fault and read counters show when the medium was touched.
// OpenedDir only supplies a zeroed FS_Dir; FS_OpenDir has to succeed on it before entries can be
// read.
FS_Dir OpenedDir() {
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    return dir;
}

// Simulates one directory commit on flash: the next group position gets a copy of the header
// block and the old header is invalidated (the commit engine does this for real).
int16_t MoveHeaderGroup(FS_Device *dev) {
    int16_t current = 0, next = 0;
    EXPECT_EQ(strata::NextHeaderPosition(dev, &current, &next), FS_OK);
    uint8_t block[1024];
    for (int i = 0; i < dev->layout->groupBlocks; ++i) {
        EXPECT_EQ(dev->readBlock(dev, static_cast<int16_t>(current + i), block), FS_OK);
        EXPECT_EQ(dev->writeBlock(dev, static_cast<int16_t>(next + i), block), FS_OK);
    }
    // Invalidating clears bytes 1 to 3 of the old header, so it has to follow the copy. Done
    // first, the new group would inherit the cleared signature and FindHeader would have nothing
    // to find.
    EXPECT_EQ(strata::InvalidateHeader(dev, current, block), FS_OK);
    return next;
}

}  // namespace

TEST(Format, FloppyHeaderBytesAndSpace) {
    Rig rig({Medium::Floppy1440});
    rig.Format(0, "DATA");
    const uint8_t expected[16] = {'K', 'D', 'O', 'S', 'D', 'A', 'T', 'A', ' ', ' ', ' ', ' ', 0x40, 0x0B, 0x01, 0x5A};
    const uint8_t *raw = rig.Sim(0).Raw();
    EXPECT_EQ(std::memcmp(raw, expected, 16), 0);
    for (int i = 16; i < 1024; ++i) ASSERT_EQ(raw[i], 0) << i;  // rest of block 0 and block 1
    // Block 2 holds the map, one bit per block from bit 0 up: 0x07 marks blocks 0, 1 and 2 as
    // used.
    EXPECT_EQ(raw[1024], 0x07);
    EXPECT_EQ(FS_TotalBlocks(), 2877);
    EXPECT_EQ(FS_BlocksUsed(), 3);
    EXPECT_EQ(FS_BlocksFree(), 2874);
    // 2880 blocks less 3 reserved give 2877; the 3 counted as used leave 2874, and 2874 * 512 =
    // 1471488 bytes.
    EXPECT_EQ(FS_SpaceFree(), 1471488);
    EXPECT_EQ(FS_DeviceSize(), 1440);
    EXPECT_EQ(FS_BlockSize(), 512);
}

TEST(Format, SpaceAndCapacityOnEveryMedium) {
    // Flash totals leave out the reserved area and one spare sector: on the 1 MiB flash 2048 - 256
    // - 128 = 1664. The capacity figure is a single byte that doubles with the flash size, 64 then
    // 128, so the 256 due for 4 MiB is stored as 0.
    struct Case { Medium m; int16_t total; int16_t used; uint8_t capacity; } cases[] = {
        {Medium::Floppy720, 1437, 3, 45},   {Medium::Flash1M, 1664, 0, 64},  {Medium::Flash2M, 1856, 0, 128},
        {Medium::Flash4M, 3904, 0, 0},      {Medium::Card16M, 16192, 0, 0},  {Medium::Perom1FD5, 1007, 1, 8},
        {Medium::Perom1FA4, 2039, 1, 32}};
    // Without a layout the count starts at map byte dataStart / 8, so reserved blocks sharing
    // that byte are counted as used.
    for (const Case &c : cases) {
        Rig rig({c.m});
        rig.Format();
        SCOPED_TRACE(strata::emu::NameOf(c.m));
        EXPECT_EQ(FS_TotalBlocks(), c.total);
        EXPECT_EQ(FS_BlocksUsed(), c.used);
        EXPECT_EQ(FS_BlocksFree(), c.total - c.used);
        EXPECT_EQ(rig.Sim(0).Raw()[15], c.capacity);
        int16_t header = -1;
        EXPECT_EQ(strata::FindHeader(rig.Dev(0), &header), FS_OK);
        EXPECT_EQ(header, 0);
    }
}

TEST(Format, RefusedWhileWriterOpen) {
    Rig rig({Medium::Floppy1440});
    rig.Format();
    // The counter is raised by hand, so the refusal is tested without opening a file.
    strata::g.writersOpen = 1;
    EXPECT_EQ(FS_Format("A:X"), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(FS_Test("A:X"), FS_ERR_WRITER_OPEN);
    EXPECT_EQ(GetErrno(), FS_ERR_WRITER_OPEN);
}

TEST(Format, FailedWriteLeavesMediumUnformatted) {
    Rig rig({Medium::Floppy1440});
    rig.Init();
    // The first write succeeds and the second fails, which stops the format with part of the
    // volume already on the medium.
    rig.Sim(0).Faults().FailNth(strata::emu::Op::Program, 2, -100);
    EXPECT_EQ(FS_Format("A:X"), -100);
    EXPECT_EQ(GetErrno(), -100);
    rig.Sim(0).Faults().Clear();
    // The signature goes out last: a medium whose format stopped part way reads unformatted.
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(FS_Format("A:X"), FS_OK);
}

TEST(WriteTest, PassesThenFormats) {
    Rig rig({Medium::Floppy1440});
    rig.Init();
    EXPECT_EQ(FS_Test("A:CHECKED"), FS_OK);
    EXPECT_EQ(FS_Init(nullptr), FS_OK);
    // Block 4 was tested with pattern (i + 3) mod 256 and is not touched by formatting.
    EXPECT_EQ(rig.Sim(0).Raw()[4 * 512 + 10], 13);
}

TEST(WriteTest, MediumDroppingABitIsDamaged) {
    // A device whose block 4 drops bit 7 of every byte it stores.
    static strata::emu::SimDevice *sim;
    // Both pointers are static because a lambda that becomes a plain function pointer cannot
    // capture locals.
    static FS_ErrorCode (*realWrite)(FS_Device *, int16_t, const uint8_t *);
    Rig rig({Medium::Floppy1440});
    sim = &rig.Sim(0);
    rig.Init();
    // Saved before the slot is replaced; read afterwards, it would hold the lambda itself and
    // every write would recurse without end.
    realWrite = rig.Dev(0)->writeBlock;
    rig.Dev(0)->writeBlock = [](FS_Device *dev, int16_t block, const uint8_t *data) -> FS_ErrorCode {
        if (block != 4) return realWrite(dev, block, data);
        uint8_t copy[512];
        // The test pattern (i + 3) mod 256 first needs bit 7 at i = 125, where 128 is stored as 0,
        // so reading back finds a mismatch.
        for (int i = 0; i < 512; ++i) copy[i] = static_cast<uint8_t>(data[i] & 0x7F);
        return realWrite(dev, block, copy);
    };
    EXPECT_EQ(FS_Test("A:X"), FS_ERR_DAMAGED);
    EXPECT_EQ(FS_Init(nullptr), FS_ERR_NOT_FORMATTED);  // not formatted
    (void)sim;
}

TEST(Listing, FreshFloppyHas63FreeEntries) {
    Rig rig({Medium::Floppy1440});
    rig.Format(0, "LIST");
    FS_Dir dir = OpenedDir();
    ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
    FS_DirEntry e;
    ASSERT_EQ(FS_GetDirEntry(&dir, &e), FS_OK);
    // Right after opening, the current entry is the volume header itself; the first FS_ReadDir
    // moves past it.
    EXPECT_EQ(std::memcmp(&e, "KDOS", 4), 0);
    int steps = 0;
    while (FS_ReadDir(&dir) == FS_OK) {
        ASSERT_EQ(FS_GetDirEntry(&dir, &e), FS_OK);
        EXPECT_EQ(e.number, 0);
        ++steps;
    }
    // Each 512-byte block holds 32 entries of 16 bytes. Two directory blocks give 64, less the
    // header entry makes 63.
    EXPECT_EQ(steps, 63);
    EXPECT_EQ(FS_ReadDir(&dir), FS_ERR_NOT_FOUND);  // stays at the end
    EXPECT_EQ(FS_FilesPresent(&dir), 0);
    EXPECT_EQ(GetErrno(), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_GetDirEntry(nullptr, &e), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_GetDirEntry(&dir, nullptr), FS_ERR_NULL_ARG);
}

TEST(Listing, CrossesDirectoryBlocksInOrder) {
    Rig rig({Medium::Floppy1440});
    rig.Format();
    uint8_t *raw = rig.Sim(0).Raw();
    // Files in the last entry of the header block and the first entry of the next block.
    const int positions[] = {31 * 16, 512};
    // Only the number and the name are planted, with no chain or map bits, because listing needs
    // just the entries. A number other than 0 marks an entry as taken.
    for (int i = 0; i < 2; ++i) {
        uint8_t *e = raw + positions[i];
        e[0] = static_cast<uint8_t>(i + 1);
        std::memcpy(e + 4, i ? "SECOND  " : "FIRST   ", 8);
    }
    FS_Dir dir = OpenedDir();
    ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
    std::string seen;
    while (FS_ReadDir(&dir) == FS_OK)
        if (dir.entry->number) seen += std::string(dir.entry->name, 8) + std::to_string(dir.entry->number);
    EXPECT_EQ(seen, "FIRST   1SECOND  2");
    // The walk has already reached the end, yet both files are counted, so the count does not
    // depend on the current position.
    EXPECT_EQ(FS_FilesPresent(&dir), 2);
}

TEST(Listing, UnformattedAndDamagedMedia) {
    Rig rig({Medium::Flash1M, Medium::Floppy1440});
    rig.Init();
    FS_Dir dir = OpenedDir();
    EXPECT_EQ(FS_OpenDir(rig.Dev(0), &dir), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(DoCd("B:"), FS_ERR_NOT_FORMATTED);
    EXPECT_EQ(FS_OpenDir(nullptr, &dir), FS_ERR_NOT_FORMATTED);
    FS_Dir unopened = OpenedDir();
    EXPECT_EQ(FS_ReadDir(&unopened), FS_ERR_DIR_NOT_OPEN);
}

TEST(HeaderGroups, RotateThroughBothHeaderSectors) {
    Rig rig({Medium::Flash1M});
    rig.Format();
    FS_Device *dev = rig.Dev(0);
    const uint8_t *raw = rig.Sim(0).Raw();
    // Groups are 17 blocks long and may not cross a sector of 128. Seven fit, starting at 0 to
    // 102; an eighth at 119 would run to 135, so the next starts at 128. After 230 the second
    // sector is full too and the rotation returns to 0.
    const int16_t expected[] = {17, 34, 51, 68, 85, 102, 128, 145, 162, 179, 196, 213, 230, 0, 17};
    for (int16_t want : expected) {
        const int16_t got = MoveHeaderGroup(dev);
        ASSERT_EQ(got, want);
        int16_t found = -1;
        ASSERT_EQ(strata::FindHeader(dev, &found), FS_OK);
        EXPECT_EQ(found, want);
    }
    // The last move went from 0 to 17, so block 0 again holds an invalidated header.
    EXPECT_EQ(std::memcmp(raw + 1, "DOS", 3) == 0, false);
    // After the first commit block 0 reads zero in bytes 1..3.
    Rig fresh({Medium::Flash1M});
    fresh.Format();
    MoveHeaderGroup(fresh.Dev(0));
    const uint8_t zero[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(fresh.Sim(0).Raw() + 1, zero, 3), 0);
    FS_Dir dir = OpenedDir();
    ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
    EXPECT_EQ(dir.headerBlock, 17);
}

TEST(HeaderGroups, FindHeaderReadsNothingWithoutLayoutAndFailsOnErasedFlash) {
    Rig rig({Medium::Floppy1440, Medium::Flash1M});
    rig.Init();
    DoCd("B:");
    rig.Sim(0).ApplyGeometry();
    // Reset only after the drive change and the geometry setup, so that just the reads made by
    // FindHeader are counted.
    rig.Sim(0).ResetCounters();
    rig.Sim(1).ResetCounters();
    int16_t h = -1;
    // Without a layout the header has a fixed place, so FS_OK here does not mean the medium is
    // formatted: this floppy never was.
    EXPECT_EQ(strata::FindHeader(rig.Dev(0), &h), FS_OK);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(rig.Sim(0).ReadCalls(), 0);
    EXPECT_EQ(strata::FindHeader(rig.Dev(1), &h), FS_ERR_NOT_FORMATTED);
    // Erased sectors are skipped after one probe each.
    EXPECT_EQ(rig.Sim(1).ReadCalls(), 2);
}

TEST(Geometry, ImpossibleGeometryIsNeverRead) {
    Rig rig({Medium::Floppy1440});
    rig.Format();
    FS_Device *dev = rig.Dev(0);
    struct Mutation { const char *what; void (*apply)(FS_Device *); } mutations[] = {
        {"block size 0", [](FS_Device *d) { d->blockSize = 0; }},
        {"block size 2048", [](FS_Device *d) { d->blockSize = 2048; }},
        {"block size 100", [](FS_Device *d) { d->blockSize = 100; }},
        {"map beyond medium", [](FS_Device *d) { d->blockCount = 2; }},
        {"map too small for medium", [](FS_Device *d) { d->blockCount = 8000; }},
        {"negative header", [](FS_Device *d) { d->headerBlock = -1; }},
    };
    for (const Mutation &m : mutations) {
        // Restores the good geometry first, so each round tests one bad field and not the sum of
        // the earlier ones.
        rig.Sim(0).ApplyGeometry();
        m.apply(dev);
        rig.Sim(0).ResetCounters();
        FS_Dir dir = OpenedDir();
        EXPECT_EQ(FS_OpenDir(dev, &dir), FS_ERR_NO_DEVICE) << m.what;
        EXPECT_EQ(FS_BlocksUsed(), FS_ERR_NO_DEVICE) << m.what;
        // Zero reads show that the fields alone caused the refusal, before any block was requested
        // with them.
        EXPECT_EQ(rig.Sim(0).ReadCalls(), 0) << m.what;
    }
}
