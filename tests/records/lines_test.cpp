// Line and area objects: record bytes, loading under both load states, and malformed records.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame/state.h"
#include "record_files.h"

using strata::test::Bytes;
using strata::test::Hex;
using strata::test::RecordFiles;

namespace {

// Saves line and area objects and compares the exact bytes, then loads saved or hand-made records
// and checks the status, each member and the bytes left unread. Line and Cat build the input, and
// the fixture stores it and opens it for reading. Many tests fill the target with 0x55 or odd
// values first, so a member the loader failed to set would show. Loading depends on the global
// stream state: after VersionedStream a loader runs on to the end byte FF and consumes it, while
// in the initial state a length of 0 ends the record and FF is left to the caller.
FS_LineHeader Line(const char *name, int16_t value16) {
    FS_LineHeader h;
    FS_InitLineHeader(&h);
    // At most 31 characters are copied into the cleared member, so the name stays terminated.
    std::strncpy(h.name, name, sizeof h.name - 1);
    h.value16 = value16;
    return h;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The parentheses matter: braces would make a vector of the two values n and b.
Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// The fields of a line header "AB", 5, 3, -1 with all values16 -1 (without the end byte).
const Bytes kLineFields = {0x02, 'A', 'B', 0x02, 0x05, 0x00, 0x01, 0x03, 0x00, 0, 0, 0, 0, 0, 0};

class Lines : public RecordFiles {};

// A member holding -1 shrinks to a single 00, so value32 and the six values16 of the first header
// take seven bytes in all.
TEST_F(Lines, HeaderBytes) {
    FS_LineHeader h = Line("AB", 5);
    h.value8 = 3;
    h.value32 = -1;
    for (int16_t &v : h.values16) v = -1;
    EXPECT_EQ(Written([&](int16_t f) { EXPECT_EQ(FS_SaveLineHeader(f, &h), FS_OK); }), Cat({kLineFields, {0xFF}}));

    FS_LineHeader full = Line("", 0x1234);
    full.value8 = 0;  // zero-extended: present even when 0
    full.value32 = 0x01020304;
    // The values are 0 to 4 and then -2, which is stored as FE FF. None is -1, so each takes three
    // bytes, and the last FF of the expected bytes is the end byte.
    for (int i = 0; i < 6; ++i) full.values16[i] = static_cast<int16_t>(i == 5 ? -2 : i);
    const Bytes bytes = Written([&](int16_t f) { EXPECT_EQ(FS_SaveLineHeader(f, &full), FS_OK); });
    EXPECT_EQ(bytes, (Bytes{0x00, 0x02, 0x34, 0x12, 0x01, 0x00, 0x04, 0x04, 0x03, 0x02, 0x01, 0x02, 0, 0, 0x02, 1,
                            0, 0x02, 2, 0, 0x02, 3, 0, 0x02, 4, 0, 0x02, 0xFE, 0xFF, 0xFF}))
        << Hex(bytes);
}

// A value16 of 0 is refused like a null pointer, and the check comes before the first write: the
// file is still empty after all five calls.
TEST_F(Lines, SaversRefuseBeforeWriting) {
    FS_LineHeader zero = Line("X", 0);
    FS_AreaHeader area;
    FS_InitAreaHeader(&area);
    const Bytes bytes = Written([&](int16_t f) {
        EXPECT_EQ(FS_SaveLineHeader(f, &zero), FS_ERR_NULL_ARG);
        EXPECT_EQ(FS_SaveAreaHeader(f, &area), FS_ERR_NULL_ARG);  // value16 0 as well
        EXPECT_EQ(FS_SaveLineHeader(f, nullptr), FS_ERR_NULL_ARG);
        EXPECT_EQ(FS_SaveAreaHeader(f, nullptr), FS_ERR_NULL_ARG);
        EXPECT_EQ(FS_SaveLineData(f, nullptr), FS_ERR_NULL_ARG);
    });
    EXPECT_EQ(bytes, Bytes{});
    // Valid objects this time, so that the handle is the only thing left to fail.
    FS_LineHeader ok = Line("X", 1);
    FS_LineData d{1, 2};
    EXPECT_EQ(FS_SaveLineHeader(1, &ok), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_SaveLineData(1, &d), FS_ERR_NOT_OPEN);
}

TEST_F(Lines, UnterminatedNameIsWrittenUpToItsMember) {
    FS_LineHeader h = Line("", 1);
    // No terminator anywhere in the member. The writer must stop at its 32 bytes and not run on
    // into the next member; a loader would keep 31 of them, as the Names test shows.
    std::memset(h.name, 'N', sizeof h.name);
    const Bytes bytes = Written([&](int16_t f) { EXPECT_EQ(FS_SaveLineHeader(f, &h), FS_OK); });
    ASSERT_GE(bytes.size(), 33u);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 33), Repeat('N', 32));
    EXPECT_EQ(bytes[33], 0x02);  // value16 follows
}

