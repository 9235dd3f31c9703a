#include "commits.h"

#include <cstdlib>

#include "diagnostics.h"
#include "errors.h"
#include "status_words.h"
#include "stored_files.h"

namespace strata_mount {
namespace {

// The descriptor of the entry that holds name now.
bool Locate(FS_Device *dev, const MountName &name, FS_FileDescr &out) {
    const std::optional<strata_img::StoredEntry> e = strata_img::FindStored(dev, name.stored);
    if (e) out = e->descr;
    return e.has_value();
}

bool Refused(const std::string &what, int rc, int &status) {
    Log(what + ": " + strata_img::StatusText(rc));
    status = rc;
    return false;
}

}  // namespace

bool StoreCopy(FS_Device *dev, const MountName &name, bool replace, const PendingCopy &copy, FS_FileDescr &stored,
               int &status) {
    const std::string path = PathOf(name.stored);
    if (path.empty()) return Refused(name.shown + ": no library path can carry that name; it cannot be written",
                                     FS_ERR_BAD_NAME, status);
    try {
        strata_img::StoreFile(name.shown, path, replace, [&](strata_img::StoredWriter &w) {
            // The entry a new file takes once committed.
            if (!replace && FD_GetFileDescr(w.handle(), &stored) != FS_OK) w.Expect(FS_ERR_NOT_FOUND, "no entry");
            const int rc = copy.ForEach([&](const uint8_t *p, size_t n) {
                w.Write(p, n);
                return 0;
            });
            // The copy's own file failed to read part way: committing now would store a part of
            // it, and nothing but a process that ends here keeps the volume as before the store.
            if (rc != 0) {
                Log(name.shown + ": the temporary copy cannot be read back; stopping before the store commits");
                std::abort();
            }
        });
    } catch (const strata_img::Failure &f) {
        Log(f.what());
        status = f.status() != 0 ? f.status() : FS_ERR_DEVICE_IO;
        return false;
    }
    if (replace && !Locate(dev, name, stored)) return Refused(name.shown + ": stored, but its entry is not found", FS_ERR_NOT_FOUND, status);
    return true;
}

bool RenameStored(FS_Device *dev, FS_FileDescr from, const MountName &fromName, const MountName &to,
                  const FS_FileDescr *replaced, FS_FileDescr &renamed, int &status) {
    if (replaced != nullptr) {
        FS_FileDescr old = *replaced;
        if (const int rc = FD_Delete(&old); rc != FS_OK) return Refused(to.shown + ": cannot remove it", rc, status);
    }
    const std::string oldPath = PathOf(fromName.stored), newPath = PathOf(to.stored);
    if (oldPath.empty() || newPath.empty()) {
        return Refused(fromName.shown + ": no library path can carry that name", FS_ERR_BAD_NAME, status);
    }
    (void)from;
    if (const int rc = FS_Rename(oldPath.c_str(), newPath.c_str()); rc != FS_OK) {
        return Refused(fromName.shown + ": cannot rename it to " + to.shown, rc, status);
    }
    if (!Locate(dev, to, renamed)) return Refused(to.shown + ": renamed, but its entry is not found", FS_ERR_NOT_FOUND, status);
    return true;
}

}  // namespace strata_mount
