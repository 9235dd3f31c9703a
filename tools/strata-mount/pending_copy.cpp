/*
 * Keeps one file's bytes in a vector while the shared MemoryBound has room, and in an unnamed
 * temporary file once it has not. Write, and Resize while in memory, go through Reserve, which
 * charges the bound for more memory or calls Spill. After a spill fd_ stays set until destruction,
 * and each method picks the store by it. In memory, memory_.size() equals size_ and stays within
 * counted_, which Spill or the destructor gives back to the bound.
 */
#include "pending_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace strata_mount {
namespace {

constexpr size_t kRun = 64 * 1024;

// The file has no name left, so its space is freed when the descriptor closes, also when the
// daemon dies. On failure errno is still set for Spill to report.
int TemporaryFile() {
    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string name = dir + "/strata-mount-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

bool MemoryBound::Take(size_t bytes) {
    // Compared by subtraction because used_ + bytes could wrap; used_ never exceeds limit_.
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
}

PendingCopy::~PendingCopy() {
    bound_.Give(counted_);
    if (fd_ >= 0) ::close(fd_);
}

int PendingCopy::Spill() {
    const int fd = TemporaryFile();
    if (fd < 0) return -errno;
    for (size_t at = 0; at < memory_.size();) {
        const ssize_t n = ::pwrite(fd, memory_.data() + at, memory_.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, as close may change errno.
            const int why = n < 0 ? errno : EIO;
            ::close(fd);
            return -why;
        }
        at += static_cast<size_t>(n);
    }
    // Memory is let go only once every byte is in the file, so a failure above leaves the copy
    // intact. The swap frees the capacity, which clear would keep.
    bound_.Give(counted_);
    counted_ = 0;
    std::vector<uint8_t>().swap(memory_);
    fd_ = fd;
    return 0;
}

int PendingCopy::Reserve(uint64_t size) {
    if (fd_ >= 0 || size <= counted_) return 0;
    // Doubling keeps appends cheap; within the bound only what is needed when doubling does not fit.
    const uint64_t doubled = std::max<uint64_t>(size, 2 * static_cast<uint64_t>(counted_));
    // With 64 KiB counted and 65 KiB needed, 128 KiB is tried first, then 65 KiB (1 KiB more from
    // the bound), and then the copy spills.
    for (const uint64_t want : {doubled, size}) {
        if (want > bound_.limit()) continue;
        if (!bound_.Take(static_cast<size_t>(want) - counted_)) continue;
        memory_.reserve(static_cast<size_t>(want));
        counted_ = static_cast<size_t>(want);
        return 0;
    }
    return Spill();
}

long PendingCopy::Read(uint64_t offset, void *out, size_t n) const {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (fd_ < 0) {
        std::memcpy(out, memory_.data() + offset, n);
        return static_cast<long>(n);
    }
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, static_cast<uint8_t *>(out) + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -errno;
        if (r == 0) {
            // Past the temporary file's end lies the zero-filled gap of a size set by Resize.
            std::memset(static_cast<uint8_t *>(out) + got, 0, n - got);
            break;
        }
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(n);
}

int PendingCopy::Write(uint64_t offset, const void *data, size_t n) {
    const uint64_t end = offset + n;
    if (const int rc = Reserve(std::max(end, size_)); rc != 0) return rc;
    if (fd_ < 0) {
        if (end > memory_.size()) memory_.resize(static_cast<size_t>(end), 0);
        std::memcpy(memory_.data() + offset, data, n);
    } else {
        for (size_t at = 0; at < n;) {
            const ssize_t w = ::pwrite(fd_, static_cast<const uint8_t *>(data) + at, n - at, static_cast<off_t>(offset + at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return -EIO;
            at += static_cast<size_t>(w);
        }
    }
    size_ = std::max(size_, end);
    return 0;
}

int PendingCopy::Resize(uint64_t size) {
    if (fd_ < 0) {
        if (const int rc = Reserve(size); rc != 0) return rc;
    }
    // Tested again because Reserve may just have moved the copy to the file.
    if (fd_ < 0) {
        memory_.resize(static_cast<size_t>(size), 0);
    } else if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        return -EIO;
    }
    size_ = size;
    return 0;
}

int PendingCopy::ForEach(const std::function<int(const uint8_t *, size_t)> &sink) const {
    // From memory the sink gets everything in one call, from the file at most kRun bytes at a
    // time; an empty copy never reaches it.
    if (fd_ < 0) return size_ == 0 ? 0 : sink(memory_.data(), memory_.size());
    std::vector<uint8_t> run(kRun);
    for (uint64_t at = 0; at < size_;) {
        const long n = Read(at, run.data(), run.size());
        if (n < 0) return static_cast<int>(n);
        if (const int rc = sink(run.data(), static_cast<size_t>(n)); rc != 0) return rc;
        at += static_cast<uint64_t>(n);
    }
    return 0;
}

}  // namespace strata_mount
