// One ordinary commit of the library that carries a change only a LabelDevice shows (see
// label_device.h): the session's volume is mounted through that device, an empty file is opened
// under a scratch name no file holds, and its one write is failed, so that the library discards
// it and commits the directory as it was, but for what the device shows.
#pragma once

#include <string>

#include <strata/strata.h>

#include "label_device.h"

namespace strata_img {

class Session;

class ShownCommit {
 public:
    // Mounts the session's volume through a LabelDevice in front of its device; throws a Failure
    // when it does not mount.
    explicit ShownCommit(const Session &session);
    // Puts the session's device back in the library's table and mounts it again.
    ~ShownCommit();
    ShownCommit(const ShownCommit &) = delete;
    ShownCommit &operator=(const ShownCommit &) = delete;

    LabelDevice &device() { return wrap_; }
    int16_t header() const { return header_; }
    // Opens the scratch file, base.N with the first N no file holds: the handle, or the status
    // of the library (a full directory or medium) when it cannot be opened.
    int16_t Open(const std::string &base);
    // The open scratch file's slot: which directory block its entry takes, and its block.
    const FS_OpenFile *slot() const { return FS_FileInfo(handle_); }
    // Forgets the scratch file; nothing of it reached the medium.
    void Abandon();
    // Makes the commit with what the device shows (armed by the caller). Throws a Failure that
    // begins with notDone when the commit was not made as planned.
    void Commit(const std::string &notDone);

 private:
    // The library's table holds one device at a time; the session's is put back whatever happens.
    struct TableSwap {
        TableSwap(FS_Device *session, FS_Device *instead);
        ~TableSwap();
        FS_Device *table[2] = {nullptr, nullptr};
        // The library keeps the table's address: the session's stays valid after this is gone.
        static inline FS_Device *back[2] = {nullptr, nullptr};
    };
    LabelDevice wrap_;
    TableSwap swap_;  // after wrap_: taken out of the table before wrap_ goes
    int16_t header_ = 0;
    int16_t handle_ = -1;
    std::string scratch_;
};

}  // namespace strata_img
