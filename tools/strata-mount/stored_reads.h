// Reading stored files through the library a request at a time. The library has two file slots
// and opening a file may check its whole chain, so one stored file stays open between requests
// with its position: a program reading front to back opens it once and every byte is read once.
// A read elsewhere opens it again (a read before the position) or reads on to it (after it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <strata/strata.h>

namespace strata_mount {

class StoredReads {
 public:
    // settle: called after every mebibyte a long read (a skip, a measure) goes through, so that
    // the caller can give back the pages of the medium it read.
    explicit StoredReads(std::function<void()> settle) : settle_(std::move(settle)) {}
    ~StoredReads() { Close(); }

    // Opens the file descr names unless it is the one open: 0, or the library status that refused
    // it. check: its chain is checked first (FD_OpenR), which reads a link word in every block
    // of the file; else (a chain known whole and as its entry records it) only its first block
    // is read, and a damage that came since shows while reading.
    int Open(const std::string &key, FS_FileDescr descr, bool check);
    // Up to n bytes at offset of the file of size bytes that descr names, opened as Open does:
    // the count, or the library status of a read that failed (-57 when the file ends before size
    // says).
    long Read(const std::string &key, FS_FileDescr descr, bool check, uint64_t size, uint64_t offset, char *out,
              size_t n);
    // Bytes of the file descr names, whose entry records blocks blocks of payload bytes each
    // (every block but the last is full): the count, or a failing status (-10 where the library's
    // check of the chain at open would refuse it). Reads through to the last block (its end
    // offset is known only there), settling every mebibyte; the file is left closed.
    int64_t Measure(FS_FileDescr descr, int blocks, int payload);
    // Frees the library's slot: before every change of the volume (a commit needs a slot, and may
    // change or remove the file) and when the file may have changed.
    void Close();

 private:
    // Reads and drops n bytes: -1, or the failing status.
    int Skip(uint64_t n);

    std::function<void()> settle_;
    std::string key_;
    int16_t handle_ = -1;
    uint64_t pos_ = 0;
};

}  // namespace strata_mount
