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
