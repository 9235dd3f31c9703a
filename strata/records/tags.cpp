/*
 * Reads and writes tags, each a two-byte id followed by a value whose width comes from the id's
 * row in tagRangeTable. The savers all go through SaveAs, which checks id, type and range before
 * writing; ReadTag makes the same id and range checks after reading. Both bring the value to 32
 * bits with Widened so that CheckTagRange can compare it with the row's limits. No length is
 * stored, so changing a row's type changes how existing streams are parsed.
 */
#include "records/tags.h"

#include <cstdint>

#include "frame/status.h"
#include "records/fields.h"

namespace strata {

namespace {

// Keeps a signed limit as its 32-bit pattern, so -100 is stored as 0xFFFFFF9C; CheckTagRange casts
// it back before comparing.
constexpr uint32_t Signed(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

// One row per id. Only ids 99 to 102 mean something to the library (sectioned streams); the
// others are carried for the hosts with their type, range and scale alone.
const TagRange tagRangeTable[FS_TAG_ID_LIMIT] = {
    {FS_TAG_U8, 0u, 100u, 1},  // 0
    {FS_TAG_U8, 0u, 1u, 1},  // 1
    {FS_TAG_U8, 0u, 1u, 1},  // 2
    {FS_TAG_U8, 0u, 1u, 1},  // 3
    {FS_TAG_U8, 0u, 1u, 1},  // 4
    {FS_TAG_U8, 0u, 1u, 1},  // 5
    {FS_TAG_U8, 0u, 1u, 1},  // 6
    {FS_TAG_U8, 0u, 1u, 1},  // 7
    {FS_TAG_U8, 0u, 1u, 1},  // 8
    {FS_TAG_U8, 0u, 1u, 1},  // 9
    {FS_TAG_U8, 0u, 1u, 1},  // 10
    {FS_TAG_U8, 0u, 1u, 1},  // 11
    {FS_TAG_U8, 0u, 1u, 1},  // 12
    {FS_TAG_U8, 0u, 1u, 1},  // 13
    {FS_TAG_U8, 0u, 1u, 1},  // 14
    {FS_TAG_U8, 0u, 1u, 1},  // 15
    {FS_TAG_U8, 0u, 1u, 1},  // 16
    {FS_TAG_U8, 0u, 1u, 1},  // 17
    {FS_TAG_U8, 0u, 1u, 1},  // 18
    {FS_TAG_U8, 0u, 1u, 1},  // 19
    {FS_TAG_U8, 0u, 1u, 1},  // 20
    {FS_TAG_U8, 0u, 1u, 1},  // 21
    {FS_TAG_U8, 0u, 1u, 1},  // 22
    {FS_TAG_U8, 0u, 1u, 1},  // 23
    {FS_TAG_U8, 0u, 1u, 1},  // 24
    {FS_TAG_U16, 0u, 65535u, 1},  // 25
    {FS_TAG_U8, 0u, 255u, 1},  // 26
    {FS_TAG_U8, 0u, 255u, 1},  // 27
    {FS_TAG_REAL, 0u, 1000u, 10},  // 28
    {FS_TAG_U16, 0u, 1000u, 1},  // 29
    {FS_TAG_REAL, 0u, 100u, 10},  // 30
    {FS_TAG_U8, 0u, 255u, 1},  // 31
    {FS_TAG_REAL, 0u, 500u, 10},  // 32
    {FS_TAG_U8, 0u, 100u, 1},  // 33
    {FS_TAG_U8, 0u, 100u, 1},  // 34
    {FS_TAG_U8, 0u, 100u, 1},  // 35
    {FS_TAG_U16, 0u, 1000u, 1},  // 36
    {FS_TAG_U8, 0u, 1u, 1},  // 37
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 38
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 39
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 40
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 41
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 42
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 43
    {FS_TAG_S32, Signed(INT32_MIN), Signed(2147483647), 1},  // 44
    {FS_TAG_U16, 0u, 65535u, 1},  // 45
    {FS_TAG_U8, 0u, 255u, 1},  // 46
    {FS_TAG_U8, 0u, 1u, 1},  // 47
    {FS_TAG_U8, 0u, 1u, 1},  // 48
    {FS_TAG_U8, 0u, 1u, 1},  // 49
    {FS_TAG_U8, 0u, 1u, 1},  // 50
    {FS_TAG_U8, 0u, 1u, 1},  // 51
    {FS_TAG_U8, 0u, 255u, 1},  // 52
    {FS_TAG_U8, 0u, 255u, 1},  // 53
    {FS_TAG_U8, 0u, 255u, 1},  // 54
    {FS_TAG_U8, 0u, 255u, 1},  // 55
    {FS_TAG_U8, 0u, 255u, 1},  // 56
    {FS_TAG_U8, 0u, 255u, 1},  // 57
    {FS_TAG_U8, 0u, 255u, 1},  // 58
    {FS_TAG_U8, 0u, 255u, 1},  // 59
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 60
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 61
    {FS_TAG_U8, 0u, 255u, 1},  // 62
    {FS_TAG_U8, 0u, 255u, 1},  // 63
    {FS_TAG_S16, Signed(-100), Signed(100), 1},  // 64
    {FS_TAG_S16, Signed(-400), Signed(400), 1},  // 65
    {FS_TAG_U16, 9000u, 11000u, 1},  // 66
    {FS_TAG_U8, 1u, 255u, 1},  // 67
    {FS_TAG_S16, Signed(-1000), Signed(1000), 1},  // 68
    {FS_TAG_S16, Signed(-1000), Signed(1000), 1},  // 69
    {FS_TAG_U8, 0u, 1u, 1},  // 70
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 71
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 72
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 73
    {FS_TAG_U8, 0u, 255u, 1},  // 74
    {FS_TAG_S16, Signed(-100), Signed(100), 1},  // 75
    {FS_TAG_U8, 0u, 255u, 1},  // 76
    {FS_TAG_U8, 0u, 255u, 1},  // 77
    {FS_TAG_U8, 0u, 255u, 1},  // 78
    {FS_TAG_U8, 0u, 255u, 1},  // 79
    {FS_TAG_S16, Signed(-400), Signed(400), 1},  // 80
    {FS_TAG_U16, 9000u, 11000u, 1},  // 81
    {FS_TAG_U32, 0u, 0xFFFFFFFFu, 1},  // 82
    {FS_TAG_U8, 0u, 255u, 1},  // 83
    {FS_TAG_U8, 0u, 255u, 1},  // 84
    {FS_TAG_U16, 1u, 65535u, 1},  // 85
    {FS_TAG_U16, 1u, 65535u, 1},  // 86
    {FS_TAG_U8, 0u, 100u, 1},  // 87
    {FS_TAG_U8, 0u, 100u, 1},  // 88
    {FS_TAG_S32, Signed(0), Signed(1000000), 10},  // 89
    {FS_TAG_U8, 0u, 1u, 1},  // 90
    {FS_TAG_S32, Signed(0), Signed(1000000), 10},  // 91
    {FS_TAG_U8, 0u, 1u, 1},  // 92
    {FS_TAG_S32, Signed(-10000), Signed(10000), 100},  // 93
    {FS_TAG_U8, 0u, 1u, 1},  // 94
    {FS_TAG_S32, Signed(-10000), Signed(10000), 100},  // 95
    {FS_TAG_U8, 0u, 1u, 1},  // 96
    {FS_TAG_S32, Signed(-10000), Signed(10000), 100},  // 97
    {FS_TAG_U8, 0u, 1u, 1},  // 98
    {FS_TAG_U16, 0u, 65535u, 1},  // 99
    {FS_TAG_U16, 0u, 65535u, 1},  // 100
    {FS_TAG_U16, 0u, 65535u, 1},  // 101
    {FS_TAG_U16, 0u, 65535u, 1},  // 102
    {FS_TAG_U8, 0u, 255u, 1},  // 103
};

namespace {

// Bytes a value of type occupies on file; 0 for a code the table does not use.
int ValueWidth(uint8_t type) {
    // FS_TAG_REAL counts as 4 because it is stored as a scaled integer, not in a floating-point
    // format.
    switch (type) {
        case FS_TAG_U32: case FS_TAG_REAL: case FS_TAG_S32: return 4;
        case FS_TAG_U16: case FS_TAG_S16: return 2;
        case FS_TAG_U8: case FS_TAG_S8: return 1;
        default: return 0;
    }
}

// The value as FS_CheckTagRange compares it: 1- and 2-byte values zero-extended, or
// sign-extended for signed types.
uint32_t Widened(const FS_Tag &tag, uint8_t type) {
    // The extension must follow the type: an S16 of -5 becomes 0xFFFFFFFB, which reads as -5
    // again, while zero extension would give 65531 and fail a limit of 400. The default branch
    // serves the 4-byte types, which need no widening.
    switch (type) {
        case FS_TAG_U16: return tag.value.u16;
        case FS_TAG_S16: return static_cast<uint32_t>(static_cast<int32_t>(tag.value.s16));
        case FS_TAG_U8: return tag.value.u8;
        case FS_TAG_S8: return static_cast<uint32_t>(static_cast<int32_t>(tag.value.s8));
        default: return tag.value.u32;
    }
}

// Which ids a saver accepts.
enum class SaverKind { Any, Byte, Word, Long, Float };

// The mask drops the type's top bit, so a type that differs from the unsigned one in that bit
// alone is accepted by the same saver. Float is compared unmasked and matches one type only.
bool Accepts(SaverKind kind, uint8_t type) {
    switch (kind) {
        case SaverKind::Byte: return (type & 0x7F) == FS_TAG_U8;
        case SaverKind::Word: return (type & 0x7F) == FS_TAG_U16;
        case SaverKind::Long: return (type & 0x7F) == FS_TAG_U32;
        case SaverKind::Float: return type == FS_TAG_REAL;
        default: return true;
    }
}

// All checks come before the first write, so a refused tag puts nothing in the stream. A failed
// write can leave part of a tag behind.
FS_ErrorCode SaveAs(int16_t handle, const FS_Tag *tag, SaverKind kind) {
    // The id must be checked before GetTagType uses it as an index; an id past the table is
    // reported like a null tag.
    if (tag == nullptr || tag->id >= FS_TAG_ID_LIMIT) return FS_ERR_NULL_ARG;
    const uint8_t type = GetTagType(tag->id);
    if (!Accepts(kind, type)) return FS_ERR_BAD_TAG;
    if (!CheckTagRange(tag->id, Widened(*tag, type))) return FS_ERR_BAD_TAG;
    FS_ErrorCode rc = PutTagId(handle, tag->id);
    const int width = ValueWidth(type);
    // Signed values are taken through the unsigned member of the same width, which has the same
    // bits. Id 64 with -5 gives 0xFFFB and is written as 40 00 FB FF.
    const uint32_t value = width == 4 ? tag->value.u32 : width == 2 ? tag->value.u16 : tag->value.u8;
    for (int i = 0; i < width && ok(rc); ++i)
        rc = FS_Putc(static_cast<int16_t>((value >> (8 * i)) & 0xFF), handle);
    return rc;
}

}  // namespace

// Does no bounds check: id must be below FS_TAG_ID_LIMIT, which SaveAs and ReadTag make sure of
// first.
uint8_t GetTagType(uint16_t id) { return tagRangeTable[id].type; }

// Writes the low byte first, as GetLE16 expects, and accepts any id so that SaveEndTag can use it
// too.
FS_ErrorCode PutTagId(int16_t handle, uint16_t id) {
    const FS_ErrorCode rc = FS_Putc(static_cast<int16_t>(id & 0xFF), handle);
    return ok(rc) ? FS_Putc(static_cast<int16_t>(id >> 8), handle) : rc;
}

void InitTag(FS_Tag *tag) {
    if (tag == nullptr) return;
    tag->id = 0;
    // Clearing the 32-bit member zeroes the whole value, so storing a narrower one later leaves no
    // old bytes beside it.
    tag->value.u32 = 0;
}

FS_ErrorCode GetTagInfo(uint16_t id, FS_TagInfo *info) {
    if (info == nullptr || id >= FS_TAG_ID_LIMIT) return FS_ERR_NULL_ARG;
    const TagRange &row = tagRangeTable[id];
    info->type = row.type;
    // For signed types both limits are bit patterns, so the caller must cast them to int32_t to
    // see negative numbers.
    info->minimum = row.minimum;
    info->maximum = row.maximum;
    info->scale = row.scale;
    return FS_OK;
}

int16_t CheckTagRange(uint16_t id, uint32_t value) {
    // An id outside the table has no valid value, so the answer is 0.
    if (id >= FS_TAG_ID_LIMIT) return 0;
    const TagRange &row = tagRangeTable[id];
    if (row.type == FS_TAG_REAL) {
        // Compared as the quantities the fixed-point integers stand for.
        const double scale = row.scale;
        // For id 28, with maximum 1000 and scale 10, a value of 1000 means 100.0 and passes, while
        // 1005 means 100.5 and fails. The integer is taken as unsigned.
        const double q = value / scale;
        return (q > row.maximum / scale || q < row.minimum / scale) ? 0 : 1;
    }
    // Unsigned comparison would fail here: for limits -100 and 100 the minimum would be
    // 4294967196, above the maximum, and no value could pass.
    if (row.type & FS_TAG_SIGNED) {
        const auto v = static_cast<int32_t>(value);
        return static_cast<int32_t>(row.minimum) <= v && v <= static_cast<int32_t>(row.maximum);
    }
    // Both ends are included: id 66 accepts 9000 and 11000 and refuses 8999.
    return row.minimum <= value && value <= row.maximum;
}

// Takes two reads, because the width of the value is known only once the id is. The tag is cleared
// first, so a failure before the value is stored leaves the value 0.
FS_ErrorCode ReadTag(int16_t handle, FS_Tag *tag) {
    if (tag == nullptr) return FS_ERR_NULL_ARG;
    InitTag(tag);
    uint8_t bytes[4] = {0, 0, 0, 0};
    FS_ErrorCode rc = FS_ReadFile(handle, bytes, 2);
    if (failed(rc)) return rc;
    tag->id = GetLE16(bytes);
    // The end tag has no value bytes, so it must be recognised before the second read, which would
    // otherwise take bytes that follow it.
    if (tag->id == FS_TAG_END) return FS_REC_END;
    // Without a row the width of the value is unknown, so it cannot be skipped and the stream is
    // left just after the id.
    if (tag->id >= FS_TAG_ID_LIMIT) return FS_ERR_BAD_TAG;

    const uint8_t type = GetTagType(tag->id);
    const int width = ValueWidth(type);
    if (width == 0) return FS_ERR_BAD_TAG;
    bytes[0] = bytes[1] = 0;
    rc = FS_ReadFile(handle, bytes, static_cast<int16_t>(width));
    if (failed(rc)) return rc;
    // For id 25 the bytes 34 12 are stored through u16 as 0x1234.
    if (width == 4) tag->value.u32 = GetLE32(bytes);
    else if (width == 2) tag->value.u16 = GetLE16(bytes);
    else tag->value.u8 = bytes[0];
    // A value out of range is refused only after it has been consumed and stored, so the caller
    // can still see the id and value, and the stream stands at the next tag.
    return CheckTagRange(tag->id, Widened(*tag, type)) ? FS_OK : FS_ERR_BAD_TAG;
}

// SaveTag takes any id in the table; the four below also refuse ids whose type does not fit their
// width or kind, with FS_ERR_BAD_TAG.
FS_ErrorCode SaveTag(int16_t handle, const FS_Tag *tag) { return SaveAs(handle, tag, SaverKind::Any); }
FS_ErrorCode SaveByteTag(int16_t handle, const FS_Tag *tag) { return SaveAs(handle, tag, SaverKind::Byte); }
FS_ErrorCode SaveWordTag(int16_t handle, const FS_Tag *tag) { return SaveAs(handle, tag, SaverKind::Word); }
FS_ErrorCode SaveLongTag(int16_t handle, const FS_Tag *tag) { return SaveAs(handle, tag, SaverKind::Long); }
FS_ErrorCode SaveFloatTag(int16_t handle, const FS_Tag *tag) { return SaveAs(handle, tag, SaverKind::Float); }

// Goes around SaveAs, since the end tag is an id alone with no value or range to check.
FS_ErrorCode SaveEndTag(int16_t handle) { return PutTagId(handle, FS_TAG_END); }

}  // namespace strata
