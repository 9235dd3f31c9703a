#include "medium/host_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#endif

#include "fs/volume_reading.h"
#include "medium/platform.h"
#include "messages/errors.h"

namespace strata_img {
namespace {

constexpr int32_t kSectorSize = 64 * 1024;  // the erase sector of every flash kind
constexpr uint64_t kErasePiece = 4096;       // an erase writes the pieces of this size not yet erased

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

// The bits data sets over old: 0 when programming data over old only clears bits. Branch-free
// over the block, 64 bytes at a time in vectors of 16 (the compiler's own vector type: plain
// words where the target has no vector unit). Checking first and copying with memcpy after
// took fewer instructions than one pass that checks and copies, and no more time.
uint64_t BitsSet(const uint8_t *old, const uint8_t *data, uint64_t length) {
    typedef uint64_t Vector __attribute__((vector_size(16)));
    Vector set = {0, 0};
    uint64_t i = 0;
    for (; i + 64 <= length; i += 64) {
        for (int k = 0; k < 64; k += 16) {
            Vector o, d;
            std::memcpy(&o, old + i + k, sizeof o);
            std::memcpy(&d, data + i + k, sizeof d);
            set |= d & ~o;
        }
    }
    uint64_t any = set[0] | set[1];
    for (; i < length; ++i) any |= static_cast<uint8_t>(data[i] & ~old[i]);
    return any;
}

// A sector of erased flash, written as it is for every erase.
const uint8_t *ErasedSector() {
    static const std::vector<uint8_t> erased(kSectorSize, 0xFF);
    return erased.data();
}

std::string Errno() { return std::strerror(errno); }

bool WriteAllAt(int fd, const uint8_t *data, uint64_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(length), static_cast<off_t>(offset));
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

#ifndef _WIN32
// A mapped file that another program cuts short raises SIGBUS at the next read past its new end:
// the command ends with a message, as for a file it could not read.
void OnBusError(int) {
    static const char message[] =
        "strata-img: the image file became shorter while in use (another program changed it); stopped\n";
    const ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    ::_exit(1);
}

void GuardMappings() {
    static bool guarded = false;
    if (guarded) return;
    struct sigaction action {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    guarded = ::sigaction(SIGBUS, &action, nullptr) == 0;
}
#endif

}  // namespace

HostDevice::HostDevice(int fd, const std::string &path, const ImageKind &kind, bool writable, bool fresh,
                       Memory memory)
    : fd_(fd), path_(path), kind_(kind), writable_(writable), size_(kind.bytes) {
    const Geometry &g = kind.geometry;
    if (g.flash()) knownErased_.assign(static_cast<size_t>(g.blockCount), 0);
    if (fresh) MakeBlank();
    Load(memory);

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
#ifndef _WIN32
    if (mapped_) ::munmap(image_, size_);
#endif
}

void HostDevice::Load(Memory memory) {
#ifndef _WIN32
    // A file shorter than the medium is never mapped: the copy below fails on it.
    struct stat st {};
    if (memory == Memory::Mapped && ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) >= size_) {
        // A writer sees the file's own pages, which its pwrites change; a reader's changes stay
        // in private copies of the pages they touch.
        void *m = writable_ ? ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0)
                            : ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd_, 0);
        if (m != MAP_FAILED) {
            GuardMappings();
            image_ = static_cast<uint8_t *>(m);
            mapped_ = true;
            return;
        }
    }
#endif
    (void)memory;
    copy_.resize(size_);
    uint64_t got = 0;
    while (got < size_) {
        const ssize_t n = ::pread(fd_, copy_.data() + got, static_cast<size_t>(size_ - got), static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(path_ + ": cannot read the image: " + Errno());
        if (n == 0 && memory == Memory::Padded && !writable_) {
            std::fill(copy_.begin() + static_cast<long>(got), copy_.end(), BlankByte(kind_.medium));
            break;
        }
        if (n == 0) throw Failure(path_ + ": the image ended after " + std::to_string(got) + " bytes");
        got += static_cast<uint64_t>(n);
    }
    image_ = copy_.data();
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
    std::fill(knownErased_.begin(), knownErased_.end(), 1);  // written 0xFF throughout just now
}

HostDevice &HostDevice::Of(FS_Device *dev) { return Bound::OwnerOf(dev); }

bool HostDevice::InRange(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
}

