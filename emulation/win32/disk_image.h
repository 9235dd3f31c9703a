// The bytes of one floppy disk: held in memory, or read and written in place in a host image file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace strata::emu::win32 {

class DiskImage {
public:
    DiskImage() = default;
    ~DiskImage();
    DiskImage(const DiskImage &) = delete;
    DiskImage &operator=(const DiskImage &) = delete;

    // A copy of size bytes of image (zeros when image is null).
    bool AttachMemory(const void *image, uint32_t size);
    // The host file at path, written through unless readOnly. False when it cannot be opened or is
    // empty or larger than 4 GiB.
    bool AttachFile(const char *path, bool readOnly);
    void Detach();

    bool Present() const { return present_; }
    bool FileBacked() const { return file_ != nullptr; }
    uint32_t Size() const { return size_; }

    // Whole ranges only: false when [offset, offset + n) is not inside the disk or the host
    // file fails.
    bool Read(uint32_t offset, uint32_t n, uint8_t *out);
    bool Write(uint32_t offset, uint32_t n, const uint8_t *data);

private:
    bool InRange(uint32_t offset, uint32_t n) const {
        return offset <= size_ && n <= size_ - offset;
    }
    bool present_ = false;
    uint32_t size_ = 0;
    std::vector<uint8_t> bytes_;
    std::FILE *file_ = nullptr;
};

}  // namespace strata::emu::win32
