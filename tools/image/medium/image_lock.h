// The lock that keeps two strata-img processes from changing one image at once.
#pragma once

#include <cstdint>
#include <string>

namespace strata_img {

// An open image file with an advisory lock on it, held until destruction: exclusive for a
// command that changes the image, shared for one that only reads it, so readers never see a
// half-done change and writers never interleave. The lock is a whole-file flock() on this
// object's own open file: the stand-ins open and close the same file themselves, which would
// drop a POSIX record lock (those belong to the process and go with any close of the file).
class ImageLock {
 public:
    // Opens path, read-write when exclusive, else read-only; with create set a missing file is
    // created empty (created() tells). A lock held by another process makes the constructor
    // wait when wait is set, else fail at once with a Failure naming the image.
    ImageLock(const std::string &path, bool exclusive, bool create, bool wait);
    ~ImageLock();
    ImageLock(const ImageLock &) = delete;
    ImageLock &operator=(const ImageLock &) = delete;

    int fd() const { return fd_; }
    bool created() const { return created_; }
    // Current size of the file.
    uint64_t Size() const;

 private:
    int fd_ = -1;
    bool created_ = false;
};

}  // namespace strata_img
