#include "fuse_bridge.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "volume.h"

namespace strata_mount {
namespace {

// Held for the whole of a handler, so Volume calls never overlap. It is not recursive: a handler
// that called another locking handler would deadlock.
std::mutex served;

// Valid only while FUSE is serving a request on this thread, because the context belongs to the
// request.
Volume &V() { return *static_cast<Volume *>(fuse_get_context()->private_data); }

// One request at a time (the library is process-wide); the pages of the image it read are given
// back when it is answered.
class Serving {
 public:
    Serving() : lock_(served) {}
    ~Serving() { V().Settle(); }

 private:
    std::lock_guard<std::mutex> lock_;
};

// What the kernel may keep without asking again: everything, since only this daemon changes the
// volume and it does so through the kernel (see kernel_notices.h for what it tells besides).
constexpr double kTrusted = 24 * 3600.0;

// The file name of a path in the root ("/NAME.NNN"); empty for the root itself and for
// anything deeper, which no file of the volume is.
bool NameOf(const char *path, std::string &name) {
    if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return false;
    name = path + 1;
    return !name.empty();
}

mode_t FileMode(const Volume &v) { return v.readOnly() ? 0444 : 0644; }
mode_t RootMode(const Volume &v) { return v.readOnly() ? 0555 : 0755; }

void *Init(fuse_conn_info *, fuse_config *cfg) {
    cfg->entry_timeout = kTrusted;
    cfg->attr_timeout = kTrusted;
    cfg->negative_timeout = kTrusted;
    // An unlinked open file is removed at once, not renamed to a hidden name the format cannot
    // hold; calls on a file still open come by its handle alone (no path), so that they reach it
    // after it was removed or renamed.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    return fuse_get_context()->private_data;
}

int GetAttr(const char *path, struct stat *st, fuse_file_info *fi) {
    Serving serving;
    Volume &v = V();
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    FileFacts facts;
    std::string name;
    if (fi != nullptr) {
        if (const int rc = v.HandleFacts(fi->fh, facts); rc != 0) return rc;
    } else if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | RootMode(v);
        st->st_nlink = 2;
        st->st_mtim = st->st_ctim = st->st_atim = v.RootTime();
        return 0;
    } else if (!NameOf(path, name)) {
        return -ENOENT;
    } else if (const int rc = v.Facts(name, facts); rc != 0) {
        return rc;
    }
    st->st_mode = S_IFREG | FileMode(v);
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(facts.size);
    st->st_blksize = v.blockSize();
    st->st_blocks = static_cast<blkcnt_t>(facts.blocks * static_cast<uint64_t>(v.blockSize()) / 512);
    st->st_mtim = st->st_ctim = st->st_atim = facts.mtime;
    return 0;
}

int ReadDir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
    Serving serving;
    if (path != nullptr && std::strcmp(path, "/") != 0) return -ENOTDIR;  // null: the root, by its handle
    std::vector<std::string> names;
    if (const int rc = V().List(names); rc != 0) return rc;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const std::string &n : names) fill(buf, n.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char *path, fuse_file_info *fi) {
    Serving serving;
    std::string name;
    if (!NameOf(path, name)) return -EISDIR;
    const int access = fi->flags & O_ACCMODE;
    uint64_t handle = 0;
    const int rc = V().Open(name, access != O_RDONLY, (fi->flags & O_TRUNC) != 0, (fi->flags & O_APPEND) != 0, handle);
    fi->fh = handle;
    fi->keep_cache = 1;  // the pages the kernel holds are the file's (kernel_notices.h)
    return rc;
}

int Create(const char *path, mode_t, fuse_file_info *fi) {
    Serving serving;
    std::string name;
    if (!NameOf(path, name)) return -EPERM;
    uint64_t handle = 0;
    const int rc = V().Create(name, (fi->flags & O_APPEND) != 0, handle);
    fi->fh = handle;
    fi->keep_cache = 1;
    return rc;
}

int Read(const char *, char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    Serving serving;
    if (offset < 0) return -EINVAL;
    return V().Read(fi->fh, buf, size, static_cast<uint64_t>(offset));
}

