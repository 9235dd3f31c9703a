/*
 * Chains the items of a record on one file handle: a call writes just while the kept status is
 * FS_OK, and Keep stores the result for the next call to test. Callers can therefore write a whole
 * record and look at status() once.
 */
#include "transfer/record_writer.h"

#include <cstring>

#include "frame/status.h"
#include "records/fields.h"
#include "transfer/coords.h"

namespace strata {

namespace {

constexpr size_t kLongestText = 40;  // the widest text member of the host records

}  // namespace

size_t BoundedLength(const char *text, size_t memberSize) {
    const void *nul = std::memchr(text, '\0', memberSize);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : memberSize;
}

RecordWriter &RecordWriter::Keep(FS_ErrorCode rc) {
    status_ = rc;
    return *this;
}

RecordWriter &RecordWriter::Raw(uint8_t byte) {
    return ok() ? Keep(FS_Putc(byte, handle_)) : *this;
}

RecordWriter &RecordWriter::Coords(int32_t first, int32_t second) {
    // The pair is passed on in reverse, second before first.
    return ok() ? Keep(PutCoordPair(handle_, second, first)) : *this;
}

RecordWriter &RecordWriter::Byte(uint8_t value) {
    return ok() ? Keep(PutByteField(handle_, static_cast<int8_t>(value))) : *this;
}

RecordWriter &RecordWriter::Word(int16_t value) {
    return ok() ? Keep(PutWordField(handle_, value)) : *this;
}

RecordWriter &RecordWriter::Long(int32_t value) {
    return ok() ? Keep(PutLongField(handle_, value)) : *this;
}

RecordWriter &RecordWriter::Text(const char *text, size_t memberSize) {
    return Text(text, BoundedLength(text, memberSize), memberSize);
}

RecordWriter &RecordWriter::Text(const char *text, size_t length, size_t memberSize) {
    // Both caps come before the length byte goes out, so the announced length equals the
    // characters copied and the copy fits its 41 bytes. A 60-character text in an 80-byte member
    // is cut to 40.
    if (length > memberSize) length = memberSize;
    if (length > kLongestText) length = kLongestText;
    Raw(static_cast<uint8_t>(length));
    // An empty text consists of its length byte 0 alone.
    if (!ok() || length == 0) return *this;
    // FS_Puts wants a terminated text; the member need not hold one.
    char copy[kLongestText + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return Keep(FS_Puts(copy, handle_));
}

}  // namespace strata
