// MER records on file, byte for byte.
#include <cstring>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/state.h"
#include "transfer_rig.h"

using namespace strata;
using test::Bytes;
using test::TransferRig;
using ::testing::ElementsAre;

namespace {

MERStructure DefaultMer() {
    MERStructure m;
    std::memset(&m, 0x5A, sizeof m);
    P2C_InitMERStructure(&m);
    return m;
}

// The bytes of one record written under the given text layout mode.
Bytes MerBytes(TransferRig &rig, MERStructure *m, int16_t mode = 1) {
    g.stream.textLayoutMode = mode;
    return rig.Written([&](int16_t f) { EXPECT_EQ(P2C_MER_File_Add_Data(f, m), FS_OK); });
}

// The record's bytes from the time item on, for a record whose texts and attributes before it
// are all empty (after 8 coordinate bytes, text1, text2 and five empty attribute items).
Bytes FromTime(const Bytes &record) { return Bytes(record.begin() + 15, record.end()); }

TEST(MerWrite, DefaultsAre29BytesEarlyAnd28Late) {
    TransferRig rig;
    MERStructure m = DefaultMer();
    EXPECT_EQ(m.size, 160);
    EXPECT_EQ(m.time, -1);
    EXPECT_EQ(m.word3, -1);
    EXPECT_EQ(m.seconds, 255);
    EXPECT_EQ(m.text3[0], '\0');
    Bytes early(28, 0x00);
    early.push_back(0xFF);
    EXPECT_EQ(MerBytes(rig, &m, 1), early);
    Bytes late(27, 0x00);
    late.push_back(0xFF);
    EXPECT_EQ(MerBytes(rig, &m, 0), late);
    // Mode 2 (a load start found no layout): the second text is not written at all.
    EXPECT_EQ(MerBytes(rig, &m, 2), late);
}

TEST(MerWrite, SecondTextFollowsTheLayout) {
    TransferRig rig;
    MERStructure m = DefaultMer();
    std::strcpy(m.text1, "AB");
    std::strcpy(m.text2, "Z");
    const Bytes early = MerBytes(rig, &m, 1);
    EXPECT_THAT(Bytes(early.begin() + 8, early.begin() + 13), ElementsAre(0x02, 'A', 'B', 0x01, 'Z'));
    const Bytes late = MerBytes(rig, &m, 0);
    ASSERT_EQ(late.size(), 31u);
    EXPECT_THAT(Bytes(late.begin() + 8, late.begin() + 12), ElementsAre(0x02, 'A', 'B', 0x00));
    EXPECT_THAT(Bytes(late.begin() + 24, late.begin() + 26), ElementsAre(0x01, 'Z'));  // item 17
    const Bytes none = MerBytes(rig, &m, 2);
    EXPECT_EQ(none.size(), 30u);
}

TEST(MerWrite, TimeIsPackedAndSetsYearAndSeconds) {
    TransferRig rig;
    MERStructure m = DefaultMer();
    m.time = 1000000000;  // 2001-09-09 01:46:40 UTC
    const Bytes b = MerBytes(rig, &m, 1);
    EXPECT_EQ(m.year, 2001);
    EXPECT_EQ(m.seconds, 40);
    EXPECT_THAT(FromTime(b), ElementsAre(0x04, 0xC9, 0x9B, 0x0D, 0xC9,  // time
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // byte5 .. word3
                                         0x02, 0xD1, 0x07,                    // year
                                         0x00, 0x00, 0x00,                    // text2, bool1, word4
                                         0x01, 0x28,                          // seconds
                                         0x00, 0xFF));
}

TEST(MerWrite, TimesWithoutABreakdownAreWrittenAsNone) {
    TransferRig rig;
    for (int32_t none : {-1, -2, INT32_MIN}) {
        MERStructure m = DefaultMer();
        m.time = none;
        m.year = 1999;  // kept as the caller left them
        m.seconds = 7;
        const Bytes b = MerBytes(rig, &m, 1);
        EXPECT_THAT(FromTime(b), ElementsAre(0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xCF, 0x07, 0x00,
                                             0x00, 0x00, 0x01, 0x07, 0x00, 0xFF))
            << none;
        EXPECT_EQ(m.year, 1999);
        EXPECT_EQ(m.seconds, 7);
    }
}

TEST(MerWrite, PackedTimeEdges) {
    TransferRig rig;
    struct Row {
        int32_t time;
        uint8_t b0, b1, b2, b3;
        int16_t year;
        uint8_t seconds;
    };
    const Row rows[] = {
        {0, 0x01, 0x1C, 0x00, 0x01, 1970, 0},                // 1970-01-01: offset (1970-1990) mod 16 = 12
        {946684799, 0x7F, 0xC9, 0xBF, 0x7F, 1999, 59},       // 1999-12-31 23:59:59
        {951782400, 0x1D, 0x2A, 0x00, 0x1D, 2000, 0},        // 2000-02-29 00:00:00
        {INT32_MAX, 0xD3, 0x10, 0x19, 0xD3, 2038, 7},        // 2038-01-19 03:14:07
        {1262304000, 0x01, 0x14, 0x00, 0x01, 2010, 0},       // 2010 packs as offset 4 (2010-1990 mod 16)
    };
    for (const Row &row : rows) {
        MERStructure m = DefaultMer();
        m.time = row.time;
        const Bytes b = MerBytes(rig, &m, 1);
        EXPECT_THAT(Bytes(b.begin() + 15, b.begin() + 20), ElementsAre(0x04, row.b0, row.b1, row.b2, row.b3))
            << row.time;
        EXPECT_EQ(m.year, row.year) << row.time;
        EXPECT_EQ(m.seconds, row.seconds) << row.time;
    }
}

TEST(MerWrite, AttributesAndCoordinates) {
    TransferRig rig;
    MERStructure m = DefaultMer();
    m.coord1 = 1;
    m.coord2 = 2;
    m.byte1 = 0;
    m.word1 = 9000;
    m.byte2 = 254;
    m.byte3 = 255;  // none
    m.long1 = 0;
    m.word2 = -1;  // none
    m.bool1 = 0;
    m.word4 = -2;
    const Bytes b = MerBytes(rig, &m, 0);
    EXPECT_THAT(b, ElementsAre(0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  // coord2, then coord1
                               0x00,                                            // text1
                               0x01, 0x00, 0x02, 0x28, 0x23,                    // byte1, word1
                               0x01, 0xFE, 0x00, 0x00,                          // byte2, byte3, byte4
                               0x00,                                            // time
                               0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  // byte5, word2, byte6, long1
                               0x00, 0x00, 0x00, 0x00,                          // byte7, word3, year, text2
                               0x01, 0x02, 0x02, 0xFE, 0xFF,                    // bool1, word4
                               0x00, 0x00, 0xFF));                              // seconds, text3
    m.bool1 = 7;
    const Bytes other = MerBytes(rig, &m, 0);
    EXPECT_THAT(Bytes(other.begin() + 31, other.begin() + 33), ElementsAre(0x01, 0x03));
}

TEST(MerWrite, Text3LosesTrailingBlanks) {
    TransferRig rig;
    MERStructure m = DefaultMer();
    std::strcpy(m.text3, "AB  ");
    Bytes b = MerBytes(rig, &m, 1);
    EXPECT_THAT(Bytes(b.end() - 4, b.end()), ElementsAre(0x02, 'A', 'B', 0xFF));
    EXPECT_STREQ(m.text3, "AB");
    EXPECT_EQ(m.text3[3], ' ');  // only the first trailing blank became the terminator

    std::strcpy(m.text3, "    ");
    b = MerBytes(rig, &m, 1);
    EXPECT_THAT(Bytes(b.end() - 2, b.end()), ElementsAre(0x00, 0xFF));
    EXPECT_STREQ(m.text3, "    ");

    std::strcpy(m.text3, " A\t ");  // only blanks (0x20) are dropped
    b = MerBytes(rig, &m, 1);
    EXPECT_THAT(Bytes(b.end() - 5, b.end()), ElementsAre(0x03, ' ', 'A', '\t', 0xFF));
}

TEST(MerWrite, UnterminatedTextsAreTakenUpToTheirMember) {
    TransferRig rig;
    // The record at the very end of its allocation, so a read past text3 would leave it.
    auto owned = std::make_unique<MERStructure>();
    MERStructure &m = *owned;
    P2C_InitMERStructure(&m);
    std::memset(m.text1, 'A', sizeof m.text1);
    std::memset(m.text2, 'B', sizeof m.text2);
    std::memset(m.text3, 'C', sizeof m.text3);
    const Bytes b = MerBytes(rig, &m, 1);
    ASSERT_EQ(b.size(), 8u + 41 + 41 + 17 + 34 + 1);
    EXPECT_EQ(b[8], 40);
    EXPECT_EQ(b[8 + 40], 'A');
    EXPECT_EQ(b[49], 40);
    EXPECT_EQ(b[49 + 40], 'B');
    EXPECT_EQ(b[b.size() - 35], 33);
    EXPECT_EQ(b[b.size() - 2], 'C');
}

TEST(MerWrite, StopsAtTheFirstFailedWrite) {
    MERStructure m = DefaultMer();
    m.time = 1000000000;
    g.stream.textLayoutMode = 1;
    EXPECT_EQ(P2C_MER_File_Add_Data(1, &m), FS_ERR_NOT_OPEN);
    EXPECT_EQ(m.year, -1);  // the time item was not reached
    EXPECT_EQ(P2C_MER_File_Add_Data(0, nullptr), FS_ERR_NULL_ARG);
}

}  // namespace
