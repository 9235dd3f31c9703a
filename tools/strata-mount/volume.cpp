#include "volume.h"

#include "volume_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diagnostics.h"
#include "errno_map.h"
#include "errors.h"
#include "status_words.h"

namespace strata_mount {
namespace {

using strata_img::Failure;

int FromFailure(const Failure &f) {
    Log(f.what());
    return -StatusErrno(f.status());
}

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

}  // namespace

Volume::Volume(strata_img::Session &session, bool readOnly)
    : session_(session), readOnly_(readOnly), blockSize_(session.device()->blockSize), mounted_(Now()) {}

int Volume::Directory(const std::map<std::string, Stored> *&out) {
    out = &stored_;
    if (!stale_) return 0;
    stored_.clear();
    std::vector<strata_img::StoredEntry> entries;
    try {
        entries = strata_img::StoredEntries(session_.device());
    } catch (const Failure &f) {
        Log(f.what());
        return -EIO;
    }
    for (const strata_img::StoredEntry &e : entries) {
        const MountName name = NameOf(e.name);
        // The library finds the first of two entries of one name; so does the mount.
        if (!stored_.emplace(name.key, Stored{name, e}).second) {
            Log(name.shown + ": a second entry of that name is not shown (strata-img check tells more)");
        }
    }
    stale_ = false;
    return 0;
}

int Volume::Find(const std::string &shown, MountName &name, const Stored *&stored, std::shared_ptr<Content> &content) {
    const std::map<std::string, Stored> *dir = nullptr;
    if (const int rc = Directory(dir); rc != 0) return rc;
    const std::optional<MountName> parsed = ParseShown(shown);
    if (!parsed) return -ENOENT;
    name = *parsed;
    const auto s = dir->find(name.key);
    const auto c = contents_.find(name.key);
    stored = s != dir->end() ? &s->second : nullptr;
    content = c != contents_.end() ? c->second : nullptr;
    // Only under the very name it is shown by (not NOTES.7, not notes.007 for NOTES.007).
    const std::string &actual = content ? content->name.shown : stored ? stored->name.shown : shown;
    if ((stored == nullptr && content == nullptr) || actual != shown) return -ENOENT;
    return 0;
}

void Volume::Changed(const std::string &key) {
    stale_ = true;
    sizes_.erase(key);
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

int64_t Volume::StoredSize(const Stored &stored) {
    const auto known = sizes_.find(stored.name.key);
    if (known != sizes_.end()) return known->second;
    try {
        strata_img::StoredReader reader(stored.name.shown, stored.entry.descr);
        int64_t bytes = 0;
        const int32_t rc = strata_img::ReadStream(reader.handle(), [&](const uint8_t *, size_t n) {
            bytes += static_cast<int64_t>(n);
        });
        if (rc != FS_OK) {
            Log(stored.name.shown + ": damaged: reading fails after " + std::to_string(bytes) + " bytes: " +
                strata_img::StatusText(static_cast<int>(rc)));
            return sizes_[stored.name.key] = -StatusErrno(static_cast<int>(rc));
        }
        return sizes_[stored.name.key] = bytes;
    } catch (const Failure &f) {
        Log(std::string(f.what()) + " (damaged)");
        return sizes_[stored.name.key] = -StatusErrno(f.status());
    }
}

uint64_t Volume::BlocksFor(uint64_t bytes) const {
    // Every block begins with its link word; an empty file still takes one block.
    const uint64_t payload = static_cast<uint64_t>(blockSize_ - 2);
    return std::max<uint64_t>(1, (bytes + payload - 1) / payload);
}

uint64_t Volume::Room(const Content &content) {
    const int free = strata_img::ReadSpace(session_).freeBlocks;
    uint64_t taken = 0;
    for (const auto &[key, other] : contents_) {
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
    const std::map<std::string, Stored> *dir = nullptr;
    if (const int rc = Directory(dir); rc != 0) return rc;
    for (const auto &[key, stored] : *dir) {
        const auto c = contents_.find(key);
        names.push_back(c != contents_.end() ? c->second->name.shown : stored.name.shown);
    }
    for (const auto &[key, content] : contents_) {
        if (dir->count(key) == 0) names.push_back(content->name.shown);  // created, not stored yet
    }
    return 0;
}

int Volume::Facts(const std::string &shown, FileFacts &facts) {
    MountName name;
    const Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    if (content) {
        facts.size = content->data.size();
        facts.blocks = BlocksFor(facts.size);
    } else {
        // A damaged file is listed with size 0; opening it tells EIO.
        const int64_t size = StoredSize(*stored);
        facts.size = size < 0 ? 0 : static_cast<uint64_t>(size);
        facts.blocks = static_cast<uint64_t>(std::max<int16_t>(stored->entry.entry.blockCount, 0));
    }
    const auto t = times_.find(name.key);
    facts.mtime = t == times_.end() ? mounted_ : t->second;
    return 0;
}

int Volume::HandleFacts(uint64_t handle, FileFacts &facts) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    facts.size = h->content->data.size();
    facts.blocks = BlocksFor(facts.size);
    const auto t = times_.find(h->content->name.key);
    facts.mtime = t == times_.end() ? mounted_ : t->second;
    return 0;
}

int Volume::StatFs(struct statvfs &out) {
    const std::map<std::string, Stored> *dir = nullptr;
    if (const int rc = Directory(dir); rc != 0) return rc;
    // The figures strata-img shows (df, ls, info, check).
    const strata_img::Space space = strata_img::ReadSpace(session_);
    const int total = space.totalBlocks, free = space.freeBlocks;
    const long entries = static_cast<long>(Entries());
    out = {};
    out.f_bsize = out.f_frsize = static_cast<unsigned long>(blockSize_);
    out.f_blocks = static_cast<fsblkcnt_t>(total);
    out.f_bfree = out.f_bavail = static_cast<fsblkcnt_t>(free);
    out.f_files = static_cast<fsfilcnt_t>(entries);
    out.f_ffree = out.f_favail = static_cast<fsfilcnt_t>(std::max<long>(0, entries - static_cast<long>(dir->size())));
    out.f_namemax = 12;  // the longest name a new file can have: NAME.NNN
    if (readOnly_) out.f_flag |= ST_RDONLY;
    return 0;
}

int Volume::Load(const MountName &name, bool empty, std::shared_ptr<Content> &out) {
    const auto pending = contents_.find(name.key);
    if (pending != contents_.end()) {
        out = pending->second;
        return 0;
    }
    auto content = std::make_shared<Content>();
    content->name = name;
    if (!empty) {
        const auto s = stored_.find(name.key);
        if (s == stored_.end()) return -ENOENT;
        try {
            strata_img::StoredReader reader(name.shown, s->second.entry.descr);
            content->data = reader.ReadAll();
        } catch (const Failure &f) {
            Log(std::string(f.what()) + " (damaged)");
            return -StatusErrno(f.status());
        }
        sizes_[name.key] = static_cast<int64_t>(content->data.size());
    }
    contents_[name.key] = content;
    out = content;
    return 0;
}

int Volume::NewHandle(const std::shared_ptr<Content> &content, bool write, bool append, uint64_t &handle) {
    handle = nextHandle_++;
    handles_[handle] = Handle{content, write, append};
    ++content->handles;
    if (write) ++content->writers;
    return 0;
}

Volume::Handle *Volume::FindHandle(uint64_t handle) {
    const auto h = handles_.find(handle);
    return h == handles_.end() ? nullptr : &h->second;
}

int Volume::Open(const std::string &shown, bool write, bool truncate, bool append, uint64_t &handle) {
    if (write && readOnly_) return -EROFS;
    MountName name;
    const Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    const bool fresh = !content;
    // A file opened to be emptied is not read first.
    if (const int rc = Load(name, write && truncate, content); rc != 0) return rc;
    if (write && truncate && (!content->data.empty() || fresh || content->refused != 0)) {
        content->data.clear();
        content->dirty = true;
        content->refused = 0;  // emptied, it holds all a program wrote
    }
    return NewHandle(content, write, append, handle);
}

int Volume::Create(const std::string &shown, bool append, uint64_t &handle) {
    if (readOnly_) return -EROFS;
    if (const int refused = NameRefusal(shown); refused != 0) return -refused;
    const std::map<std::string, Stored> *dir = nullptr;
    if (const int rc = Directory(dir); rc != 0) return rc;
    const MountName name = *ParseShown(shown);
    if (dir->count(name.key) != 0 || contents_.count(name.key) != 0) {
        // Under this name: opened and emptied; under another the format takes for the same
        // (NOTES.007 for notes.007): that file exists.
        MountName found;
        const Stored *stored = nullptr;
        std::shared_ptr<Content> content;
        if (Find(shown, found, stored, content) != 0) return -EEXIST;
        return Open(shown, true, true, append, handle);
    }
    size_t created = 0;
    for (const auto &[key, content] : contents_) created += dir->count(key) == 0 ? 1 : 0;
    if (dir->size() + created >= Entries()) return -ENOSPC;
    auto content = std::make_shared<Content>();
    content->name = name;
    content->dirty = true;  // even left empty, it is stored
    if (Room(*content) == 0) return -ENOSPC;
    contents_[name.key] = content;
    times_[name.key] = Now();
    return NewHandle(content, true, append, handle);
}

int Volume::Read(uint64_t handle, char *buffer, size_t size, uint64_t offset) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    const std::vector<uint8_t> &data = h->content->data;
    if (offset >= data.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, data.size() - offset));
    std::memcpy(buffer, data.data() + offset, n);
    return static_cast<int>(n);
}

