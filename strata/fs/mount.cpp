#include "fs/mount.h"

#include <cstring>

#include "frame/devices.h"
#include "frame/fs_device.h"
#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/current_groups.h"
#include "fs/layout.h"
#include "fs/recovery.h"

namespace strata {

static void EmptySlots() {
    for (FS_OpenFile &slot : g.slots) {
        slot.device = nullptr;
        slot.blockNo = slot.pos = slot.end = slot.crossed = 0;
        slot.sectionId = 0;
        slot.inSection = 0;
    }
}

FS_ErrorCode Init(const char *path) {
    if (g.table == nullptr) return Store(FS_ERR_NO_TABLE);
    g.lastError = FS_OK;
    g.writersOpen = 0;
    EmptySlots();
    g.current = g.table[0];
    if (g.current == nullptr) return Store(FS_ERR_NO_TABLE);
    if (path != nullptr && path[0] != '\0') return Store(DoCd(path));

    int rc = OpenDevice(g.current);
    if (ok(rc)) rc = CheckVolume(g.current);
    if (rc != FS_OK && rc != FS_ERR_NOT_FORMATTED) g.current = nullptr;
    return Store(rc);
}

FS_ErrorCode DoCd(const char *path) {
    FS_Device *dev = NameToDevice(path);
    if (dev == nullptr) return FS_ERR_NO_DEVICE;
    int rc = OpenDevice(dev);
    if (ok(rc)) rc = CheckVolume(dev);
    if (rc == FS_OK || rc == FS_ERR_NOT_FORMATTED) g.current = dev;
    return Store(rc);
}

FS_ErrorCode CheckCartridgeSignature(FS_Device *dev, bool openFirst) {
    if (openFirst) {
        const FS_ErrorCode rc = OpenDevice(dev);
        if (failed(rc)) return rc;
    }
    if (!GeometryUsable(dev)) return FS_ERR_NO_DEVICE;
    // Only the first four bytes of block 0 matter; flash media can read just those.
    const FS_ErrorCode rc = HasLayout(dev) ? dev->layout->readBytes(dev, 0, 4, g.scratch)
                                           : dev->readBlock(dev, 0, g.scratch);
    if (failed(rc)) return rc;
    const uint8_t *b = g.scratch;
    if (b[0] == 0xFF && b[2] == 0xFF && b[1] == b[3] && b[3] != 0xFF) return FS_ERR_REFUSED;
    return FS_OK;
}

FS_ErrorCode CheckVolume(FS_Device *dev) {
    if (IsCartridgeClass(dev)) {
        const FS_ErrorCode rc = CheckCartridgeSignature(dev, false);
        if (failed(rc)) return rc;
    }
    // What a power cut left half done is finished before anything reads the volume (the header
    // search comes with it). When the repair cannot write (a write-protected medium), the volume
    // is read as it is, unless its header groups are inconsistent (-10, see current_groups.h).
    int16_t header = 0;
    FS_ErrorCode rc = RecoverVolume(dev, &header);
    if (failed(rc) && rc != FS_ERR_NOT_FORMATTED) rc = FindConsistentHeader(dev, &header);
    if (failed(rc)) return rc;
    // The signature and the format version are bytes 1..3 and 14 of the header block. On flash
    // the header search has just read the signature, so only the version byte is fetched; a
    // mount then reads a few dozen bytes whatever the medium holds.
    if (HasLayout(dev)) {
        const uint32_t at = static_cast<uint32_t>(header) * static_cast<uint32_t>(dev->blockSize);
        rc = dev->layout->readBytes(dev, at, 15, g.scratch);
    } else {
        rc = dev->readBlock(dev, header, g.scratch);
    }
    if (failed(rc)) return rc;
    if (std::memcmp(g.scratch + 1, "DOS", 3) != 0) return FS_ERR_NOT_FORMATTED;
    return g.scratch[14] >= 2 ? FS_ERR_VERSION : FS_OK;
}

}  // namespace strata
