// The device table, the current device and the last error: what every layer above asks about the
// devices without mounting anything.
#pragma once

#include <strata/strata.h>

namespace strata {

FS_ErrorCode SetDeviceTable(FS_Device **table);
int16_t GetDeviceType();
int32_t GetErrno();
int16_t GetCurrDeviceLetter();

// The device's open callback; -18 for a descriptor without one.
FS_ErrorCode OpenDevice(FS_Device *dev);

// Device classes reported by FS_GetDeviceType.
bool IsCartridgeClass(const FS_Device *dev);

}  // namespace strata
