#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diagnostics.h"
#include "errno_map.h"
#include "errors.h"
#include "mount_names.h"
#include "status_words.h"
#include "stored_files.h"

namespace strata_mount {
namespace {

using strata_img::Failure;

int FromFailure(const Failure &f) {
    Log(f.what());
    return -StatusErrno(f.status());
}

}  // namespace

Volume::Volume(strata_img::Session &session, bool readOnly)
    : session_(session), readOnly_(readOnly), blockSize_(session.device()->blockSize) {
    clock_gettime(CLOCK_REALTIME, &mounted_);
}

int Volume::Directory(const std::map<std::string, FS_DirEntry> *&out) {
    out = &stored_;
    if (!stale_) return 0;
    stored_.clear();
    FS_Dir dir{};
    int rc = FS_OpenDir(session_.device(), &dir);
    if (rc != FS_OK) {
        Log("cannot read the directory: " + strata_img::StatusText(rc));
        return -StatusErrno(rc);
    }
    int position = 0;
    while ((rc = FS_ReadDir(&dir)) == FS_OK) {
        ++position;
        FS_DirEntry e{};
        FS_GetDirEntry(&dir, &e);
        if (e.number == 0) continue;
        const std::string name = ShownName(e);
        if (name.empty()) {
            Log("directory entry " + std::to_string(position) +
                " has a name no file of the mount can have; it is not shown (strata-img check tells more)");
        } else if (!stored_.emplace(name, e).second) {
            Log(name + ": a second entry of that name is not shown (strata-img check tells more)");
        }
    }
    FS_CloseDir(&dir);
    if (rc != FS_ERR_NOT_FOUND) {
        Log("cannot read the directory: " + strata_img::StatusText(rc));
        stored_.clear();
        return -StatusErrno(rc);
    }
    stale_ = false;
    return 0;
}

void Volume::Changed(const std::string &name) {
    stale_ = true;
    sizes_.erase(name);
}

int Volume::Save() {
    try {
        session_.Save();
    } catch (const Failure &f) {
        Log(f.what());
        return -EIO;
    }
    return 0;
}

int64_t Volume::StoredSize(const std::string &name) {
    const auto known = sizes_.find(name);
    if (known != sizes_.end()) return known->second;
    try {
        strata_img::StoredReader reader(name, PathOf(name));
        int64_t bytes = 0;
        const int32_t rc = strata_img::ReadStream(reader.handle(), [&](const uint8_t *, size_t n) {
            bytes += static_cast<int64_t>(n);
        });
        if (rc != FS_OK) {
            Log(name + ": damaged: reading fails after " + std::to_string(bytes) + " bytes: " +
                strata_img::StatusText(static_cast<int>(rc)));
            return -StatusErrno(static_cast<int>(rc));
        }
        sizes_[name] = bytes;
        return bytes;
    } catch (const Failure &f) {
        return FromFailure(f);
    }
}

uint64_t Volume::BlocksFor(uint64_t bytes) const {
    // Every block begins with its link word; an empty file still takes one block.
    const uint64_t payload = static_cast<uint64_t>(blockSize_ - 2);
    return std::max<uint64_t>(1, (bytes + payload - 1) / payload);
}

uint64_t Volume::Room(const Content &content) {
    const int16_t free = FS_BlocksFree();
    if (free < 0) return 0;
    uint64_t taken = 0;
    for (const auto &[name, other] : contents_) {
        if (other.get() != &content && other->dirty && !other->unlinked) taken += BlocksFor(other->data.size());
    }
    // A stored file is replaced only once its new copy is committed: both take blocks then.
    const uint64_t left = static_cast<uint64_t>(free) > taken ? static_cast<uint64_t>(free) - taken : 0;
    return left * static_cast<uint64_t>(blockSize_ - 2);
}

size_t Volume::Entries() const {
    const FS_Device *d = session_.device();
    return static_cast<size_t>(d->mapOffset) * static_cast<size_t>(d->blockSize / 16) - 1;  // less the header
}

int Volume::List(std::vector<std::string> &names) {
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    for (const auto &[name, entry] : *stored) names.push_back(name);
    for (const auto &[name, content] : contents_) {
        if (stored->count(name) == 0) names.push_back(name);  // created, not stored yet
    }
    return 0;
}

int Volume::Facts(const std::string &name, FileFacts &facts) {
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    const auto pending = contents_.find(name);
    const auto entry = stored->find(name);
    if (pending != contents_.end()) {
        facts.size = pending->second->data.size();
        facts.blocks = BlocksFor(facts.size);
    } else if (entry != stored->end()) {
        // A damaged file is listed with size 0; opening it tells EIO.
        const int64_t size = StoredSize(name);
        facts.size = size < 0 ? 0 : static_cast<uint64_t>(size);
        facts.blocks = static_cast<uint64_t>(std::max<int16_t>(entry->second.blockCount, 0));
    } else {
        return -ENOENT;
    }
    const auto t = times_.find(name);
    facts.mtime = t == times_.end() ? mounted_ : t->second;
    return 0;
}

int Volume::StatFs(struct statvfs &out) {
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    const int16_t total = FS_TotalBlocks();
    const int16_t free = FS_BlocksFree();
    if (total < 0 || free < 0) return -StatusErrno(total < 0 ? total : free);
    const long entries = static_cast<long>(Entries());
    out = {};
    out.f_bsize = out.f_frsize = static_cast<unsigned long>(blockSize_);
    out.f_blocks = static_cast<fsblkcnt_t>(total);
    out.f_bfree = out.f_bavail = static_cast<fsblkcnt_t>(free);
    out.f_files = static_cast<fsfilcnt_t>(entries);
    out.f_ffree = out.f_favail = static_cast<fsfilcnt_t>(std::max<long>(0, entries - static_cast<long>(stored->size())));
    out.f_namemax = 12;  // NAME.NNN
    if (readOnly_) out.f_flag |= ST_RDONLY;
    return 0;
}

int Volume::Load(const std::string &name, bool empty, std::shared_ptr<Content> &out) {
    const auto pending = contents_.find(name);
    if (pending != contents_.end()) {
        out = pending->second;
        return 0;
    }
    auto content = std::make_shared<Content>();
    content->name = name;
    if (!empty) {
        try {
            strata_img::StoredReader reader(name, PathOf(name));
            content->data = reader.ReadAll();
        } catch (const Failure &f) {
            if (f.status() != FS_ERR_NOT_FOUND) Log(std::string(f.what()) + " (damaged)");
            return -StatusErrno(f.status());
        }
        sizes_[name] = static_cast<int64_t>(content->data.size());
    }
    contents_[name] = content;
    out = content;
    return 0;
}

int Volume::NewHandle(const std::shared_ptr<Content> &content, bool write, bool append, uint64_t &handle) {
    handle = nextHandle_++;
    handles_[handle] = Handle{content, write, append};
    ++content->handles;
    return 0;
}

Volume::Handle *Volume::Find(uint64_t handle) {
    const auto h = handles_.find(handle);
    return h == handles_.end() ? nullptr : &h->second;
}

int Volume::Open(const std::string &name, bool write, bool truncate, bool append, uint64_t &handle) {
    if (write && readOnly_) return -EROFS;
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    if (stored->count(name) == 0 && contents_.count(name) == 0) return -ENOENT;
    const bool fresh = contents_.count(name) == 0;
    std::shared_ptr<Content> content;
    // A file opened to be emptied is not read first, so that a damaged one can be replaced.
    if (const int rc = Load(name, write && truncate, content); rc != 0) return rc;
    if (write && truncate && (!content->data.empty() || fresh)) {
        content->data.clear();
        content->dirty = true;
    }
    return NewHandle(content, write, append, handle);
}

int Volume::Create(const std::string &name, bool append, uint64_t &handle) {
    if (readOnly_) return -EROFS;
    if (const int refused = NameRefusal(name); refused != 0) return -refused;
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    if (stored->count(name) != 0 || contents_.count(name) != 0) return Open(name, true, true, append, handle);
    size_t created = 0;
    for (const auto &[other, content] : contents_) created += stored->count(other) == 0 ? 1 : 0;
    if (stored->size() + created >= Entries()) return -ENOSPC;
    auto content = std::make_shared<Content>();
    content->name = name;
    content->dirty = true;  // even left empty, it is stored
    if (Room(*content) == 0) return -ENOSPC;
    contents_[name] = content;
    clock_gettime(CLOCK_REALTIME, &times_[name]);
    return NewHandle(content, true, append, handle);
}

int Volume::Read(uint64_t handle, char *buffer, size_t size, uint64_t offset) {
    Handle *h = Find(handle);
    if (h == nullptr) return -EBADF;
    const std::vector<uint8_t> &data = h->content->data;
    if (offset >= data.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, data.size() - offset));
    std::memcpy(buffer, data.data() + offset, n);
    return static_cast<int>(n);
}

