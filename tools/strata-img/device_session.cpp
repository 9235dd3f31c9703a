/*
 * Puts one image file before the library as its only device and mounts it, either through a
 * HostDevice on the locked file or through an emulated reader picked by the kind's medium. The
 * constructor does this in a fixed order: lock, size, kind, device setup, device table, FS_Init.
 * Each setup leaves its device in table_[0], which the library then works through. Save brings a
 * writer's changes to the file where that is still to be done, and ReadImage hands out the bytes
 * as they stand.
 */
#include "device_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#ifndef _WIN32
#include <strata/emulator.h>
#endif

#include "errors.h"
#include "platform.h"
#include "status_words.h"

namespace strata_img {
namespace {

#ifndef _WIN32
constexpr int kCartridgeSlot = 0;
constexpr int kCardSlot = 1;  // the media reader's first memory-card slot: descriptor 1, code 18
const char kCardImageName[] = "USERIMG.BIN";

// pwrite may take fewer bytes than asked, so pointer, length and offset advance together: if 1000
// of 4096 bytes go out, the next round writes 3096 at offset + 1000. A return of 0 counts as a
// failure, since retrying it could loop forever.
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

void Check(int rc, const std::string &what) {
    if (rc != LODE_EMU_OK) throw Failure(what + " (stand-in code " + std::to_string(rc) + ")");
}
#endif

// Shared by the whole process. A session copies the access out of its options, so changing this
// later does not move a session already built.
Access defaultAccess = Access::HostFile;

}  // namespace

Access DefaultAccess() { return defaultAccess; }
void SetDefaultAccess(Access access) { defaultAccess = access; }

// The result can be shorter than asked: for a size of 1000 and a file of 600 bytes, pread gives
// 600, then 0, and the vector is cut to 600. Callers go by the vector's size.
std::vector<uint8_t> ReadAll(int fd, uint64_t size64, const std::string &path) {
    // Tested before the cast: with a 32-bit size_t, 4294967297 would otherwise shrink to 1.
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
    // The lock comes first, so that the size and the kind derived from it describe the file this
    // session holds.
    lock_ = std::make_unique<ImageLock>(options.path, options.write, options.create, options.wait);
    const uint64_t size = lock_->Size();
    // A file just created and one that was already there with no bytes are treated alike.
    fresh_ = size == 0;
    if (fresh_) {
        if (!options.create) {
            throw Failure(path_ + " is empty; make it an image with: strata-img format " + path_ + " --kind KIND");
        }
        // An empty file has no size to recognise a kind from, so the user has to name it.
        if (options.kind.empty()) {
            throw UsageError(path_ + " is a new image: say its kind with --kind (one of " + KindNames() + ")");
        }
        kind_ = FindKind(options.kind);
        if (kind_ == nullptr) throw UsageError("unknown kind '" + options.kind + "'; the kinds are " + KindNames());
    } else {
        kind_ = &RecogniseKind(path_, size, options.kind);
    }
    if (access_ == Access::HostFile) {
        SetUpHost();
    } else {
#ifdef _WIN32
        throw UsageError("the emulated readers are not part of the Windows build");
#else
        switch (kind_->medium) {
            case Medium::Floppy: SetUpFloppy(); break;
            case Medium::Flash:
            case Medium::Perom: SetUpCartridge(); break;
            case Medium::Card: SetUpCard(); break;
        }
#endif
    }
    // The table is a member because the library keeps its address: it has to last as long as the
    // session's mount.
    if (FS_SetDeviceTable(table_) != FS_OK) throw Failure("the library refused the device table");
    // A failed mount is recorded, not thrown: repair needs the session even then. Commands that
    // need a volume call RequireVolume.
    mount_ = FS_Init(nullptr);
    // A mount that broke a medium rule while it finished a cut operation fails the command.
    if (host_ && !host_->violation().empty()) throw Failure("fault: " + host_->violation());
}

// Nothing is saved here: what a writer changed on a card reaches the file only if Save ran before.
// The members, the lock among them, are destroyed after this body, so the media come out while the
// file is still locked.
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
    host_ = std::make_unique<HostDevice>(lock_->fd(), path_, *kind_, write_, fresh_);
    table_[0] = host_->device();
}

