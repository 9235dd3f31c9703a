/*
 * Encodes and decodes counted fields in an open stream. The Put functions turn a value into a
 * length byte and little-endian bytes, and ReadField is the one decoder of a field's value.
 * FieldReader builds on it: a member call reads through Next into the shared buffer_, checks the
 * length, converts, and stores into the caller's member. Once a member call returns false the
 * caller must stop and take Result(); Finish is for the case where all of them returned true.
 */
#include "records/fields.h"

#include <cstring>

#include "frame/devices.h"
#include "frame/state.h"
#include "frame/status.h"

namespace strata {

namespace {

// Writes count bytes of value, least significant first, after the length byte count.
FS_ErrorCode PutCounted(int16_t handle, uint32_t value, int count) {
    FS_ErrorCode rc = FS_Putc(static_cast<int16_t>(count), handle);
    // Testing rc in the loop condition stops at the first failed byte. The value 0x1234 with count
    // 2 goes out as 02 34 12.
    for (int i = 0; i < count && ok(rc); ++i)
        rc = FS_Putc(static_cast<int16_t>((value >> (8 * i)) & 0xFF), handle);
    return rc;
}

// Reads and drops count bytes; read failures are left in lastError for the caller.
void Discard(int16_t handle, int count) {
    for (int i = 0; i < count; ++i) FS_Getc(handle);
}

}  // namespace

FS_ErrorCode PutByteField(int16_t handle, int16_t value) {
    // Only -1 means absent here: 255 is a different int16_t and is written as 01 FF.
    if (value == -1) return FS_Putc(0, handle);
    return PutCounted(handle, static_cast<uint16_t>(value), 1);
}

FS_ErrorCode PutWordField(int16_t handle, int16_t value) {
    if (value == -1) return FS_Putc(0, handle);
    return PutCounted(handle, static_cast<uint16_t>(value), 2);
}

FS_ErrorCode PutLongField(int16_t handle, int32_t value) {
    if (value == -1) return FS_Putc(0, handle);
    return PutCounted(handle, static_cast<uint32_t>(value), 4);
}

int16_t ReadField(int16_t handle, uint8_t *buffer, int16_t maxLength) {
    // Terminated before the read, so the early returns below leave an empty string; buffer needs
    // one byte even when maxLength is 0.
    buffer[0] = 0;
    const int16_t c = FS_Getc(handle);
    if (c == -1 || c == g.stream.recordEndByte || c == 0) return c;
    const int16_t limit = maxLength < 0 ? 0 : maxLength;
    // With c = 40 and maxLength 32, 32 bytes are kept, 8 are discarded and 32 is returned, which
    // leaves the stream at the next length byte.
    const int16_t n = c > limit ? limit : c;
    // A short read leaves its status in lastError, which every caller examines next; the
    // terminator still lands inside the buffer.
    FS_ReadFile(handle, buffer, n);
    buffer[n] = 0;
    Discard(handle, c - n);
    return n;
}

// Steps from length byte to length byte instead of searching, so a value byte that equals the
// record-end byte is not taken for the end.
int16_t SkipToRecordEnd(int16_t handle) {
    for (;;) {
        const int16_t c = FS_Getc(handle);
        if (c == -1 || c == g.stream.recordEndByte) return c;
        // At the end of the file every further read answers -1, so the next length byte ends
        // the loop: a truncated stream cannot keep it running.
        Discard(handle, c);
    }
}

uint16_t GetLE16(const uint8_t *bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t GetLE32(const uint8_t *bytes) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int16_t HasControlChars(const uint8_t *bytes, int16_t n) {
    for (int16_t i = 0; i < n; ++i)
        if (bytes[i] < 0x20 || bytes[i] == 0x7F) return 1;
    return 0;
}

int16_t FieldReader::Next(int16_t maxLength) {
    // buffer_ has 256 bytes and ReadField adds a terminator, so 255 is the most it can hold.
    const int16_t limit = maxLength > 255 ? 255 : maxLength;
    const int16_t n = ReadField(handle_, buffer_, limit);
    const int32_t err = GetErrno();
    if (err != FS_OK) {
        status_ = static_cast<int16_t>(err);
        return -2;
    }
    if (n == -1) {
        status_ = FS_ERR_EOF;
        return -2;
    }
    // The record-end byte is already consumed here, so calling Finish after this return would skip
    // into the next record.
    if (endsRecord_ && n == g.stream.recordEndByte) {
        status_ = FS_OK;
        return -2;
    }
    return n;
}

bool FieldReader::Numeric(int width, uint32_t *value) {
    stored_ = false;
    const int16_t n = Next(maxLength_);
    if (n == -2) return false;
    if (n == 0) return true;
    // maxLength_ must exceed the widest width, because ReadField clips: with a limit of 4, a
    // 9-byte field would pass as a valid long.
    if (n != width) {
        status_ = FS_REC_BAD_FIELD;
        return false;
    }
    *value = width == 1 ? buffer_[0] : width == 2 ? GetLE16(buffer_) : GetLE32(buffer_);
    stored_ = true;
    return true;
}

bool FieldReader::Byte(uint8_t *member) {
    // Preloading v lets the store below run unconditionally: when Numeric sets nothing, the member
    // gets its own value back.
    uint32_t v = *member;
    const bool more = Numeric(1, &v);
    *member = static_cast<uint8_t>(v);
    return more;
}

bool FieldReader::Word(int16_t *member) {
    uint32_t v = static_cast<uint16_t>(*member);
    const bool more = Numeric(2, &v);
    *member = static_cast<int16_t>(v);
    return more;
}

bool FieldReader::Long(int32_t *member) {
    uint32_t v = static_cast<uint32_t>(*member);
    const bool more = Numeric(4, &v);
    *member = static_cast<int32_t>(v);
    return more;
}

bool FieldReader::Text(char *member, int size, int16_t maxLength) {
    member[0] = '\0';
    const int16_t n = Next(maxLength);
    if (n == -2) return false;
    if (n > 0 && !HasControlChars(buffer_, n)) {
        // A 32-byte text for a 32-byte member keeps 31 bytes, as the last place belongs to the
        // terminator.
        const int copy = n < size - 1 ? n : size - 1;
        std::memcpy(member, buffer_, static_cast<size_t>(copy));
        member[copy] = '\0';
    }
    return true;
}

int16_t FieldReader::Finish() {
    // At version 0 the stream is not touched; otherwise surplus fields after the last known member
    // are skipped.
    if (g.stream.loadFileVersion > 0 && SkipToRecordEnd(handle_) == -1) return FS_REC_END;
    return FS_OK;
}

}  // namespace strata
