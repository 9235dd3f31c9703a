// Initialisation, mounting and the current device.
#pragma once

#include <strata/strata.h>

namespace strata {

FS_ErrorCode SetDeviceTable(FS_Device **table);
int16_t GetDeviceType();
FS_ErrorCode Init(const char *path);
int32_t GetErrno();
FS_ErrorCode DoCd(const char *path);
int16_t GetCurrDeviceLetter();

// Mount check: cartridge signature, header search, "DOS" and format version.
FS_ErrorCode CheckVolume(FS_Device *dev);
// -17 when block 0 carries the signature of another kind of cartridge.
FS_ErrorCode CheckCartridgeSignature(FS_Device *dev, bool openFirst);

// The device's open callback; -18 for a descriptor without one.
FS_ErrorCode OpenDevice(FS_Device *dev);

// Device classes reported by FS_GetDeviceType.
bool IsCartridgeClass(const FS_Device *dev);

}  // namespace strata
