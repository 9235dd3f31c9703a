// The mounted volume as a flat folder of files, in POSIX terms, over the library.
//
// The format writes a file once, front to back, and commits it when it is closed; POSIX lets a
// program write anywhere in a file at any time. A file opened for writing is therefore held in
// memory (its pending copy) and stored whole at its last close or at an fsync, replacing the
// stored file only once the new one is committed. A copy a write was refused for (ENOSPC) is
// never stored: the old file stays, and the refusal comes back at every later write and at
// close. A copy still open for writing when the mount ends, with changes no fsync stored, is not
// stored either (no program finished it): its name is logged and the old file stays. Reads come
// from the pending copy while there is one, else from the medium.
//
// Every call returns 0 (or a count) on success and -errno on failure. Nothing here is safe to
// call from two threads at once: the library is process-wide, and the caller serialises.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include "device_session.h"
#include "mount_names.h"
#include "stored_files.h"

namespace strata_mount {

struct FileFacts {
    uint64_t size = 0;
    uint64_t blocks = 0;   // blocks of the medium the file takes (the pending copy's, when there is one)
    timespec mtime{};
};

class Volume {
 public:
    // session: mounted (RequireVolume passed); readOnly: every change is refused with EROFS.
    Volume(strata_img::Session &session, bool readOnly);

    bool readOnly() const { return readOnly_; }
    int blockSize() const { return blockSize_; }

    // The files, as shown.
    int List(std::vector<std::string> &names);
    int Facts(const std::string &name, FileFacts &facts);
    // The same of the file open on handle (also once it was removed or renamed).
    int HandleFacts(uint64_t handle, FileFacts &facts);
    int StatFs(struct statvfs &out);

    // Opening gives a handle for the calls below. write: opened for writing; truncate: O_TRUNC;
    // append: O_APPEND (every write goes to the end of the pending copy).
    int Open(const std::string &name, bool write, bool truncate, bool append, uint64_t &handle);
    int Create(const std::string &name, bool append, uint64_t &handle);
    int Read(uint64_t handle, char *buffer, size_t size, uint64_t offset);
    int Write(uint64_t handle, const char *data, size_t size, uint64_t offset);
    // A close of handle (FUSE flush): stores the file when its copy holds changes and no other
    // handle has it open for writing; the refusal of an earlier write (-ENOSPC) otherwise.
    int Flush(uint64_t handle);
    // fsync: stores the file when its copy holds changes, whoever else has it open.
    int Sync(uint64_t handle);
    // Closes the handle; the last one stores as Flush does, or drops a copy that cannot be stored.
    int Release(uint64_t handle);
    // Sets the size of the open file of handle, or (handle 0) of the named one.
    int Truncate(const std::string &name, uint64_t handle, uint64_t size);
    int Unlink(const std::string &name);
    int Rename(const std::string &from, const std::string &to, bool noReplace);
    // The format keeps no times: they are kept for the life of the mount only (name empty: the
    // root folder's), and are the time of mounting until set or written.
    int SetTime(const std::string &name, const timespec &mtime);
    timespec RootTime() const;
    int SetHandleTime(uint64_t handle, const timespec &mtime);

    // At the end of the mount: logs every file still open for writing whose changes were not
    // stored (they are not stored now); their number.
    int Unfinished();

 private:
    // A file's pending copy, shared by every handle open on that file.
    struct Content {
        MountName name;
        std::vector<uint8_t> data;
        bool dirty = false;     // holds changes not yet stored
        bool unlinked = false;  // removed while open: never stored
        int refused = 0;        // errno of a refused write: never stored, told at every write and close
        int handles = 0;
        int writers = 0;        // handles open for writing
    };
    struct Handle {
        std::shared_ptr<Content> content;
        bool write = false;
        bool append = false;
    };
    struct Stored {
        MountName name;
        strata_img::StoredEntry entry;
    };

    // The directory as the medium holds it (by key), read again after every change.
    int Directory(const std::map<std::string, Stored> *&out);
    // The file shown as shown: its name, whether stored, and its pending copy if any. -ENOENT
    // when there is none under exactly that name.
    int Find(const std::string &shown, MountName &name, const Stored *&stored, std::shared_ptr<Content> &content);
    // Bytes of the stored file, reading it through the first time; -errno when the file cannot
    // be read.
    int64_t StoredSize(const Stored &stored);
    // The pending copy of name, made from the stored file when there is none yet (or empty).
    int Load(const MountName &name, bool empty, std::shared_ptr<Content> &out);
    int Store(Content &content);
    // Bytes the pending copy content may grow to: the free blocks less those the other pending
    // copies with changes will take.
    uint64_t Room(const Content &content);
    // Directory entries a file may take.
    size_t Entries() const;
    uint64_t BlocksFor(uint64_t bytes) const;
    Handle *FindHandle(uint64_t handle);
    int NewHandle(const std::shared_ptr<Content> &content, bool write, bool append, uint64_t &handle);
    // Makes the image file hold what the library left, synced; -EIO when that fails.
    int Save();
    void Changed(const std::string &key);

    strata_img::Session &session_;
    bool readOnly_;
    int blockSize_;
    timespec mounted_{};
    bool stale_ = true;
    // Everything by key (MountName::key).
    std::map<std::string, Stored> stored_;
    // Sizes of stored files as far as read (-errno: unreadable, told once), dropped when one changes.
    std::map<std::string, int64_t> sizes_;
    std::map<std::string, std::shared_ptr<Content>> contents_;
    std::map<std::string, timespec> times_;  // "" the root's
    std::map<uint64_t, Handle> handles_;
    uint64_t nextHandle_ = 1;
};

}  // namespace strata_mount
