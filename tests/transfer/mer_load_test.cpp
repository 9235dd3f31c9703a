// Loading MER records: layouts, ends, breaks, scaling, times and damaged records.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "transfer_rig.h"

using namespace strata;
using test::Bytes;
using test::Cat;
using test::HeaderBytes;
using test::TransferRig;

namespace {

// Feeds hand-built byte strings to the MER loader and checks the result code, the record's members
// and the bytes left unread. LoadFirst joins a header and a body, runs the load start, presets the
// remembered text layout and loads one record; tests that need several records open the file
// themselves. A body is 8 coordinate bytes, then length-prefixed items, then an end byte, which is
// 0xFF except in the version 0 test. Item positions matter throughout: the early layout has 20
// items, with a text2 as item 2 and another as item 16, while the late one has 19.
const Bytes kOrigin(8, 0x00);  // both coordinates 0

// What one load produced, gathered before the file is closed so that the checks need no open
// handle.
struct MerLoad {
    FS_ErrorCode rc;
    MERStructure rec;
    Bytes rest;  // what the load left unread
};

// Loads the first record of header + body, with lastTextLayout preset after the load start.
MerLoad LoadFirst(TransferRig &rig, const Bytes &header, const Bytes &body, int16_t lastLayout = 0) {
    MerLoad l{};
    // A body that already starts with its own header is passed with an empty header argument.
    const int16_t r = rig.Open(Cat({header, body}));
    int16_t c1, c2;
    EXPECT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    // The remembered layout is global state that carries over between records, so setting it here
    // keeps one table row from influencing the next.
    g.transfer.lastTextLayout = lastLayout;
    // The fill pattern makes a member the loader failed to set show up as 0x5A bytes instead of
    // passing for a default.
    std::memset(&l.rec, 0x5A, sizeof l.rec);
    l.rc = C2P_LoadFileOfMER(r, &l.rec);
    // Must come before Close, since the remaining bytes are read through the same handle.
    l.rest = rig.Rest(r);
    rig.Close(r);
    return l;
}

MERStructure Defaults() {
    MERStructure m;
    P2C_InitMERStructure(&m);
    return m;
}

// The comparison covers padding too, such as the byte between byte1 at 92 and word1 at 94, so
// initialising and loading must leave identical bytes there as well.
void ExpectDefaultsFrom(const MERStructure &got, const char *what) {
    MERStructure want = Defaults();
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0) << what;
}

