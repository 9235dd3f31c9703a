#include "stored_reads.h"

#include <algorithm>
#include <vector>

#include "volume/stored_files.h"

namespace strata_mount {
namespace {

constexpr size_t kScratch = 64 * 1024;

uint8_t *Scratch() {
    static std::vector<uint8_t> scratch(kScratch);
    return scratch.data();
}

}  // namespace

void StoredReads::Close() {
    if (handle_ >= 0) FS_CloseR(handle_);
    handle_ = -1;
    key_.clear();
    pos_ = 0;
}

int StoredReads::Open(const std::string &key, FS_FileDescr descr) {
    if (handle_ >= 0 && key_ == key) return 0;
    Close();
    const int16_t h = FD_OpenR(&descr);
    if (h < 0) return h;
    handle_ = h;
    key_ = key;
    pos_ = 0;
    return 0;
}

int StoredReads::Skip(uint64_t n) {
    for (uint64_t done = 0; n > 0;) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(n, kScratch));
        const int rc = FS_ReadFileEx(handle_, Scratch(), step);
        if (rc != FS_OK) return rc;
        n -= step;
        pos_ += step;
        if ((done += step) % (1024 * 1024) == 0 && settle_) settle_();
    }
    return FS_OK;
}

long StoredReads::Read(const std::string &key, FS_FileDescr descr, uint64_t size, uint64_t offset, char *out, size_t n) {
    if (offset >= size) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    if (handle_ >= 0 && key_ == key && offset < pos_) Close();
    if (const int rc = Open(key, descr); rc != 0) return rc;
    // Known to lie within the file, the whole request is one call (the library reads a chain
    // of consecutive blocks several at once).
    int rc = Skip(offset - pos_);
    if (rc == FS_OK) rc = FS_ReadFileEx(handle_, out, static_cast<uint32_t>(n));
    if (rc != FS_OK) {
        Close();
        return rc;
    }
    pos_ += n;
    return static_cast<long>(n);
}

int64_t StoredReads::Measure(FS_FileDescr descr, int blocks, int payload) {
    Close();
    const int16_t h = FD_OpenR(&descr);
    if (h < 0) return h;
    handle_ = h;
    // The full blocks in long runs, then the last one as far as it goes.
    int32_t rc = Skip(static_cast<uint64_t>(std::max(blocks - 1, 0)) * static_cast<uint64_t>(payload));
    int64_t bytes = static_cast<int64_t>(pos_);
    if (rc == FS_OK) rc = strata_img::ReadStream(h, [&](const uint8_t *, size_t n) { bytes += static_cast<int64_t>(n); });
    Close();
    return rc == FS_OK ? bytes : rc;
}

}  // namespace strata_mount
