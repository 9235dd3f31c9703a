// Exports of the library frame: device table, initialisation, naming and byte order.
#include <strata/strata.h>

#include "frame/byte_order.h"
#include "frame/devices.h"
#include "frame/naming.h"
#include "fs/mount.h"

using namespace strata;

extern "C" {

// SetDeviceTable keeps the pointer and does not copy the array, so the table must stay valid while
// the library uses it, and it must end with a null entry, which is how GetDevicesNum finds its
// length.
STRATA_API FS_ErrorCode STRATA_CALL FS_SetDeviceTable(FS_Device **table) { return SetDeviceTable(table); }
STRATA_API int16_t STRATA_CALL FS_GetDevicesNum(void) { return GetDevicesNum(); }
STRATA_API int16_t STRATA_CALL FS_GetDeviceType(void) { return GetDeviceType(); }
STRATA_API FS_ErrorCode STRATA_CALL FS_Init(const char *path) { return Init(path); }
// The strata:: prefix is needed because both functions have the same name: with the using
// directive, a plain GetErrno() would be ambiguous.
STRATA_API int32_t STRATA_CALL GetErrno(void) { return strata::GetErrno(); }
STRATA_API FS_Device *STRATA_CALL NameToDevice(const char *path) { return strata::NameToDevice(path); }
STRATA_API FS_ErrorCode STRATA_CALL DoCd(const char *path) { return strata::DoCd(path); }
STRATA_API int16_t STRATA_CALL FS_GetCurrDeviceLetter(void) { return GetCurrDeviceLetter(); }
STRATA_API int16_t STRATA_CALL BuildFileName(char *out, const char *name, int16_t number) {
    return strata::BuildFileName(out, name, number);
}

STRATA_API int16_t STRATA_CALL EncDecINT(int32_t value) { return EncDecInt(value); }
STRATA_API int32_t STRATA_CALL EncDecDWORD(int32_t value) { return EncDecDword(value); }
// Touches only the first two bytes of the block, in place, so the buffer must hold at least those
// two.
STRATA_API int16_t STRATA_CALL EncodeFileBuffer(void *block) {
    return strata::EncodeFileBuffer(static_cast<uint8_t *>(block));
}
STRATA_API int16_t STRATA_CALL DecodeFileBuffer(void *block) {
    return strata::DecodeFileBuffer(static_cast<uint8_t *>(block));
}

}  // extern "C"
