/*
 * Builds the floppy driver's load-time state, used both for the global's initial value and for a
 * reset.
 */
#include "drivers/floppy/floppy_state.h"

#include <cstring>

#include "drivers/floppy/floppy_driver.h"

namespace strata::floppy {

namespace {

FloppyState InitialState() {
    FloppyState s;
    // Zeroes the geometry and sets both medium kinds to kNoMedium, so block transfers are refused
    // until a medium is recognised.
    std::memset(&s, 0, sizeof s);
    for (int16_t d = 0; d < kDriveCount; ++d) {
        FS_Device &dev = s.devices[d];
        dev.writeBlock = WriteBlock;
        dev.readBlock = ReadBlock;
        dev.prepare = Prepare;
        dev.open = Open;
        dev.layout = nullptr;
        dev.code = d;
    }
    s.platform = kOtherPlatform;
    // Set explicitly because a zeroed handle isn't the invalid one.
    s.volume = InvalidHandle();
    s.volumeDrive = -1;
    s.vwin32 = InvalidHandle();
    s.driverStatus = FS_OK;
    s.kernel = nullptr;
    return s;
}

}  // namespace

FloppyState floppyState = InitialState();

void ResetFloppyState() { floppyState = InitialState(); }

}  // namespace strata::floppy
