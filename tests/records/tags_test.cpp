// Tag records: the tag table, range checks, and tags written into files and read back.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "record_files.h"
#include "records/tags.h"

using strata::test::Bytes;
using strata::test::Hex;
using strata::test::RecordFiles;

namespace {

FS_Tag Tag(uint16_t id, uint32_t u32) {
    FS_Tag t;
    FS_InitTag(&t);
    t.id = id;
    t.value.u32 = u32;
    return t;
}
// Starts from a zero value so that the upper bytes are known; the read tests compare all 32 bits.
// A negative v is cut to its low 16 bits: -400 becomes 0xFE70.
FS_Tag Tag16(uint16_t id, int32_t v) {
    FS_Tag t = Tag(id, 0);
    t.value.u16 = static_cast<uint16_t>(v);
    return t;
}
FS_Tag Tag8(uint16_t id, int32_t v) {
    FS_Tag t = Tag(id, 0);
    t.value.u8 = static_cast<uint8_t>(v);
    return t;
}

// The low seven bits of the type give the layout: 3 is one byte, 2 is two, and the rest of the
// table, 1 and 4, take four. Masking the top bit makes 0x82 two bytes wide like 2.
int Width(uint8_t type) { return (type & 0x7F) == 3 ? 1 : (type & 0x7F) == 2 ? 2 : 4; }

// Tag with the value v (a number of the id's class) in the slot as the type lays it out.
FS_Tag TagOf(uint16_t id, uint8_t type, int64_t v) {
    const int w = Width(type);
    return w == 1 ? Tag8(id, static_cast<int32_t>(v)) : w == 2 ? Tag16(id, static_cast<int32_t>(v))
                                                                 : Tag(id, static_cast<uint32_t>(v));
}

// File bytes of a tag: id and value, least significant byte first.
void Append(Bytes &out, uint16_t id, uint8_t type, int64_t v) {
    out.push_back(static_cast<uint8_t>(id));
    out.push_back(static_cast<uint8_t>(id >> 8));
    // Shifting the unsigned form gives the two's complement bytes of a negative value: -100 in two
    // bytes is 0x9C, 0xFF.
    for (int i = 0; i < Width(type); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// Values a slot of the type can hold.
int64_t SlotMin(uint8_t type) {
    if (!(type & FS_TAG_SIGNED)) return 0;
    return Width(type) == 1 ? -128 : Width(type) == 2 ? -32768 : std::numeric_limits<int32_t>::min();
}
int64_t SlotMax(uint8_t type) {
    const bool s = type & FS_TAG_SIGNED;
    return Width(type) == 1 ? (s ? 127 : 255) : Width(type) == 2 ? (s ? 32767 : 65535)
                                                                   : (s ? 2147483647LL : 4294967295LL);
}

struct Bounds { int64_t lo, hi; };
// The table keeps both bounds as unsigned 32-bit numbers. For a signed type they must be read back
// as signed, or a minimum of -100 would appear as 4294967196.
Bounds BoundsOf(const FS_TagInfo &info) {
    if (info.type & FS_TAG_SIGNED)
        return {static_cast<int32_t>(info.minimum), static_cast<int32_t>(info.maximum)};
    return {info.minimum, info.maximum};
}

TEST(TagTable, EveryRowAsTabled) {
    struct Row { int first, last; uint8_t type; int64_t minimum, maximum; uint16_t scale; } rows[] = {
        {0, 0, 3, 0, 100, 1}, {1, 24, 3, 0, 1, 1}, {25, 25, 2, 0, 65535, 1}, {26, 27, 3, 0, 255, 1},
        {28, 28, 4, 0, 1000, 10}, {29, 29, 2, 0, 1000, 1}, {30, 30, 4, 0, 100, 10}, {31, 31, 3, 0, 255, 1},
        {32, 32, 4, 0, 500, 10}, {33, 35, 3, 0, 100, 1}, {36, 36, 2, 0, 1000, 1}, {37, 37, 3, 0, 1, 1},
        {38, 44, 0x81, INT32_MIN, 2147483647, 1}, {45, 45, 2, 0, 65535, 1}, {46, 46, 3, 0, 255, 1},
        {47, 51, 3, 0, 1, 1}, {52, 59, 3, 0, 255, 1}, {60, 61, 1, 0, UINT32_MAX, 1}, {62, 63, 3, 0, 255, 1},
        {64, 64, 0x82, -100, 100, 1}, {65, 65, 0x82, -400, 400, 1}, {66, 66, 2, 9000, 11000, 1},
        {67, 67, 3, 1, 255, 1}, {68, 69, 0x82, -1000, 1000, 1}, {70, 70, 3, 0, 1, 1},
        {71, 73, 1, 0, UINT32_MAX, 1}, {74, 74, 3, 0, 255, 1}, {75, 75, 0x82, -100, 100, 1},
        {76, 79, 3, 0, 255, 1}, {80, 80, 0x82, -400, 400, 1}, {81, 81, 2, 9000, 11000, 1},
        {82, 82, 1, 0, UINT32_MAX, 1}, {83, 84, 3, 0, 255, 1}, {85, 86, 2, 1, 65535, 1},
        {87, 88, 3, 0, 100, 1}, {89, 89, 0x81, 0, 1000000, 10}, {90, 90, 3, 0, 1, 1},
        {91, 91, 0x81, 0, 1000000, 10}, {92, 92, 3, 0, 1, 1}, {93, 93, 0x81, -10000, 10000, 100},
        {94, 94, 3, 0, 1, 1}, {95, 95, 0x81, -10000, 10000, 100}, {96, 96, 3, 0, 1, 1},
        {97, 97, 0x81, -10000, 10000, 100}, {98, 98, 3, 0, 1, 1}, {99, 102, 2, 0, 65535, 1},
        {103, 103, 3, 0, 255, 1},
    };
    // Counts the ids covered so far. Each row must start at this number, so a gap or an overlap
    // between rows fails, and the final count must equal the size of the table.
    int next = 0;
    for (const Row &r : rows) {
        ASSERT_EQ(r.first, next);
        for (int id = r.first; id <= r.last; ++id, ++next) {
            FS_TagInfo info;
            ASSERT_EQ(FS_GetTagInfo(static_cast<uint16_t>(id), &info), FS_OK) << id;
            EXPECT_EQ(info.type, r.type) << id;
            // Negative bounds are compared in their stored form, -100 as 0xFFFFFF9C.
            EXPECT_EQ(info.minimum, static_cast<uint32_t>(r.minimum)) << id;
            EXPECT_EQ(info.maximum, static_cast<uint32_t>(r.maximum)) << id;
            EXPECT_EQ(info.scale, r.scale) << id;
        }
    }
    EXPECT_EQ(next, FS_TAG_ID_LIMIT);
    FS_TagInfo info;
    // The limit itself is the first id without a row.
    EXPECT_EQ(FS_GetTagInfo(FS_TAG_ID_LIMIT, &info), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_GetTagInfo(0xFFFF, &info), FS_ERR_NULL_ARG);
    EXPECT_EQ(FS_GetTagInfo(0, nullptr), FS_ERR_NULL_ARG);
}

TEST(TagRange, Checks) {
    // The value is the tag's number widened to 32 bits and is compared as signed or unsigned
    // according to the type: 0x80000000 is the minimum of id 38. The scale plays no part, as id 28
    // with scale 10 takes 1000 and refuses 1001. An unknown id answers 0, like a value out of
    // range.
    struct Case { uint16_t id; uint32_t value; int16_t expected; } cases[] = {
        {38, 0x80000000u, 1}, {38, 0x7FFFFFFFu, 1}, {60, 0xFFFFFFFFu, 1}, {104, 0, 0}, {0xFFFF, 0, 0},
        {28, 0, 1},           {28, 1000, 1},        {28, 1001, 0},        {30, 101, 0}, {32, 500, 1},
        {64, static_cast<uint32_t>(-100), 1},       {64, static_cast<uint32_t>(-101), 0},
        {64, 0xFF9C, 0},      // a 16-bit -100 that was not sign-extended
        {93, static_cast<uint32_t>(-10000), 1},     {93, static_cast<uint32_t>(-10001), 0},
        {89, 1000001, 0},     {89, static_cast<uint32_t>(-1), 0}, {67, 0, 0}, {67, 1, 1}, {0, 101, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(FS_CheckTagRange(c.id, c.value), c.expected) << c.id << " " << c.value;
}

TEST(TagInit, ClearsAndIgnoresNull) {
    FS_Tag t = Tag(7, 0xDEADBEEF);
    FS_InitTag(&t);
    EXPECT_EQ(t.id, 0);
    EXPECT_EQ(t.value.u32, 0u);
    FS_InitTag(nullptr);
}

class Tags : public RecordFiles {};

// Every id of the table at its minimum and maximum is written, read back and found equal; one
// past each bound is refused on writing (nothing written) and on reading (the stream stays
// in step), and by the range check when the slot cannot hold it.
TEST_F(Tags, EveryIdAtAndBeyondItsBounds) {
    // expected collects what the savers must have written. beyond collects the refused tags, built
    // by hand because no saver will produce them.
    Bytes expected, beyond;
    // Counts one for each refused bound: id 64 adds two (-101 and 101), id 67 one (0) and id 25
    // none.
    int refusedSaves = 0;
    // A single file takes all the tags, so a refused save that wrote even one byte would shift
    // everything after it and break the comparison.
    const int16_t w = Create();
    for (uint16_t id = 0; id < FS_TAG_ID_LIMIT; ++id) {
        FS_TagInfo info;
        ASSERT_EQ(FS_GetTagInfo(id, &info), FS_OK);
        const Bounds b = BoundsOf(info);
        for (int64_t v : {b.lo, b.hi}) {
            const FS_Tag t = TagOf(id, info.type, v);
            ASSERT_EQ(FS_SaveTag(w, &t), FS_OK) << id << " " << v;
            Append(expected, id, info.type, v);
        }
        // For id 66, 8999 and 11001 both fit into 16 bits and are tried as saves. For id 0 only
        // 101 is; -1 has no one-byte unsigned form.
        for (int64_t v : {b.lo - 1, b.hi + 1}) {
            if (v >= SlotMin(info.type) && v <= SlotMax(info.type)) {
                const FS_Tag t = TagOf(id, info.type, v);
                EXPECT_EQ(FS_SaveTag(w, &t), FS_ERR_BAD_TAG) << id << " " << v;
                Append(beyond, id, info.type, v);
                // For example, 65536 is past the maximum of id 25 and too large for its two bytes,
                // but can still be given to the range check. Values that do not fit into 32 bits
                // either, such as 4294967296 for id 60, are skipped.
                ++refusedSaves;
            } else if ((info.type & FS_TAG_SIGNED) ? v >= std::numeric_limits<int32_t>::min() && v <= 0x7FFFFFFF
                                                   : v >= 0 && v <= 0xFFFFFFFFLL) {
                // The slot cannot hold it, but the widened 32-bit value can.
                EXPECT_EQ(FS_CheckTagRange(id, static_cast<uint32_t>(v)), 0) << id << " " << v;
            }
        }
    }
    ASSERT_EQ(FS_SaveEndTag(w), FS_OK);
    expected.push_back(0xFF);
    expected.push_back(0xFF);
    EXPECT_EQ(refusedSaves, 76);  // ids whose bound has a neighbour the slot can hold
    const Bytes written = Finish(w);
    ASSERT_EQ(written, expected) << Hex(written);

    const int16_t r = Open(written);
    for (uint16_t id = 0; id < FS_TAG_ID_LIMIT; ++id) {
        FS_TagInfo info;
        FS_GetTagInfo(id, &info);
        const Bounds b = BoundsOf(info);
        for (int64_t v : {b.lo, b.hi}) {
            // The 0x55 filling shows whether a read replaces the whole value. For a one-byte tag
            // the other three bytes must come back as zero.
            FS_Tag t = Tag(0x5555, 0x55555555);
            ASSERT_EQ(FS_ReadTag(r, &t), FS_OK) << id;
            EXPECT_EQ(t.id, id);
            EXPECT_EQ(t.value.u32, TagOf(id, info.type, v).value.u32) << id << " " << v;
        }
    }
    FS_Tag end = Tag(1, 1);
    EXPECT_EQ(FS_ReadTag(r, &end), FS_REC_END);
    EXPECT_EQ(end.id, FS_TAG_END);
    // Reading the end tag also clears the value, although the file holds none for it.
    EXPECT_EQ(end.value.u32, 0u);
    EXPECT_EQ(Rest(r), Bytes{});
    FS_CloseR(r);

    beyond.push_back(0x00);  // a valid tag after the refused ones: id 0, value 0
    beyond.push_back(0x00);
    beyond.push_back(0x00);
    const int16_t rb = Open(beyond);
    // A refused value must still be consumed to its full width. If it were not, the next read
    // would take value bytes for an id and the loop would drift.
    for (int i = 0; i < refusedSaves; ++i) {
        FS_Tag t;
        ASSERT_EQ(FS_ReadTag(rb, &t), FS_ERR_BAD_TAG) << i;
        EXPECT_LT(t.id, FS_TAG_ID_LIMIT);
    }
    // Starts with id 9 so that the id 0 found afterwards can only come from the file.
    FS_Tag last = Tag(9, 9);
    EXPECT_EQ(FS_ReadTag(rb, &last), FS_OK);
    EXPECT_EQ(last.id, 0);
}

TEST_F(Tags, OutOfRangeSavesWriteNothing) {
    // Just outside and exactly on the bounds of id 66, through both the general saver and the word
    // saver.
    const FS_Tag low = Tag16(66, 8999), high = Tag16(66, 11001), ok1 = Tag16(66, 9000), ok2 = Tag16(66, 11000);
    const Bytes bytes = Written([&](int16_t h) {
        EXPECT_EQ(FS_SaveTag(h, &low), FS_ERR_BAD_TAG);
        EXPECT_EQ(FS_SaveWordTag(h, &high), FS_ERR_BAD_TAG);
        EXPECT_EQ(FS_SaveTag(h, &ok1), FS_OK);
        EXPECT_EQ(FS_SaveWordTag(h, &ok2), FS_OK);
    });
    // 0x42 is 66; 9000 is 0x2328 and 11000 is 0x2AF8, low byte first.
    EXPECT_EQ(bytes, (Bytes{0x42, 0x00, 0x28, 0x23, 0x42, 0x00, 0xF8, 0x2A})) << Hex(bytes);
}

TEST_F(Tags, SignedWordIsSignExtendedForTheCheckOnly) {
    const FS_Tag t = Tag16(64, -100);
    const Bytes bytes = Written([&](int16_t h) { EXPECT_EQ(FS_SaveTag(h, &t), FS_OK); });
    EXPECT_EQ(bytes, (Bytes{0x40, 0x00, 0x9C, 0xFF})) << Hex(bytes);
    const int16_t r = Open(bytes);
    FS_Tag back;
    EXPECT_EQ(FS_ReadTag(r, &back), FS_OK);
    EXPECT_EQ(back.value.s16, -100);
    // The value read back is not widened: the upper half stays zero, so callers must use s16 to
    // get -100.
    EXPECT_EQ(back.value.u32, 0x0000FF9Cu);
}

TEST_F(Tags, TypedSaversAcceptOnlyTheirTypes) {
    using Saver = FS_ErrorCode (*)(int16_t, const FS_Tag *);
    // A typed saver looks at the type and not just at the width. Ids 28, 38 and 60 all take four
    // bytes, but the long saver refuses 28 and the float saver refuses the integer id 89. A wrong
    // type or value gives FS_ERR_BAD_TAG, while an id outside the table gives FS_ERR_NULL_ARG.
    struct Case { const char *what; Saver save; FS_Tag tag; FS_ErrorCode expected; Bytes bytes; } cases[] = {
        {"word on U16 25 = 65535", FS_SaveWordTag, Tag16(25, 65535), FS_OK, {25, 0, 0xFF, 0xFF}},
        {"word on S16 65 = -400", FS_SaveWordTag, Tag16(65, -400), FS_OK, {65, 0, 0x70, 0xFE}},
        {"word on U8 0", FS_SaveWordTag, Tag8(0, 1), FS_ERR_BAD_TAG, {}},
        {"long on U16 25", FS_SaveLongTag, Tag16(25, 1), FS_ERR_BAD_TAG, {}},
        {"long on U32 60", FS_SaveLongTag, Tag(60, 0x01020304), FS_OK, {60, 0, 4, 3, 2, 1}},
        {"long on S32 38", FS_SaveLongTag, Tag(38, 0x80000000u), FS_OK, {38, 0, 0, 0, 0, 0x80}},
        {"long on REAL 28", FS_SaveLongTag, Tag(28, 5), FS_ERR_BAD_TAG, {}},
        {"float on S32 89", FS_SaveFloatTag, Tag(89, 5), FS_ERR_BAD_TAG, {}},
        {"float on REAL 32", FS_SaveFloatTag, Tag(32, 500), FS_OK, {32, 0, 0xF4, 0x01, 0, 0}},
        {"float on REAL 32 = 501", FS_SaveFloatTag, Tag(32, 501), FS_ERR_BAD_TAG, {}},
        {"byte on U8 67 = 255", FS_SaveByteTag, Tag8(67, 255), FS_OK, {67, 0, 0xFF}},
        {"byte on U8 67 = 0", FS_SaveByteTag, Tag8(67, 0), FS_ERR_BAD_TAG, {}},
        {"byte on U16 29", FS_SaveByteTag, Tag16(29, 1), FS_ERR_BAD_TAG, {}},
        {"byte on id 104", FS_SaveByteTag, Tag8(104, 0), FS_ERR_NULL_ARG, {}},
        {"any on id 104", FS_SaveTag, Tag(104, 0), FS_ERR_NULL_ARG, {}},
        {"any on id 0xFFFF", FS_SaveTag, Tag(0xFFFF, 0), FS_ERR_NULL_ARG, {}},
    };
    for (const Case &c : cases) {
        const Bytes bytes = Written([&](int16_t h) { EXPECT_EQ(c.save(h, &c.tag), c.expected) << c.what; });
        EXPECT_EQ(bytes, c.bytes) << c.what << ": " << Hex(bytes);
    }
    const Bytes none = Written([](int16_t h) {
        // Every saver must check the pointer before it reads the id.
        for (Saver s : {FS_SaveTag, FS_SaveByteTag, FS_SaveWordTag, FS_SaveLongTag, FS_SaveFloatTag})
            EXPECT_EQ(s(h, nullptr), FS_ERR_NULL_ARG);
    });
    EXPECT_EQ(none, Bytes{});
}

TEST_F(Tags, SaveUnusedSlotBytesAreNotWritten) {
    FS_Tag t = Tag(0, 0xABCDEF00u);  // the U8 value is the first byte (0); the rest is not stored
    // Only the first byte becomes 7 and the rest stays 0xABCDEF. The range check must look at that
    // byte alone: 7 lies within 0 to 100, the full 32-bit value does not.
    t.value.u8 = 7;
    const Bytes bytes = Written([&](int16_t h) { EXPECT_EQ(FS_SaveTag(h, &t), FS_OK); });
    EXPECT_EQ(bytes, (Bytes{0, 0, 7}));
}

TEST_F(Tags, EndTagBytes) {
    EXPECT_EQ(Written([](int16_t h) { EXPECT_EQ(FS_SaveEndTag(h), FS_OK); }), (Bytes{0xFF, 0xFF}));
}

TEST_F(Tags, ReadingBadStreams) {
    // The id and value columns are what the tag holds after the failure. An out-of-range value is
    // kept for the caller, without sign extension: -101 shows as 0xFF9B. A value cut short leaves
    // 0. An unknown id has no known width, so its value bytes stay unread, while a refused value
    // has been consumed.
    struct Case { const char *what; Bytes stream; FS_ErrorCode expected; uint16_t id; uint32_t value; Bytes rest; } cases[] = {
        {"id beyond the table", {0x68, 0x00, 0x01, 0x02}, FS_ERR_BAD_TAG, 0x68, 0, {0x01, 0x02}},
        {"id 0xFFFE", {0xFE, 0xFF, 0x01}, FS_ERR_BAD_TAG, 0xFFFE, 0, {0x01}},
        {"end tag", {0xFF, 0xFF, 0x01}, FS_REC_END, 0xFFFF, 0, {0x01}},
        {"value out of range", {66, 0, 0x27, 0x23, 0x09}, FS_ERR_BAD_TAG, 66, 8999, {0x09}},
        {"REAL out of range", {28, 0, 0xE9, 0x03, 0, 0}, FS_ERR_BAD_TAG, 28, 1001, {}},
        {"S16 out of range", {64, 0, 0x9B, 0xFF}, FS_ERR_BAD_TAG, 64, 0xFF9B, {}},
        {"empty file", {}, FS_ERR_EOF, 0, 0, {}},
        {"one id byte", {0x05}, FS_ERR_EOF, 0, 0, {}},
        {"value cut short", {60, 0, 1, 2}, FS_ERR_EOF, 60, 0, {}},
    };
    for (const Case &c : cases) {
        const int16_t r = Open(c.stream);
        // Neither filler may survive: even an empty file leaves id 0 and value 0.
        FS_Tag t = Tag(0x1234, 0x55555555);
        EXPECT_EQ(FS_ReadTag(r, &t), c.expected) << c.what;
        EXPECT_EQ(t.id, c.id) << c.what;
        EXPECT_EQ(t.value.u32, c.value) << c.what;
        EXPECT_EQ(Rest(r), c.rest) << c.what;
        FS_CloseR(r);
    }
    EXPECT_EQ(FS_ReadTag(0, nullptr), FS_ERR_NULL_ARG);
    FS_Tag t;
    // Unlike FS_RawReadHeader, which answers FS_ERR_EOF for a closed handle, the tag reader
    // reports that it is not open.
    EXPECT_EQ(FS_ReadTag(1, &t), FS_ERR_NOT_OPEN);
    EXPECT_EQ(FS_SaveEndTag(1), FS_ERR_NOT_OPEN);
}

}  // namespace
