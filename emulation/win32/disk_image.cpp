/*
 * Serves byte ranges of a disk from a vector or from an open host file; a non-null file_ selects
 * the file. Each attach detaches first, so a failed attach leaves no disk rather than the old one,
 * and present_ is set last, once the size is known. Read and Write refuse everything until then.
 */
#include "disk_image.h"

#include <cstring>

namespace strata::emu::win32 {

DiskImage::~DiskImage() { Detach(); }

bool DiskImage::AttachMemory(const void *image, uint32_t size) {
    Detach();
    if (size == 0) return false;
    bytes_.assign(size, 0);
    if (image) std::memcpy(bytes_.data(), image, size);
    size_ = size;
    present_ = true;
    return true;
}

bool DiskImage::AttachFile(const char *path, bool readOnly) {
    Detach();
    if (path == nullptr) return false;
    // Both modes need an existing file, and r+b opens it for update without emptying it.
    std::FILE *f = std::fopen(path, readOnly ? "rb" : "r+b");
    if (f == nullptr) return false;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    const long end = std::ftell(f);
    if (end <= 0 || static_cast<unsigned long>(end) > 0xFFFFFFFFul) {
        std::fclose(f);
        return false;
    }
    file_ = f;
    size_ = static_cast<uint32_t>(end);
    present_ = true;
    return true;
}

void DiskImage::Detach() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    bytes_.clear();
    bytes_.shrink_to_fit();
    size_ = 0;
    present_ = false;
}

bool DiskImage::Read(uint32_t offset, uint32_t n, uint8_t *out) {
    if (!present_ || !InRange(offset, n)) return false;
    if (n == 0) return true;
    if (!file_) {
        std::memcpy(out, bytes_.data() + offset, n);
        return true;
    }
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file_) == n;
}

bool DiskImage::Write(uint32_t offset, uint32_t n, const uint8_t *data) {
    if (!present_ || !InRange(offset, n)) return false;
    if (n == 0) return true;
    if (!file_) {
        std::memcpy(bytes_.data() + offset, data, n);
        return true;
    }
    // The seek is needed for more than the position: C requires one between a read and a following
    // write on the same update stream.
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    if (std::fwrite(data, 1, n, file_) != n) return false;
    // Flushed so that a late host error is reported by this call and not lost at fclose.
    return std::fflush(file_) == 0;
}

}  // namespace strata::emu::win32
