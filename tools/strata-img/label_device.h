// A device that stands in front of a session's device while the label is set. No call of the
// library sets a label, and the tool keeps no second implementation of the directory, the map or
// a commit: the label reaches the medium through one ordinary commit of the library.
//
// While armed, reads of the current header block (its whole block, or the bytes a flash chip is
// read by) show the new label in bytes 4..11, so the commit builds on a header that carries it:
// on flash the new header group gets it, in place the header block is written with it (its
// journal record and checksums computed from what the library read). On flash the old header
// block is only invalidated by that commit; its label bytes are written as the medium holds
// them, so that the invalidation still only clears bits.
//
// The commit is the one a file whose write failed ends with: the device fails one chosen write
// (the empty file's only block), the library discards the file and commits the directory as it
// was, but for the free entry it had chosen and what the header reads.
#pragma once

#include <cstdint>
#include <string>

#include <strata/strata.h>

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
    void Disarm() { header_ = -1; }
    // The next write of block fails with FS_ERR_DEVICE_IO (once), as a medium that fails it would.
    void FailWriteOf(int16_t block) { failBlock_ = block; }
    // True when the chosen write was failed.
    bool failedWrite() const { return failed_; }

 private:
    struct Bound {
        FS_Device device;  // first: callbacks turn their FS_Device * back into this
        LabelDevice *owner;
    };
    static LabelDevice &Of(FS_Device *dev);
    static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index);
    static FS_ErrorCode Prepare(FS_Device *dev);
    static FS_ErrorCode Open(FS_Device *dev);
    static void OpenHook(FS_Device *dev, int16_t mode);
    static void CloseHook(FS_Device *dev);

    // Puts the label over the bytes of [address, address + length) that are label bytes of the
    // armed header block.
    void Patch(uint32_t address, int32_t length, uint8_t *bytes) const;
    uint32_t LabelAddress() const;
    // Takes the inner device's erase-sector layout, with this device's callbacks in it.
    void FollowLayout();

    FS_Device *inner_;
    Bound bound_{};
    FS_ChipLayout layout_{};
    int16_t header_ = -1;
    uint8_t label_[8] = {};
    int16_t failBlock_ = -1;
    bool failed_ = false;
};

}  // namespace strata_img
