/*
 * Opens an image file and takes a flock() on the same descriptor, which then stays open for the
 * object's lifetime. The constructor either finishes with both the open file and the lock or
 * throws a Failure with nothing left open, so later calls can rely on fd_.
 */
#include "medium/image_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "medium/platform.h"
#include "messages/errors.h"

namespace strata_img {

ImageLock::ImageLock(const std::string &path, bool exclusive, bool create, bool wait) {
    const int mode = exclusive ? O_RDWR : O_RDONLY;
    fd_ = ::open(path.c_str(), mode | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT && create) {
        // O_EXCL makes the open fail when another process creates the file first, so created_ is
        // true only for the one that made it.
        fd_ = ::open(path.c_str(), mode | O_CLOEXEC | O_CREAT | O_EXCL, 0644);
        created_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), mode | O_CLOEXEC);  // lost a race
    }
    if (fd_ < 0) {
        const int e = errno;
        if (e == ENOENT) throw Failure(path + ": no such image file");
        throw Failure(path + ": cannot open the image: " + std::strerror(e));
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw Failure(path + ": not a regular file");
    }
    const int how = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int rc;
    do {
        rc = ::flock(fd_, how);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Keeps the reason before close() can overwrite errno. The destructor does not run after a
        // throwing constructor, so the file is closed here.
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        if (e == EWOULDBLOCK) {
            throw Failure(path + " is in use by another strata-img process" +
                          (exclusive ? "" : " that is changing it") +
                          ", or mounted by strata-mount; try again when it has finished or is unmounted (or pass --wait)");
        }
        throw Failure(path + ": cannot lock the image: " + std::strerror(e));
    }
}

ImageLock::~ImageLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

uint64_t ImageLock::Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw Failure(std::string("cannot read the image size: ") + std::strerror(errno));
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace strata_img