TEST_F(Lines, DataBytesAndRoundTrip) {
    const FS_LineData d{1000, -1};
    const Bytes bytes = Written([&](int16_t f) { EXPECT_EQ(FS_SaveLineData(f, &d), FS_OK); });
    EXPECT_EQ(bytes, (Bytes{0x04, 0xE8, 0x03, 0x00, 0x00, 0x00, 0xFF}));
    VersionedStream();
    // Two copies of the record in a row: the second load succeeds only if the first consumed its
    // end byte, and the third finds the file at its end.
    const int16_t r = Open(Cat({bytes, bytes}));
    FS_LineData back{7, 7};
    EXPECT_EQ(FS_LoadLineData(r, &back), FS_OK);
    EXPECT_EQ(back.first, 1000);
    // -1 does not survive the round trip: it is stored as an absent field and loads as 0.
    EXPECT_EQ(back.second, 0);  // absent: the loader's initial value
    EXPECT_EQ(FS_LoadLineData(r, &back), FS_OK);
    EXPECT_EQ(FS_LoadLineData(r, &back), FS_ERR_EOF);
}

TEST_F(Lines, HeaderRoundTripInAVersionedStream) {
    FS_LineHeader h = Line("Route 66", -3);
    h.value8 = 255;
    h.value32 = -7;
    // Even positions hold 1, 2001 and 4001, odd ones -1, which come back as 0. The area block has
    // one such gap, at position 3, to show that the values after it keep their places.
    for (int i = 0; i < 6; ++i) h.values16[i] = static_cast<int16_t>(i % 2 ? -1 : 1000 * i + 1);
    FS_AreaHeader a;
    FS_InitAreaHeader(&a);
    std::strcpy(a.name, "Lake");
    a.value16 = 9;
    a.value8 = 0;
    a.value32 = 123456;
    for (int i = 0; i < 4; ++i) a.areaValues[i] = static_cast<int16_t>(-10 - i);
    for (int i = 0; i < 16; ++i) a.areaBlock[i] = static_cast<int16_t>(i == 3 ? -1 : i * 300);
    const Bytes bytes = Written([&](int16_t f) {
        EXPECT_EQ(FS_SaveLineHeader(f, &h), FS_OK);
        EXPECT_EQ(FS_SaveAreaHeader(f, &a), FS_OK);
    });
    VersionedStream(1);
    const int16_t r = Open(bytes);
    FS_LineHeader lb;
    std::memset(&lb, 0x55, sizeof lb);
    ASSERT_EQ(FS_LoadLineHeader(r, &lb), FS_OK);
    EXPECT_STREQ(lb.name, "Route 66");
    EXPECT_EQ(lb.value16, -3);
    EXPECT_EQ(lb.value8, 255);
    EXPECT_EQ(lb.value32, -7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lb.values16[i], i % 2 ? 0 : h.values16[i]) << i;
    FS_AreaHeader ab;
    std::memset(&ab, 0x55, sizeof ab);
    // Starts right where the line header's end byte was consumed; a byte too few or too many there
    // would shift every field of the area header.
    ASSERT_EQ(FS_LoadAreaHeader(r, &ab), FS_OK);
    EXPECT_STREQ(ab.name, "Lake");
    EXPECT_EQ(ab.value16, 9);
    EXPECT_EQ(ab.value8, 0);
    EXPECT_EQ(ab.value32, 123456);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ab.areaValues[i], -10 - i);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ab.areaBlock[i], i == 3 ? 0 : i * 300) << i;
    EXPECT_EQ(Rest(r), Bytes{});
}

