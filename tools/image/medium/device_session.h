// One image presented to the library as a device: the lock, the device over the image (the
// tool's own host device, or a stand-in and its driver), a one-device table, and the mount.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "medium/host_device.h"
#include "medium/image_kind.h"
#include "medium/image_lock.h"
#include "medium/medium_bytes.h"
#include "medium/real_medium.h"
#include "medium/session_options.h"

namespace strata_img {

// With Access::HostFile the image is a HostDevice (see host_device.h): the file mapped, every
// change written through in the library's order, synced by Save(). A reading command's changes
// (a mount finishing a cut operation) stay in memory. The kind is recognised from the file's
// size and first bytes; only format and repair (beforeOpen) and the stand-ins read it whole.
//
// With Access::ViaReader the image reaches the library through the stand-ins:
//  floppy     the floppy stand-in's drive A: over the image file (read-only for readers);
//  cartridge  slot 0 of the USB cartridge reader stand-in, the chip backed by the image file
//             when writing (every change written through), loaded from it when reading;
//  card       card slot 1 of the media reader stand-in, a card in memory holding the image as
//             USERIMG.BIN, written back into the image file by Save(). The driver recreates the
//             card's USERIMG.BIN when it formats, so a card backed by the host directory would
//             swap the image file for a new one under the lock; writing back in place keeps the
//             locked file the image.
// A drive or reader slot the path names on Windows (see real_medium.h) reaches the library
// through its own driver, read whole once; a reading command's changes stay in memory there too.
// The library is mounted with FS_Init on a table holding that one device (letter A).
class Session {
 public:
    explicit Session(const SessionOptions &options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const std::string &path() const { return path_; }
    const ImageKind &kind() const { return *kind_; }
    FS_Device *device() const { return table_[0]; }
    int mountStatus() const { return mount_; }
    // The image file did not exist, or was empty, before this command.
    bool fresh() const { return fresh_; }
    // What recognising the image found (a fresh image: its kind only).
    const Recognition &recognition() const { return recognition_; }
    // Readers: the medium as the file held it before the mount (a missing tail erased).
    // The views below stay valid until the library's next write.
    MediumBytes before() const;
    // The medium as the library left it, the changes of a reading command's mount included
    // (what the next mount that writes will find).
    MediumBytes Mounted() const;

    // Mounts the volume again, after a change made below the library (repair's choice of the
    // header group to keep); the status, as mountStatus() gives it from now on.
    int Remount();
    // The image's bytes as the file holds them now (a drive's as first read); empty for an image
    // that was fresh. What tells why a volume did not mount.
    std::vector<uint8_t> FileBytes() const;
    // Makes the image file hold what the library left and syncs it: the host device's pending
    // writes; through the reader, a card's image written back in place (the other kinds are
    // written through already). Throws a Failure when the file could not be written, or when
    // the library broke a rule of the medium. Safe to call more than once.
    void Save();
    // A long-lived session (strata-mount): gives back the pages of the image it has read (see
    // HostDevice::DropResident); nothing through the stand-ins.
    void DropResident();
    // The image's bytes as the command leaves them, for the checker: the file's (a reading
    // command's in-memory changes left out), or through the reader a card's after Save().
    MediumBytes ReadImage() const;

 private:
    void SetUpFloppy(const std::vector<uint8_t> &medium);
    void SetUpCartridge(const std::vector<uint8_t> &medium);
    void SetUpCard(std::vector<uint8_t> medium);
    void SetUpHost();
    void FitSize();
    // One line on standard error when the image is not its kind's size.
    void TellMisSized() const;

    std::string path_;
    bool write_;
    std::unique_ptr<ImageLock> lock_;
    const ImageKind *kind_ = nullptr;
    Recognition recognition_;
    bool fresh_ = false;
    mutable std::vector<uint8_t> before_;  // readers: the file's bytes
    Access access_;
    std::unique_ptr<HostDevice> host_;
    std::unique_ptr<RealMedium> real_;
    std::vector<uint8_t> cardOriginal_;  // card images: the bytes last written to the file
    mutable std::vector<uint8_t> readBack_;  // through the reader: what ReadImage() last read
    FS_Device *table_[2] = {nullptr, nullptr};
    int mount_ = FS_ERR_NO_DEVICE;
};

// Reads a whole host file (the image) through an open descriptor.
std::vector<uint8_t> ReadAll(int fd, uint64_t size, const std::string &path);

}  // namespace strata_img
