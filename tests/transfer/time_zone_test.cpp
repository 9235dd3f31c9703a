// MER time stamps are written as their UTC breakdown and loaded as local time, so they come
// back unchanged in a UTC zone and shifted by the standard offset in any other zone.
#include <cstring>

#include <gtest/gtest.h>

#include "transfer_rig.h"

using namespace strata;
using test::Bytes;
using test::Cat;
using test::HeaderBytes;
using test::ProcessZone;
using test::TransferRig;

namespace {

constexpr int32_t kBillion = 1000000000;  // 2001-09-09 01:46:40 UTC, in summer time in New York

// A record whose time item is packed, with the year and seconds items given.
Bytes TimedRecord(const Bytes &timeItem, const Bytes &yearItem, const Bytes &secondsItem) {
    return Cat({Bytes(8, 0x00), Bytes(7, 0x00), timeItem, Bytes(6, 0x00), yearItem, {0x00, 0x00, 0x00}, secondsItem,
                {0x00, 0xFF}});
}

int32_t LoadedTime(TransferRig &rig, const Bytes &record) {
    const int16_t r = rig.Open(Cat({HeaderBytes(1), record}));
    int16_t c1, c2;
    EXPECT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    MERStructure m;
    EXPECT_EQ(C2P_LoadFileOfMER(r, &m), FS_OK);
    rig.Close(r);
    return m.time;
}

int32_t RoundTrip(TransferRig &rig, int32_t time) {
    MERStructure m;
    P2C_InitMERStructure(&m);
    m.time = time;
    HeaderFileStructure h = test::HeaderForLayout(1);
    const Bytes file = rig.Written([&](int16_t f) {
        P2C_Do_Save_Start(f, &h);
        P2C_MER_File_Add_Data(f, &m);
    });
    const int16_t r = rig.Open(file);
    int16_t c1, c2;
    EXPECT_EQ(C2P_Do_Load_Start(r, 1, &c1, &c2), FS_OK);
    MERStructure got;
    EXPECT_EQ(C2P_LoadFileOfMER(r, &got), FS_OK);
    rig.Close(r);
    EXPECT_EQ(got.year, m.year);
    EXPECT_EQ(got.seconds, m.seconds);
    return got.time;
}

const Bytes kPacked = {0x04, 0xC9, 0x9B, 0x0D, 0xC9};
const Bytes kYear2001 = {0x02, 0xD1, 0x07};
const Bytes kSeconds40 = {0x01, 0x28};

TEST(TimeZone, UtcGivesTheWrittenTime) {
    ProcessZone zone("UTC0");
    TransferRig rig;
    EXPECT_EQ(LoadedTime(rig, TimedRecord(kPacked, kYear2001, kSeconds40)), kBillion);
    // Without its year the packed offset counts from 1990 (11 -> 2001 as well); without its
    // seconds the minute starts at 0.
    EXPECT_EQ(LoadedTime(rig, TimedRecord(kPacked, {0x00}, kSeconds40)), kBillion);
    EXPECT_EQ(LoadedTime(rig, TimedRecord(kPacked, kYear2001, {0x00})), kBillion - 40);
    // Years beyond the 16 the packed item can tell apart come from the year item.
    EXPECT_EQ(LoadedTime(rig, TimedRecord(kPacked, {0x02, 0xE1, 0x07}, kSeconds40)), kBillion + 504921600);
    // No time at all: 0, and year and seconds are not applied.
    EXPECT_EQ(LoadedTime(rig, TimedRecord({0x04, 0x00, 0x00, 0x00, 0x00}, kYear2001, kSeconds40)), 0);
    for (int32_t t : {0, 1, 86399, 951782400, kBillion, 1700000000, INT32_MAX}) EXPECT_EQ(RoundTrip(rig, t), t) << t;
}

// Five hours west of UTC, with and without daylight saving: the loaded time is later by the
// standard offset, also in summer (the first conversion takes the time as standard time).
TEST(TimeZone, OtherZonesShiftByTheStandardOffset) {
    for (const char *tz : {"EST5", "EST5EDT"}) {
        ProcessZone zone(tz);
        TransferRig rig;
        EXPECT_EQ(LoadedTime(rig, TimedRecord(kPacked, kYear2001, kSeconds40)), kBillion + 5 * 3600) << tz;
        EXPECT_EQ(RoundTrip(rig, kBillion), kBillion + 5 * 3600) << tz;
        EXPECT_EQ(RoundTrip(rig, 1263000000), 1263000000 + 5 * 3600) << tz << " in winter";
    }
    ProcessZone east("JST-9");
    TransferRig rig;
    EXPECT_EQ(RoundTrip(rig, kBillion), kBillion - 9 * 3600);
}

}  // namespace