int Volume::Write(uint64_t handle, const char *data, size_t size, uint64_t offset) {
    Handle *h = FindHandle(handle);
    if (h == nullptr || !h->write) return -EBADF;
    if (readOnly_) return -EROFS;
    Content &c = *h->content;
    if (c.refused != 0) return -c.refused;
    if (h->append) offset = c.data.size();
    const uint64_t end = offset + size;
    if (end > c.data.size()) {
        // A write that does not fit is refused whole, and the copy is never stored: the old
        // file stays as it was rather than give way to a part of the new one.
        if (end > Room(c)) {
            c.refused = ENOSPC;
            return -ENOSPC;
        }
        c.data.resize(static_cast<size_t>(end), 0);
    }
    std::memcpy(c.data.data() + offset, data, size);
    c.dirty = true;
    times_[c.name.key] = Now();
    return static_cast<int>(size);
}

int Volume::Store(Content &c) {
    if (c.refused != 0) return -c.refused;
    if (!c.dirty || c.unlinked) return 0;
    if (readOnly_) return -EROFS;
    const std::map<std::string, Stored> *dir = nullptr;
    if (const int rc = Directory(dir); rc != 0) return rc;
    const std::string path = PathOf(c.name.stored);
    if (path.empty()) {
        Log(c.name.shown + ": no library path can carry that name; it cannot be written");
        return -EINVAL;
    }
    const bool replace = dir->count(c.name.key) != 0;
    int rc = 0;
    try {
        strata_img::StoreFile(c.name.shown, path, replace,
                              [&](strata_img::StoredWriter &w) { w.Write(c.data.data(), c.data.size()); });
        c.dirty = false;
    } catch (const Failure &f) {
        rc = FromFailure(f);
    }
    Changed(c.name.key);
    if (rc == 0) sizes_[c.name.key] = static_cast<int64_t>(c.data.size());
    const int saved = Save();
    return rc != 0 ? rc : saved;
}