// After text1 come two candidates, X and Y, of lengths nX and nY. Layout 1 reads them as text2 and
// byte1, layout 2 as byte1 and word1. With mode 2 the lengths decide first: an nY of 2 gives
// layout 2, while an nY of 1 gives layout 1 when nX is 0 or 2. When nX is 1 and nY is 0, the
// character in X decides, and lengths that settle nothing fall back on the previous record's
// layout.
TEST(MerLoad, SecondTextLayoutTable) {
    TransferRig rig;
    struct Row {
        const char *what;
        int mode;        // from the header: 1 early, 0 late, 2 undecided
        int16_t last;    // lastTextLayout before the record
        Bytes items;     // after coordinates and an empty text1, up to the record's end byte
        FS_ErrorCode rc;
        int16_t layout;  // lastTextLayout afterwards
        // This and the members below are the expected record values; a member that was not loaded
        // shows its default, which is 255 for bytes, -1 for words and an empty text.
        std::string text2;
        uint8_t byte1;
        int16_t word1;
        uint8_t byte2;
    };
    // Worked row "nX 2, nY 1": 02 48 49 is the text HI, 01 09 sets byte1 to 9, and 02 34 12 is a
    // little-endian word, so word1 is 0x1234 and the layout becomes 1.
    const Row rows[] = {
        {"mode 1: X text2, Y byte1", 1, 0, {0x01, 'Q', 0x01, 0x05}, FS_OK, 1, "Q", 5, -1, 255},
        {"mode 1: Y of width 2 is no byte1", 1, 0, {0x02, 'A', 'B', 0x02, 0x01, 0x00}, C2P_BAD_ITEM, 1, "AB", 255, -1,
         255},
        {"mode 0: X byte1, Y word1", 0, 0, {0x01, 0x05, 0x02, 0x34, 0x12}, FS_OK, 2, "", 5, 0x1234, 255},
        {"mode 0: a text is no byte1", 0, 0, {0x03, 'A', 'B', 'C', 0x00}, C2P_BAD_ITEM, 2, "", 255, -1, 255},
        {"nX 1, nY 2", 2, 0, {0x01, 0x07, 0x02, 0x34, 0x12}, FS_OK, 2, "", 7, 0x1234, 255},
        {"nX 2, nY 2", 2, 1, {0x02, 'H', 'I', 0x02, 0x34, 0x12}, C2P_BAD_ITEM, 2, "", 255, -1, 255},
        {"nX 2, nY 1", 2, 0, {0x02, 'H', 'I', 0x01, 0x09, 0x02, 0x34, 0x12}, FS_OK, 1, "HI", 9, 0x1234, 255},
        {"nX 2, nY 0", 2, 0, {0x02, 'H', 'I', 0x00, 0x02, 0x34, 0x12}, FS_OK, 1, "HI", 255, 0x1234, 255},
        {"nX 2 from a control byte, nY 0: a rejected text2", 2, 0, {0x02, 0x05, 'A', 0x00, 0x02, 0x34, 0x12}, FS_OK, 1,
         "", 255, 0x1234, 255},
        {"nX 1 control, nY 0", 2, 0, {0x01, 0x05, 0x00, 0x01, 0x06}, FS_OK, 2, "", 5, -1, 6},
        {"nX 1 letter, nY 0", 2, 0, {0x01, 'Q', 0x00, 0x02, 0x34, 0x12}, FS_OK, 1, "Q", 255, 0x1234, 255},
        {"nX 1, 0x85 is a control once bit 7 is cleared", 2, 1, {0x01, 0x85, 0x00}, FS_OK, 2, "", 0x85, -1, 255},
        {"nX 1, 0xFF is 0x7F once bit 7 is cleared", 2, 1, {0x01, 0xFF, 0x00, 0x01, 0x06}, FS_OK, 2, "", 255, -1, 6},
        {"nX 1, 0xC1 is a letter once bit 7 is cleared", 2, 2, {0x01, 0xC1, 0x00}, FS_OK, 1, "\xC1", 255, -1, 255},
        {"nX 3, nY 5, nothing decided yet", 2, 0, {0x03, 'A', 'B', 'C', 0x05, 1, 2, 3, 4, 5}, C2P_BAD_ITEM, 0, "", 255,
         -1, 255},
        {"nX 2, nY 3, last early", 2, 1, {0x02, 'H', 'I', 0x03, 1, 2, 3}, C2P_BAD_ITEM, 1, "HI", 255, -1, 255},
        {"nX 1, nY 4, last late", 2, 2, {0x01, 0x05, 0x04, 1, 2, 3, 4}, C2P_BAD_ITEM, 2, "", 5, -1, 255},
        {"nX 0, nY 1", 2, 2, {0x00, 0x01, 0x09, 0x02, 0x34, 0x12}, FS_OK, 1, "", 9, 0x1234, 255},
        {"nX 0, nY 2", 2, 1, {0x00, 0x02, 0x34, 0x12, 0x01, 0x06}, FS_OK, 2, "", 255, 0x1234, 6},
        {"nX 0, nY 0, nothing decided yet", 2, 0, {0x00, 0x00, 0x01, 0x06}, FS_OK, 2, "", 255, -1, 6},
        {"nX 0, nY 0, last early", 2, 1, {0x00, 0x00, 0x02, 0x34, 0x12}, FS_OK, 1, "", 255, 0x1234, 255},
        {"nX 0, nY 4, nothing decided yet", 2, 0, {0x00, 0x04, 1, 2, 3, 4}, C2P_BAD_ITEM, 2, "", 255, -1, 255},
        {"nX 0, nY 4, last early", 2, 1, {0x00, 0x04, 1, 2, 3, 4}, C2P_BAD_ITEM, 1, "", 255, -1, 255},
    };
    for (const Row &row : rows) {
        // The single 0x00 is the empty text1, which puts row.items exactly where the two
        // candidates are read.
        const MerLoad l = LoadFirst(rig, HeaderBytes(row.mode), Cat({kOrigin, {0x00}, row.items, {0xFF}}), row.last);
        EXPECT_EQ(l.rc, row.rc) << row.what;
        EXPECT_EQ(g.transfer.lastTextLayout, row.layout) << row.what;
        EXPECT_EQ(std::string(l.rec.text2), row.text2) << row.what;
        EXPECT_EQ(l.rec.byte1, row.byte1) << row.what;
        EXPECT_EQ(l.rec.word1, row.word1) << row.what;
        EXPECT_EQ(l.rec.byte2, row.byte2) << row.what;
        EXPECT_EQ(l.rec.text1[0], '\0') << row.what;
        // A rejected item ends the load partway through the record, so leftover bytes are checked
        // just for rows that succeed.
        if (l.rc == FS_OK) {
            EXPECT_TRUE(l.rest.empty()) << row.what;
        }
    }
}

