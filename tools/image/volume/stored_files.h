// Reading and writing stored files through the library, with the failures told in words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "names/file_names.h"

namespace strata_img {

class Progress;

// What went into a stored file: its length and a digest of its bytes (64-bit FNV-1a), so that a
// file can be read back and compared without holding it.
struct WrittenContent {
    uint64_t bytes = 0;
    uint64_t digest = 0xcbf29ce484222325u;
    void Add(const uint8_t *data, size_t length);
};

// A stored file of the directory: its entry, the descriptor that opens it and its name.
struct StoredEntry {
    FS_DirEntry entry;
    FS_FileDescr descr;
    StoredName name;
};

// Every stored file of device's directory in order (free entries left out). Throws a Failure
// when the directory cannot be read.
std::vector<StoredEntry> StoredEntries(FS_Device *device);
// The file name names, found as the library finds a name (A-Z and a-z alike), by its entry, so
// that a name no path can carry (one holding a NUL) is found too. nullopt when there is none.
std::optional<StoredEntry> FindStored(FS_Device *device, const StoredName &name);

// Hands every byte of the file open for reading on handle to sink, in runs, to the end of the
// file. Returns -1 at the end, or the status of the read that failed before it.
int32_t ReadStream(int16_t handle, const std::function<void(const uint8_t *, size_t)> &sink);

// True when the block a read slot holds is its chain's last (its link word carries the end mark):
// its bytes up to slot->end are the last of the file.
bool LastBlockInHand(const FS_OpenFile *slot);

// A stored file open for reading (FS_OpenR, with its chain check), closed on destruction.
class StoredReader {
 public:
    // name: as the user gave it (for messages); path: the library path. Throws a Failure with
    // the library's status when the file cannot be opened.
    StoredReader(const std::string &name, const std::string &path);
    // Opens the file a descriptor names (FD_OpenR).
    StoredReader(const std::string &name, FS_FileDescr descr);
    // Opens the stored file name names on device (FindStored, then FD_OpenR); a missing file
    // throws a Failure "NAME.NUM: file not found".
    StoredReader(FS_Device *device, const StoredName &name);
    ~StoredReader();
    StoredReader(const StoredReader &) = delete;
    StoredReader &operator=(const StoredReader &) = delete;

    int16_t handle() const { return handle_; }
    // Blocks of the file's chain, from its entry.
    int blocks() const;
    // Every byte to the end of the file; progress, when given, counts bytes. Throws a Failure when a
    // read fails before the end.
    std::vector<uint8_t> ReadAll(Progress *progress = nullptr);

 private:
    std::string name_;
    int16_t handle_;
};

// A stored file being written, through the library's replacing writer (strata::OpenReplace):
// Commit() closes it with FS_CloseW, which in one commit stores it and, when a file of that name
// and number was there, releases the old one. Until then nothing of it is committed. A writer
// destroyed without Commit(), or one whose Write or Expect failed, commits nothing: a write the
// library failed is discarded by FS_CloseW itself (one commit that leaves the directory as it
// was); any other failure (the input, a record refused) leaves the writer uncommitted, its blocks
// free, and the library must be mounted again (FS_Init) before it writes another file.
class StoredWriter {
 public:
    // name: for messages. With replace unset a file of that name and number is refused (-5).
    StoredWriter(FS_Device *device, const StoredName &stored, bool replace, const std::string &name);
    ~StoredWriter();
    StoredWriter(const StoredWriter &) = delete;
    StoredWriter &operator=(const StoredWriter &) = delete;

    int16_t handle() const { return handle_; }
    // Appends bytes; a failed write throws a Failure (the file is then discarded).
    void Write(const uint8_t *data, size_t length, Progress *progress = nullptr);
    // Bytes written so far.
    uint64_t written() const { return written_; }
    // Throws a Failure naming what: when status is not -1 (the file is discarded).
    void Expect(int status, const std::string &what);
    // Commits the file; a failure throws.
    void Commit();

 private:
    // Drops the file: libraryFailed, a write the library failed (FS_CloseW discards it);
    // otherwise it is left uncommitted.
    void Drop(bool libraryFailed);
    std::string name_;
    int16_t handle_;
    bool open_ = true;
    uint64_t written_ = 0;
};

}  // namespace strata_img

namespace strata_img {

// Reads the stored file name back through the library, to its end: a Failure unless it is found
// and reads whole, and, when expected is given, holds those bytes. What a write onto a volume the
// check calls inconsistent (--force) stored is read back so before it is called stored.
void ReadBack(FS_Device *device, const StoredName &name, const WrittenContent *expected);

// Stores the file stored on device (name for messages) with what write gives the writer's
// Write/Expect, as one commit (see StoredWriter). With replace set a file of that name and number
// is replaced by that commit; the old and the new copy must both fit until then.
void StoreFile(FS_Device *device, const StoredName &stored, bool replace, const std::string &name,
               const std::function<void(StoredWriter &)> &write);

}  // namespace strata_img
