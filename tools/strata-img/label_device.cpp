/*
 * Builds a second device descriptor whose callbacks forward to the inner device and overlay eight
 * chosen bytes on what successful reads return. Each callback recovers its object from the
 * descriptor it is handed, then calls the inner device with the inner descriptor. Arming sets the
 * address that both the read overlay and the write path consult. Writes pass through unchanged
 * except for one chosen failure and, on devices with an erase-sector layout, the block holding the
 * overlaid bytes.
 */
#include "label_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace strata_img {
namespace {

constexpr uint32_t kLabelOffset = 4;  // bytes 4..11 of the header block
constexpr uint32_t kShownLength = 8;

}  // namespace

LabelDevice::LabelDevice(FS_Device *inner) : inner_(inner) {
    bound_.owner = this;
    FS_Device &d = bound_.device;
    // Fields not replaced below keep the inner device's values as they are now; Open refreshes the
    // geometry later.
    d = *inner;
    d.readBlock = ReadBlock;
    d.writeBlock = WriteBlock;
    d.prepare = Prepare;
    d.open = Open;
    FollowLayout();
}

void LabelDevice::FollowLayout() {
    FS_Device &d = bound_.device;
    d.layout = nullptr;
    if (inner_->layout == nullptr) return;
    // A copy, so that putting callbacks in leaves the inner device's own layout untouched.
    layout_ = *inner_->layout;
    layout_.readBytes = ReadBytes;
    layout_.eraseSector = EraseSector;
    // A hook is offered only where the inner device has one, because OpenHook and CloseHook call
    // it without a null test.
    layout_.openHook = inner_->layout->openHook ? OpenHook : nullptr;
    layout_.closeHook = inner_->layout->closeHook ? CloseHook : nullptr;
    d.layout = &layout_;
}

void LabelDevice::Arm(int16_t header, const std::string &label) {
    uint8_t bytes[kShownLength];
    // A short label is blank padded and a longer one cut at eight bytes. With 512-byte blocks,
    // header 3 puts them at 3 * 512 + 4 = 1540.
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, label.data(), std::min<size_t>(label.size(), sizeof bytes));
    ArmAt(static_cast<uint32_t>(header) * static_cast<uint32_t>(inner_->blockSize) + kLabelOffset, bytes);
}

void LabelDevice::ArmAt(uint32_t address, const uint8_t bytes[8]) {
    std::memcpy(shown_, bytes, kShownLength);
    address_ = address;
    armed_ = true;
}

LabelDevice &LabelDevice::Of(FS_Device *dev) { return Bound::OwnerOf(dev); }

int32_t LabelDevice::ShownBlock() const {
    return armed_ ? static_cast<int32_t>(address_ / static_cast<uint32_t>(inner_->blockSize)) : -1;
}

void LabelDevice::Patch(uint32_t address, int32_t length, uint8_t *bytes) const {
    if (!armed_ || length <= 0) return;
    // Overlap of the two ranges, in 64 bits so that an end past 4 GiB does not wrap. With shown
    // bytes at 1540..1547, a 6-byte read at 1544 gets shown_[4..7] in its first four bytes;
    // without overlap, from is not below to and nothing changes.
    const uint64_t from = std::max<uint64_t>(address, address_);
    const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(address) + static_cast<uint64_t>(length),
                                           static_cast<uint64_t>(address_) + kShownLength);
    for (uint64_t at = from; at < to; ++at) bytes[at - address] = shown_[at - address_];
}

FS_ErrorCode LabelDevice::ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    LabelDevice &d = Of(dev);
    const FS_ErrorCode rc = d.inner_->readBlock(d.inner_, block, buffer);
    if (rc == FS_OK && block >= 0) {
        d.Patch(static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize), dev->blockSize, buffer);
    }
    return rc;
}

FS_ErrorCode LabelDevice::ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    LabelDevice &d = Of(dev);
    const FS_ErrorCode rc = d.inner_->layout->readBytes(d.inner_, address, length, buffer);
    if (rc == FS_OK) d.Patch(address, length, buffer);
    return rc;
}

FS_ErrorCode LabelDevice::WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    LabelDevice &d = Of(dev);
    if (block == d.failBlock_) {
        // Cleared before returning, so a second write of the same block reaches the medium.
        d.failBlock_ = -1;
        d.failed_ = true;
        return FS_ERR_DEVICE_IO;
    }
    // Without a layout the shown bytes are meant to be stored, so the data goes through as it
    // came.
    if (block != d.ShownBlock() || dev->layout == nullptr) return d.inner_->writeBlock(d.inner_, block, data);
    // Flash: the block read with the shown bytes is being invalidated; those bytes go back as the
    // medium holds them.
    const size_t size = static_cast<size_t>(dev->blockSize);
    const size_t at = d.address_ % static_cast<uint32_t>(dev->blockSize);
    std::vector<uint8_t> held(size), out(data, data + size);
    // Read from the inner device directly: this object's ReadBlock would return the shown bytes
    // again.
    const FS_ErrorCode rc = d.inner_->readBlock(d.inner_, block, held.data());
    if (rc != FS_OK) return rc;
    std::memcpy(out.data() + at, held.data() + at, std::min<size_t>(kShownLength, size - at));
    return d.inner_->writeBlock(d.inner_, block, out.data());
}

FS_ErrorCode LabelDevice::EraseSector(FS_Device *dev, int16_t index) {
    LabelDevice &d = Of(dev);
    return d.inner_->layout->eraseSector(d.inner_, index);
}

FS_ErrorCode LabelDevice::Prepare(FS_Device *dev) {
    LabelDevice &d = Of(dev);
    return d.inner_->prepare ? d.inner_->prepare(d.inner_) : FS_OK;
}

// The inner device may set its geometry when it is opened: this one follows.
FS_ErrorCode LabelDevice::Open(FS_Device *dev) {
    LabelDevice &d = Of(dev);
    const FS_ErrorCode rc = d.inner_->open ? d.inner_->open(d.inner_) : FS_OK;
    FS_Device &self = d.bound_.device;
    self.blockSize = d.inner_->blockSize;
    self.blockCount = d.inner_->blockCount;
    self.headerBlock = d.inner_->headerBlock;
    self.mapOffset = d.inner_->mapOffset;
    self.dataStart = d.inner_->dataStart;
    self.code = d.inner_->code;
    // Rebuilt after the inner open, which may have changed the layout or its hooks.
    d.FollowLayout();
    return rc;
}

void LabelDevice::OpenHook(FS_Device *dev, int16_t mode) {
    LabelDevice &d = Of(dev);
    d.inner_->layout->openHook(d.inner_, mode);
}

void LabelDevice::CloseHook(FS_Device *dev) {
    LabelDevice &d = Of(dev);
    d.inner_->layout->closeHook(d.inner_);
}

}  // namespace strata_img
