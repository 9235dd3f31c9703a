#include "host_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "errors.h"

namespace strata_img {
namespace {

constexpr int32_t kSectorSize = 64 * 1024;  // the erase sector of every flash kind

// The codes the library knows these media by (they choose its per-medium behaviour, such as
// the cartridge signature check): drive A:, the cartridge reader's slot 0, the media reader's
// first card slot.
constexpr int16_t kFloppyCode = 0;
constexpr int16_t kCartridgeCode = 10;
constexpr int16_t kCardCode = 18;

int16_t CodeOf(Medium m) {
    switch (m) {
        case Medium::Floppy: return kFloppyCode;
        case Medium::Flash:
        case Medium::Perom: return kCartridgeCode;
        case Medium::Card: return kCardCode;
    }
    return kFloppyCode;
}

// What an unwritten medium of the kind holds: erased flash and chips read 0xFF, a new floppy
// image is zeroed.
uint8_t BlankByte(Medium m) { return m == Medium::Floppy ? 0x00 : 0xFF; }

std::string Errno() { return std::strerror(errno); }

bool WriteAllAt(int fd, const uint8_t *data, uint64_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

HostDevice::HostDevice(int fd, const std::string &path, const ImageKind &kind, bool writable, bool fresh,
                       const std::vector<uint8_t> *medium)
    : fd_(fd), path_(path), kind_(kind), writable_(writable) {
    const Geometry &g = kind.geometry;
    if (fresh) {
        image_.assign(kind.bytes, BlankByte(kind.medium));
        const bool made = BlankByte(kind.medium) == 0 ? ::ftruncate(fd, static_cast<off_t>(kind.bytes)) == 0
                                                     : WriteAllAt(fd, image_.data(), image_.size(), 0);
        if (!made) throw Failure(path + ": cannot create the image: " + Errno());
        unsynced_ = true;
    } else if (medium != nullptr && medium->size() == kind.bytes) {
        image_ = *medium;
    } else {
        image_.resize(kind.bytes);
        uint64_t got = 0;
        while (got < image_.size()) {
            const ssize_t n = ::pread(fd, image_.data() + got, image_.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Failure(path + ": cannot read the image: " + Errno());
            if (n == 0) throw Failure(path + ": the image ended after " + std::to_string(got) + " bytes");
            got += static_cast<uint64_t>(n);
        }
    }

    FS_Device &d = bound_.device;
    bound_.owner = this;
    d.blockSize = static_cast<int16_t>(g.blockSize);
    d.blockCount = static_cast<int16_t>(g.blockCount);
    d.headerBlock = 0;
    d.mapOffset = static_cast<int16_t>(g.mapOffset);
    d.dataStart = static_cast<int16_t>(g.dataStart);
    d.writeBlock = WriteBlock;
    d.readBlock = ReadBlock;
    d.prepare = Prepare;
    d.open = Open;
    d.code = CodeOf(kind.medium);
    d.layout = nullptr;
    if (g.flash()) {
        layout_.sectorSize = kSectorSize;
        layout_.sectorCount = static_cast<int16_t>(g.sectorCount);
        layout_.headerSectors = static_cast<int16_t>(g.headerSectors);
        layout_.groupBlocks = static_cast<int16_t>(g.groupBlocks);
        layout_.readBytes = ReadBytes;
        layout_.eraseSector = EraseSector;
        d.layout = &layout_;
    }
}

HostDevice::~HostDevice() {
    if (WritePending() && unsynced_) ::fsync(fd_);
}

HostDevice &HostDevice::Of(FS_Device *dev) { return *reinterpret_cast<Bound *>(dev)->owner; }

bool HostDevice::InRange(uint64_t offset, uint64_t length) const {
    return offset <= image_.size() && length <= image_.size() - offset;
}

FS_ErrorCode HostDevice::ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t size = static_cast<uint64_t>(dev->blockSize);
    const uint64_t at = static_cast<uint64_t>(block) * size;
    if (block < 0 || !h.InRange(at, size)) return FS_ERR_NULL_ARG;
    std::memcpy(buffer, h.image_.data() + at, size);
    return FS_OK;
}

FS_ErrorCode HostDevice::ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    if (length < 0 || !h.InRange(address, static_cast<uint64_t>(length))) return FS_ERR_NULL_ARG;
    std::memcpy(buffer, h.image_.data() + address, static_cast<size_t>(length));
    return FS_OK;
}

FS_ErrorCode HostDevice::WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (dev == nullptr || data == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t size = static_cast<uint64_t>(dev->blockSize);
    const uint64_t at = static_cast<uint64_t>(block) * size;
    if (block < 0 || !h.InRange(at, size)) return FS_ERR_NULL_ARG;
    uint8_t *old = h.image_.data() + at;
    if (dev->layout != nullptr) {
        for (uint64_t i = 0; i < size; ++i) {
            if ((old[i] & data[i]) == data[i]) continue;
            if (h.violation_.empty()) {
                h.violation_ = "the library programmed block " + std::to_string(block) + " of " + h.path_ +
                               " setting bits of byte " + std::to_string(i) +
                               " that flash can only set by an erase; the block was left as it was";
                std::cerr << "strata-img: fault: " << h.violation_ << "\n";
            }
            return FS_ERR_PROGRAM;
        }
    }
    if (std::memcmp(old, data, size) == 0) return FS_OK;  // the medium holds these bytes already
    // The run before this write goes to the file first, while memory still holds what it wrote.
    if (at != h.pendingEnd_ && !h.WritePending()) return FS_ERR_DEVICE_IO;
    std::memcpy(old, data, size);
    return h.Queue(at, size);
}

FS_ErrorCode HostDevice::EraseSector(FS_Device *dev, int16_t index) {
    if (dev == nullptr || dev->layout == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t at = static_cast<uint64_t>(index) * kSectorSize;
    if (index < 0 || index >= dev->layout->sectorCount || !h.InRange(at, kSectorSize)) return FS_ERR_NULL_ARG;
    uint8_t *sector = h.image_.data() + at;
    if (std::all_of(sector, sector + kSectorSize, [](uint8_t b) { return b == 0xFF; })) return FS_OK;
    if (at != h.pendingEnd_ && !h.WritePending()) return FS_ERR_DEVICE_IO;
    std::memset(sector, 0xFF, kSectorSize);
    return h.Queue(at, kSectorSize);
}

// Flash kinds are erased whole, as their drivers do before a format; the others need nothing.
FS_ErrorCode HostDevice::Prepare(FS_Device *dev) {
    if (dev == nullptr) return FS_ERR_NULL_ARG;
    if (dev->layout == nullptr) return FS_OK;
    for (int16_t i = 0; i < dev->layout->sectorCount; ++i) {
        const FS_ErrorCode rc = EraseSector(dev, i);
        if (rc != FS_OK) return rc;
    }
    return FS_OK;
}

// The geometry is the kind's from the start. A floppy is looked at the way its driver does:
// without the volume signature in block 0 it is unformatted, a newer format version is refused.
FS_ErrorCode HostDevice::Open(FS_Device *dev) {
    if (dev == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    if (h.kind_.medium != Medium::Floppy) return FS_OK;
    const uint8_t *block0 = h.image_.data();
    if (std::memcmp(block0 + 1, "DOS", 3) != 0) return FS_ERR_NOT_FORMATTED;
    return block0[14] >= 2 ? FS_ERR_VERSION : FS_OK;
}

FS_ErrorCode HostDevice::Queue(uint64_t offset, uint64_t length) {
    if (!failure_.empty()) return FS_ERR_DEVICE_IO;
    if (!writable_) {
        diverged_ = true;  // kept in memory only
        return FS_OK;
    }
    if (pendingEnd_ == pendingStart_) pendingStart_ = offset;
    pendingEnd_ = offset + length;
    return FS_OK;
}

bool HostDevice::WritePending() {
    if (!failure_.empty()) return false;
    if (pendingEnd_ == pendingStart_) return true;
    const bool written = WriteAllAt(fd_, image_.data() + pendingStart_, pendingEnd_ - pendingStart_, pendingStart_);
    if (!written) failure_ = path_ + ": cannot write the image: " + Errno();
    pendingStart_ = pendingEnd_ = 0;
    unsynced_ = true;
    return written;
}

void HostDevice::Flush() {
    if (WritePending() && unsynced_) {
        if (::fsync(fd_) != 0) failure_ = path_ + ": cannot flush the image: " + Errno();
        unsynced_ = false;
    }
    if (!failure_.empty()) throw Failure(failure_);
    if (!violation_.empty()) throw Failure("fault: " + violation_);
}

}  // namespace strata_img
