// One image presented to the library as a device: the lock, the stand-in that holds the image,
// the driver's descriptor in a one-device table, and the mount.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "image_kind.h"
#include "image_lock.h"

namespace strata_img {

struct SessionOptions {
    std::string path;
    std::string kind;    // --kind; empty: recognised from the file size
    bool write = false;  // the command changes the image
    bool create = false; // the image may be missing or empty (format): --kind is then required
    bool wait = false;   // wait for another process's lock instead of failing
};

// How the image reaches the library:
//  floppy     the floppy stand-in's drive A: over the image file (read-only for readers);
//  cartridge  slot 0 of the USB cartridge reader stand-in, the chip backed by the image file
//             when writing (every change written through), loaded from it when reading;
//  card       card slot 1 of the media reader stand-in, a card in memory holding the image as
//             USERIMG.BIN, written back into the image file by Save(). The driver recreates the
//             card's USERIMG.BIN when it formats, so a card backed by the host directory would
//             swap the image file for a new one under the lock; writing back in place keeps the
//             locked file the image.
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

    // Throws a Failure unless the volume mounted (an unformatted or refused medium).
    void RequireVolume() const;
    // Card images: writes what the library left on the card into the image file, in place.
    // The other kinds are written through already. Safe to call more than once.
    void Save();
    // The image's bytes as they are now (after Save() for cards), for the checker.
    std::vector<uint8_t> ReadImage() const;

 private:
    void SetUpFloppy();
    void SetUpCartridge();
    void SetUpCard();

    std::string path_;
    bool write_;
    std::unique_ptr<ImageLock> lock_;
    const ImageKind *kind_ = nullptr;
    bool fresh_ = false;
    std::vector<uint8_t> cardOriginal_;  // card images: the bytes last written to the file
    FS_Device *table_[2] = {nullptr, nullptr};
    int mount_ = FS_ERR_NO_DEVICE;
};

// Reads a whole host file (the image) through an open descriptor.
std::vector<uint8_t> ReadAll(int fd, uint64_t size, const std::string &path);

}  // namespace strata_img