#ifndef _WIN32
void Session::SetUpFloppy() {
    emu_win32_reset();
    if (fresh_ && ::ftruncate(lock_->fd(), static_cast<off_t>(kind_->bytes)) != 0) {
        throw Failure(path_ + ": cannot create the image: " + std::strerror(errno));
    }
    if (emu_win32_insert_file(EMU_WIN32_DRIVE_A, path_.c_str(), write_ ? 0 : 1) != 0) {
        throw Failure(path_ + ": the floppy stand-in cannot open the image");
    }
    table_[0] = W32_DISK_GetDevicePtr(0);
}

void Session::SetUpCartridge() {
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
        const std::vector<uint8_t> bytes = ReadAll(lock_->fd(), kind_->bytes, path_);
        Check(lodeEmu_ChipPoke(LODE_EMU_USB, kCartridgeSlot, 0, bytes.data(), static_cast<uint32_t>(bytes.size())),
              path_ + ": cannot load the image into the cartridge");
    }
    table_[0] = W32_USER_GetDevicePtr(0);
}

void Session::SetUpCard() {
    lodeEmu_Reset();
    Check(lodeEmu_Attach(LODE_EMU_MMR), "cannot attach the media reader");
    // Room for the image and for the new one a format writes before the old one is gone.
    Check(lodeEmu_InsertCard(LODE_EMU_MMR, kCardSlot, 2 * kind_->bytes), "cannot insert the memory card");
    // For a new image cardOriginal_ stays empty, which makes Save treat every piece as changed.
    if (!fresh_) {
        cardOriginal_ = ReadAll(lock_->fd(), kind_->bytes, path_);
        Check(lodeEmu_CardPutFile(LODE_EMU_MMR, kCardSlot, kCardImageName, cardOriginal_.data(),
                                  static_cast<uint32_t>(cardOriginal_.size())),
              path_ + ": cannot put the image on the memory card");
    }
    // A card without USERIMG.BIN gets an image of this size when it is formatted.
    W32_MMR_SetDefaultImageFileSize(kind_->bytes);
    table_[0] = W32_MMR_GetDevicePtr(kCardSlot);
}
#endif

// Judges the mount made by the constructor; a later FS_Init does not update mount_.
void Session::RequireVolume() const {
    if (mount_ == FS_OK) return;
    if (mount_ == FS_ERR_NOT_FORMATTED) {
        throw Failure(path_ + ": " + StatusText(mount_) + "; format it with: strata-img format " + path_ +
                      " --kind " + kind_->name);
    }
    throw Failure(path_ + ": cannot mount the volume: " + StatusText(mount_));
}

void Session::Save() {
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
        // For an image of 10000 bytes the pieces start at 0, 4096 and 8192, the last being 1808
        // long. The size test comes first because memcmp must not read past the old copy; a piece
        // reaching beyond it is written.
        if (at + n <= cardOriginal_.size() && std::memcmp(now.data() + at, cardOriginal_.data() + at, n) == 0) continue;
        WriteAllAt(lock_->fd(), now.data() + at, n, at, path_);
    }
    // Growth has already happened through the writes; this matters when the card's image became
    // shorter, to cut off the old tail.
    if (now.size() != cardOriginal_.size() && ::ftruncate(lock_->fd(), static_cast<off_t>(now.size())) != 0) {
        throw Failure(path_ + ": cannot set the image size: " + std::strerror(errno));
    }
    if (::fsync(lock_->fd()) != 0) throw Failure(path_ + ": cannot flush the image: " + std::strerror(errno));
    // Replaced only after the flush succeeded: if a step above throws, the next Save still
    // compares with the old bytes and writes the changed pieces again.
    cardOriginal_ = std::move(now);
#endif
}

// The reference is to readBack_, which the next call overwrites; a caller comparing two states has
// to copy the first.
const std::vector<uint8_t> &Session::ReadImage() const {
    if (host_) {
        if (host_->diverged()) readBack_ = ReadAll(lock_->fd(), lock_->Size(), path_);
        else readBack_ = host_->Bytes();
        return readBack_;
    }
#ifndef _WIN32
    if (kind_->medium == Medium::Card) {
        const int32_t size = lodeEmu_CardFileSize(LODE_EMU_MMR, kCardSlot, kCardImageName);
        // A card without the image gives an empty vector here, where Save throws.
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

}  // namespace strata_img
