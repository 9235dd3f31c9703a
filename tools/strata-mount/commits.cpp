#include "commits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fs/tool_commits.h"

#include "diagnostics.h"
#include "messages/status_words.h"
#include "volume/stored_files.h"

namespace strata_mount {
namespace {

// The 8 name bytes as stored, blank padded.
void StoredBytes(const MountName &name, char out[8]) {
    std::memset(out, ' ', 8);
    std::memcpy(out, name.stored.name.data(), std::min<size_t>(name.stored.name.size(), 8));
}

bool Refused(const std::string &what, int rc, int &status) {
    Log(what + ": " + strata_img::StatusText(rc));
    status = rc;
    return false;
}

}  // namespace

bool StoreCopy(FS_Device *dev, const MountName &name, const PendingCopy &copy, FS_FileDescr &stored, int &status,
               const std::function<void()> &settle) {
    char bytes[8];
    StoredBytes(name, bytes);
    const int16_t h = strata::OpenReplace(dev, bytes, static_cast<int16_t>(name.stored.number));
    if (h < 0) return Refused(name.shown + ": cannot store it", h, status);
    // The entry the file takes once committed (its own entry when it replaces one).
    const int located = FD_GetFileDescr(h, &stored);
    GetErrno();  // nothing pending from before: only this file's writes may discard it
    int failedWrite = FS_OK;
    constexpr size_t kSettle = 1024 * 1024;
    size_t unsettled = 0;
    const int rc = copy.ForEach([&](const uint8_t *p, size_t n) {
        for (size_t at = 0; at < n;) {
            const size_t run = std::min(n - at, kSettle);
            failedWrite = FS_WriteFileEx(h, p + at, static_cast<uint32_t>(run));
            if (failedWrite != FS_OK) return 1;
            at += run;
            if ((unsettled += run) >= kSettle) {
                settle();
                unsettled = 0;
            }
        }
        return 0;
    });
    if (failedWrite != FS_OK) {
        FS_CloseW(h);  // discards the new chain: the old file stays
        return Refused(name.shown + ": storing it failed; the file keeps what it held before", failedWrite, status);
    }
    if (rc != 0) {
        // The copy's own temporary file failed to read part way. Closing now would commit a part
        // of the file, and only a process that ends before the commit leaves the volume as it
        // was (the chain written so far lies in blocks the map holds free).
        Log(name.shown + ": the temporary copy cannot be read back; stopping before the store commits");
        std::abort();
    }
    if (const int closed = FS_CloseW(h); closed != FS_OK) {
        return Refused(name.shown + ": storing it failed; the file keeps what it held before", closed, status);
    }
    if (located != FS_OK) return Refused(name.shown + ": stored, but its entry is not known", located, status);
    return true;
}

bool RenameStored(FS_Device *dev, FS_FileDescr from, const MountName &fromName, const MountName &to,
                  FS_FileDescr &renamed, int &status) {
    char bytes[8];
    StoredBytes(to, bytes);
    if (const int rc = strata::RenameReplace(&from, bytes, static_cast<int16_t>(to.stored.number)); rc != FS_OK) {
        return Refused(fromName.shown + ": cannot rename it to " + to.shown, rc, status);
    }
    // The renamed entry keeps its place; its descriptor changes with the name it checks.
    const std::optional<strata_img::StoredEntry> e = strata_img::FindStored(dev, to.stored);
    if (!e) return Refused(to.shown + ": renamed, but its entry is not found", FS_ERR_NOT_FOUND, status);
    renamed = e->descr;
    return true;
}

}  // namespace strata_mount
