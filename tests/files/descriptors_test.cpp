// File descriptors: positions relative to the header, refusal of freed, renamed or reused
// entries, and the two kinds of open.
#include <cstring>

#include "file_rig.h"
#include "fs/files.h"

namespace strata::test {
namespace {

// The descriptor of the stored file name.number, found by listing.
bool DescriptorOf(const std::string &name, int number, FS_FileDescr *fd) {
    // Every position is read in turn and the caller decides by number and name, since the listing
    // also stops on free entries, whose number is 0.
    FS_Dir dir;
    if (FS_OpenDir(nullptr, &dir) != FS_OK) return false;
    while (FS_ReadDir(&dir) == FS_OK) {
        FS_DirEntry e;
        FS_GetDirEntry(&dir, &e);
        // The stored name is eight characters padded with blanks and is cut at 8 to match Name8.
        // The descriptor is taken while the iterator still stands on the matching entry.
        if (e.number == number && std::string(e.name, 8) == Name8(name)) return FD_GetCurrFileDescr(&dir, fd) == FS_OK;
    }
    return false;
}

std::vector<uint8_t> ReadAll(int16_t h) {
    std::vector<uint8_t> bytes;
    // FS_Getc gives -1 at the end and on a failed read alike, so a failure shows up as a result
    // that is too short.
    for (int c = FS_Getc(h); c != -1; c = FS_Getc(h)) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

TEST(Descriptors, IndexCountsFromTheHeaderAndOpensTheSameBytes) {
    FileRig rig(emu::Medium::Floppy1440);
    // An entry takes 16 bytes, so a 512-byte block holds 32 and the header leaves room for 31
    // files in the first. F.40 therefore lies at 32 + 8, and its length is 40 * 20 = 800 bytes.
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(rig.Store("F." + std::to_string(i), Pattern(static_cast<size_t>(i * 20), static_cast<unsigned>(i))), FS_OK);
    FS_FileDescr fd;
    ASSERT_TRUE(DescriptorOf("F", 40, &fd));
    EXPECT_EQ(fd.index, 40);  // entry 8 of the block after the header
    EXPECT_EQ(fd.number, 40);
    EXPECT_EQ(fd.device, rig.Dev());
    const int16_t h = FD_OpenR(&fd);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(ReadAll(h), Pattern(800, 40));
    EXPECT_EQ(FD_CloseR(h), FS_OK);
    // A null device marks the slot as free again after the close.
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
}

TEST(Descriptors, NameChecksumAndName) {
    FileRig rig(emu::Medium::Floppy1440);
    // The checksum is the XOR of the eight characters: 0x41 ^ 0x42 = 3, and the six blanks cancel
    // out in pairs.
    EXPECT_EQ(NameChecksum("AB      "), 0x0003);
    // Seven blanks leave one 0x20 over, and 0x80 widens to 0xFF80, which gives 0xFFA0.
    EXPECT_EQ(NameChecksum("\x80       "), static_cast<int16_t>(0xFF80 ^ 0x20));  // bytes widen with their sign
    ASSERT_EQ(rig.Store("AB.3", {}), FS_OK);
    FS_FileDescr fd;
    ASSERT_TRUE(DescriptorOf("AB", 3, &fd));
    EXPECT_EQ(fd.check, 0x0003);
    char name[9];
    std::memset(name, '#', sizeof name);
    FS_Dir work;
    EXPECT_EQ(FD_GetNameOfFile(&fd, name, &work), FS_OK);
    EXPECT_EQ(std::string(name, 8), "AB      ");
    EXPECT_EQ(name[8], '#') << "no terminator after the eighth character";
}

TEST(Descriptors, RenameAndDeleteInvalidateThem) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("A.1", {1}), FS_OK);
    ASSERT_EQ(rig.Store("B.1", {2}), FS_OK);
    ASSERT_EQ(rig.Store("C.1", {3}), FS_OK);
    FS_FileDescr a, b;
    ASSERT_TRUE(DescriptorOf("A", 1, &a));
    ASSERT_TRUE(DescriptorOf("B", 1, &b));
    // The entry keeps its position and number 1; only the name checksum tells the two apart, 0x61
    // for A against 0x7A for Z.
    ASSERT_EQ(FS_Rename("A.1", "Z.1"), FS_OK);
    EXPECT_EQ(FD_OpenR(&a), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    ASSERT_EQ(FS_Delete("Z.1"), FS_OK);
    ASSERT_EQ(FS_Delete("B.1"), FS_OK);
    ASSERT_EQ(rig.Store("B.1", {9}), FS_OK);  // takes the first free entry, the one A had
    // The new B.1 has the old name and number but lies at entry 1, while this descriptor still
    // points at entry 2, now free.
    EXPECT_EQ(FD_OpenR(&b), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FD_OpenR_NoIntegrityTest(&b), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FD_Delete(&b), FS_ERR_NOT_FOUND);
    char name[8];
    FS_Dir work;
    EXPECT_EQ(FD_GetNameOfFile(&b, name, &work), FS_ERR_NOT_FOUND);
    EXPECT_EQ(GetErrno(), FS_ERR_NOT_FOUND);
}

TEST(Descriptors, SurviveHeaderMovesOnFlash) {
    FileRig rig(emu::Medium::Flash1M);
    ASSERT_EQ(rig.Store("KEEP", Pattern(1500)), FS_OK);
    FS_FileDescr fd;
    ASSERT_TRUE(DescriptorOf("KEEP", 999, &fd));
    const int before = rig.View().Header();
    // Each commit moves the header group on by 17 blocks. Sector 0 has its last position at block
    // 102, so eight commits carry the group on to block 128 and beyond.
    for (int i = 1; i <= 8; ++i) ASSERT_EQ(rig.Store("N." + std::to_string(i), {}), FS_OK);  // crosses to sector 1
    ASSERT_NE(rig.View().Header(), before);
    // The index counts from the header, so the descriptor taken before the moves still finds its
    // entry in the new group.
    const int16_t h = FD_OpenR(&fd);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ReadAll(h), Pattern(1500));
    FD_CloseR(h);
    EXPECT_EQ(FD_Delete(&fd), FS_OK);
    EXPECT_EQ(FS_OpenR("KEEP"), FS_ERR_NOT_FOUND);
    EXPECT_EQ(rig.View().Check(true), "");
}

TEST(Descriptors, IntegrityTestOnlyInFDOpenR) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("W", Pattern(600)), FS_OK);  // 2 blocks
    MediumView view = rig.View();
    RawEntry e;
    ASSERT_TRUE(view.FindFile(Name8("W"), 999, &e));
    // Written straight to the medium without a commit: the entry now counts 3 blocks, while 600
    // bytes at 510 a block make a chain of 2.
    view.SetWord(view.Header(), e.index * 16 + 12, 3);
    FS_FileDescr fd;
    ASSERT_TRUE(DescriptorOf("W", 999, &fd));
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_DAMAGED);
    EXPECT_EQ(GetErrno(), FS_ERR_DAMAGED);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
    // This open leaves the count unchecked, and reading follows the link words, so all 600 bytes
    // come back and the reader stops at the regular end.
    const int16_t h = FD_OpenR_NoIntegrityTest(&fd);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(ReadAll(h), Pattern(600));
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    FD_CloseR(h);
}

