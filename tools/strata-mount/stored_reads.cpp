#include "stored_reads.h"

#include <algorithm>
#include <vector>

#include "fs/engine.h"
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

int StoredReads::Open(const std::string &key, FS_FileDescr descr, bool check) {
    if (handle_ >= 0 && key_ == key) return 0;
    Close();
    const int16_t h = check ? FD_OpenR(&descr) : FD_OpenR_NoIntegrityTest(&descr);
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

long StoredReads::Read(const std::string &key, FS_FileDescr descr, bool check, uint64_t size, uint64_t offset,
                       char *out, size_t n) {
    if (offset >= size) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    if (handle_ >= 0 && key_ == key && offset < pos_) Close();
    if (const int rc = Open(key, descr, check); rc != 0) return rc;
    // Known to lie within the file, the whole request is one call.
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
    if (blocks < 1) return FS_ERR_DAMAGED;  // every chain has a block
    // Opened without the library's check of the chain, which would read a link word in every
    // block of the file at once: the read below finds what that check finds, a mebibyte at a
    // time.
    const int16_t h = FD_OpenR_NoIntegrityTest(&descr);
    if (h < 0) return h;
    handle_ = h;
    const uint64_t full = static_cast<uint64_t>(blocks - 1) * static_cast<uint64_t>(payload);
    // Every block but the entry's last is full and links on to a block of the data area (a link
    // outside it, an end offset outside the block or an early end fails the read)...
    int32_t rc = Skip(full);
    if (rc == FS_ERR_EOF) rc = FS_ERR_DAMAGED;  // the chain ends before its entry's count
    uint8_t byte = 0;
    if (rc == FS_OK) rc = FS_ReadFileEx(h, &byte, 1);
    // ...and the entry's last block is the chain's: a byte read from it, or an empty last block.
    const FS_OpenFile *slot = FS_FileInfo(h);
    int64_t bytes = -1;
    if (rc == FS_OK || rc == FS_ERR_EOF) {
        const bool last = strata_img::LastBlockInHand(slot);
        const int end = slot->end;
        if (!last || (rc == FS_ERR_EOF && end != strata::kLinkSize)) {
            rc = FS_ERR_DAMAGED;
        } else {
            bytes = static_cast<int64_t>(full) + (end - strata::kLinkSize);
        }
    }
    Close();
    return bytes >= 0 ? bytes : rc;
}

}  // namespace strata_mount
