#include "volume/stored_files.h"

#include <algorithm>
#include <cstring>

#include "fs/engine.h"
#include "fs/tool_commits.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"

namespace strata_img {

std::vector<StoredEntry> StoredEntries(FS_Device *device) {
    std::vector<StoredEntry> out;
    FS_Dir dir{};
    int rc = FS_OpenDir(device, &dir);
    while (rc == FS_OK && (rc = FS_ReadDir(&dir)) == FS_OK) {
        StoredEntry e{};
        FS_GetDirEntry(&dir, &e.entry);
        if (e.entry.number == 0) continue;
        FD_GetCurrFileDescr(&dir, &e.descr);
        e.name = EntryStoredName(e.entry);
        out.push_back(e);
    }
    if (rc != FS_ERR_NOT_FOUND) throw Failure("cannot read the directory: " + StatusText(rc));
    return out;
}

std::optional<StoredEntry> FindStored(FS_Device *device, const StoredName &name) {
    for (const StoredEntry &e : StoredEntries(device)) {
        if (e.name == name) return e;
    }
    return std::nullopt;
}

StoredReader::StoredReader(const std::string &name, const std::string &path) : name_(name) {
    handle_ = FS_OpenR(path.c_str());
    if (handle_ < 0) throw Failure(name_ + ": " + StatusText(handle_), handle_);
}

StoredReader::StoredReader(const std::string &name, FS_FileDescr descr) : name_(name) {
    handle_ = FD_OpenR(&descr);
    if (handle_ < 0) throw Failure(name_ + ": " + StatusText(handle_), handle_);
}

StoredReader::StoredReader(FS_Device *device, const StoredName &name) : name_(ShownName(name)) {
    const std::optional<StoredEntry> found = FindStored(device, name);
    if (!found) throw Failure(name_ + ": " + StatusText(FS_ERR_NOT_FOUND));
    FS_FileDescr descr = found->descr;
    handle_ = FD_OpenR(&descr);
    if (handle_ < 0) throw Failure(name_ + ": " + StatusText(handle_));
}

StoredReader::~StoredReader() { FS_CloseR(handle_); }

int StoredReader::blocks() const {
    const FS_OpenFile *slot = FS_FileInfo(handle_);
    return slot != nullptr && slot->dir.entry != nullptr ? static_cast<uint16_t>(slot->dir.entry->blockCount) : 0;
}

bool LastBlockInHand(const FS_OpenFile *slot) {
    if (slot == nullptr || slot->device == nullptr) return false;
    return (strata::LinkOf(slot) & strata::kLastBlockFlag) != 0;
}

int32_t ReadStream(int16_t handle, const std::function<void(const uint8_t *, size_t)> &sink) {
    FS_OpenFile *slot = FS_FileInfo(handle);
    if (slot == nullptr || slot->device == nullptr) return FS_ERR_NOT_OPEN;
    uint8_t buffer[1024];
    GetErrno();  // start from no pending error
    for (;;) {
        // The rest of the block in hand comes in one call; the next byte after it makes the
        // library move to the next block of the chain, or tells the end of the file.
        const int avail = slot->end - slot->pos;
        if (avail > 0 && avail <= static_cast<int>(sizeof buffer)) {
            const int rc = FS_ReadFileEx(handle, buffer, static_cast<uint32_t>(avail));
            if (rc != FS_OK) return rc;
            sink(buffer, static_cast<size_t>(avail));
            continue;
        }
        const int16_t c = FS_Getc(handle);
        if (c < 0) break;
        buffer[0] = static_cast<uint8_t>(c);
        sink(buffer, 1);
    }
    const int32_t why = GetErrno();
    return why == FS_ERR_EOF ? FS_OK : why;
}

std::vector<uint8_t> StoredReader::ReadAll(Progress *progress) {
    std::vector<uint8_t> data;
    const int32_t rc = ReadStream(handle_, [&](const uint8_t *p, size_t n) {
        data.insert(data.end(), p, p + n);
        if (progress != nullptr) progress->Set(data.size());
    });
    if (rc != FS_OK) {
        throw Failure(name_ + ": reading failed after " + std::to_string(data.size()) + " bytes: " +
                      StatusText(static_cast<int>(rc)), static_cast<int>(rc));
    }
    return data;
}

void WrittenContent::Add(const uint8_t *data, size_t length) {
    bytes += length;
    for (size_t i = 0; i < length; ++i) digest = (digest ^ data[i]) * 0x100000001b3u;
}

void ReadBack(FS_Device *device, const StoredName &name, const WrittenContent *expected) {
    const std::string shown = ShownName(name);
    const std::optional<StoredEntry> found = FindStored(device, name);
    if (!found) throw Failure(shown + ": not found when read back after the write; it was not stored");
    StoredReader r(shown, found->descr);
    WrittenContent read;
    const int32_t rc = ReadStream(r.handle(), [&](const uint8_t *p, size_t n) { read.Add(p, n); });
    if (rc != FS_OK) {
        throw Failure(shown + ": reading it back after the write failed after " + std::to_string(read.bytes) +
                      " bytes: " + StatusText(static_cast<int>(rc)) + "; it was not stored whole");
    }
    if (expected != nullptr && (read.bytes != expected->bytes || read.digest != expected->digest)) {
        throw Failure(shown + ": read back after the write, it does not hold what was written (" +
                      std::to_string(read.bytes) + " of " + std::to_string(expected->bytes) +
                      " bytes read); it was not stored as given");
    }
}

StoredWriter::StoredWriter(FS_Device *device, const StoredName &stored, bool replace, const std::string &name)
    : name_(name) {
    char bytes[8];
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, stored.name.data(), std::min(stored.name.size(), sizeof bytes));
    if (!replace && FindStored(device, stored)) {
        open_ = false;
        throw Failure(name_ + ": cannot create it: " + StatusText(FS_ERR_EXISTS), FS_ERR_EXISTS);
    }
    handle_ = strata::OpenReplace(device, bytes, static_cast<int16_t>(stored.number));
    if (handle_ < 0) {
        open_ = false;
        throw Failure(name_ + ": cannot create it: " + StatusText(handle_), handle_);
    }
}

