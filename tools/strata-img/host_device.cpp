#include "host_device.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// True when programming data over old only clears bits. Branch-free over the block, so that the
// check costs little beside the copy.
bool OnlyClearsBits(const uint8_t *old, const uint8_t *data, uint64_t length) {
    uint8_t set = 0;
    for (uint64_t i = 0; i < length; ++i) set |= static_cast<uint8_t>(data[i] & ~old[i]);
    return set == 0;
}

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

// The image is mapped: were another program to cut the file short under the lock, touching the
// lost pages raises SIGBUS. The command then ends as a kill would end it, with a message.
void OnBusError(int) {
    static const char kMessage[] = "strata-img: the image file was cut short by another program while in use\n";
    ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(1);
}

void ExitOnShrinkingFile() {
    struct sigaction old {};
    if (::sigaction(SIGBUS, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;  // the host's own
    struct sigaction on {};
    on.sa_handler = OnBusError;
    sigemptyset(&on.sa_mask);
    ::sigaction(SIGBUS, &on, nullptr);
}

}  // namespace

HostDevice::HostDevice(int fd, const std::string &path, const ImageKind &kind, bool writable, bool fresh)
    : fd_(fd), path_(path), kind_(kind), writable_(writable), size_(kind.bytes) {
    const Geometry &g = kind.geometry;
    if (fresh) {
        MakeBlank();
    } else {
        struct stat st;
        if (::fstat(fd, &st) != 0) throw Failure(path + ": cannot read the image: " + Errno());
        if (static_cast<uint64_t>(st.st_size) < size_) {
            throw Failure(path + ": the image ended after " + std::to_string(st.st_size) + " bytes");
        }
    }
    void *map = writable ? ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0)
                         : ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) throw Failure(path + ": cannot read the image: " + Errno());
    map_ = static_cast<uint8_t *>(map);
    ExitOnShrinkingFile();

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
    ::munmap(map_, size_);
}

void HostDevice::MakeBlank() {
    const uint8_t blank = BlankByte(kind_.medium);
    bool made = ::ftruncate(fd_, static_cast<off_t>(size_)) == 0;
    if (blank != 0) {
        const std::vector<uint8_t> piece(kSectorSize, blank);
        for (uint64_t at = 0; made && at < size_; at += piece.size()) {
            made = WriteAllAt(fd_, piece.data(), std::min<uint64_t>(piece.size(), size_ - at), at);
        }
    }
    if (!made) throw Failure(path_ + ": cannot create the image: " + Errno());
    unsynced_ = true;
}

HostDevice &HostDevice::Of(FS_Device *dev) { return *reinterpret_cast<Bound *>(dev)->owner; }

bool HostDevice::InRange(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
}

void HostDevice::Read(uint64_t offset, uint64_t length, uint8_t *out) const {
    std::memcpy(out, map_ + offset, length);
    const uint64_t runEnd = pendingStart_ + pending_.size();
    const uint64_t from = std::max(offset, pendingStart_), to = std::min(offset + length, runEnd);
    if (from < to) std::memcpy(out + (from - offset), pending_.data() + (from - pendingStart_), to - from);
}

std::vector<uint8_t> HostDevice::Bytes() const {
    std::vector<uint8_t> bytes(size_);
    Read(0, size_, bytes.data());
    return bytes;
}

FS_ErrorCode HostDevice::ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t size = static_cast<uint64_t>(dev->blockSize);
    const uint64_t at = static_cast<uint64_t>(block) * size;
    if (block < 0 || !h.InRange(at, size)) return FS_ERR_NULL_ARG;
    h.Read(at, size, buffer);
    return FS_OK;
}

FS_ErrorCode HostDevice::ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    if (length < 0 || !h.InRange(address, static_cast<uint64_t>(length))) return FS_ERR_NULL_ARG;
    h.Read(address, static_cast<uint64_t>(length), buffer);
    return FS_OK;
}

FS_ErrorCode HostDevice::WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (dev == nullptr || data == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t size = static_cast<uint64_t>(dev->blockSize);
    const uint64_t at = static_cast<uint64_t>(block) * size;
    if (block < 0 || !h.InRange(at, size)) return FS_ERR_NULL_ARG;
    return h.Program(at, data, size, false, block);
}

FS_ErrorCode HostDevice::EraseSector(FS_Device *dev, int16_t index) {
    static const std::vector<uint8_t> erased(kSectorSize, 0xFF);
    if (dev == nullptr || dev->layout == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t at = static_cast<uint64_t>(index) * kSectorSize;
    if (index < 0 || index >= dev->layout->sectorCount || !h.InRange(at, kSectorSize)) return FS_ERR_NULL_ARG;
    return h.Program(at, erased.data(), kSectorSize, true, -1);
}

FS_ErrorCode HostDevice::Program(uint64_t at, const uint8_t *data, uint64_t length, bool erase, int16_t block) {
    if (!failure_.empty()) return FS_ERR_DEVICE_IO;
    // Only a write that continues the run joins it: any other sends the run to the file first,
    // so that what this one finds in the mapping is what the medium holds.
    const bool joins = !pending_.empty() && at == pendingStart_ + pending_.size() && pending_.size() < kMaxRun;
    if (!pending_.empty() && !joins && !WritePending()) return FS_ERR_DEVICE_IO;
    const uint8_t *old = map_ + at;
    if (erase && std::memcmp(old, data, length) == 0) return FS_OK;  // erased already: nothing to write
    if (!erase && bound_.device.layout != nullptr && !OnlyClearsBits(old, data, length)) {
        if (violation_.empty()) {
            violation_ = "the library programmed block " + std::to_string(block) + " of " + path_ +
                         ", setting bits that flash can only set by an erase; the block was left as it was";
            std::cerr << "strata-img: fault: " << violation_ << "\n";
        }
        return FS_ERR_PROGRAM;
    }
    if (!writable_) {
        std::memcpy(map_ + at, data, length);  // a private copy of the page: never the file
        diverged_ = true;
        return FS_OK;
    }
    if (pending_.empty()) {
        pendingStart_ = at;
        pending_.reserve(kMaxRun);
    }
    pending_.insert(pending_.end(), data, data + length);
    return FS_OK;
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
    uint8_t block0[16];
    h.Read(0, sizeof block0, block0);
    if (std::memcmp(block0 + 1, "DOS", 3) != 0) return FS_ERR_NOT_FORMATTED;
    return block0[14] >= 2 ? FS_ERR_VERSION : FS_OK;
}

bool HostDevice::WritePending() {
    if (!failure_.empty()) return false;
    if (pending_.empty()) return true;
    const bool written = WriteAllAt(fd_, pending_.data(), pending_.size(), pendingStart_);
    if (!written) failure_ = path_ + ": cannot write the image: " + Errno();
    pending_.clear();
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