int Volume::Write(uint64_t handle, const char *data, size_t size, uint64_t offset) {
    Handle *h = Find(handle);
    if (h == nullptr) return -EBADF;
    if (!h->write) return -EBADF;
    if (readOnly_) return -EROFS;
    Content &c = *h->content;
    if (h->append) offset = c.data.size();
    uint64_t end = offset + size;
    if (end > c.data.size()) {
        // As much as fits, and ENOSPC once nothing more does.
        const uint64_t room = Room(c);
        if (end > room) {
            if (room <= offset) return -ENOSPC;
            end = room;
            size = static_cast<size_t>(end - offset);
        }
    }
    if (end > c.data.size()) c.data.resize(static_cast<size_t>(end), 0);
    std::memcpy(c.data.data() + offset, data, size);
    c.dirty = true;
    clock_gettime(CLOCK_REALTIME, &times_[c.name]);
    return static_cast<int>(size);
}

int Volume::Store(Content &c) {
    if (!c.dirty || c.unlinked) return 0;
    if (readOnly_) return -EROFS;
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    const bool replace = stored->count(c.name) != 0;
    int rc = 0;
    try {
        strata_img::StoreFile(c.name, PathOf(c.name), replace,
                              [&](strata_img::StoredWriter &w) { w.Write(c.data.data(), c.data.size()); });
        c.dirty = false;
    } catch (const Failure &f) {
        rc = FromFailure(f);
    }
    Changed(c.name);
    if (rc == 0) sizes_[c.name] = static_cast<int64_t>(c.data.size());
    const int saved = Save();
    return rc != 0 ? rc : saved;
}