StoredWriter::~StoredWriter() {
    if (open_) Drop(false);
}

void StoredWriter::Drop(bool libraryFailed) {
    // FS_CloseW discards the file only when a write of this file failed; closed after any other
    // failure it would commit what was written so far, so then it is not closed at all.
    if (libraryFailed) FS_CloseW(handle_);
    open_ = false;
}

void StoredWriter::Write(const uint8_t *data, size_t length, Progress *progress) {
    constexpr size_t kChunk = 32768;
    for (size_t at = 0; at < length; at += kChunk) {
        const size_t n = std::min(kChunk, length - at);
        const int rc = FS_WriteFileEx(handle_, data + at, static_cast<uint32_t>(n));
        if (rc != FS_OK) {
            Drop(true);
            throw Failure(name_ + ": writing failed after " + std::to_string(written_) + " bytes: " + StatusText(rc) +
                              "; nothing was stored",
                          rc);
        }
        written_ += n;
        if (progress != nullptr) progress->Add(n);
    }
}

void StoredWriter::Expect(int status, const std::string &what) {
    if (status == FS_OK) return;
    Drop(false);
    throw Failure(name_ + ": " + what + ": " + StatusText(status) + "; nothing was stored", status);
}

void StoredWriter::Commit() {
    GetErrno();  // nothing may be pending: the data written so far all succeeded
    const int rc = FS_CloseW(handle_);
    open_ = false;
    if (rc != FS_OK) throw Failure(name_ + ": storing it failed: " + StatusText(rc), rc);
}

}  // namespace strata_img

namespace strata_img {

void StoreFile(FS_Device *device, const StoredName &stored, bool replace, const std::string &name,
               const std::function<void(StoredWriter &)> &write) {
    StoredWriter w(device, stored, replace, name);
    write(w);
    w.Commit();
}

}  // namespace strata_img
