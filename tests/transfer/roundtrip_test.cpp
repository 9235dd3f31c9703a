// Many random MER records and track points through real files on the simulated flash cartridge.
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transfer_rig.h"

using namespace strata;
using test::HeaderForLayout;
using test::ProcessZone;
using test::TransferRig;

namespace {

// Writes long runs of random records to a file, closes it, reads it back and compares record by
// record, with breaks mixed in. RandomMer builds the MER input, Expected turns a written record
// into what loading should return, and Diff lists the members that differ. The order of writing
// and remembering matters, because the MER writer changes the record it is given. Track points
// need no such translation and are compared as raw bytes.
constexpr int kRecords = 1500;
// For MER files the first break is record 96, giving 15 breaks in 1500 records; the track test
// starts with a break at point 0.
constexpr int kBreakEvery = 97;

// A fixed seed makes a failure repeatable. All draws share one generator, so adding, removing or
// reordering a draw changes everything generated after it.
class Random {
public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    // Both ends are included and lo must not exceed hi.
    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen_); }
    int32_t Any32() { return static_cast<int32_t>(gen_()); }
    int16_t Any16() { return static_cast<int16_t>(gen_()); }
    uint8_t Any8() { return static_cast<uint8_t>(gen_()); }
    // Characters no loader rejects: printable ASCII, blanks, and (when allowed) bytes 0x80..0xFF.
    void Text(char *out, int maxLength, int minLength, bool high) {
        // The buffer must hold maxLength + 1 bytes, because the terminator goes to index n, which
        // can equal maxLength.
        const int n = Int(minLength, maxLength);
        for (int i = 0; i < n; ++i) {
            const int pick = Int(0, 9);
            // About one character in ten is a blank and, when high is set, another one in ten is a
            // byte from 0x80 up.
            out[i] = static_cast<char>(pick == 0 ? ' ' : (high && pick == 1) ? Int(0x80, 0xFF) : Int(0x21, 0x7E));
        }
        out[n] = '\0';
    }

private:
    std::mt19937 gen_;
};

MERStructure RandomMer(Random &r, bool text2Needed) {
    MERStructure m;
    P2C_InitMERStructure(&m);
    m.coord1 = r.Any32();
    m.coord2 = r.Any32();
    r.Text(m.text1, 39, 0, true);
    // A one-character second text with bit 7 set can read as an attribute when the loader
    // decides the layout itself; such files keep to ASCII there.
    r.Text(m.text2, 39, text2Needed ? 1 : 0, !text2Needed);
    // 32 characters and the terminator fill the 33 bytes of text3 exactly.
    r.Text(m.text3, 32, 0, true);
    uint8_t *bytes[] = {&m.byte1, &m.byte2, &m.byte3, &m.byte4, &m.byte5, &m.byte6, &m.byte7, &m.bool1};
    // One draw in six forces the "none" value 255, which a plain random byte would hit too seldom
    // to exercise empty items.
    for (uint8_t *b : bytes) *b = r.Int(0, 5) == 0 ? 255 : r.Any8();
    int16_t *words[] = {&m.word1, &m.word2, &m.word3, &m.word4};
    for (int16_t *w : words) *w = r.Int(0, 5) == 0 ? -1 : r.Any16();
    m.long1 = r.Int(0, 5) == 0 ? -1 : r.Any32();
    // Non-negative times are drawn because the writer stores negative ones as none, which would
    // not come back as the same number.
    m.time = r.Int(0, 4) == 0 ? -1 : r.Int(0, INT32_MAX);
    m.year = r.Any16();  // replaced from time when there is one
    m.seconds = static_cast<uint8_t>(r.Int(0, 59));
    return m;
}

// What loading gives back for a record as the writer left it.
MERStructure Expected(const MERStructure &written) {
    MERStructure e = written;
    // The file keeps two states, so a written 7 comes back as 1, while 255 means none and stays as
    // it is.
    if (e.bool1 != 255) e.bool1 = e.bool1 == 0 ? 0 : 1;
    size_t n = std::strlen(e.text3);
    while (n > 0 && e.text3[n - 1] == ' ') --n;  // an all-blank text3 is written empty
    e.text3[n] = '\0';
    return e;
}

// Goes member by member because bytes behind a text's terminator may differ between equal records.
// An empty result means equal.
std::string Diff(const MERStructure &a, const MERStructure &b) {
    std::ostringstream d;
// The unary plus promotes a uint8_t to int, so that it is printed as a number and not as a
// character.
#define CMP(f)                                                                  \
    if (a.f != b.f) d << " " #f ": " << +a.f << " vs " << +b.f;
    CMP(coord1) CMP(coord2) CMP(byte1) CMP(word1) CMP(byte2) CMP(byte3) CMP(byte4) CMP(time) CMP(byte5)
    CMP(word2) CMP(byte6) CMP(long1) CMP(byte7) CMP(word3) CMP(year) CMP(bool1) CMP(word4) CMP(seconds)
#undef CMP
    if (std::strcmp(a.text1, b.text1)) d << " text1: '" << a.text1 << "' vs '" << b.text1 << "'";
    if (std::strcmp(a.text2, b.text2)) d << " text2: '" << a.text2 << "' vs '" << b.text2 << "'";
    if (std::strcmp(a.text3, b.text3)) d << " text3: '" << a.text3 << "' vs '" << b.text3 << "'";
    return d.str();
}

