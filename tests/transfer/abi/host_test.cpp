// A host of the shared library: MER and track files saved to the second device of the table and
// read back, through the exported transfer calls only.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "sim_device.h"

namespace {

// Writes transfer files through the exported calls and reads them back, comparing the fields. The
// fixture sets up two simulated devices and makes the second one, B:, the current device, freshly
// formatted for each test. A test opens a file for writing, saves a start header, adds records and
// closes it, then opens it for reading, where a load start must come before the first record.
class TransferHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the table has to be known before FS_Init, and B: has to be formatted
        // before it can be made current.
        ASSERT_EQ(FS_SetDeviceTable(table_), FS_OK);
        FS_Init(nullptr);
        ASSERT_EQ(FS_Format("B:CART"), FS_OK);
        ASSERT_EQ(DoCd("B:"), FS_OK);
    }
    strata::emu::SimDevice floppy_{strata::emu::Medium::Floppy1440};
    strata::emu::SimDevice flash_{strata::emu::Medium::Flash1M};
    // Declared after the devices because members are initialised in declaration order and the
    // table takes its pointers from them. The null entry ends the table.
    FS_Device *table_[3] = {floppy_.Device(), flash_.Device(), nullptr};
};

// Derives the fields from i so that a mixed-up record shows. text3 ends in two blanks on purpose,
// to be cut off when the record is saved.
MERStructure Numbered(int i) {
    MERStructure m;
    P2C_InitMERStructure(&m);
    m.coord1 = i * 1000;
    m.coord2 = -i;
    std::snprintf(m.text1, sizeof m.text1, "POINT %d", i);
    std::snprintf(m.text2, sizeof m.text2, "second %d", i);
    std::snprintf(m.text3, sizeof m.text3, "note %d  ", i);
    // Wraps above 255: record 299 holds 43.
    m.byte1 = static_cast<uint8_t>(i);
    m.word1 = static_cast<int16_t>(i * 7);
    m.long1 = i * 100000;
    m.bool1 = static_cast<uint8_t>(i % 2);
    m.time = 1000000000 + i * 3601;
    return m;
}

TEST_F(TransferHost, SavesMerRecordsToTheCartridgeAndReadsThemBack) {
    const int count = 300;
    const int16_t w = FS_OpenW("B:RECORDS.1");
    ASSERT_GE(w, 0);
    HeaderFileStructure h;
    ASSERT_EQ(P2C_InitHeaderFileStructure(&h), &h);
    ASSERT_EQ(P2C_Do_Save_Start_DateTime(w, 12, 30, 108, 3, 15, &h), FS_OK);
    std::vector<MERStructure> saved;
    for (int i = 0; i < count; ++i) {
        // The break goes in before record 150, between two halves of 150 records.
        if (i == count / 2) {
            ASSERT_EQ(P2C_Create_File_Add_Break(w), FS_OK);
        }
        MERStructure m = Numbered(i);
        ASSERT_EQ(P2C_MER_File_Add_Data(w, &m), FS_OK);
        // Copied after the call, since adding the record also changes the host's copy, which is
        // what the file is compared with.
        saved.push_back(m);
    }
    ASSERT_EQ(FS_CloseW(w), FS_OK);
    EXPECT_STREQ(saved[3].text3, "note 3");  // trailing blanks cut off in the host's record
    EXPECT_EQ(saved[3].year, 2001);

    int16_t r = FS_OpenR("B:RECORDS.1");
    ASSERT_GE(r, 0);
    int16_t t1, t2, y, d1, d2;
    EXPECT_EQ(C2P_Get_DateTime(r, &t1, &t2, &y, &d1, &d2), FS_OK);
    // Two values are checked as one number: 12 * 1000 + 30 is 12030. The date below works alike:
    // 108, 3 and 15 give 1080315.
    EXPECT_EQ(t1 * 1000 + t2, 12030);
    EXPECT_EQ(y * 10000 + d1 * 100 + d2, 1080315);
    FS_CloseR(r);

    // Reading the date has already consumed part of the header, so the load start needs a newly
    // opened file.
    r = FS_OpenR("B:RECORDS.1");
    ASSERT_GE(r, 0);
    int16_t code1, code2;
    LoadStartStructure info;
    ASSERT_EQ(C2P_Do_Load_StartEx(r, 2, &code1, &code2, &info), FS_OK);
    EXPECT_EQ(code1, 3);
    EXPECT_EQ(code2, 6);
    int loaded = 0, breaks = 0;
    for (;;) {
        MERStructure m;
        const FS_ErrorCode rc = C2P_LoadFileOfMER(r, &m);
        if (rc == C2P_NO_RECORD) break;
        // A break is reported by its own code and fills no record, so it must not advance the
        // index into saved.
        if (rc == C2P_BREAK_READ) {
            ++breaks;
            continue;
        }
        ASSERT_EQ(rc, FS_OK) << loaded;
        const MERStructure &s = saved[loaded++];
        EXPECT_EQ(m.coord1, s.coord1);
        EXPECT_EQ(m.coord2, s.coord2);
        EXPECT_STREQ(m.text1, s.text1);
        EXPECT_STREQ(m.text2, s.text2);
        EXPECT_STREQ(m.text3, s.text3);
        EXPECT_EQ(m.byte1, s.byte1);
        EXPECT_EQ(m.word1, s.word1);
        EXPECT_EQ(m.long1, s.long1);
        EXPECT_EQ(m.bool1, s.bool1);
        EXPECT_EQ(m.year, s.year);
        EXPECT_EQ(m.seconds, s.seconds);
    }
    EXPECT_EQ(loaded, count);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(FS_CloseR(r), FS_OK);
}

