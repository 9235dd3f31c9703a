// Exports of the card-reader drivers: the cartridge reader and the two media readers.
// W32_MMR2_GetDevicePtr and W32_MMR2_SetDefaultImageFileSize are second names of the DPS2
// functions, given in cardreader.exports.
#include <strata/strata.h>

#include "drivers/cartridge/cartridge_driver.h"
#include "drivers/media_reader/media_reader_driver.h"
#include "drivers/second_media_reader/second_media_reader_driver.h"

using namespace strata::drivers;

extern "C" {

STRATA_API FS_Device *STRATA_CALL W32_USER_GetDevicePtr(int16_t index) { return CartridgeDevice(index); }
STRATA_API int32_t STRATA_CALL W32_Set_USER_DeviceType(int16_t type) { return SetCartridgeReaderType(type); }

STRATA_API FS_Device *STRATA_CALL W32_MMR_GetDevicePtr(int16_t index) { return MediaReaderDevice(index); }
STRATA_API uint8_t STRATA_CALL W32_MMR_SetDefaultImageFileSize(uint32_t size) {
    return SetMediaReaderDefaultImageSize(size);
}

STRATA_API FS_Device *STRATA_CALL W32_DPS2_GetDevicePtr(int16_t index) { return SecondMediaReaderDevice(index); }
STRATA_API uint8_t STRATA_CALL W32_DPS2_SetDefaultImageFileSize(uint32_t size) {
    return SetSecondMediaReaderDefaultImageSize(size);
}

}  // extern "C"
