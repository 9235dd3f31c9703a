// The date group of a transfer file: time (2 bytes), year (1), date (2), each a counted item that
// may be empty. The library stores and returns the five bytes without interpreting them.
#pragma once

#include <cstdint>

namespace strata {

// Where ReadDateGroup stores the value bytes (0..255); members not reached keep their values.
struct DateGroup {
    int16_t time1, time2, year, date1, date2;
};

// Reads the group under the current record-end and empty-item bytes. A record-end byte in the
// place of the first item ends the group early. Returns false at the first malformed item.
// Read failures are not examined here; they stay in lastError for the caller.
bool ReadDateGroup(int16_t handle, DateGroup *out);
inline bool SkipDateGroup(int16_t handle) { return ReadDateGroup(handle, nullptr); }

// The record-end byte and the date group's empty-item byte of a file of this version: 0 and 255
// in version 0, 255 and 0 otherwise.
void SetEndBytes(int16_t version);

}  // namespace strata
