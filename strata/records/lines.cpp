/*
 * Saves and loads line headers, area headers and line data as records of counted fields. Fields
 * carry no ids, so a value is known by its position alone and each saver and its loader must keep
 * the same order. Two templates handle the ten fields both header types share, and the area
 * functions add their twenty words after them. Loaders clear the object first, then pass one
 * FieldReader through all the fields and end with Finish, or with Result when a read stops early.
 */
#include "records/lines.h"

#include <cstddef>
#include <cstring>

#include "frame/status.h"
#include "records/fields.h"

namespace strata {

// The common helpers take either header type; both must share the line header's layout.
#define STRATA_SAME_MEMBER(m) \
    static_assert(offsetof(FS_LineHeader, m) == offsetof(FS_AreaHeader, m), #m " moved")
// Only offsets are compared, so a member whose type or size changes without moving the next listed
// one is not noticed.
STRATA_SAME_MEMBER(name);
STRATA_SAME_MEMBER(value16);
STRATA_SAME_MEMBER(value8);
STRATA_SAME_MEMBER(value32);
STRATA_SAME_MEMBER(values16);
#undef STRATA_SAME_MEMBER

namespace {

constexpr int16_t kNumericMax = 30;  // numeric fields are read with this length limit
constexpr int16_t kNameMax = 32;     // longer stored names have their surplus skipped
// Savers write this constant while the readers compare with g.stream.recordEndByte, so the two
// must agree for a saved record to load.
constexpr uint8_t kRecordEnd = 0xFF;

// The name as a text field. A name that fills its member without a terminator is written
// with the member's 32 characters and no more.
FS_ErrorCode PutName(int16_t handle, const char (&name)[32]) {
    // One byte longer than the member, so the terminator that FS_Puts needs fits even after 32
    // characters.
    char text[sizeof name + 1];
    const size_t length = strnlen(name, sizeof name);
    std::memcpy(text, name, length);
    text[length] = '\0';
    const FS_ErrorCode rc = FS_Putc(static_cast<int16_t>(length), handle);
    // An empty name is complete with its length byte 0, which readers take as an absent field.
    if (failed(rc) || length == 0) return rc;
    return FS_Puts(text, handle);
}

FS_ErrorCode PutWords(int16_t handle, const int16_t *values, int count) {
    FS_ErrorCode rc = FS_OK;
    // A value of -1 still writes its 00 byte, so the later values keep their positions.
    for (int i = 0; i < count && ok(rc); ++i) rc = PutWordField(handle, values[i]);
    return rc;
}

template <class Header>
FS_ErrorCode SaveLineHeaderFields(int16_t handle, const Header *header) {
    // Tested before the first write, so a refused header leaves the stream as it was; a value16 of
    // 0 is refused with the same status as a null pointer.
    if (header == nullptr || header->value16 == 0) return FS_ERR_NULL_ARG;
    FS_ErrorCode rc = PutName(handle, header->name);
    if (ok(rc)) rc = PutWordField(handle, header->value16);
    if (ok(rc)) rc = PutByteField(handle, header->value8);  // zero-extended: always present
    if (ok(rc)) rc = PutLongField(handle, header->value32);
    if (ok(rc)) rc = PutWords(handle, header->values16, 6);
    return rc;
}

bool ReadWords(FieldReader &reader, int16_t *values, int count) {
    for (int i = 0; i < count; ++i)
        if (!reader.Word(&values[i])) return false;
    return true;
}

// Reads the ten line-header fields into members the caller has cleared.
template <class Header>
bool LoadLineHeaderFields(FieldReader &reader, Header *header) {
    // The && chain fixes the read order and stops at the first false, after which no further field
    // is taken from the stream.
    return reader.Text(header->name, sizeof header->name, kNameMax) && reader.Word(&header->value16) &&
           reader.Byte(&header->value8) && reader.Long(&header->value32) &&
           ReadWords(reader, header->values16, 6);
}

}  // namespace

void InitLineHeader(FS_LineHeader *header) {
    if (header != nullptr) std::memset(header, 0, sizeof *header);
}

void InitAreaHeader(FS_AreaHeader *header) {
    if (header != nullptr) std::memset(header, 0, sizeof *header);
}

void InitLineData(FS_LineData *data) {
    if (data != nullptr) data->first = data->second = 0;
}

FS_ErrorCode SaveLineHeader(int16_t handle, const FS_LineHeader *header) {
    const FS_ErrorCode rc = SaveLineHeaderFields(handle, header);
    // The closing byte follows only when all fields were written, so a failed save leaves the
    // record open.
    return ok(rc) ? FS_Putc(kRecordEnd, handle) : rc;
}

FS_ErrorCode SaveAreaHeader(int16_t handle, const FS_AreaHeader *header) {
    FS_ErrorCode rc = SaveLineHeaderFields(handle, header);
    // A null header never gets here, because the shared saver has already returned an error for
    // it.
    if (ok(rc)) rc = PutWords(handle, header->areaValues, 4);
    if (ok(rc)) rc = PutWords(handle, header->areaBlock, 16);
    return ok(rc) ? FS_Putc(kRecordEnd, handle) : rc;
}

FS_ErrorCode SaveLineData(int16_t handle, const FS_LineData *data) {
    if (data == nullptr) return FS_ERR_NULL_ARG;
    FS_ErrorCode rc = PutLongField(handle, data->first);
    if (ok(rc)) rc = PutLongField(handle, data->second);
    return ok(rc) ? FS_Putc(kRecordEnd, handle) : rc;
}

FS_ErrorCode LoadLineHeader(int16_t handle, FS_LineHeader *header) {
    if (header == nullptr) return FS_ERR_NULL_ARG;
    // An absent field leaves its member alone, so clearing first makes such members 0 instead of
    // leftovers from the caller.
    InitLineHeader(header);
    FieldReader reader(handle, kNumericMax);
    if (!LoadLineHeaderFields(reader, header)) return reader.Result();
    return reader.Finish();
}

FS_ErrorCode LoadAreaHeader(int16_t handle, FS_AreaHeader *header) {
    if (header == nullptr) return FS_ERR_NULL_ARG;
    InitAreaHeader(header);
    FieldReader reader(handle, kNumericMax);
    // A record that ends after the ten shared fields stops at the first area value: Result() is
    // then FS_OK and the twenty area words stay 0.
    if (!LoadLineHeaderFields(reader, header) || !ReadWords(reader, header->areaValues, 4) ||
        !ReadWords(reader, header->areaBlock, 16))
        return reader.Result();
    return reader.Finish();
}

FS_ErrorCode LoadLineData(int16_t handle, FS_LineData *data) {
    if (data == nullptr) return FS_ERR_NULL_ARG;
    InitLineData(data);
    FieldReader reader(handle, kNumericMax);
    if (!reader.Long(&data->first) || !reader.Long(&data->second)) return reader.Result();
    return reader.Finish();
}

}  // namespace strata