int Volume::Flush(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    Content &c = *h->content;
    // Another writer still has the file open: it is not finished until that one closes it.
    if (c.writers > (h->write ? 1 : 0)) return c.refused != 0 ? -c.refused : 0;
    return Store(c);
}

int Volume::Sync(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    return Store(*h->content);
}

int Volume::Release(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    std::shared_ptr<Content> content = h->content;
    if (h->write) --content->writers;
    handles_.erase(handle);
    int rc = 0;
    if (content->writers == 0) rc = Store(*content);
    if (--content->handles == 0) {
        // What could not be stored is gone with the last handle; the old file stays.
        if (content->dirty && !content->unlinked) Log(content->name.shown + ": not stored; the file keeps what it held before");
        const auto it = contents_.find(content->name.key);
        if (it != contents_.end() && it->second == content) contents_.erase(it);
    }
    return rc;
}

int Volume::Truncate(const std::string &shown, uint64_t handle, uint64_t size) {
    if (readOnly_) return -EROFS;
    std::shared_ptr<Content> content;
    bool temporary = false;
    if (handle != 0) {
        Handle *h = FindHandle(handle);
        if (h == nullptr) return -EBADF;
        content = h->content;
    } else {
        MountName name;
        const Stored *stored = nullptr;
        if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
        temporary = !content;
        if (const int rc = Load(name, size == 0, content); rc != 0) return rc;
    }
    int rc = 0;
    if (size > content->data.size() && size > Room(*content)) {
        rc = -ENOSPC;
    } else if (size != content->data.size() || temporary) {
        content->data.resize(static_cast<size_t>(size), 0);
        content->dirty = true;
        times_[content->name.key] = Now();
    }
    if (temporary) {
        // A truncate of a file no one has open is stored at once.
        if (rc == 0) rc = Store(*content);
        contents_.erase(content->name.key);
    }
    return rc;
}

