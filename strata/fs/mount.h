// Initialisation and mounting: the mount check of a volume, and changing the current device.
#pragma once

#include <strata/strata.h>

namespace strata {

FS_ErrorCode Init(const char *path);
FS_ErrorCode DoCd(const char *path);

// Mount check: cartridge signature, power-loss recovery with the header search, "DOS" and format
// version.
FS_ErrorCode CheckVolume(FS_Device *dev);
// -17 when block 0 carries the signature of another kind of cartridge.
FS_ErrorCode CheckCartridgeSignature(FS_Device *dev, bool openFirst);

}  // namespace strata
