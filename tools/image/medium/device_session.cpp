#include "medium/device_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

#ifndef _WIN32
#include <strata/emulator.h>
#endif

#include "medium/platform.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "names/file_names.h"

namespace strata_img {
namespace {

void WriteAllAt(int fd, const uint8_t *data, size_t length, uint64_t offset, const std::string &path) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(path + ": cannot write the image: " + std::strerror(errno));
        data += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

#ifndef _WIN32
constexpr int kCartridgeSlot = 0;
constexpr int kCardSlot = 1;  // the media reader's first memory-card slot: descriptor 1, code 18
const char kCardImageName[] = "USERIMG.BIN";

void Check(int rc, const std::string &what) {
    if (rc != LODE_EMU_OK) throw Failure(what + " (stand-in code " + std::to_string(rc) + ")");
}
#endif

Access defaultAccess = Access::HostFile;

}  // namespace

SessionOptions ReadingOptions(const std::string &path, const std::string &kind, bool wait) {
    SessionOptions options(path, kind, false, false, wait);
    options.tellMisSized = true;
    return options;
}

Access DefaultAccess() { return defaultAccess; }
void SetDefaultAccess(Access access) { defaultAccess = access; }

std::vector<uint8_t> ReadAll(int fd, uint64_t size64, const std::string &path) {
    if (size64 > SIZE_MAX / 2) throw Failure(path + ": too large to read into memory");
    const size_t size = static_cast<size_t>(size64);
    std::vector<uint8_t> data(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(path + ": cannot read the image: " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}

Session::Session(const SessionOptions &options)
    : path_(options.path), write_(options.write), access_(options.access) {
    if (const std::optional<MediumName> medium = NamedMedium(options.path)) {
        access_ = Access::HostFile;  // no stand-in to take out afterwards
        real_ = std::make_unique<RealMedium>(*medium, options);
        kind_ = &real_->kind();
        recognition_ = real_->recognition();
        fresh_ = real_->fresh();
        table_[0] = real_->device();
        if (FS_SetDeviceTable(table_) != FS_OK) throw Failure("the library refused the device table");
        mount_ = FS_Init(nullptr);
        return;
    }
    lock_ = std::make_unique<ImageLock>(options.path, options.write, options.create, options.wait);
    const uint64_t size = lock_->Size();
    fresh_ = size == 0;
    if (fresh_) {
        if (!options.create) {
            throw Failure(path_ + " is empty; make it an image with: strata-img format " + path_ + " --kind KIND");
        }
        if (options.kind.empty()) {
            throw UsageError(path_ + " is a new image: say its kind with --kind (one of " + KindNames() + ")");
        }
        kind_ = FindKind(options.kind);
        if (kind_ == nullptr) throw UsageError("unknown kind '" + options.kind + "'; the kinds are " + KindNames());
        recognition_.kind = kind_;
    } else {
        // The kind is told by the size and the first bytes; the rest is read only where it is needed.
        const int fd = lock_->fd();
        const ImageSample sample{size, ReadAll(fd, std::min(size, HeaderReach()), path_),
                                 [fd, size, this] { return ReadAll(fd, size, path_); }};
        RecogniseRequest request{options.kind, options.force, options.misSizedOk};
        request.misSizedVolumeOk = options.tellMisSized && !write_;
        recognition_ = RecogniseKind(path_, sample, request);
        kind_ = recognition_.kind;
    }
    // The whole image is read only for a command that looks at it before it is opened, and for
    // the stand-ins; the host device maps the file itself.
    std::vector<uint8_t> bytes;
    if (!fresh_ && (options.beforeOpen || access_ != Access::HostFile)) bytes = ReadAll(lock_->fd(), size, path_);
    if (options.beforeOpen) options.beforeOpen(bytes);
    if (write_ && recognition_.sizeDifference != 0) FitSize();
    if (access_ == Access::HostFile) {
        SetUpHost();
    } else {
        // The medium as the stand-ins get it: a missing tail reads erased, extra bytes are not
        // part of it.
        if (!fresh_) bytes.resize(kind_->bytes, kind_->medium == Medium::Floppy ? 0x00 : 0xFF);
        if (!write_) before_ = bytes;
#ifdef _WIN32
        throw Failure("the Windows build has no emulated readers");  // main() refuses --via-reader
#else
        switch (kind_->medium) {
            case Medium::Floppy: SetUpFloppy(bytes); break;
            case Medium::Flash:
            case Medium::Perom: SetUpCartridge(bytes); break;
            case Medium::Card: SetUpCard(std::move(bytes)); break;
        }
#endif
    }
    if (FS_SetDeviceTable(table_) != FS_OK) throw Failure("the library refused the device table");
    mount_ = FS_Init(nullptr);
    // A mount that broke a medium rule while it finished a cut operation fails the command.
    if (host_ && !host_->violation().empty()) throw Failure("fault: " + host_->violation());
    if (options.tellMisSized && !write_) TellMisSized();
}

void Session::TellMisSized() const {
    const int64_t d = recognition_.sizeDifference;
    if (d == 0) return;
    const std::string bytes = std::to_string(d < 0 ? -d : d) + (d == 1 || d == -1 ? " byte" : " bytes");
    // Only a volume that mounts is one repair can bring to its size.
    const bool volume = mount_ == FS_OK;
    std::cerr << "strata-img: " << Echoed(path_) << " is " << bytes << (d < 0 ? " shorter" : " longer") << " than a "
              << kind_->name << " image"
              << (d < 0 ? " (a partial read?): its missing tail is read as erased" : ": the bytes past its end are not read")
              << (volume ? (d < 0 ? "; strata-img repair restores its size" : "; strata-img repair cuts them off") : "")
              << "\n";
}

Session::~Session() {
    if (access_ == Access::HostFile) return;
#ifndef _WIN32
    // Takes the media out, which closes the stand-ins' own handles on the image file.
    switch (kind_ == nullptr ? Medium::Floppy : kind_->medium) {
        case Medium::Floppy: emu_win32_remove(EMU_WIN32_DRIVE_A); break;
        case Medium::Flash:
        case Medium::Perom: lodeEmu_Remove(LODE_EMU_USB, kCartridgeSlot); break;
        case Medium::Card: lodeEmu_Remove(LODE_EMU_MMR, kCardSlot); break;
    }
#endif
}

void Session::SetUpHost() {
    // A reader of a file shorter than its kind (check) reads the missing tail erased, in memory.
    const bool cut = !write_ && recognition_.sizeDifference < 0;
    host_ = std::make_unique<HostDevice>(lock_->fd(), path_, *kind_, write_, fresh_,
                                         cut ? HostDevice::Memory::Padded : HostDevice::Memory::Mapped);
    table_[0] = host_->device();
}

// A writer of an image shorter or longer than its kind (repair) first brings the file to the
// kind's size: the missing tail erased, the bytes past the end cut off.
void Session::FitSize() {
    const uint64_t size = lock_->Size();
    if (size < kind_->bytes) {
        const std::vector<uint8_t> tail(static_cast<size_t>(kind_->bytes - size), kind_->medium == Medium::Floppy ? 0x00 : 0xFF);
        WriteAllAt(lock_->fd(), tail.data(), tail.size(), size, path_);
    } else if (::ftruncate(lock_->fd(), static_cast<off_t>(kind_->bytes)) != 0) {
        throw Failure(path_ + ": cannot cut the image to its size: " + std::strerror(errno));
    }
}

#ifndef _WIN32
void Session::SetUpFloppy(const std::vector<uint8_t> &medium) {
    emu_win32_reset();
    if (fresh_ && ::ftruncate(lock_->fd(), static_cast<off_t>(kind_->bytes)) != 0) {
        throw Failure(path_ + ": cannot create the image: " + std::strerror(errno));
    }
    const int rc = write_ ? emu_win32_insert_file(EMU_WIN32_DRIVE_A, path_.c_str(), 0)
                          : emu_win32_insert_memory(EMU_WIN32_DRIVE_A, medium.data(), static_cast<uint32_t>(medium.size()));
    if (rc != 0) throw Failure(path_ + ": the floppy stand-in cannot open the image");
    table_[0] = W32_DISK_GetDevicePtr(0);
}

void Session::SetUpCartridge(const std::vector<uint8_t> &medium) {
    lodeEmu_Reset();
    Check(lodeEmu_Attach(LODE_EMU_USB), "cannot attach the cartridge reader");
    W32_Set_USER_DeviceType(1);
    if (kind_->medium == Medium::Flash) {
        Check(lodeEmu_InsertFlash(LODE_EMU_USB, kCartridgeSlot, kind_->flashMebibytes), "cannot insert the cartridge");
    } else {
        Check(lodeEmu_InsertPerom(LODE_EMU_USB, kCartridgeSlot, kind_->chipIdentity), "cannot insert the cartridge");
    }
    if (write_) {
        if (fresh_) {
            // A new cartridge is erased: every byte 0xFF.
            const std::vector<uint8_t> erased(kind_->bytes, 0xFF);
            WriteAllAt(lock_->fd(), erased.data(), erased.size(), 0, path_);
        }
        Check(lodeEmu_BackCartridgeByFile(LODE_EMU_USB, kCartridgeSlot, path_.c_str()),
              path_ + ": the cartridge stand-in cannot use the image");
    } else {
        Check(lodeEmu_ChipPoke(LODE_EMU_USB, kCartridgeSlot, 0, medium.data(), static_cast<uint32_t>(medium.size())),
              path_ + ": cannot load the image into the cartridge");
    }
    table_[0] = W32_USER_GetDevicePtr(0);
}

void Session::SetUpCard(std::vector<uint8_t> medium) {
    lodeEmu_Reset();
    Check(lodeEmu_Attach(LODE_EMU_MMR), "cannot attach the media reader");
    // Room for the image and for the new one a format writes before the old one is gone.
    Check(lodeEmu_InsertCard(LODE_EMU_MMR, kCardSlot, 2 * kind_->bytes), "cannot insert the memory card");
    if (!fresh_) {
        cardOriginal_ = std::move(medium);
        Check(lodeEmu_CardPutFile(LODE_EMU_MMR, kCardSlot, kCardImageName, cardOriginal_.data(),
                                  static_cast<uint32_t>(cardOriginal_.size())),
              path_ + ": cannot put the image on the memory card");
    }
    // A card without USERIMG.BIN gets an image of this size when it is formatted.
    W32_MMR_SetDefaultImageFileSize(kind_->bytes);
    table_[0] = W32_MMR_GetDevicePtr(kCardSlot);
}
#endif

int Session::Remount() {
    mount_ = FS_Init(nullptr);
    if (host_ && !host_->violation().empty()) throw Failure("fault: " + host_->violation());
    return mount_;
}

std::vector<uint8_t> Session::FileBytes() const {
    if (real_) return real_->before();
    return fresh_ ? std::vector<uint8_t>{} : ReadAll(lock_->fd(), lock_->Size(), path_);
}

void Session::Save() {
    if (real_) return;  // every write went to the driver
    if (host_) {
        host_->Flush();
        return;
    }
    if (kind_->medium != Medium::Card || !write_) return;
#ifndef _WIN32
    const int32_t size = lodeEmu_CardFileSize(LODE_EMU_MMR, kCardSlot, kCardImageName);
    if (size < 0) {
        // Only a format that failed halfway leaves the card without its image.
        throw Failure(path_ + ": the card has no USERIMG.BIN after the failure; the image file was left as it was");
    }
    std::vector<uint8_t> now(static_cast<size_t>(size));
    if (size > 0 && lodeEmu_CardGetFile(LODE_EMU_MMR, kCardSlot, kCardImageName, 0, now.data(),
                                        static_cast<uint32_t>(size)) != size) {
        throw Failure(path_ + ": cannot read the image back from the memory card");
    }
    // Only the pieces that changed are written, so a command that changed little writes little.
    constexpr size_t kPiece = 4096;
    for (size_t at = 0; at < now.size(); at += kPiece) {
        const size_t n = std::min(kPiece, now.size() - at);
        if (at + n <= cardOriginal_.size() && std::memcmp(now.data() + at, cardOriginal_.data() + at, n) == 0) continue;
        WriteAllAt(lock_->fd(), now.data() + at, n, at, path_);
    }
    if (now.size() != cardOriginal_.size() && ::ftruncate(lock_->fd(), static_cast<off_t>(now.size())) != 0) {
        throw Failure(path_ + ": cannot set the image size: " + std::strerror(errno));
    }
    if (::fsync(lock_->fd()) != 0) throw Failure(path_ + ": cannot flush the image: " + std::strerror(errno));
    cardOriginal_ = std::move(now);
#endif
}

void Session::DropResident() {
    if (host_) host_->DropResident();
}

MediumBytes Session::ReadImage() const {
    if (real_) return real_->Held();
    if (host_) return write_ ? host_->bytes() : before();
#ifndef _WIN32
    if (kind_->medium == Medium::Card) {
        const int32_t size = lodeEmu_CardFileSize(LODE_EMU_MMR, kCardSlot, kCardImageName);
        readBack_.assign(size < 0 ? 0 : static_cast<size_t>(size), 0);
        if (size > 0) {
            lodeEmu_CardGetFile(LODE_EMU_MMR, kCardSlot, kCardImageName, 0, readBack_.data(), static_cast<uint32_t>(size));
        }
        return readBack_;
    }
#endif
    readBack_ = ReadAll(lock_->fd(), lock_->Size(), path_);
    return readBack_;
}

MediumBytes Session::before() const {
    if (real_) return real_->before();
    if (!host_) return before_;
    if (!host_->diverged()) return host_->bytes();
    if (before_.empty()) before_ = host_->Original();
    return before_;
}

MediumBytes Session::Mounted() const {
    if (real_) return real_->Medium();
    if (host_) return host_->bytes();
#ifdef _WIN32
    return ReadImage();  // every Windows session has its host device
#else
    if (write_ || kind_->medium == Medium::Card) return ReadImage();
    readBack_.assign(kind_->bytes, 0);
    const int rc = kind_->medium == Medium::Floppy
                       ? emu_win32_peek(EMU_WIN32_DRIVE_A, 0, readBack_.data(), static_cast<uint32_t>(readBack_.size()))
                       : lodeEmu_ChipPeek(LODE_EMU_USB, kCartridgeSlot, 0, readBack_.data(),
                                          static_cast<uint32_t>(readBack_.size()));
    if (rc != 0) throw Failure(path_ + ": cannot read the medium back from the stand-in");
    return readBack_;
#endif
}

}  // namespace strata_img
