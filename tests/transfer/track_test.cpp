// Track points on file and back.
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/state.h"
#include "transfer_rig.h"

using namespace strata;
using test::Bytes;
using test::Cat;
using test::HeaderBytes;
using test::TransferRig;
using ::testing::ElementsAre;

namespace {

// The 0x5A fill makes a field the initialiser forgot show up, and gives any padding a known value
// for SameTrack.
TrackStructure Defaults() {
    TrackStructure t;
    std::memset(&t, 0x5A, sizeof t);
    EXPECT_EQ(P2C_InitTrackStructure(&t), &t);
    return t;
}

Bytes TrackBytes(TransferRig &rig, const TrackStructure &t) {
    return rig.Written([&](int16_t f) { EXPECT_EQ(P2C_Track_File_Add_Data(f, &t), FS_OK); });
}

struct TrackLoad {
    FS_ErrorCode rc;
    TrackStructure rec;
    Bytes rest;
};

// The load start must come before the record, because it takes the header off the file and leaves
// the handle at the record. rest is read through the same handle afterwards, so it shows where the
// loader stopped.
TrackLoad LoadFirst(TransferRig &rig, const Bytes &header, const Bytes &body) {
    TrackLoad l{};
    const int16_t r = rig.Open(Cat({header, body}));
    int16_t c1, c2;
    EXPECT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    // With 0x5A in each byte beforehand, an expected 255 or -1 proves that the loader set the
    // default itself, even when the load fails.
    std::memset(&l.rec, 0x5A, sizeof l.rec);
    l.rc = C2P_LoadFileOfTrack(r, &l.rec);
    l.rest = rig.Rest(r);
    rig.Close(r);
    return l;
}

// Compares padding too, so both records need the same fill beforehand.
bool SameTrack(const TrackStructure &a, const TrackStructure &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Track, DefaultPointIs21BytesAndLoadsBack) {
    TransferRig rig;
    const TrackStructure t = Defaults();
    EXPECT_EQ(t.size, 40);
    EXPECT_EQ(t.byte2, 255);
    EXPECT_EQ(t.long2, -1);
    EXPECT_EQ(t.word6, -1);
    // Eight zero bytes for the two coordinates and twelve zero lengths, one per item at its
    // default, make 20; the 0xFF after them ends the record.
    Bytes want(20, 0x00);
    want.push_back(0xFF);
    const Bytes b = TrackBytes(rig, t);
    EXPECT_EQ(b, want);
    const TrackLoad l = LoadFirst(rig, HeaderBytes(2), b);
    EXPECT_EQ(l.rc, FS_OK);
    EXPECT_TRUE(SameTrack(l.rec, t));
    EXPECT_TRUE(l.rest.empty());
}

TEST(Track, ItemsOnFile) {
    TransferRig rig;
    TrackStructure t = Defaults();
    t.coord1 = 1;
    t.coord2 = 2;
    // An item is left empty when it equals its default, not when it is zero: byte1 defaults to
    // 255, so 0 goes out as length 1 and value 0. Words go low byte first: 300 (0x012C) becomes 02
    // 2C 01.
    t.byte1 = 0;
    t.byte3 = 254;
    t.long1 = 0x01020304;
    t.long2 = 0;
    t.word3 = 300;
    t.word6 = -2;
    EXPECT_THAT(TrackBytes(rig, t),
                ElementsAre(0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // coord1 first
                            0x01, 0x00, 0x00, 0x01, 0xFE, 0x00,              // byte1 .. byte4
                            0x00, 0x04, 0x04, 0x03, 0x02, 0x01, 0x00,        // word1, long1, word2
                            0x04, 0x00, 0x00, 0x00, 0x00,                    // long2
                            0x02, 0x2C, 0x01, 0x00, 0x00, 0x02, 0xFE, 0xFF,  // word3 .. word6
                            0xFF));
}

TEST(Track, Breaks) {
    TransferRig rig;
    TrackStructure t = Defaults();
    t.byte2 = 0;
    t.coord1 = 5;  // nothing but the break is written
    const Bytes b = TrackBytes(rig, t);
    EXPECT_THAT(b, ElementsAre(0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0xFF));
    // Under either header a break must come back with coordinates of 0 and leave the 0x42 behind
    // its end byte unread.
    for (bool scaled : {false, true}) {
        const TrackLoad l = LoadFirst(rig, HeaderBytes(2, scaled), Cat({b, {0x42}}));
        EXPECT_EQ(l.rc, FS_OK);
        EXPECT_EQ(l.rec.byte2, 0);
        EXPECT_EQ(l.rec.coord1, 0);
        EXPECT_EQ(l.rec.coord2, 0);
        EXPECT_EQ(l.rec.byte1, 255);
        EXPECT_EQ(l.rest, Bytes{0x42});
    }
}

TEST(Track, ScaledCoordinates) {
    TransferRig rig;
    TrackStructure t = Defaults();
    t.coord1 = 5;
    t.coord2 = 6;
    const TrackLoad l = LoadFirst(rig, HeaderBytes(2, true), TrackBytes(rig, t));
    EXPECT_EQ(l.rc, FS_OK);
    // The scaled header makes the loader multiply by four: 5 becomes 20, 6 becomes 24.
    EXPECT_EQ(l.rec.coord1, 20);
    EXPECT_EQ(l.rec.coord2, 24);
}

TEST(Track, EndsAndDamage) {
    TransferRig rig;
    const Bytes origin(8, 0x00);
    // Every item present, each with the value 1.
    const Bytes kAllPresent = Cat({{1, 1, 1, 1, 1, 1, 1, 1}, {2, 1, 0}, {4, 1, 0, 0, 0}, {2, 1, 0}, {4, 1, 0, 0, 0},
                                   {2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0}});
    struct Row {
        const char *what;
        Bytes header, body;
        FS_ErrorCode rc;
        uint8_t byte1;
        int16_t word6;
    };
    // The end of the file counts differently by place. Before the items, or after all twelve with
    // only the end byte missing, it gives C2P_NO_RECORD, though byte1 = 7 and word6 = 9 are
    // already stored; between or inside items it gives FS_ERR_EOF. Under HeaderBytes(2) a 00 is an
    // empty item and 0xFF ends the record, with extra items skipped; under version 0 a 00 ends it.
    const Row rows[] = {
        {"nothing left", HeaderBytes(2), {}, C2P_NO_RECORD, 255, -1},
        {"half a coordinate pair", HeaderBytes(2), {0, 0, 0, 0, 0}, C2P_NO_RECORD, 255, -1},
        {"items complete, end byte missing", HeaderBytes(2),
         Cat({origin, {0x01, 0x07}, Bytes(10, 0x00), {0x02, 0x09, 0x00}}), C2P_NO_RECORD, 7, 9},
        {"ends early", HeaderBytes(2), Cat({origin, {0x01, 0x07, 0xFF}}), FS_OK, 7, -1},
        {"extra items", HeaderBytes(2), Cat({origin, Bytes(12, 0x00), {0x01, 0x01, 0x02, 1, 2, 0xFF}}), FS_OK, 255, -1},
        {"word1 of length 1", HeaderBytes(2), Cat({origin, {0, 0, 0, 0, 0x01, 0x05, 0xFF}}), C2P_BAD_ITEM, 255, -1},
        {"byte3 of length 2", HeaderBytes(2), Cat({origin, {0, 0, 0x02, 1, 2, 0xFF}}), C2P_BAD_ITEM, 255, -1},
        {"file ends inside the items", HeaderBytes(2), Cat({origin, {0x00, 0x00}}), FS_ERR_EOF, 255, -1},
        {"file ends inside an item", HeaderBytes(2), Cat({origin, {0x04, 0x01}}), FS_ERR_EOF, 255, -1},
        {"version 0: 00 ends the record", {0x00, 0x00}, Cat({origin, {0x01, 0x07, 0x00, 0x42}}), FS_OK, 7, -1},
        {"version 0: not read past the twelve items", {0x00, 0x00}, Cat({origin, kAllPresent, {0x42}}), FS_OK, 1, 1},
    };
    for (const Row &row : rows) {
        const TrackLoad l = LoadFirst(rig, row.header, row.body);
        EXPECT_EQ(l.rc, row.rc) << row.what;
        EXPECT_EQ(l.rec.byte1, row.byte1) << row.what;
        EXPECT_EQ(l.rec.word6, row.word6) << row.what;
    }
    // A version 0 record with all twelve items has no end byte, so the loader must stop by count;
    // one more read would swallow the 0x42.
    EXPECT_EQ(LoadFirst(rig, {0x00, 0x00}, Cat({origin, kAllPresent, {0x42}})).rest, Bytes{0x42});
}

TEST(Track, FailuresAndNulls) {
    TrackStructure t = Defaults();
    EXPECT_EQ(P2C_Track_File_Add_Data(1, &t), FS_ERR_NOT_OPEN);
    t.byte2 = 0;
    // Repeated with byte2 at 0 because a break is written in a form of its own, which has to
    // report the unopened handle as well.
    EXPECT_EQ(P2C_Track_File_Add_Data(1, &t), FS_ERR_NOT_OPEN);
    EXPECT_EQ(P2C_Track_File_Add_Data(0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(C2P_LoadFileOfTrack(0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(P2C_InitTrackStructure(nullptr), nullptr);
    EXPECT_EQ(P2C_InitHeaderFileStructure(nullptr), nullptr);
    P2C_InitMERStructure(nullptr);
    TrackStructure r;
    EXPECT_EQ(C2P_LoadFileOfTrack(1, &r), C2P_NO_RECORD);  // nothing open: no record
}

}  // namespace