int Write(const char *, const char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    Serving serving;
    if (offset < 0) return -EINVAL;
    return V().Write(fi->fh, buf, size, static_cast<uint64_t>(offset));
}

int Flush(const char *, fuse_file_info *fi) {
    Serving serving;
    return V().Flush(fi->fh);
}

int Fsync(const char *, int, fuse_file_info *fi) {
    Serving serving;
    return V().Sync(fi->fh);
}

int Release(const char *, fuse_file_info *fi) {
    Serving serving;
    return V().Release(fi->fh);
}

int Truncate(const char *path, off_t size, fuse_file_info *fi) {
    Serving serving;
    std::string name;
    if (size < 0) return -EINVAL;
    if (fi == nullptr && !NameOf(path, name)) return -EISDIR;
    return V().Truncate(name, fi != nullptr ? fi->fh : 0, static_cast<uint64_t>(size));
}

int Unlink(const char *path) {
    Serving serving;
    std::string name;
    if (!NameOf(path, name)) return -ENOENT;
    return V().Unlink(name);
}

int Rename(const char *from, const char *to, unsigned int flags) {
    Serving serving;
    std::string a, b;
    if (!NameOf(from, a) || !NameOf(to, b)) return -EINVAL;
    if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) return -EINVAL;  // RENAME_EXCHANGE and others
    return V().Rename(a, b, (flags & RENAME_NOREPLACE) != 0);
}

int StatFs(const char *, struct statvfs *out) {
    Serving serving;
    return V().StatFs(*out);
}

int UTimens(const char *path, const timespec tv[2], fuse_file_info *fi) {
    Serving serving;
    Volume &v = V();
    std::string name;
    if (fi == nullptr && std::strcmp(path, "/") != 0 && !NameOf(path, name)) return -ENOENT;
    if (v.readOnly()) return -EROFS;
    timespec t = tv[1];
    if (t.tv_nsec == UTIME_OMIT) return 0;
    if (t.tv_nsec == UTIME_NOW) clock_gettime(CLOCK_REALTIME, &t);
    return fi != nullptr ? v.SetHandleTime(fi->fh, t) : v.SetTime(name, t);
}

// The format keeps no owners and no modes: changing them to what is shown succeeds, anything
// else is refused, or with -o quiet accepted and ignored (as vfat's quiet does), so that cp -a,
// rsync -a and tar x finish.
int Chmod(const char *path, mode_t mode, fuse_file_info *) {
    Serving serving;
    Volume &v = V();
    const mode_t shown = path != nullptr && std::strcmp(path, "/") == 0 ? RootMode(v) : FileMode(v);
    return (mode & 07777) == shown || v.quiet() ? 0 : -EPERM;
}

int Chown(const char *, uid_t uid, gid_t gid, fuse_file_info *) {
    Serving serving;
    const bool same = (uid == static_cast<uid_t>(-1) || uid == getuid()) && (gid == static_cast<gid_t>(-1) || gid == getgid());
    return same || V().quiet() ? 0 : -EPERM;
}

// One folder, regular files only.
int MkDir(const char *, mode_t) { return -EPERM; }
int SymLink(const char *, const char *) { return -EPERM; }
int Link(const char *, const char *) { return -EPERM; }
int MkNod(const char *, mode_t, dev_t) { return -EPERM; }
int RmDir(const char *) { return -ENOTDIR; }

fuse_operations MakeOperations() {
    // Zeroed first, so operations not assigned below are null and FUSE treats them as not
    // provided.
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.fsync = Fsync;
    ops.release = Release;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.statfs = StatFs;
    ops.utimens = UTimens;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.mkdir = MkDir;
    ops.symlink = SymLink;
    ops.link = Link;
    ops.mknod = MkNod;
    ops.rmdir = RmDir;
    return ops;
}

}  // namespace

const fuse_operations &Operations() {
    // Built once, on the first call; the reference stays valid until the process ends.
    static const fuse_operations ops = MakeOperations();
    return ops;
}

}  // namespace strata_mount
