#include "check/medium_view.h"

#include <cstring>

namespace strata::check {

MediumView::MediumView(const uint8_t *bytes, size_t size, const FS_Device &geometry) : bytes_(bytes), size_(size) {
    FS_Device &d = bound_.device;
    d.blockSize = geometry.blockSize;
    d.blockCount = geometry.blockCount;
    d.headerBlock = geometry.headerBlock;
    d.mapOffset = geometry.mapOffset;
    d.dataStart = geometry.dataStart;
    d.code = geometry.code;
    d.readBlock = ReadBlock;
    d.writeBlock = WriteBlock;
    d.prepare = NoMedium;
    d.open = NoMedium;
    bound_.owner = this;
    if (geometry.layout != nullptr) {
        layout_.sectorSize = geometry.layout->sectorSize;
        layout_.sectorCount = geometry.layout->sectorCount;
        layout_.headerSectors = geometry.layout->headerSectors;
        layout_.groupBlocks = geometry.layout->groupBlocks;
        layout_.readBytes = ReadBytes;
        layout_.eraseSector = EraseSector;
        d.layout = &layout_;
    }
}

bool MediumView::Whole() const {
    const FS_Device &d = bound_.device;
    return d.blockSize > 0 && d.blockCount > 0 && size_ >= static_cast<size_t>(d.blockCount) * static_cast<size_t>(d.blockSize);
}

const uint8_t *MediumView::Block(int b) const { return bytes_ + static_cast<size_t>(b) * static_cast<size_t>(bound_.device.blockSize); }

const MediumView &MediumView::Of(const FS_Device *dev) { return *reinterpret_cast<const Bound *>(dev)->owner; }

FS_ErrorCode MediumView::ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (dev->blockSize <= 0 || block < 0) return FS_ERR_NULL_ARG;
    return ReadBytes(dev, static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize), dev->blockSize, buffer);
}

FS_ErrorCode MediumView::ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    const MediumView &v = Of(dev);
    if (length < 0 || address > v.size_ || static_cast<size_t>(length) > v.size_ - address) return FS_ERR_NULL_ARG;
    std::memcpy(buffer, v.bytes_ + address, static_cast<size_t>(length));
    return FS_OK;
}

FS_ErrorCode MediumView::WriteBlock(FS_Device *, int16_t, const uint8_t *) { return FS_ERR_WRITE_PROTECTED; }
FS_ErrorCode MediumView::EraseSector(FS_Device *, int16_t) { return FS_ERR_WRITE_PROTECTED; }
FS_ErrorCode MediumView::NoMedium(FS_Device *) { return FS_OK; }

}  // namespace strata::check