TEST(MerLoad, DefaultRecordRoundTripsAsLateLayout) {
    TransferRig rig;
    HeaderFileStructure h;
    P2C_InitHeaderFileStructure(&h);
    MERStructure m = Defaults();
    // Header and record go through one handle in sequence, because the save start sets the text
    // layout mode the record is written under.
    const Bytes file = rig.Written([&](int16_t f) {
        EXPECT_EQ(P2C_Do_Save_Start(f, &h), FS_OK);
        EXPECT_EQ(P2C_MER_File_Add_Data(f, &m), FS_OK);
    });
    // The record's 29 bytes are 8 for the coordinates, 20 empty items and the end byte, which is
    // the early layout's count; the late layout would give 28.
    ASSERT_EQ(file.size(), 17u + 29u);
    const MerLoad l = LoadFirst(rig, {}, file);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_EQ(g.stream.textLayoutMode, 2);
    // Both candidates are empty and no earlier layout is remembered, so the loader settles on
    // late. It then needs 19 of the 20 items, and the spare empty one is passed over before the
    // end byte.
    EXPECT_EQ(g.transfer.lastTextLayout, 2);
    ExpectDefaultsFrom(l.rec, "default record");
    EXPECT_TRUE(l.rest.empty());
}

TEST(MerLoad, BreaksAndTheEndOfTheFile) {
    TransferRig rig;
    // Each coordinate is stored high word first with little-endian words: FF 7F FF FF is 0x7FFF
    // and 0xFFFF, giving 0x7FFFFFFF. An empty text1 and the end byte complete the ten bytes.
    const Bytes brk = {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0xFF};
    const Bytes shortBreak = {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0xFF};  // 0x7FFF twice
    const Bytes next = {0x42};

    MerLoad l = LoadFirst(rig, HeaderBytes(2), Cat({brk, next}));
    EXPECT_EQ(l.rc, C2P_BREAK_READ);
    EXPECT_EQ(l.rest, next);  // exactly the ten bytes were read
    EXPECT_EQ(l.rec.text1[0], '\0');
    EXPECT_EQ(l.rec.coord1, 0x7FFFFFFF);

    l = LoadFirst(rig, HeaderBytes(2), Cat({shortBreak, next}));
    EXPECT_EQ(l.rc, C2P_BREAK_READ);
    // Here the high word 00 00 is followed by FF 7F, so the value is 0x7FFF, which counts as a
    // break just like the long form.
    EXPECT_EQ(l.rec.coord2, 0x7FFF);

    // Scaled files scale break coordinates too (32-bit arithmetic), and still report the break.
    l = LoadFirst(rig, HeaderBytes(2, true), brk);
    EXPECT_EQ(l.rc, C2P_BREAK_READ);
    // 0x7FFFFFFF times 4 is 0x1FFFFFFFC; the low 32 bits, 0xFFFFFFFC, read as -4.
    EXPECT_EQ(l.rec.coord1, -4);

    // A break record that carries items keeps them.
    l = LoadFirst(rig, HeaderBytes(2), Cat({Bytes(brk.begin(), brk.begin() + 8), {0x02, 'B', 'R', 0xFF}}));
    EXPECT_EQ(l.rc, C2P_BREAK_READ);
    EXPECT_STREQ(l.rec.text1, "BR");

    EXPECT_EQ(LoadFirst(rig, HeaderBytes(2), {}).rc, C2P_NO_RECORD);
    // Seven bytes are one short of the two coordinates. That still counts as the end of the
    // records, whereas a file cut after the coordinates gives FS_ERR_EOF in the DamagedRecords
    // test.
    EXPECT_EQ(LoadFirst(rig, HeaderBytes(2), {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}).rc, C2P_NO_RECORD);
}

