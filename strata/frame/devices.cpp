/*
 * Keeps the caller's device table, sorts device codes into classes and hands out the last error,
 * all through the shared state g. Reading the error also resets it, so a second read gives FS_OK.
 */
#include "frame/devices.h"

#include "frame/state.h"
#include "frame/status.h"

namespace strata {

FS_ErrorCode SetDeviceTable(FS_Device **table) {
    if (table == nullptr) return Store(FS_ERR_NO_TABLE);
    g.table = table;
    return FS_OK;
}

FS_ErrorCode OpenDevice(FS_Device *dev) { return dev->open ? dev->open(dev) : FS_ERR_NO_DEVICE; }

// Code 12 gives 1 and code 15 gives 3; code 20 gives 0, the same answer GetDeviceType gives with
// no current device.
static int16_t ClassOfCode(int16_t code) {
    if (code == 0 || code == 1) return 2;
    if (code >= 10 && code <= 14) return 1;
    if (code == 15 || code == 16) return 3;
    return 0;
}

bool IsCartridgeClass(const FS_Device *dev) { return ClassOfCode(dev->code) == 1; }

int16_t GetDeviceType() { return g.current ? ClassOfCode(g.current->code) : 0; }

int32_t GetErrno() {
    const int32_t e = g.lastError;
    g.lastError = FS_OK;
    g.writer.writeFailed = 0;  // the caller has taken the failure: it no longer discards a file
    return e;
}

int16_t GetCurrDeviceLetter() {
    if (g.current == nullptr) return Store(FS_ERR_NO_DEVICE);
    return g.current->code;
}

}  // namespace strata
