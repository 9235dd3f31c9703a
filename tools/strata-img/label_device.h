// A device that stands in front of a session's device while a change the library has no call
// for goes to the medium: a volume label (label), or a file's name in another case (mv, which the
// library refuses as a rename to the file's own name). The tool keeps no second implementation
// of the directory, the map or a commit: the change reaches the medium through one ordinary commit
// of the library.
//
// While armed, reads of 8 chosen bytes of the medium (the header block's label bytes 4..11, or
// the name bytes of a directory entry; the whole block, or the bytes a flash chip is read by) show
// the new bytes, so the commit builds on a directory that carries them: on flash the new header
// group gets them, in place the directory block the commit rewrites is written with them (its
// journal record and checksums computed from what the library read; the commit rewrites only the
// block of the entry it changes, so the bytes must lie in that block). On flash the old header
// block is only invalidated by that commit; the shown bytes are written as the medium holds them,
// so that the invalidation still only clears bits.
//
// The commit is the one a file whose write failed ends with: the device fails one chosen write
// (the empty file's only block), the library discards the file and commits the directory as it
// was, but for the free entry it had chosen and what the device shows.
#pragma once

#include <cstdint>
#include <string>

#include <strata/strata.h>

#include "bound_device.h"

namespace strata_img {

class LabelDevice {
 public:
    // inner: the session's device, which stays owned by the session and must outlive this.
    explicit LabelDevice(FS_Device *inner);
    LabelDevice(const LabelDevice &) = delete;
    LabelDevice &operator=(const LabelDevice &) = delete;

    // The descriptor to put in the library's device table instead of inner.
    FS_Device *device() { return &bound_.device; }

    // Reads of header show label (8 bytes, blank padded) in bytes 4..11 from now on.
    void Arm(int16_t header, const std::string &label);
    // Reads of the 8 bytes at address show bytes from now on.
    void ArmAt(uint32_t address, const uint8_t bytes[8]);
    void Disarm() { armed_ = false; }
    // The next write of block fails with FS_ERR_DEVICE_IO (once), as a medium that fails it would.
    void FailWriteOf(int16_t block) { failBlock_ = block; }
    // True when the chosen write was failed.
    bool failedWrite() const { return failed_; }

 private:
    using Bound = BoundDevice<LabelDevice>;  // the descriptor the library sees, and the way back
    static LabelDevice &Of(FS_Device *dev);
    static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index);
    static FS_ErrorCode Prepare(FS_Device *dev);
    static FS_ErrorCode Open(FS_Device *dev);
    static void OpenHook(FS_Device *dev, int16_t mode);
    static void CloseHook(FS_Device *dev);

    // Puts the shown bytes over those of [address, address + length) they cover.
    void Patch(uint32_t address, int32_t length, uint8_t *bytes) const;
    // The block that holds the shown bytes, or -1 when not armed.
    int32_t ShownBlock() const;
    // Takes the inner device's erase-sector layout, with this device's callbacks in it.
    void FollowLayout();

    FS_Device *inner_;
    Bound bound_{};
    FS_ChipLayout layout_{};
    bool armed_ = false;
    uint32_t address_ = 0;
    uint8_t shown_[8] = {};
    int16_t failBlock_ = -1;
    bool failed_ = false;
};

}  // namespace strata_img