TEST_F(TransferHost, SavesTrackPointsAndReadsThemBack) {
    const int16_t w = FS_OpenW("B:TRACK.2");
    ASSERT_GE(w, 0);
    HeaderFileStructure h;
    P2C_InitHeaderFileStructure(&h);
    ASSERT_EQ(P2C_Do_Save_Start(w, &h), FS_OK);
    for (int i = 0; i < 500; ++i) {
        TrackStructure t;
        P2C_InitTrackStructure(&t);
        t.coord1 = i;
        t.coord2 = -i * 3;
        // Every fiftieth point is a track break: 49, 99 and so on up to 499, ten in all.
        t.byte2 = static_cast<uint8_t>(i % 50 == 49 ? 0 : 1);
        t.word6 = static_cast<int16_t>(i);
        // 65537 is 0x10001, so both 16-bit halves of the value hold i. The largest, 499 * 65537,
        // is 32702963.
        t.long2 = i * 65537;
        ASSERT_EQ(P2C_Track_File_Add_Data(w, &t), FS_OK);
    }
    ASSERT_EQ(FS_CloseW(w), FS_OK);

    const int16_t r = FS_OpenR("B:TRACK.2");
    ASSERT_GE(r, 0);
    int16_t code1, code2;
    ASSERT_EQ(C2P_Do_Load_Start(r, 1, &code1, &code2), FS_OK);
    for (int i = 0; i < 500; ++i) {
        TrackStructure t;
        ASSERT_EQ(C2P_LoadFileOfTrack(r, &t), FS_OK) << i;
        // A break still comes back as a point with FS_OK, unlike a MER break, and only its byte2
        // is compared.
        if (i % 50 == 49) {
            EXPECT_EQ(t.byte2, 0) << i;
            continue;
        }
        EXPECT_EQ(t.coord1, i);
        EXPECT_EQ(t.coord2, -i * 3);
        EXPECT_EQ(t.word6, i);
        EXPECT_EQ(t.long2, i * 65537);
    }
    TrackStructure t;
    EXPECT_EQ(C2P_LoadFileOfTrack(r, &t), C2P_NO_RECORD);
    FS_CloseR(r);
}

}  // namespace