TEST_F(Lines, AreaHeaderFieldCount) {
    FS_AreaHeader a;
    FS_InitAreaHeader(&a);
    a.value16 = 1;
    const Bytes bytes = Written([&](int16_t f) { EXPECT_EQ(FS_SaveAreaHeader(f, &a), FS_OK); });
    // empty name, value16, value8, value32 0, then 26 words 0: 30 fields and the end byte
    Bytes expected = {0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    // The 26 words are values16 with 6, areaValues with 4 and areaBlock with 16. The record is 11
    // + 78 + 1 = 90 bytes long.
    for (int i = 0; i < 26; ++i) expected.insert(expected.end(), {0x02, 0, 0});
    expected.push_back(0xFF);
    EXPECT_EQ(bytes, expected) << Hex(bytes);
}

TEST_F(Lines, AreaHeaderFromALineRecordEndsAtItsEndByte) {
    VersionedStream();
    const int16_t r = Open(Cat({kLineFields, {0xFF, 0x42}}));
    FS_AreaHeader a;
    std::memset(&a, 0x55, sizeof a);
    // The line record holds no area fields, so the loader meets FF where areaValues begins. That
    // is a normal end: the status is FS_OK, the remaining members are 0 and the end byte is
    // consumed.
    EXPECT_EQ(FS_LoadAreaHeader(r, &a), FS_OK);
    EXPECT_STREQ(a.name, "AB");
    EXPECT_EQ(a.value8, 3);
    for (int16_t v : a.areaValues) EXPECT_EQ(v, 0);
    for (int16_t v : a.areaBlock) EXPECT_EQ(v, 0);
    EXPECT_EQ(Rest(r), Bytes{0x42});
}

TEST_F(Lines, Names) {
    VersionedStream();
    const Bytes tail = {0x02, 0x01, 0x00, 0xFF, 0x42};  // value16 1, end of record, a sentinel
    // A name keeps 31 characters and a terminator, however long the field. A control character
    // within the first 32 bytes empties the whole name, as the tab at 20 does; the tab at 32 lies
    // beyond them and is dropped with the rest. Neither case is an error.
    struct Case { const char *what; Bytes name; std::string expected; } cases[] = {
        {"40 characters", Cat({{40}, Repeat('x', 40)}), std::string(31, 'x')},
        {"32 characters", Cat({{32}, Repeat('y', 32)}), std::string(31, 'y')},
        {"31 characters", Cat({{31}, Repeat('z', 31)}), std::string(31, 'z')},
        {"tab at 20", Cat({{32}, Repeat('a', 20), {0x09}, Repeat('a', 11)}), ""},
        {"tab after 32", Cat({{40}, Repeat('a', 32), {0x09}, Repeat('a', 7)}), std::string(31, 'a')},
        {"NUL inside", {3, 'a', 0, 'b'}, ""},
        {"DEL", {2, 'a', 0x7F}, ""},
        {"high bytes", {2, 0xE9, 0xFC}, "\xE9\xFC"},
        {"absent", {0}, ""},
    };
    for (const Case &c : cases) {
        const int16_t r = Open(Cat({c.name, tail}));
        FS_LineHeader h;
        std::memset(&h, 0x55, sizeof h);
        EXPECT_EQ(FS_LoadLineHeader(r, &h), FS_OK) << c.what;
        // The length is bounded so that a missing terminator fails the next check and does not
        // read past the member.
        EXPECT_EQ(std::string(h.name, strnlen(h.name, sizeof h.name)), c.expected) << c.what;
        EXPECT_LT(strnlen(h.name, sizeof h.name), sizeof h.name) << c.what;
        EXPECT_EQ(h.value16, 1) << c.what;  // the other members load normally
        EXPECT_EQ(Rest(r), Bytes{0x42}) << c.what;
        FS_CloseR(r);
    }
}

TEST_F(Lines, InTheInitialStateAnAbsentFieldEndsTheRecord) {
    // Both 0: a length byte 0 is the end of the record and 0xFF is not consumed by the loader.
    const int16_t r = Open(Cat({kLineFields, {0xFF}}));
    FS_LineHeader h;
    std::memset(&h, 0x55, sizeof h);
    EXPECT_EQ(FS_LoadLineHeader(r, &h), FS_OK);
    EXPECT_STREQ(h.name, "AB");
    EXPECT_EQ(h.value16, 5);
    EXPECT_EQ(h.value8, 3);
    EXPECT_EQ(h.value32, 0);
    // The 00 stored for value32 was taken as the end of the record, so the six 00 of values16 and
    // the FF are still unread.
    EXPECT_EQ(Rest(r), (Bytes{0, 0, 0, 0, 0, 0, 0xFF}));
}

TEST_F(Lines, InTheInitialStateNoSkipFollowsTheLastField) {
    const int16_t r = Open({0x04, 0xE8, 0x03, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0xFF});
    FS_LineData d;
    EXPECT_EQ(FS_LoadLineData(r, &d), FS_OK);
    EXPECT_EQ(d.first, 1000);
    EXPECT_EQ(d.second, 2);
    // Both members were present, so the loader returned after the second field without looking for
    // the end byte.
    EXPECT_EQ(Rest(r), Bytes{0xFF});
}

TEST_F(Lines, VersionedStreamSkipsExtraFieldsToTheEndByte) {
    VersionedStream();
    // After the two members come a field of three bytes and an empty one. Both are skipped on the
    // way to FF, which lets a loader read records that have more fields than it knows.
    const int16_t r = Open({0x04, 1, 0, 0, 0, 0x04, 2, 0, 0, 0, 0x03, 9, 9, 9, 0x00, 0xFF, 0x42});
    FS_LineData d;
    EXPECT_EQ(FS_LoadLineData(r, &d), FS_OK);
    EXPECT_EQ(d.second, 2);
    EXPECT_EQ(Rest(r), Bytes{0x42});
}

TEST_F(Lines, MalformedRecords) {
    // The status tells where a record broke off. A file that ends while a member is still due
    // gives FS_ERR_EOF; one that ends after the last member, while the end byte is sought, gives
    // FS_REC_END. In version 0 that search is not made, so the same bytes load with FS_OK. In the
    // last row FF claims 255 bytes and only ten follow.
    struct Case { const char *what; bool versioned; Bytes stream; FS_ErrorCode expected; int32_t first, second; } cases[] = {
        {"length 3", true, {0x03, 1, 2, 3, 0xFF}, FS_REC_BAD_FIELD, 0, 0},
        {"second of length 2", true, {0x04, 1, 0, 0, 0, 0x02, 1, 0, 0xFF}, FS_REC_BAD_FIELD, 1, 0},
        {"length 40 (over the limit)", true, Cat({{40}, Repeat(1, 40), {0xFF}}), FS_REC_BAD_FIELD, 0, 0},
        {"no end byte", true, {0x04, 1, 0, 0, 0, 0x04, 2, 0, 0, 0}, FS_REC_END, 1, 2},
        {"no end byte, extra fields", true, {0x04, 1, 0, 0, 0, 0x04, 2, 0, 0, 0, 0x02, 5}, FS_REC_END, 1, 2},
        {"no end byte, version 0", false, {0x04, 1, 0, 0, 0, 0x04, 2, 0, 0, 0}, FS_OK, 1, 2},
        {"file ends in a field", true, {0x04, 1, 0}, FS_ERR_EOF, 0, 0},
        {"file ends between fields", true, {0x04, 1, 0, 0, 0}, FS_ERR_EOF, 1, 0},
        {"empty file", true, {}, FS_ERR_EOF, 0, 0},
        {"empty file, version 0", false, {}, FS_ERR_EOF, 0, 0},
        {"end byte at once", true, {0xFF, 0x04}, FS_OK, 0, 0},
        {"FF as a length, version 0", false, Cat({{0xFF}, Repeat(7, 10)}), FS_ERR_EOF, 0, 0},
    };
    for (const Case &c : cases) {
        // Set by hand for every row, since the rows switch between both states and a row must not
        // inherit the state of the one before.
        strata::g.stream.recordEndByte = c.versioned ? 255 : 0;
        strata::g.stream.loadFileVersion = c.versioned ? 3 : 0;
        const int16_t r = Open(c.stream);
        // The preset -9 never remains: members are cleared before reading, and one read before the
        // error keeps its value, as in the row whose second field has length 2, which gives 1 and
        // 0.
        FS_LineData d{-9, -9};
        EXPECT_EQ(FS_LoadLineData(r, &d), c.expected) << c.what;
        EXPECT_EQ(d.first, c.first) << c.what;
        EXPECT_EQ(d.second, c.second) << c.what;
        FS_CloseR(r);
    }
}

TEST_F(Lines, MalformedHeaderFieldStopsTheLoad) {
    VersionedStream();
    // value8 stored with two bytes
    const int16_t r = Open({0x01, 'Q', 0x02, 0x07, 0x00, 0x02, 0x03, 0x00, 0xFF});
    FS_AreaHeader a;
    // Name and value16 load, then a length of 2 where value8 needs 1 stops the load. No skip to
    // the end byte follows, so the caller is left inside the record, here just before FF.
    EXPECT_EQ(FS_LoadAreaHeader(r, &a), FS_REC_BAD_FIELD);
    EXPECT_STREQ(a.name, "Q");
    EXPECT_EQ(a.value16, 7);
    EXPECT_EQ(a.value8, 0);
    EXPECT_EQ(Rest(r), Bytes{0xFF});  // the bad field was consumed, nothing more
}

TEST_F(Lines, LoadersRefuseNullAndReportAFailedRead) {
    EXPECT_EQ(FS_LoadLineHeader(0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_LoadAreaHeader(0, nullptr), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_LoadLineData(0, nullptr), FS_ERR_NULL_ARG);
    // A slot that is not open answers -1 without recording an error.
    FS_LineData d;
    EXPECT_EQ(FS_LoadLineData(1, &d), FS_ERR_EOF);
}

TEST_F(Lines, ADeviceFailureInsideARecordIsReported) {
    VersionedStream();
    // 508 filler bytes leave two bytes of the first 512-byte block: the record's first field
    // continues in the second block, whose read fails.
    const uint8_t record[] = {0x04, 1, 0, 0, 0, 0x04, 2, 0, 0, 0, 0xFF};
    Bytes stream(508 + sizeof record, 0x11);
    std::memcpy(stream.data() + 508, record, sizeof record);
    // The length byte 04 and the value byte 01 are the last two bytes in the first block; the
    // other three bytes of the value are in the second.
    const int16_t r = Open(stream);
    uint8_t filler[508];
    ASSERT_EQ(FS_ReadFile(r, filler, sizeof filler), FS_OK);
    // Set only after the filler has been read, so the first read it counts is the one for the
    // second block.
    Sim().Faults().FailNth(strata::emu::Op::Read, 1, FS_ERR_DEVICE_IO);
    FS_LineData d{7, 7};
    EXPECT_EQ(FS_LoadLineData(r, &d), FS_ERR_DEVICE_IO);
    // The one value byte that did arrive is not passed on: the member is 0, not 1.
    EXPECT_EQ(d.first, 0);
}

TEST(LineInit, ClearsEveryMember) {
    FS_AreaHeader a;
    std::memset(&a, 0x55, sizeof a);
    FS_InitAreaHeader(&a);
    const FS_AreaHeader zero{};
    EXPECT_EQ(std::memcmp(&a, &zero, sizeof a), 0);
    FS_LineHeader l;
    std::memset(&l, 0x55, sizeof l);
    FS_InitLineHeader(&l);
    EXPECT_EQ(l.name[0], 0);
    EXPECT_EQ(l.values16[5], 0);
    FS_LineData d{5, 6};
    FS_InitLineData(&d);
    EXPECT_EQ(d.first, 0);
    EXPECT_EQ(d.second, 0);
    // The init calls accept a null pointer and do nothing. There is no result to compare, so only
    // a crash would fail these lines.
    FS_InitLineHeader(nullptr);
    FS_InitAreaHeader(nullptr);
    FS_InitLineData(nullptr);
}

}  // namespace
