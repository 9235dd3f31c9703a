// The transfer header: save starts, break records, load starts, the date group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/state.h"
#include "transfer/coords.h"
#include "transfer_rig.h"

using namespace strata;
using test::Bytes;
using test::TransferRig;
using ::testing::ElementsAre;

namespace {

// Checks the transfer header byte by byte in both directions: the save starts against the exact
// bytes they write, the load starts against the values they return, the bytes they leave unread
// and the settings they put in g. The rig supplies the files: Written collects what a callback
// writes, Open offers given bytes for reading and Rest returns what is still unread. The settings
// in g outlast a call and steer how later records are read, so tests preset them to values that
// the call under test has to change or leave alone.
HeaderFileStructure DefaultHeader() {
    HeaderFileStructure h;
    EXPECT_EQ(P2C_InitHeaderFileStructure(&h), &h);
    return h;
}

// Version 5, three empty items for time, year and date, then the options as a length followed by
// data: flags C0, headerWord 7FFF, flagsMask C0 and headerLong 0, least significant byte first. FF
// ends the header. That makes 1 + 3 + 2 + 3 + 2 + 5 + 1 = 17 bytes.
const Bytes kDefaultStart = {0x05, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x02, 0xFF, 0x7F,
                             0x01, 0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF};

TEST(SaveStart, DefaultHeaderIs17BytesAndPutsTheSecondTextEarly) {
    TransferRig rig;
    const HeaderFileStructure h = DefaultHeader();
    EXPECT_EQ(h.size, 12);
    // Starts at 2 so that the 1 afterwards must come from the save start. The default mask C0 has
    // bit 5 clear, and saving then settles on 1, while loading the same bytes gives 2.
    g.stream.textLayoutMode = 2;
    EXPECT_EQ(rig.Written([&](int16_t f) { EXPECT_EQ(P2C_Do_Save_Start(f, &h), FS_OK); }), kDefaultStart);
    EXPECT_EQ(g.stream.textLayoutMode, 1);
}

TEST(SaveStart, DatedHeaderIs22Bytes) {
    TransferRig rig;
    const HeaderFileStructure h = DefaultHeader();
    // Only the low 8 bits of the date values are stored.
    const Bytes got = rig.Written(
        [&](int16_t f) { EXPECT_EQ(P2C_Do_Save_Start_DateTime(f, 12, 30, 0x16C, 3, -1, &h), FS_OK); });
    // The date group now holds data: 02 0C 1E is 12 and 30, 01 6C is 0x16C cut to 8 bits, and 02
    // 03 FF is 3 and -1. These five data bytes make the difference between 17 and 22.
    EXPECT_THAT(got, ElementsAre(0x05, 0x02, 0x0C, 0x1E, 0x01, 0x6C, 0x02, 0x03, 0xFF, 0x01, 0xC0, 0x02, 0xFF,
                                 0x7F, 0x01, 0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF));
}

TEST(SaveStart, OptionsAsStored) {
    TransferRig rig;
    HeaderFileStructure h = DefaultHeader();
    h.flags = 0xFF;  // flags and mask stay one-byte items even at 0xFF
    h.flagsMask = 0xFF;
    // -1 in headerWord or headerLong means absent and is written as an empty item, a single 00.
    h.headerWord = -1;
    h.headerLong = -1;
    EXPECT_THAT(rig.Written([&](int16_t f) { EXPECT_EQ(P2C_Do_Save_Start(f, &h), FS_OK); }),
                ElementsAre(0x05, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0xFF));
    EXPECT_EQ(g.stream.textLayoutMode, 1);  // mask bit 5 with flags bit 5 set: early

    // headerWord is still -1 from above, hence the 00 between flags and mask. The mask now has bit
    // 5 set while the flags have it clear, which selects layout 0.
    h.flags = 0x40;
    h.flagsMask = 0x20;
    h.headerLong = 0x01020304;
    EXPECT_THAT(rig.Written([&](int16_t f) { EXPECT_EQ(P2C_Do_Save_Start(f, &h), FS_OK); }),
                ElementsAre(0x05, 0x00, 0x00, 0x00, 0x01, 0x40, 0x00, 0x01, 0x20, 0x04, 0x04, 0x03, 0x02, 0x01,
                            0xFF));
    EXPECT_EQ(g.stream.textLayoutMode, 0);
}

TEST(SaveStart, RefusesANullHeaderAndPassesOnWriteFailures) {
    TransferRig rig;
    const HeaderFileStructure h = DefaultHeader();
    // The empty result shows that a null header is refused before the version byte is written, so
    // no partial header is left on the file.
    EXPECT_THAT(rig.Written([&](int16_t f) {
        EXPECT_EQ(P2C_Do_Save_Start(f, nullptr), FS_ERR_NULL_ARG);
        EXPECT_EQ(P2C_Do_Save_Start_DateTime(f, 1, 2, 3, 4, 5, nullptr), FS_ERR_NULL_ARG);
    }), ElementsAre());
    // Slot 1 holds no file.
    EXPECT_EQ(P2C_Do_Save_Start(1, &h), FS_ERR_NOT_OPEN);
    EXPECT_EQ(P2C_Do_Save_Start_DateTime(1, 1, 2, 3, 4, 5, &h), FS_ERR_NOT_OPEN);
    EXPECT_EQ(P2C_Create_File_Add_Break(1), FS_ERR_NOT_OPEN);
}

TEST(BreakAndCoordinates, BytesOnFile) {
    TransferRig rig;
    // A break is the position 0x7FFFFFFF twice, each stored upper half first as FF 7F FF FF,
    // followed by an empty item and the end byte.
    EXPECT_THAT(rig.Written([](int16_t f) { EXPECT_EQ(P2C_Create_File_Add_Break(f), FS_OK); }),
                ElementsAre(0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0xFF));
    // Upper half first, each half least significant byte first; c before b.
    EXPECT_THAT(rig.Written([](int16_t f) { EXPECT_EQ(PutCoordPair(f, -2, 0x12345678), FS_OK); }),
                ElementsAre(0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xFE, 0xFF));
    // Eight bytes make two coordinates. The ninth is there to show that a coordinate cut short is
    // reported as false.
    const int16_t r = rig.Open({0x34, 0x12, 0x78, 0x56, 0xFF, 0xFF, 0xFE, 0xFF, 0x01});
    int32_t a = 0, b = 0;
    // The first coordinate on file is the last argument of PutCoordPair, so a receives 0x12345678
    // and b receives -2.
    EXPECT_TRUE(ReadCoord(r, &a));
    EXPECT_TRUE(ReadCoord(r, &b));
    EXPECT_EQ(a, 0x12345678);
    EXPECT_EQ(b, -2);
    EXPECT_FALSE(ReadCoord(r, &a));  // one byte left
    rig.Close(r);
    EXPECT_TRUE(IsBreakPosition(0x7FFFFFFF, 0x7FFFFFFF));
    // The 16-bit maximum marks a break as well, but only when both coordinates have the same
    // width, as the mixed pair below shows.
    EXPECT_TRUE(IsBreakPosition(0x7FFF, 0x7FFF));
    EXPECT_FALSE(IsBreakPosition(0x7FFF, 0x7FFFFFFF));
}

// Load start ------------------------------------------------------------------------------

struct Loaded {
    FS_ErrorCode rc;
    int16_t code1, code2;
    LoadStartStructure info;
    Bytes rest;  // what the load start left unread
};

// Runs one load start on a file made of the given bytes. The unread rest has to be taken before
// the file is closed.
Loaded LoadStartOf(TransferRig &rig, const Bytes &file, int16_t type = 1) {
    Loaded l{};
    // A value that no type yields, so a test can tell that the codes were not set.
    l.code1 = l.code2 = -7;
    const int16_t r = rig.Open(file);
    l.rc = C2P_Do_Load_StartEx(r, type, &l.code1, &l.code2, &l.info);
    l.rest = rig.Rest(r);
    rig.Close(r);
    return l;
}

TEST(LoadStart, TypeTable) {
    TransferRig rig;
    struct Row {
        int16_t type, code1, code2;
    };
    // Type 9 is missing between 8 and 10, and the loop below expects it to be refused like the
    // values outside 1 to 16.
    const Row rows[] = {{1, 0, 1},   {2, 3, 6},   {3, 0, 4},   {4, 1, 0},   {5, 0, 2},   {6, 0, 3},
                        {7, 0, 5},   {8, 2, 0},   {10, 1, 10}, {11, 0, 11}, {12, 2, 12}, {13, 4, 13},
                        {14, 5, 14}, {15, 6, 15}, {16, 7, 16}};
    for (const Row &row : rows) {
        const Loaded l = LoadStartOf(rig, kDefaultStart, row.type);
        EXPECT_EQ(l.rc, FS_OK) << row.type;
        EXPECT_EQ(l.code1, row.code1) << row.type;
        EXPECT_EQ(l.code2, row.code2) << row.type;
    }
    // The type is checked before the file is touched: the whole header is still unread and code1
    // keeps its -7.
    for (int16_t refused : {0, 9, 17, -1}) {
        const Loaded l = LoadStartOf(rig, kDefaultStart, refused);
        EXPECT_EQ(l.rc, C2P_TYPE_REFUSED) << refused;
        EXPECT_EQ(l.rest, kDefaultStart) << "nothing read for type " << refused;
        EXPECT_EQ(l.code1, -7);
    }
}

TEST(LoadStart, DefaultHeaderLeavesTheLayoutOpen) {
    TransferRig rig;
    // Set to nonzero values so that the zeros expected below prove a reset. A layout or scale left
    // from an earlier file would otherwise carry over into this one.
    g.transfer.scaleCoordinates = 1;
    g.transfer.lastTextLayout = 1;
    Bytes file = kDefaultStart;
    // Stands for the first byte of a record. It must remain unread, since the load start stops
    // right behind the end byte.
    file.push_back(0xAB);
    const Loaded l = LoadStartOf(rig, file);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_THAT(l.rest, ElementsAre(0xAB));
    EXPECT_EQ(g.stream.loadFileVersion, 5);
    EXPECT_EQ(g.stream.recordEndByte, 255);
    EXPECT_EQ(g.stream.textLayoutMode, 2);
    // Bit 7 of the flags C0 is set, which turns scaling off.
    EXPECT_EQ(g.transfer.scaleCoordinates, 0);
    EXPECT_EQ(g.transfer.lastTextLayout, 0);
    EXPECT_EQ(g.transfer.emptyItemByte, 0);
    EXPECT_EQ(l.info.headerLong, 0);
    // A load start reports no date from the file but these fixed values: year 80 and 1 for the
    // date parts.
    EXPECT_EQ(l.info.year, 80);
    EXPECT_EQ(l.info.date1, 1);
}

TEST(LoadStart, OptionsWrittenAreOptionsLoaded) {
    TransferRig rig;
    HeaderFileStructure h = DefaultHeader();
    h.flags = 0x40;
    h.flagsMask = 0x20;
    h.headerLong = 0x11223344;
    const Bytes file = rig.Written([&](int16_t f) { P2C_Do_Save_Start_DateTime(f, 1, 2, 3, 4, 5, &h); });
    const Loaded l = LoadStartOf(rig, file);
    EXPECT_EQ(l.rc, FS_OK);
    // Mask 0x20 says that bit 5 of the flags counts, and in 0x40 it is clear, so the layout is 0
    // and not the open 2.
    EXPECT_EQ(g.stream.textLayoutMode, 0);
    EXPECT_EQ(g.transfer.scaleCoordinates, 1);  // bit 7 of 0x40 is clear
    EXPECT_EQ(l.info.headerLong, 0x11223344);
    // The date group is skipped, not reported.
    EXPECT_EQ(l.info.time1, 0);
    EXPECT_EQ(l.info.date2, 1);

    // An absent headerLong loads as 0, so the caller cannot tell it from a stored 0.
    h.headerLong = -1;
    const Loaded absent = LoadStartOf(rig, rig.Written([&](int16_t f) { P2C_Do_Save_Start(f, &h); }));
    EXPECT_EQ(absent.rc, FS_OK);
    EXPECT_EQ(absent.info.headerLong, 0);
}

TEST(LoadStart, HeaderForms) {
    TransferRig rig;
    struct Row {
        const char *what;
        Bytes file;
        FS_ErrorCode rc;
        // A negative mode or scale means that the row does not check it.
        int16_t mode, scale;
        size_t unread;  // bytes the load start leaves of the file
    };
    // The unread counts show where a bad item stops the load. A year item of length 2 is refused
    // at its length byte, leaving 3 bytes, whereas flags of width 2 are read to their end first,
    // leaving only the end byte. In the row with extra items, flags E0 have bits 7 and 5 set and
    // the mask is 20, so scale is 0 and mode is 1. The item of three bytes is skipped and 42 stays
    // unread.
    const Row rows[] = {
        {"version 0: no date group, end byte 00", {0x00, 0x00, 0x42}, FS_OK, 2, 0, 1},
        {"version 0 with items before the end byte", {0x00, 0x07, 0x01, 0xAA, 0x00, 0x42}, FS_OK, 2, 0, 1},
        {"version 3, one plain byte then items", {0x03, 0x00, 0x00, 0x00, 0x09, 0x02, 0x01, 0x02, 0xFF}, FS_OK, 2, 0,
         0},
        {"version 1 ending at its end byte", {0x01, 0x00, 0x00, 0x00, 0xFF}, FS_OK, 2, 0, 0},
        {"end byte in place of the time item", {0x05, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF}, FS_OK, 2, 1, 0},
        {"header ends after flags", {0x05, 0x00, 0x00, 0x00, 0x01, 0x20, 0xFF, 0x42}, FS_OK, 2, 1, 1},
        {"flags absent, mask bit 5", {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0xFF}, FS_OK, 0, 0, 0},
        {"extra items skipped", {0x05, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x01, 0x20, 0x00, 0x03, 1, 2, 3, 0xFF, 0x42},
         FS_OK, 1, 0, 1},
        {"version 6", {0x06, 0x00}, C2P_BAD_VERSION, -1, -1, 1},
        {"empty file", {}, C2P_BAD_VERSION, -1, -1, 0},
        {"year item of length 2", {0x05, 0x00, 0x02, 0x01, 0x02, 0x00}, C2P_BAD_ITEM, -1, -1, 3},
        {"time item of length 1", {0x05, 0x01, 0x00}, C2P_BAD_ITEM, -1, -1, 1},
        {"end byte in place of the year item", {0x05, 0x00, 0xFF}, C2P_BAD_ITEM, -1, -1, 0},
        {"flags of width 2", {0x05, 0x00, 0x00, 0x00, 0x02, 0x80, 0x80, 0xFF}, C2P_BAD_ITEM, -1, -1, 1},
        {"headerLong of width 3", {0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 1, 2, 3, 0xFF}, C2P_BAD_ITEM, -1,
         -1, 1},
        {"file ends inside the options", {0x05, 0x00, 0x00, 0x00, 0x01, 0xC0}, FS_ERR_EOF, -1, -1, 0},
        {"file ends before the end byte", {0x05, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x00}, FS_ERR_EOF, -1, -1,
         0},
        {"version 2 without its end byte", {0x02, 0x00, 0x00, 0x00, 0x07, 0x01}, FS_ERR_EOF, -1, -1, 0},
    };
    for (const Row &row : rows) {
        // 9 is a value that none of the headers produces, so a setting that was not written is
        // noticed.
        g.stream.textLayoutMode = 9;
        g.transfer.scaleCoordinates = 9;
        const Loaded l = LoadStartOf(rig, row.file);
        EXPECT_EQ(l.rc, row.rc) << row.what;
        EXPECT_EQ(l.rest.size(), row.unread) << row.what;
        if (row.mode >= 0) {
            EXPECT_EQ(g.stream.textLayoutMode, row.mode) << row.what;
        }
        if (row.scale >= 0) {
            EXPECT_EQ(g.transfer.scaleCoordinates, row.scale) << row.what;
        }
        // An empty file has no version byte to compare with. The version is recorded even when it
        // is refused, as for version 6.
        if (!row.file.empty()) {
            EXPECT_EQ(g.stream.loadFileVersion, row.file[0]) << row.what;
        }
    }
    // The last row fails with FS_ERR_EOF, yet its version 2 stays in g.
    EXPECT_EQ(g.stream.loadFileVersion, 2);
}

// In version 0 a 00 ends a record and FF stands for an empty item; later versions have it the
// other way round. The second load start shows that both bytes are set anew, so a version 0 file
// does not affect the next one.
TEST(LoadStart, VersionZeroSwapsTheEndAndEmptyBytes) {
    TransferRig rig;
    EXPECT_EQ(LoadStartOf(rig, {0x00, 0x00}).rc, FS_OK);
    EXPECT_EQ(g.stream.recordEndByte, 0);
    EXPECT_EQ(g.transfer.emptyItemByte, 255);
    EXPECT_EQ(LoadStartOf(rig, {0x04, 0x00, 0x00, 0x00, 0xFF}).rc, FS_OK);
    EXPECT_EQ(g.stream.recordEndByte, 255);
    EXPECT_EQ(g.transfer.emptyItemByte, 0);
}

TEST(LoadStart, NullOutputsAndClosedHandles) {
    TransferRig rig;
    int16_t c1, c2;
    LoadStartStructure info;
    const int16_t r = rig.Open(kDefaultStart);
    EXPECT_EQ(C2P_Do_Load_StartEx(r, 1, nullptr, &c2, &info), FS_ERR_NULL_ARG);
    EXPECT_EQ(C2P_Do_Load_StartEx(r, 1, &c1, nullptr, &info), FS_ERR_NULL_ARG);
    EXPECT_EQ(C2P_Do_Load_StartEx(r, 1, &c1, &c2, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(C2P_Do_Load_Start(r, 2, nullptr, &c2), FS_ERR_NULL_ARG);
    // None of the four refused calls has read a byte, so the same handle still offers the whole
    // header.
    EXPECT_EQ(rig.Rest(r), kDefaultStart);
    rig.Close(r);
    // Nothing open on the handle: the version byte cannot be read.
    EXPECT_EQ(C2P_Do_Load_Start(1, 2, &c1, &c2), C2P_BAD_VERSION);
    // The codes follow from the type alone and are set before the version is read, so they are
    // valid even though the load start failed.
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(c2, 6);
    EXPECT_EQ(g.stream.loadFileVersion, -1);
}

// Date group -----------------------------------------------------------------------------

TEST(GetDateTime, ReadsTheDateGroupWhateverTheHeader) {
    TransferRig rig;
    struct Row {
        const char *what;
        Bytes file;
        FS_ErrorCode rc;
        int16_t time1, time2, year, date1, date2;
    };
    // Unlike a load start, this call takes a year item of length 2 or an end byte as the close of
    // the group and returns FS_OK. What was read before stays and the rest keeps the defaults 0,
    // 0, 80, 1, 1. With 02 0C and then the end of the file, time1 is already 12 while time2 is
    // still 0. In version 0 a date group is read here, with FF as the empty time.
    const Row rows[] = {
        {"full group", {0x05, 0x02, 0x0C, 0x1E, 0x01, 0x6C, 0x02, 0x03, 0x0F, 0xFF}, FS_OK, 12, 30, 108, 3, 15},
        {"empty group", {0x05, 0x00, 0x00, 0x00, 0xFF}, FS_OK, 0, 0, 80, 1, 1},
        {"year item of length 2", {0x05, 0x02, 0x01, 0x02, 0x02, 0x07, 0x08, 0x02, 0x09, 0x0A}, FS_OK, 1, 2, 80, 1, 1},
        {"end byte in place of the time", {0x05, 0xFF, 0x01, 0x63}, FS_OK, 0, 0, 80, 1, 1},
        {"version 0: empty item FF, end byte 00", {0x00, 0xFF, 0x01, 0x10, 0x02, 0x05, 0x06}, FS_OK, 0, 0, 16, 5, 6},
        {"version 0 ending at once", {0x00, 0x00}, FS_OK, 0, 0, 80, 1, 1},
        {"file ends inside the group", {0x05, 0x02, 0x0C}, FS_ERR_EOF, 12, 0, 80, 1, 1},
        {"version 6", {0x06, 0x02, 0x01, 0x02}, C2P_BAD_VERSION, -9, -9, -9, -9, -9},
    };
    for (const Row &row : rows) {
        // -9 shows whether an output was written. With a refused version all five stay untouched,
        // so the defaults are set only after the version check.
        int16_t v[5] = {-9, -9, -9, -9, -9};
        const int16_t r = rig.Open(row.file);
        EXPECT_EQ(C2P_Get_DateTime(r, &v[0], &v[1], &v[2], &v[3], &v[4]), row.rc) << row.what;
        EXPECT_THAT(v, ElementsAre(row.time1, row.time2, row.year, row.date1, row.date2)) << row.what;
        rig.Close(r);
    }
    int16_t v[5];
    EXPECT_EQ(C2P_Get_DateTime(0, &v[0], nullptr, &v[2], &v[3], &v[4]), FS_ERR_NULL_ARG);
}

TEST(GetDateTime, SetsOnlyVersionAndEndBytes) {
    TransferRig rig;
    // Settings a load start would replace. Reading the date in between must not disturb them, so
    // only the version and the end byte may change below.
    g.stream.textLayoutMode = 1;
    g.transfer.scaleCoordinates = 1;
    g.transfer.lastTextLayout = 2;
    int16_t v[5];
    const int16_t r = rig.Open({0x00, 0x00});
    EXPECT_EQ(C2P_Get_DateTime(r, &v[0], &v[1], &v[2], &v[3], &v[4]), FS_OK);
    rig.Close(r);
    EXPECT_EQ(g.stream.loadFileVersion, 0);
    EXPECT_EQ(g.stream.recordEndByte, 0);
    EXPECT_EQ(g.stream.textLayoutMode, 1);
    EXPECT_EQ(g.transfer.scaleCoordinates, 1);
    EXPECT_EQ(g.transfer.lastTextLayout, 2);
}

}  // namespace