TEST(MerLoad, RecordsEndingEarlyOrCarryingMore) {
    TransferRig rig;
    // Ends after byte2: the rest keeps its defaults.
    MerLoad l = LoadFirst(rig, HeaderBytes(1), Cat({kOrigin, {0x01, 'T', 0x00, 0x00, 0x00, 0x01, 0x03, 0xFF, 0x42}}));
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_STREQ(l.rec.text1, "T");
    // In the early layout byte2 is the fifth item, after text1 and three empty ones.
    EXPECT_EQ(l.rec.byte2, 3);
    EXPECT_EQ(l.rec.byte3, 255);
    EXPECT_EQ(l.rec.time, -1);
    EXPECT_EQ(l.rest, Bytes{0x42});

    // Two extra items before the end byte are passed over; the next record loads.
    Bytes full = Cat({kOrigin, Bytes(20, 0x00)});
    // The 20 empty items use up the early layout, so the items of length 2 and 1 lie beyond the
    // last member.
    const Bytes extra = Cat({full, {0x02, 0xAA, 0xBB, 0x01, 0x07, 0xFF}, kOrigin, {0x01, 'N', 0xFF}});
    const int16_t r = rig.Open(Cat({HeaderBytes(1), extra}));
    int16_t c1, c2;
    ASSERT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    MERStructure m;
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), FS_OK);
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), FS_OK);
    // Reading N proves that the first load stopped right after its own end byte; one byte more or
    // less would shift the coordinates and the text.
    EXPECT_STREQ(m.text1, "N");
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), C2P_NO_RECORD);
    rig.Close(r);
}

// Two kinds of damage are told apart: an item whose length does not fit its member gives
// C2P_BAD_ITEM, and a file that stops after the coordinates but before the end byte gives
// FS_ERR_EOF.
TEST(MerLoad, DamagedRecords) {
    TransferRig rig;
    struct Row {
        const char *what;
        Bytes body;
        FS_ErrorCode rc;
    };
    // The run of zero bytes selects the member under test. Year is item 15 of the early layout and
    // so follows 14 empty items; seconds is item 19 and follows 18.
    const Row rows[] = {
        {"time item of length 3", Cat({kOrigin, {0, 0, 0, 0, 0, 0, 0, 0x03, 1, 2, 3, 0xFF}}), C2P_BAD_ITEM},
        {"word1 of length 1", Cat({kOrigin, {0, 0, 0, 0x01, 0x05, 0xFF}}), C2P_BAD_ITEM},
        {"long1 of length 2", Cat({kOrigin, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 1, 2, 0xFF}}), C2P_BAD_ITEM},
        {"year of length 4", Cat({kOrigin, Bytes(14, 0x00), {0x04, 1, 2, 3, 4, 0xFF}}), C2P_BAD_ITEM},
        {"seconds of length 2", Cat({kOrigin, Bytes(18, 0x00), {0x02, 1, 2, 0xFF}}), C2P_BAD_ITEM},
        {"file ends inside an item", Cat({kOrigin, {0x05, 'A', 'B'}}), FS_ERR_EOF},
        {"file ends inside the time", Cat({kOrigin, {0, 0, 0, 0, 0, 0, 0, 0x04, 0xC9, 0x9B}}), FS_ERR_EOF},
        {"file ends between items", Cat({kOrigin, {0x00, 0x00}}), FS_ERR_EOF},
        {"file ends inside the year", Cat({kOrigin, Bytes(14, 0x00), {0x02, 0xD1}}), FS_ERR_EOF},
        {"file ends before the end byte", Cat({kOrigin, Bytes(20, 0x00)}), FS_ERR_EOF},
    };
    for (const Row &row : rows) EXPECT_EQ(LoadFirst(rig, HeaderBytes(1), row.body).rc, row.rc) << row.what;
}

TEST(MerLoad, TextsAreCheckedAndBounded) {
    TransferRig rig;
    // Both are longer than their members: text2 has 40 bytes and text3 has 33, each including the
    // terminator.
    const std::string long45(45, 'L'), long35(35, 'T');
    Bytes body = Cat({kOrigin, {0x02, 'A', '\t'}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0x00, 0x00, 0x00}});
    // The length byte announces all 45 characters. The loader must consume them even though 39
    // fit, or the items behind would be misread.
    body.push_back(45);
    body.insert(body.end(), long45.begin(), long45.end());  // late text2
    body.insert(body.end(), {0x00, 0x00, 0x00});
    body.push_back(35);
    body.insert(body.end(), long35.begin(), long35.end());  // text3
    body.push_back(0xFF);
    const MerLoad l = LoadFirst(rig, HeaderBytes(1), body);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_STREQ(l.rec.text1, "");                      // a tab rejects the text
    EXPECT_EQ(std::string(l.rec.text2), long45.substr(0, 39));
    EXPECT_EQ(std::string(l.rec.text3), long35.substr(0, 32));
    EXPECT_TRUE(l.rest.empty());
}

