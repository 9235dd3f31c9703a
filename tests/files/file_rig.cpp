/*
 * Makes repeatable test bytes, stores and loads whole files through the library's own calls, and
 * logs the blocks a device writes. For the log, the device's writeBlock pointer is swapped for a
 * static function that notes the block and passes the call on.
 */
#include "file_rig.h"

namespace strata::test {

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

namespace {
// The device calls a plain function pointer that carries no object, so the one live log is found
// here.
WriteLog *g_log = nullptr;
}

WriteLog::WriteLog(FS_Device *dev) : dev_(dev), original_(dev->writeBlock) {
    g_log = this;
    dev->writeBlock = Logged;
}

WriteLog::~WriteLog() {
    dev_->writeBlock = original_;
    g_log = nullptr;
}

FS_ErrorCode WriteLog::Logged(FS_Device *dev, int16_t block, const uint8_t *data) {
    g_log->blocks_.push_back(block);
    return g_log->original_(dev, block, data);
}

FS_ErrorCode FileRig::Store(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int16_t h = FS_OpenW(path.c_str());
    if (h < 0) return h;
    const FS_ErrorCode rc = FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Closed even after a failed write, so the slot is released; the earlier error wins.
    const FS_ErrorCode close = FS_CloseW(h);
    return rc != FS_OK ? rc : close;
}

FS_ErrorCode FileRig::Load(const std::string &path, std::vector<uint8_t> *bytes) {
    bytes->clear();
    const int16_t h = FS_OpenR(path.c_str());
    if (h < 0) return h;
    for (int c = FS_Getc(h); c != -1; c = FS_Getc(h)) bytes->push_back(static_cast<uint8_t>(c));
    // Read before the close, which could replace it; it tells the normal end from a failed read.
    const int32_t why = GetErrno();
    FS_CloseR(h);
    return why == FS_ERR_EOF ? FS_OK : static_cast<FS_ErrorCode>(why);
}

}  // namespace strata::test