std::vector<uint8_t> HostDevice::Original() const {
    std::vector<uint8_t> bytes(image_, image_ + size_);
    for (const auto &[at, old] : original_) std::copy(old.begin(), old.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
}

MediumBytes HostDevice::bytes() {
    if (writable_ && mapped_) WritePending();  // a failure is kept for Flush()
    return MediumBytes(image_, size_);
}

void HostDevice::Read(uint64_t at, uint64_t length, uint8_t *out) const {
    std::memcpy(out, image_ + at, static_cast<size_t>(length));
    // A writer's mapping lacks the pending run until it reaches the file.
    if (!mapped_ || !writable_ || pendingEnd_ <= at || at + length <= pendingStart_) return;
    const uint64_t from = std::max(at, pendingStart_), to = std::min(at + length, pendingEnd_);
    std::memcpy(out + (from - at), pending_.get() + (from - pendingStart_), static_cast<size_t>(to - from));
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
    return h.Program(block, data);
}

FS_ErrorCode HostDevice::EraseSector(FS_Device *dev, int16_t index) {
    if (dev == nullptr || dev->layout == nullptr) return FS_ERR_NULL_ARG;
    HostDevice &h = Of(dev);
    const uint64_t at = static_cast<uint64_t>(index) * kSectorSize;
    if (index < 0 || index >= dev->layout->sectorCount || !h.InRange(at, kSectorSize)) return FS_ERR_NULL_ARG;
    return h.Erase(at);
}

void HostDevice::KeepOriginal(uint64_t at, uint64_t length) {
    const uint64_t b = static_cast<uint64_t>(bound_.device.blockSize);
    for (uint64_t from = at; from < at + length; from += b) {
        if (original_.count(from) == 0) original_[from].assign(image_ + from, image_ + from + b);
    }
}

FS_ErrorCode HostDevice::Program(int16_t block, const uint8_t *data) {
    if (!failure_.empty()) return FS_ERR_DEVICE_IO;
    const uint64_t length = static_cast<uint64_t>(bound_.device.blockSize);
    const uint64_t at = static_cast<uint64_t>(block) * length;
    // Only a write that continues the run joins it: any other sends the run to the file first.
    // Either way the memory below holds every byte this write overlaps.
    const bool joins = writable_ && pendingEnd_ > pendingStart_ && at == pendingEnd_ &&
                       pendingEnd_ - pendingStart_ < kMaxRun;
    if (writable_ && !joins && !WritePending()) return FS_ERR_DEVICE_IO;
    const uint8_t *old = image_ + at;
    // A block this device erased and has not programmed since reads 0xFF: its first program only
    // clears bits. Any other program of flash is checked against the block's old bytes.
    const bool flash = bound_.device.layout != nullptr;
    const bool checked = flash && knownErased_[static_cast<size_t>(block)] == 0;
    if (checked && BitsSet(old, data, length) != 0) {
        if (violation_.empty()) {
            violation_ = "the library programmed block " + std::to_string(block) + " of " + path_ +
                         ", setting bits that flash can only set by an erase; the block was left as it was";
            std::cerr << "strata-img: fault: " << violation_ << "\n";
        }
        return FS_ERR_PROGRAM;
    }
    if (flash) knownErased_[static_cast<size_t>(block)] = 0;
    ++changes_;
    if (!writable_) {
        // Kept in memory only; what each block held first stays known.
        KeepOriginal(at, length);
        std::memcpy(image_ + at, data, static_cast<size_t>(length));
        return FS_OK;
    }
    if (mapped_) {
        if (!pending_) pending_.reset(new uint8_t[kMaxRun + length]);  // a run never grows past this
        std::memcpy(pending_.get() + (joins ? pendingEnd_ - pendingStart_ : 0), data, static_cast<size_t>(length));
    } else {
        std::memcpy(image_ + at, data, static_cast<size_t>(length));
    }
    if (!joins) pendingStart_ = at;
    pendingEnd_ = at + length;
    return FS_OK;
}

FS_ErrorCode HostDevice::Erase(uint64_t at) {
    if (!failure_.empty()) return FS_ERR_DEVICE_IO;
    if (writable_ && !WritePending()) return FS_ERR_DEVICE_IO;  // the run first: the order is kept
    const uint64_t b = static_cast<uint64_t>(bound_.device.blockSize);
    const auto first = knownErased_.begin() + static_cast<long>(at / b);
    const auto last = first + static_cast<long>(kSectorSize / b);
    // Erased already (by this device, or as the file's bytes show): nothing to write.
    if (std::find(first, last, 0) == last) return FS_OK;
    if (std::memcmp(image_ + at, ErasedSector(), kSectorSize) == 0) {
        std::fill(first, last, 1);
        return FS_OK;
    }
    ++changes_;
    if (!writable_) {
        KeepOriginal(at, kSectorSize);
        std::memset(image_ + at, 0xFF, kSectorSize);
    } else {
        // Only the pieces that do not read erased yet are written, in ascending order: a kill
        // between two of them leaves the file as a kill part way through one write of the
        // whole sector does (erased up to a page, the old bytes after it). A spare sector that
        // held one record is erased by writing the few pages the record took.
        unsynced_ = true;
        for (uint64_t from = 0; from < kSectorSize;) {
            auto erased = [&](uint64_t piece) {
                return std::memcmp(image_ + at + piece, ErasedSector(), kErasePiece) == 0;
            };
            if (erased(from)) {
                from += kErasePiece;
                continue;
            }
            uint64_t to = from + kErasePiece;
            while (to < kSectorSize && !erased(to)) to += kErasePiece;
            if (!mapped_) std::memset(image_ + at + from, 0xFF, static_cast<size_t>(to - from));
            if (!WriteAllAt(fd_, ErasedSector(), to - from, at + from)) {
                failure_ = path_ + ": cannot write the image: " + Errno();
                return FS_ERR_DEVICE_IO;
            }
            from = to;
        }
    }
    std::fill(first, last, 1);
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
    strata::VolumeHeader header;
    strata::DecodeVolumeHeader(block0, &header);
    if (!header.signature) return FS_ERR_NOT_FORMATTED;
    return strata::VersionReadable(header.version) ? FS_OK : FS_ERR_VERSION;
}

bool HostDevice::WritePending() {
    if (!failure_.empty()) return false;
    if (pendingEnd_ == pendingStart_) return true;
    const uint8_t *run = mapped_ ? pending_.get() : image_ + pendingStart_;
    const bool written = WriteAllAt(fd_, run, pendingEnd_ - pendingStart_, pendingStart_);
    if (!written) failure_ = path_ + ": cannot write the image: " + Errno();
    pendingStart_ = pendingEnd_ = 0;
    unsynced_ = true;
    return written;
}

void HostDevice::DropResident() {
#ifndef _WIN32
    if (mapped_ && (writable_ || original_.empty())) ::madvise(image_, size_, MADV_DONTNEED);
#endif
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
