// The mounted volume as a flat folder of files, in POSIX terms, over the library.
//
// The format writes a file once, front to back, and commits it when it is closed; POSIX lets a
// program write anywhere in a file at any time. A file opened for writing is therefore held as
// a pending copy (pending_copy.h) and stored whole at its last close or at an fsync, replacing
// the stored file only once the new one is committed. A copy a write was refused for (ENOSPC)
// is never stored: the old file stays, and the refusal comes back at every later write and at
// close. A copy still open for writing when the mount ends, with changes no fsync stored, is not
// stored either (no program finished it): its name is logged and the old file stays. Room is
// counted with every copy not yet stored, so a refusal comes at the create or the write that
// cannot fit. Reads come from the pending copy while there is one, else from the medium a
// request at a time (stored_reads.h).
//
// The mount holds the image's lock: nothing else changes the volume, so its directory is read
// once and then kept as the mount's own commits change it, with the sizes of files as far as
// they were needed.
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

#include "image_watch.h"
#include "kernel_notices.h"
#include "medium/device_session.h"
#include "mount_names.h"
#include "pending_copy.h"
#include "startup_check.h"
#include "stored_reads.h"

namespace strata_mount {

struct FileFacts {
    uint64_t size = 0;
    uint64_t blocks = 0;   // blocks of the medium the file takes (the pending copy's, when there is one)
    timespec mtime{};
};

class Volume {
 public:
    // Bytes all pending copies may hold in memory together; beyond, they go to temporary files.
    static constexpr size_t kMemoryBound = 4 * 1024 * 1024;
    static constexpr uint64_t kSettleBytes = 1024 * 1024;

    // session: mounted (RequireVolume passed); readOnly: every change is refused with EROFS.
    Volume(strata_img::Session &session, bool readOnly);

    bool readOnly() const { return readOnly_; }
    // -o quiet: changes of owner and mode, which the format cannot keep, succeed and are ignored.
    bool quiet() const { return quiet_; }
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    int blockSize() const { return blockSize_; }
    KernelNotices &notices() { return notices_; }
    // Before the first request, on a volume the start-up check found consistent: the files it
    // found whole, whose lengths are then known without reading them. On such a volume (and on
    // a read-only mount, which changes nothing) a chain found whole stays so: the mount's own
    // commits leave the other files' chains as they are, so a file is checked once, not at every
    // open. Without it (--force onto an inconsistent volume, where a commit may take blocks of a
    // damaged file) every open checks the chain again.
    void KnowWhole(std::vector<CheckedLength> whole) {
        checked_ = std::move(whole);
        chainsKept_ = true;
    }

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

    // After each request: gives back the pages of the image read since the last time, once they
    // come to a mebibyte (the directory and map, which every commit reads, may stay).
    void Settle() {
        if (touched_ >= kSettleBytes) Drop();
    }

 private:
    // A file's pending copy, shared by every handle open on that file.
    struct Content {
        explicit Content(MemoryBound &bound) : copy(bound) {}
        MountName name;
        PendingCopy copy;
        bool dirty = false;     // holds changes not yet stored
        bool unlinked = false;  // removed while open: never stored
        int refused = 0;        // errno of a refused write: never stored, told at every write and close
        int handles = 0;
        int writers = 0;        // handles open for writing
    };
    // An open file: its pending copy, or (none) the stored file of key, read from the medium.
    struct Handle {
        std::shared_ptr<Content> content;
        std::string key;
        bool write = false;
        bool append = false;
    };
    // A stored file as the directory holds it.
    struct Stored {
        MountName name;
        FS_FileDescr descr{};
        int blocks = 0;      // its chain's blocks, as its entry records them
        int64_t size = -1;   // bytes; -1 until needed, -errno when it cannot be read (told once)
        // Its chain is known whole and as its entry records it, and stays so (see KnowWhole): the
        // start-up check found it so, it was measured, or the mount stored it. Opening it needs
        // no check of the chain (which reads a link word in every block of the file).
        bool whole = false;
    };

    // The directory (by key), read when first needed or when a failed change left it unknown.
    int Directory();
    // The file shown as shown: its name, whether stored, and its pending copy if any. -ENOENT
    // when there is none under exactly that name.
    int Find(const std::string &shown, MountName &name, Stored *&stored, std::shared_ptr<Content> &content);
    // Bytes of the stored file, measured the first time; -errno when the file cannot be read.
    int64_t SizeOf(Stored &stored);
    // The pending copy of name, made from the stored file when there is none yet (or empty).
    int Load(const MountName &name, bool empty, std::shared_ptr<Content> &out);
    int Store(Content &content);
    // A copy dropped unstored: the kernel forgets what it was told of it.
    void Dropped(const Content &content);
    // Bytes the pending copy content may grow to: the free blocks less those the other pending
    // copies with changes will take.
    uint64_t Room(const Content &content);
    int FreeBlocks();
    // Directory entries a file may take.
    size_t Entries() const;
    uint64_t BlocksFor(uint64_t bytes) const;
    Handle *FindHandle(uint64_t handle);
    int NewHandle(const std::shared_ptr<Content> &content, const std::string &key, bool write, bool append,
                  uint64_t &handle);
    // Before a change: -EROFS on a read-only mount, -EIO once the image is gone; else 0, with
    // the library's read slot freed for the change.
    int MayChange();
    // After a library change: the image file holds it, synced; -EIO when that fails.
    int Save();
    // The change rc failed: the directory is read again before it is used.
    int Failed(int rc);
    timespec TimeOf(const std::string &key) const;
    // Counts bytes of the medium a request goes through (a chain checked, a file read or stored).
    void Touch(uint64_t bytes) { touched_ += bytes; }
    void Drop() {
        session_.DropResident();
        touched_ = 0;
    }

    strata_img::Session &session_;
    bool readOnly_;
    bool quiet_ = false;
    int blockSize_;
    timespec mounted_{};
    ImageWatch watch_;
    MemoryBound bound_{kMemoryBound};
    StoredReads reads_;
    KernelNotices notices_;
    bool known_ = false;     // stored_ holds the directory
    int freeBlocks_ = -1;    // as strata-img counts them; -1 until needed after a change
    uint64_t touched_ = 0;   // see Touch()
    std::vector<CheckedLength> checked_;  // see KnowWhole(); taken by the first Directory()
    bool chainsKept_;                     // see KnowWhole()
    // Everything by key (MountName::key).
    std::map<std::string, Stored> stored_;
    std::map<std::string, std::shared_ptr<Content>> contents_;
    std::map<std::string, timespec> times_;  // "" the root's
    std::map<uint64_t, Handle> handles_;
    uint64_t nextHandle_ = 1;
};

}  // namespace strata_mount