int Volume::Unlink(const std::string &shown) {
    if (readOnly_) return -EROFS;
    MountName name;
    const Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    if (stored != nullptr) {
        FS_FileDescr descr = stored->entry.descr;
        const int rc = FD_Delete(&descr);
        Changed(name.key);
        const int saved = Save();
        if (rc != FS_OK) {
            Log(shown + ": cannot remove it: " + strata_img::StatusText(rc) +
                (rc == FS_ERR_DAMAGED ? " (strata-img repair leaves damaged files out)" : ""));
            return -StatusErrno(rc);
        }
        if (saved != 0) return saved;
    }
    if (content) {
        // Handles still open keep their copy, which is never stored.
        content->unlinked = true;
        contents_.erase(name.key);
    }
    times_.erase(name.key);
    return 0;
}

int Volume::Rename(const std::string &from, const std::string &to, bool noReplace) {
    if (readOnly_) return -EROFS;
    MountName name;
    const Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(from, name, stored, content); rc != 0) return rc;
    if (from == to) return 0;
    if (const int refused = NameRefusal(to); refused != 0) return -refused;
    const MountName target = *ParseShown(to);
    MountName found;
    const Stored *targetStored = nullptr;
    std::shared_ptr<Content> targetContent;
    const bool replacing = stored_.count(target.key) != 0 || contents_.count(target.key) != 0;
    if (replacing) {
        // The same file to the format under another spelling, or another file of that name.
        if (target.key == name.key || Find(to, found, targetStored, targetContent) != 0) return -EEXIST;
        if (noReplace) return -EEXIST;
    }
    if (stored != nullptr) {
        // The stored file takes the new name; a pending copy of it follows and replaces it there
        // when it is finished, so nothing unfinished is stored now.
        if (targetStored != nullptr) {
            if (const int rc = Unlink(to); rc != 0) return rc;
            targetContent = nullptr;
        }
        const std::string oldPath = PathOf(name.stored), newPath = PathOf(target.stored);
        if (oldPath.empty()) return -EINVAL;
        const int rc = FS_Rename(oldPath.c_str(), newPath.c_str());
        Changed(name.key);
        Changed(target.key);
        const int saved = Save();
        if (rc != FS_OK) {
            Log(from + ": cannot rename it to " + to + ": " + strata_img::StatusText(rc));
            return -StatusErrno(rc);
        }
        if (saved != 0) return saved;
    }
    // A stored file the target names stays until the pending copy replaces it.
    if (targetContent) {
        targetContent->unlinked = true;
        contents_.erase(target.key);
    }
    if (content) {
        contents_.erase(name.key);
        content->name = target;
        contents_[target.key] = content;
    }
    const auto t = times_.find(name.key);
    if (t != times_.end()) {
        times_[target.key] = t->second;
        times_.erase(name.key);
    }
    return 0;
}

timespec Volume::RootTime() const {
    const auto t = times_.find("");
    return t == times_.end() ? mounted_ : t->second;
}

int Volume::SetTime(const std::string &shown, const timespec &mtime) {
    if (shown.empty()) {
        times_[""] = mtime;
        return 0;
    }
    MountName name;
    const Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    times_[name.key] = mtime;
    return 0;
}

int Volume::SetHandleTime(uint64_t handle, const timespec &mtime) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    if (!h->content->unlinked) times_[h->content->name.key] = mtime;
    return 0;
}

int Volume::Unfinished() {
    int unfinished = 0;
    for (const auto &[key, content] : contents_) {
        if (content->writers == 0 || content->unlinked || (!content->dirty && content->refused == 0)) continue;
        Log(content->name.shown + ": still open for writing when the mount ended; its changes since the last "
            "fsync are not stored (no program finished them), and the file keeps what it held before");
        ++unfinished;
    }
    return unfinished;
}

}  // namespace strata_mount
