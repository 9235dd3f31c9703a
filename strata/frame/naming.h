// Device letters, file paths and stored names.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int kNameLength = 8;

FS_Device *NameToDevice(const char *path);
// Splits "[L:]NAME[.NUM]" into an 8-character space-padded name, a number (999 when absent or
// out of range) and a device. -1, or -55 when no device is named or current (stored in
// lastError); a null path is refused with -55 as well.
FS_ErrorCode ParsePath(const char *path, char name[kNameLength], int16_t *number, FS_Device **device);
int16_t BuildFileName(char *out, const char *name, int16_t number);
int16_t GetDevicesNum();

}  // namespace strata
