// Writes the items of one transfer record in order. After the first write that fails every
// further item is skipped, so status() is that write's status (or -1 when all succeeded) and
// nothing follows the failure in the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include <strata/strata.h>

namespace strata {

// Characters of text before its NUL, or memberSize when the member holds none.
size_t BoundedLength(const char *text, size_t memberSize);

class RecordWriter {
public:
    explicit RecordWriter(int16_t handle) : handle_(handle) {}

    RecordWriter &Raw(uint8_t byte);                    // one plain byte
    RecordWriter &Coords(int32_t first, int32_t second);
    RecordWriter &Byte(uint8_t value);   // 01 value; 255 (widened with its sign to -1) is absent
    RecordWriter &Word(int16_t value);   // 02 lo hi; -1 is absent
    RecordWriter &Long(int32_t value);   // 04 b0..b3; -1 is absent
    // A text item: its length (characters before the NUL, at most memberSize) and the characters.
    // A member without a terminator is taken up to memberSize, never beyond.
    RecordWriter &Text(const char *text, size_t memberSize);
    RecordWriter &Text(const char *text, size_t length, size_t memberSize);

    bool ok() const { return status_ == FS_OK; }
    FS_ErrorCode status() const { return status_; }

private:
    RecordWriter &Keep(FS_ErrorCode rc);

    int16_t handle_;
    FS_ErrorCode status_ = FS_OK;
};

}  // namespace strata