int Volume::Flush(uint64_t handle) {
    Handle *h = Find(handle);
    if (h == nullptr) return -EBADF;
    return Store(*h->content);
}

int Volume::Release(uint64_t handle) {
    Handle *h = Find(handle);
    if (h == nullptr) return -EBADF;
    const int rc = Store(*h->content);
    std::shared_ptr<Content> content = h->content;
    handles_.erase(handle);
    if (--content->handles == 0) {
        // What could not be stored is gone with the last handle; the failure was told at close.
        if (content->dirty && !content->unlinked) Log(content->name + ": not stored");
        const auto it = contents_.find(content->name);
        if (it != contents_.end() && it->second == content) contents_.erase(it);
    }
    return rc;
}

int Volume::Truncate(const std::string &name, uint64_t handle, uint64_t size) {
    if (readOnly_) return -EROFS;
    std::shared_ptr<Content> content;
    bool temporary = false;
    if (handle != 0) {
        Handle *h = Find(handle);
        if (h == nullptr) return -EBADF;
        content = h->content;
    } else {
        const std::map<std::string, FS_DirEntry> *stored = nullptr;
        if (const int rc = Directory(stored); rc != 0) return rc;
        if (stored->count(name) == 0 && contents_.count(name) == 0) return -ENOENT;
        temporary = contents_.count(name) == 0;
        if (const int rc = Load(name, size == 0, content); rc != 0) return rc;
    }
    int rc = 0;
    if (size > content->data.size() && size > Room(*content)) {
        rc = -ENOSPC;
    } else if (size != content->data.size() || temporary) {
        content->data.resize(static_cast<size_t>(size), 0);
        content->dirty = true;
        clock_gettime(CLOCK_REALTIME, &times_[content->name]);
    }
    if (temporary) {
        // A truncate of a file no one has open is stored at once.
        if (rc == 0) rc = Store(*content);
        contents_.erase(name);
    }
    return rc;
}

