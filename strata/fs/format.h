// Formatting, the destructive write test and the space queries of the current device.
#pragma once

#include <strata/strata.h>

namespace strata {

FS_ErrorCode Format(const char *path);
FS_ErrorCode Test(const char *path);
int16_t TotalBlocks();
int16_t BlocksUsed();
int16_t BlocksFree();
int16_t BlockSize();
int32_t SpaceFree();
int32_t DeviceSize();

}  // namespace strata