// header layout: 1 early, 0 late, 2 the default header (the loader decides record by record).
void MerRoundTrip(int layout, uint32_t seed) {
    ProcessZone utc("UTC0");  // written as UTC, loaded as local time: equal only in UTC
    TransferRig rig;
    Random r(seed);
    const HeaderFileStructure h = HeaderForLayout(layout);
    std::vector<MERStructure> written;
    const int16_t w = FS_OpenW("A:MERS.1");
    ASSERT_GE(w, 0);
    ASSERT_EQ(P2C_Do_Save_Start_DateTime(w, 1, 2, 3, 4, 5, &h), FS_OK);
    for (int i = 0; i < kRecords; ++i) {
        if (i % kBreakEvery == kBreakEvery - 1) {
            ASSERT_EQ(P2C_Create_File_Add_Break(w), FS_OK);
            MERStructure brk;
            brk.size = 0;  // marks the break
            // A loaded or initialised record has size 160, so 0 cannot be confused with a real
            // one; the reading loop looks at nothing else in this entry.
            written.push_back(brk);
            continue;
        }
        // With the default header, an empty text2 followed by an empty byte1 would leave the
        // loader nothing to judge by, and the first record would be taken as late. Asking for at
        // least one character avoids that.
        MERStructure m = RandomMer(r, layout == 2);
        ASSERT_EQ(P2C_MER_File_Add_Data(w, &m), FS_OK);
        // Stored after the write, since the writer replaces year and seconds in m when the record
        // has a time.
        written.push_back(m);
    }
    ASSERT_EQ(FS_CloseW(w), FS_OK);

    const int16_t f = FS_OpenR("A:MERS.1");
    ASSERT_GE(f, 0);
    int16_t c1, c2;
    ASSERT_EQ(C2P_Do_Load_Start(f, 1, &c1, &c2), FS_OK);
    for (size_t i = 0; i < written.size(); ++i) {
        MERStructure got;
        const FS_ErrorCode rc = C2P_LoadFileOfMER(f, &got);
        // A break has to come back at the position where it was written, and its contents are not
        // compared.
        if (written[i].size == 0) {
            ASSERT_EQ(rc, C2P_BREAK_READ) << "record " << i;
            continue;
        }
        ASSERT_EQ(rc, FS_OK) << "record " << i;
        const std::string diff = Diff(got, Expected(written[i]));
        ASSERT_TRUE(diff.empty()) << "record " << i << ":" << diff;
    }
    MERStructure none;
    // Shows that the file ends exactly after the last record, with no stray bytes read as another
    // one.
    EXPECT_EQ(C2P_LoadFileOfMER(f, &none), C2P_NO_RECORD);
    EXPECT_EQ(FS_CloseR(f), FS_OK);
}

TEST(RoundTrip, MerEarlySecondText) { MerRoundTrip(1, 11); }
TEST(RoundTrip, MerLateSecondText) { MerRoundTrip(0, 22); }
TEST(RoundTrip, MerLayoutDecidedByTheLoader) { MerRoundTrip(2, 33); }

TEST(RoundTrip, TrackPoints) {
    TransferRig rig;
    Random r(44);
    HeaderFileStructure h;
    P2C_InitHeaderFileStructure(&h);
    std::vector<TrackStructure> written;
    const int16_t w = FS_OpenW("A:TRACK.1");
    ASSERT_GE(w, 0);
    ASSERT_EQ(P2C_Do_Save_Start(w, &h), FS_OK);
    for (int i = 0; i < 3 * kRecords; ++i) {
        TrackStructure t;
        P2C_InitTrackStructure(&t);
        if (i % kBreakEvery == 0) {
            t.byte2 = 0;
        } else {
            t.coord1 = r.Any32();
            t.coord2 = r.Any32();
            uint8_t *bytes[] = {&t.byte1, &t.byte2, &t.byte3, &t.byte4};
            // Random values start at 1 because a byte2 of 0 marks a break; this way breaks occur
            // at the chosen indexes alone.
            for (uint8_t *b : bytes) *b = static_cast<uint8_t>(r.Int(0, 4) == 0 ? 255 : r.Int(1, 255));
            int16_t *words[] = {&t.word1, &t.word2, &t.word3, &t.word4, &t.word5, &t.word6};
            for (int16_t *x : words) *x = r.Int(0, 4) == 0 ? -1 : r.Any16();
            t.long1 = r.Int(0, 4) == 0 ? -1 : r.Any32();
            t.long2 = r.Any32();
        }
        ASSERT_EQ(P2C_Track_File_Add_Data(w, &t), FS_OK);
        if (t.byte2 == 0) {
            // A break keeps nothing but itself.
            P2C_InitTrackStructure(&t);
            // The other members go back to their defaults, so the remembered point equals what the
            // loader returns for a break.
            t.byte2 = 0;
        }
        written.push_back(t);
    }
    ASSERT_EQ(FS_CloseW(w), FS_OK);

    const int16_t f = FS_OpenR("A:TRACK.1");
    ASSERT_GE(f, 0);
    int16_t c1, c2;
    ASSERT_EQ(C2P_Do_Load_Start(f, 3, &c1, &c2), FS_OK);
    for (size_t i = 0; i < written.size(); ++i) {
        TrackStructure got;
        ASSERT_EQ(C2P_LoadFileOfTrack(f, &got), FS_OK) << "point " << i;
        // Padding is compared as well, for instance the two bytes between word1 at 16 and long1 at
        // 20, so writing a member past its end would also be noticed.
        ASSERT_EQ(std::memcmp(&got, &written[i], sizeof got), 0) << "point " << i;
    }
    TrackStructure none;
    EXPECT_EQ(C2P_LoadFileOfTrack(f, &none), C2P_NO_RECORD);
    FS_CloseR(f);
}

}  // namespace