int Volume::Unlink(const std::string &name) {
    if (readOnly_) return -EROFS;
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    const auto pending = contents_.find(name);
    const bool onMedium = stored->count(name) != 0;
    if (!onMedium && pending == contents_.end()) return -ENOENT;
    if (onMedium) {
        const int rc = FS_Delete(PathOf(name).c_str());
        Changed(name);
        const int saved = Save();
        if (rc != FS_OK) {
            Log(name + ": cannot remove it: " + strata_img::StatusText(rc));
            return -StatusErrno(rc);
        }
        if (saved != 0) return saved;
    }
    if (pending != contents_.end()) {
        // Handles still open keep their copy, which is never stored.
        pending->second->unlinked = true;
        contents_.erase(pending);
    }
    times_.erase(name);
    return 0;
}

int Volume::Rename(const std::string &from, const std::string &to, bool noReplace) {
    if (readOnly_) return -EROFS;
    const std::map<std::string, FS_DirEntry> *stored = nullptr;
    if (const int rc = Directory(stored); rc != 0) return rc;
    const bool fromExists = stored->count(from) != 0 || contents_.count(from) != 0;
    if (!fromExists) return -ENOENT;
    if (from == to) return 0;
    if (const int refused = NameRefusal(to); refused != 0) return -refused;
    const bool toExists = stored->count(to) != 0 || contents_.count(to) != 0;
    if (toExists && noReplace) return -EEXIST;
    // The library renames stored files: a pending copy with changes is stored first.
    const auto pending = contents_.find(from);
    if (pending != contents_.end()) {
        if (const int rc = Store(*pending->second); rc != 0) return rc;
    }
    if (toExists) {
        if (const int rc = Unlink(to); rc != 0) return rc;
    }
    const int rc = FS_Rename(PathOf(from).c_str(), PathOf(to).c_str());
    Changed(from);
    Changed(to);
    const int saved = Save();
    if (rc != FS_OK) {
        Log(from + ": cannot rename it to " + to + ": " + strata_img::StatusText(rc));
        return -StatusErrno(rc);
    }
    if (pending != contents_.end()) {
        std::shared_ptr<Content> content = pending->second;
        contents_.erase(pending);
        content->name = to;
        contents_[to] = content;
    }
    const auto t = times_.find(from);
    if (t != times_.end()) {
        times_[to] = t->second;
        times_.erase(from);
    }
    return saved;
}

timespec Volume::RootTime() const {
    const auto t = times_.find("");
    return t == times_.end() ? mounted_ : t->second;
}

int Volume::SetTime(const std::string &name, const timespec &mtime) {
    if (name.empty()) {
        times_[name] = mtime;
        return 0;
    }
    FileFacts facts;
    if (const int rc = Facts(name, facts); rc != 0) return rc;
    times_[name] = mtime;
    return 0;
}

int Volume::StoreAll() {
    int failed = 0;
    for (const auto &[name, content] : contents_) {
        if (Store(*content) != 0) ++failed;
    }
    return failed;
}

}  // namespace strata_mount
