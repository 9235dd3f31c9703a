// The bytes of a file being written through the mount, until they are stored: in memory while
// all pending copies together stay within a bound, in a temporary file (already unlinked, in
// $TMPDIR or /tmp) beyond it, so that a large file does not grow the daemon by its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace strata_mount {

// The bytes all pending copies may hold in memory together.
class MemoryBound {
 public:
    explicit MemoryBound(size_t bytes) : limit_(bytes) {}
    size_t limit() const { return limit_; }
    size_t used() const { return used_; }
    // Takes bytes more (a copy grows) if they fit within the bound; false otherwise.
    bool Take(size_t bytes);
    void Give(size_t bytes) { used_ -= bytes; }

 private:
    size_t limit_;
    size_t used_ = 0;
};

class PendingCopy {
 public:
    explicit PendingCopy(MemoryBound &bound) : bound_(bound) {}
    ~PendingCopy();
    PendingCopy(const PendingCopy &) = delete;
    PendingCopy &operator=(const PendingCopy &) = delete;

    uint64_t size() const { return size_; }
    bool inFile() const { return fd_ >= 0; }
    // Up to n bytes at offset into out: the count (short only at the end), or -errno.
    long Read(uint64_t offset, void *out, size_t n) const;
    // n bytes at offset, the gap before it (if any) zeros: 0, or -errno (EIO when the temporary
    // file cannot take them; the copy is then unchanged in size).
    int Write(uint64_t offset, const void *data, size_t n);
    // Cuts or extends (with zeros) to size: 0 or -errno.
    int Resize(uint64_t size);
    // Hands every byte to sink in runs, front to back: 0, or -errno when the temporary file
    // cannot be read, or the first nonzero value sink returns.
    int ForEach(const std::function<int(const uint8_t *, size_t)> &sink) const;

 private:
    // Makes room in memory for size bytes, or moves the copy into a temporary file: 0 or -errno.
    int Reserve(uint64_t size);
    int Spill();

    MemoryBound &bound_;
    std::vector<uint8_t> memory_;
    size_t counted_ = 0;  // bytes of bound_ memory_ holds (its capacity as reserved)
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace strata_mount
