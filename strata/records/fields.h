// Counted fields: a length byte and that many value bytes; length 0 is an absent field and the
// stream's record-end byte ends a record. Writers go through FS_Putc one byte at a time and
// return the status of the first write that fails (-1 on success).
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

FS_ErrorCode PutByteField(int16_t handle, int16_t value);  // 01 b, or 00 for -1
FS_ErrorCode PutWordField(int16_t handle, int16_t value);  // 02 lo hi, or 00 for -1
FS_ErrorCode PutLongField(int16_t handle, int32_t value);  // 04 b0..b3, or 00 for -1
// Reads one field into buffer (maxLength + 1 bytes, NUL-terminated); returns the length read,
// or the length byte itself when it is -1, 0 or the record-end byte.
int16_t ReadField(int16_t handle, uint8_t *buffer, int16_t maxLength);
// Skips fields up to the record-end byte; returns it, or -1 when the file ends first.
int16_t SkipToRecordEnd(int16_t handle);
uint16_t GetLE16(const uint8_t *bytes);
uint32_t GetLE32(const uint8_t *bytes);
// 1 when any of the first n bytes is 0x00..0x1F or 0x7F.
int16_t HasControlChars(const uint8_t *bytes, int16_t n);

}  // namespace strata

namespace strata {

// The loaders' field-read steps over one record. Each member call reads one field and returns
// true to go on with the next member, false once the load is over; Result() is then its
// status: -1 when the record ended before this member (the members not yet read keep their
// values), the lastError of a failed read, -57 for a read that failed without one, or 8
// (FS_REC_BAD_FIELD) for a numeric field whose length is neither 0 nor the member's width.
// An absent field (length 0) leaves the member unchanged.
class FieldReader {
public:
    // Numeric fields are read with the length limit maxLength (at most 255). endsRecord: a
    // length byte equal to the stream's record-end byte ends the record; the raw header reader
    // goes without that check and sees such a byte as a malformed field.
    FieldReader(int16_t handle, int16_t maxLength, bool endsRecord = true)
        : handle_(handle), maxLength_(maxLength), endsRecord_(endsRecord) {}

    bool Byte(uint8_t *member);
    bool Word(int16_t *member);
    bool Long(int32_t *member);
    // A text of any length, of which the first maxLength bytes (at most 255) are read and the
    // rest skipped: when it has at least one byte and no control character among those read,
    // their first size - 1 are copied into member; otherwise member is left empty. member is
    // always terminated within its size bytes.
    bool Text(char *member, int size, int16_t maxLength);
    // Record end steps after the last member: when loadFileVersion is above 0, skips to the
    // record-end byte, and a file that ends first gives 128 (FS_REC_END). Returns the status.
    int16_t Finish();
    // The load's status once a member call returned false.
    int16_t Result() const { return status_; }
    // Whether the last numeric member call stored a value (its field was present).
    bool Stored() const { return stored_; }

private:
    // Reads one field; returns its length, or -2 when the load is over (status_ set).
    int16_t Next(int16_t maxLength);
    bool Numeric(int width, uint32_t *value);

    int16_t handle_;
    int16_t maxLength_;
    bool endsRecord_;
    int16_t status_ = FS_OK;
    bool stored_ = false;
    uint8_t buffer_[256] = {};
};

}  // namespace strata