// In the early layout text2 can arrive twice, as item 2 and as item 16. The 13 empty items stand
// for items 3 to 15, and the last four for bool1, word4, seconds and text3.
TEST(MerLoad, LateTextReplacesTheEarlyOne) {
    TransferRig rig;
    const Bytes body = Cat({kOrigin, {0x00, 0x05, 'E', 'A', 'R', 'L', 'Y'}, Bytes(13, 0x00), {0x02, 'L', 'T'},
                            Bytes(4, 0x00), {0xFF}});
    MerLoad l = LoadFirst(rig, HeaderBytes(1), body);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_STREQ(l.rec.text2, "LT");
    // An empty late text keeps the early one.
    const Bytes keep = Cat({kOrigin, {0x00, 0x05, 'E', 'A', 'R', 'L', 'Y'}, Bytes(18, 0x00), {0xFF}});
    l = LoadFirst(rig, HeaderBytes(1), keep);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_STREQ(l.rec.text2, "EARLY");
}

// In these rows 2 loads as 0, while 3 and 7 load as 1: bit 1 marks a value as present and bit 0
// holds it. 4 lacks bit 1, and 0xFF counts as none despite having both bits set.
TEST(MerLoad, TwoStateValue) {
    TransferRig rig;
    struct Row {
        Bytes item;
        uint8_t want;
    };
    const Row rows[] = {{{0x01, 0x02}, 0}, {{0x01, 0x03}, 1}, {{0x01, 0x04}, 255}, {{0x01, 0xFF}, 255},
                        {{0x01, 0x07}, 1}, {{0x00}, 255}};
    for (const Row &row : rows) {
        // Sixteen empty items lead up to bool1, and three more complete the record.
        const Bytes body = Cat({kOrigin, Bytes(16, 0x00), row.item, {0x00, 0x00, 0x00, 0xFF}});
        const MerLoad l = LoadFirst(rig, HeaderBytes(1), body);
        EXPECT_EQ(l.rc, FS_OK);
        EXPECT_EQ(l.rec.bool1, row.want) << int(row.item.back());
    }
}

TEST(MerLoad, ScaledCoordinates) {
    TransferRig rig;
    MERStructure m = Defaults();
    m.coord2 = 100;
    m.coord1 = -3;
    // The record is written without a save start, so the mode that start would set has to be given
    // by hand before writing.
    g.stream.textLayoutMode = 1;
    const Bytes record = rig.Written([&](int16_t f) { EXPECT_EQ(P2C_MER_File_Add_Data(f, &m), FS_OK); });
    MerLoad l = LoadFirst(rig, HeaderBytes(1, true), record);
    EXPECT_EQ(l.rc, FS_OK);
    // The header flag makes the loader multiply by 4, so 100 becomes 400 and -3 becomes -12; the
    // bytes on file are the same for both loads.
    EXPECT_EQ(l.rec.coord2, 400);
    EXPECT_EQ(l.rec.coord1, -12);
    l = LoadFirst(rig, HeaderBytes(1, false), record);
    EXPECT_EQ(l.rec.coord2, 100);
    EXPECT_EQ(l.rec.coord1, -3);
}

// Because a zero length byte ends the record here, an empty item cannot be expressed, and these
// records hold nothing but items with content.
TEST(MerLoad, VersionZeroEndsRecordsWithZero) {
    TransferRig rig;
    // Version 0: no date group, header end byte 00; a length byte 00 ends a record.
    const Bytes file = Cat({{0x00, 0x00}, kOrigin, {0x01, 'A', 0x01, 0x05, 0x00}, kOrigin, {0x01, 'B', 0x00}});
    const int16_t r = rig.Open(file);
    int16_t c1, c2;
    ASSERT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    MERStructure m;
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), FS_OK);
    EXPECT_STREQ(m.text1, "A");
    // The item before the end byte was read as a layout candidate and is not stored: a record
    // that ends in place of the second candidate keeps the first one's member at its default.
    EXPECT_EQ(m.byte1, 255);
    EXPECT_EQ(m.text2[0], '\0');
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), FS_OK);
    EXPECT_STREQ(m.text1, "B");
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), C2P_NO_RECORD);
    rig.Close(r);
}

// No file is opened, so the result has to come from the argument check and not from a read.
TEST(MerLoad, NullRecord) { EXPECT_EQ(C2P_LoadFileOfMER(0, nullptr), FS_ERR_NULL_ARG); }

}  // namespace
