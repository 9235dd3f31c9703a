// One image presented to the library as a device: the lock, the stand-in that holds the image,
// the driver's descriptor in a one-device table, and the mount.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "force_flag.h"
#include "image_kind.h"
#include "image_lock.h"

namespace strata_img {

struct SessionOptions {
    SessionOptions(std::string path_, std::string kind_, bool write_, bool create_, bool wait_)
        : path(std::move(path_)), kind(std::move(kind_)), write(write_), create(create_), wait(wait_) {}
    std::string path;
    std::string kind;    // --kind; empty: recognised from the file size
    bool write = false;  // the command changes the image
    bool create = false; // the image may be missing or empty (format): --kind is then required
    bool wait = false;   // wait for another process's lock instead of failing
    // check and repair: an image shorter or longer than its kind is taken; its missing tail reads
    // erased. A writer (repair) brings the file to its kind's size after beforeOpen.
    bool misSizedOk = false;
    bool force = ForceGiven();  // --force: see force_flag.h
    // Called with the image's bytes as they were, under the lock, before anything opens or
    // writes the image (repair keeps its copy so).
    std::function<void(const std::vector<uint8_t> &)> beforeOpen;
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
// A command that only reads gets the image in memory, whatever its kind: the mount's recovery of
// what a cut left (which writes) then changes that copy, never the file, and the volume the
// command sees is the one the next mount that writes will find.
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
    // Readers: the image's bytes as the file held them before the mount (empty for writers).
    const std::vector<uint8_t> &before() const { return before_; }

    // Throws a Failure unless the volume mounted (an unformatted or refused medium).
    void RequireVolume() const;
    // Card images: writes what the library left on the card into the image file, in place.
    // The other kinds are written through already. Safe to call more than once.
    void Save();
    // The medium's bytes as they are now, as the library left them (after the mount's recovery;
    // for writers after Save() for cards), for the checker.
    std::vector<uint8_t> ReadImage() const;

 private:
    void SetUpFloppy(const std::vector<uint8_t> &medium);
    void SetUpCartridge(const std::vector<uint8_t> &medium);
    void SetUpCard(std::vector<uint8_t> medium);
    void FitSize();

    std::string path_;
    bool write_;
    std::unique_ptr<ImageLock> lock_;
    const ImageKind *kind_ = nullptr;
    Recognition recognition_;
    bool fresh_ = false;
    std::vector<uint8_t> before_;        // readers: the file's bytes
    std::vector<uint8_t> cardOriginal_;  // card images: the bytes last written to the file
    FS_Device *table_[2] = {nullptr, nullptr};
    int mount_ = FS_ERR_NO_DEVICE;
};

// Reads a whole host file (the image) through an open descriptor.
std::vector<uint8_t> ReadAll(int fd, uint64_t size, const std::string &path);

}  // namespace strata_img