TEST(Descriptors, OfTheFileBeingWritten) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("FIRST", {}), FS_OK);
    const int16_t w = FS_OpenW("NEW.12");
    ASSERT_GE(w, 0);
    FS_FileDescr fd;
    EXPECT_EQ(FD_GetFileDescr(w, &fd), FS_OK);
    EXPECT_EQ(fd.number, 12) << "without the writing mark";
    EXPECT_EQ(fd.index, 2);
    // The descriptor already holds the final number and position, so it starts to work, unchanged,
    // once FS_CloseW has committed the entry.
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_NOT_FOUND) << "not committed yet";
    ASSERT_EQ(FS_Puts("hello", w), FS_OK);
    ASSERT_EQ(FS_CloseW(w), FS_OK);
    const int16_t h = FD_OpenR(&fd);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ReadAll(h), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    FD_CloseR(h);
    // Handle 1 is a slot that nobody has opened; handle 5 lies past the two slots there are.
    EXPECT_EQ(FD_GetFileDescr(1, &fd), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FD_GetFileDescr(5, &fd), FS_ERR_NOT_OPEN);
}

TEST(Descriptors, ArgumentRefusals) {
    FileRig rig(emu::Medium::Floppy1440);
    FS_Dir zeroed = {};
    FS_FileDescr fd = {};
    EXPECT_EQ(FD_GetCurrFileDescr(&zeroed, &fd), FS_ERR_DIR_NOT_OPEN);
    EXPECT_EQ(FD_GetCurrFileDescr(nullptr, &fd), FS_ERR_NULL_ARG);
    EXPECT_EQ(FD_OpenR(nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(FD_Delete(nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_NO_DEVICE) << "a descriptor without a device";
    fd.device = rig.Dev();
    fd.index = -3;
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_NOT_FOUND);
    // Two blocks of 32 entries give positions 0 to 63; position 64 would already fall into the map
    // block.
    fd.index = 64;  // past the two directory blocks
    EXPECT_EQ(FD_OpenR(&fd), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FS_FileInfo(0)->device, nullptr);
}

// The volume header (position 0) and free entries are no files: opening or deleting them
// through a descriptor would read a stale chain or wipe the volume signature.
TEST(Descriptors, NeverNameTheHeaderOrAFreeEntry) {
    FileRig rig(emu::Medium::Floppy1440);
    ASSERT_EQ(rig.Store("GONE", Pattern(600)), FS_OK);
    FS_FileDescr gone;
    ASSERT_TRUE(DescriptorOf("GONE", 999, &gone));
    ASSERT_EQ(FS_Delete("GONE"), FS_OK);
    ASSERT_EQ(rig.Store("LIVE", Pattern(600, 2)), FS_OK);  // takes the freed blocks (and entry)
    ASSERT_EQ(rig.Store("LIVE2", Pattern(600, 3)), FS_OK);

    FS_Dir dir;
    ASSERT_EQ(FS_OpenDir(nullptr, &dir), FS_OK);
    FS_FileDescr header;
    // Before the first FS_ReadDir the iterator stands on position 0, the volume header, so a
    // descriptor of it can be had but not used.
    ASSERT_EQ(FD_GetCurrFileDescr(&dir, &header), FS_OK);
    EXPECT_EQ(header.index, 0);
    EXPECT_EQ(FD_OpenR(&header), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FD_Delete(&header), FS_ERR_NOT_FOUND);

    // Entries 1 and 2 are LIVE and LIVE2, so five steps end on entry 5, which was never used.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(FS_ReadDir(&dir), FS_OK);  // a free entry
    FS_FileDescr freeEntry;
    ASSERT_EQ(FD_GetCurrFileDescr(&dir, &freeEntry), FS_OK);
    EXPECT_EQ(freeEntry.number, 0);
    // Opened without the integrity test, so the refusal cannot come from a chain check.
    EXPECT_EQ(FD_OpenR_NoIntegrityTest(&freeEntry), FS_ERR_NOT_FOUND);
    EXPECT_EQ(FD_Delete(&freeEntry), FS_ERR_NOT_FOUND);

    EXPECT_EQ(rig.Base().Init(), FS_OK) << "the volume still mounts";
    std::vector<uint8_t> back;
    ASSERT_EQ(rig.Load("LIVE", &back), FS_OK);
    EXPECT_EQ(back, Pattern(600, 2));
    EXPECT_EQ(rig.View().Check(true), "");
}

}  // namespace
}  // namespace strata::test
