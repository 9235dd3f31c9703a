// Exports of the floppy disk driver.
#include <strata/strata.h>

#include "drivers/floppy/floppy_driver.h"

extern "C" {

STRATA_API FS_Device *STRATA_CALL W32_DISK_GetDevicePtr(int16_t index) { return strata::floppy::GetDevicePtr(index); }

}  // extern "C"
