#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commits.h"
#include "diagnostics.h"
#include "errno_map.h"
#include "fs/engine.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "volume/stored_files.h"
#include "volume/volume_facts.h"

namespace strata_mount {
namespace {

using strata_img::Failure;

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

}  // namespace

Volume::Volume(strata_img::Session &session, bool readOnly)
    : session_(session),
      readOnly_(readOnly),
      blockSize_(session.device()->blockSize),
      mounted_(Now()),
      watch_(session.path(), session.kind().bytes),
      reads_([this] { Drop(); }),
      chainsKept_(readOnly) {}

// ---- the directory -------------------------------------------------------------------------

int Volume::Directory() {
    if (const int rc = watch_.Readable(); rc != 0) return rc;
    if (known_) return 0;
    reads_.Close();
    std::vector<strata_img::StoredEntry> entries;
    try {
        entries = strata_img::StoredEntries(session_.device());
    } catch (const Failure &f) {
        Log(f.what());
        return -EIO;
    }
    // What the start-up check found of the volume as it is before the first change, by entry.
    std::map<int, CheckedLength> checked;
    for (const CheckedLength &c : checked_) checked[c.entry] = c;
    std::map<std::string, Stored> read;
    for (const strata_img::StoredEntry &e : entries) {
        const MountName name = NameOf(e.name);
        // The library finds the first of two entries of one name; so does the mount.
        Stored s{name, e.descr, std::max<int>(e.entry.blockCount, 0), -1, false};
        const auto c = checked.find(e.descr.index);
        if (c != checked.end() && c->second.number == e.entry.number && c->second.blocks == s.blocks) {
            s.size = c->second.bytes;
            s.whole = true;
        }
        if (!read.emplace(name.key, s).second) {
            Log(name.shown + ": a second entry of that name is not shown (strata-img check tells more)");
        }
    }
    // Sizes already measured stay valid for the files the directory still holds unchanged.
    for (auto &[key, s] : read) {
        const auto old = stored_.find(key);
        if (old != stored_.end() && old->second.blocks == s.blocks && old->second.descr.index == s.descr.index &&
            s.size == -1) {
            s.size = old->second.size;
            s.whole = old->second.whole;
        }
    }
    stored_ = std::move(read);
    checked_.clear();
    known_ = true;
    return 0;
}

int Volume::Find(const std::string &shown, MountName &name, Stored *&stored, std::shared_ptr<Content> &content) {
    if (const int rc = Directory(); rc != 0) return rc;
    const std::optional<MountName> parsed = ParseShown(shown);
    if (!parsed) return -ENOENT;
    name = *parsed;
    const auto s = stored_.find(name.key);
    const auto c = contents_.find(name.key);
    stored = s != stored_.end() ? &s->second : nullptr;
    content = c != contents_.end() ? c->second : nullptr;
    // Only under the very name it is shown by (not NOTES.7, not notes.007 for NOTES.007).
    const std::string &actual = content ? content->name.shown : stored ? stored->name.shown : shown;
    if ((stored == nullptr && content == nullptr) || actual != shown) return -ENOENT;
    return 0;
}

int64_t Volume::SizeOf(Stored &stored) {
    if (stored.size != -1) return stored.size;
    Touch(static_cast<uint64_t>(stored.blocks) * static_cast<uint64_t>(blockSize_));
    const int64_t bytes = reads_.Measure(stored.descr, stored.blocks, blockSize_ - strata::kLinkSize);
    if (bytes < 0) {
        const int rc = static_cast<int>(bytes);
        Log(stored.name.shown + ": damaged: " + strata_img::StatusText(rc) +
            (rc == FS_ERR_DAMAGED ? " (strata-img check tells more)" : ""));
        return stored.size = -StatusErrno(rc);
    }
    stored.whole = chainsKept_;  // read through to its last block, as the library's check would
    return stored.size = bytes;
}

uint64_t Volume::BlocksFor(uint64_t bytes) const {
    // Every block begins with its link word; an empty file still takes one block.
    const uint64_t payload = static_cast<uint64_t>(blockSize_ - strata::kLinkSize);
    return std::max<uint64_t>(1, (bytes + payload - 1) / payload);
}

int Volume::FreeBlocks() {
    if (freeBlocks_ < 0) freeBlocks_ = strata_img::ReadSpace(session_).freeBlocks;
    return freeBlocks_;
}

uint64_t Volume::Room(const Content &content) {
    uint64_t taken = 0;
    for (const auto &[key, other] : contents_) {
        if (other.get() != &content && other->dirty && !other->unlinked && other->refused == 0) {
            taken += BlocksFor(other->copy.size());
        }
    }
    // A stored file is replaced only once its new copy is committed: both take blocks then.
    const uint64_t free = static_cast<uint64_t>(FreeBlocks());
    const uint64_t left = free > taken ? free - taken : 0;
    return left * static_cast<uint64_t>(blockSize_ - strata::kLinkSize);
}

size_t Volume::Entries() const {
    return static_cast<size_t>(strata_img::FileEntriesFor(session_.kind().geometry));
}

timespec Volume::TimeOf(const std::string &key) const {
    const auto t = times_.find(key);
    return t == times_.end() ? mounted_ : t->second;
}

// ---- changes -------------------------------------------------------------------------------

int Volume::MayChange() {
    if (readOnly_) return -EROFS;
    if (const int rc = watch_.Writable(); rc != 0) return rc;
    // A commit needs a file slot of the library, and may change the file held open for reading.
    reads_.Close();
    return 0;
}

int Volume::Save() {
    freeBlocks_ = -1;
    try {
        session_.Save();
    } catch (const Failure &f) {
        Log(f.what());
        return -EIO;
    }
    return 0;
}

int Volume::Failed(int rc) {
    known_ = false;
    Save();
    return -StatusErrno(rc);
}

int Volume::Store(Content &c) {
    if (c.refused != 0) return -c.refused;
    if (!c.dirty || c.unlinked) return 0;
    if (const int rc = MayChange(); rc != 0) return rc;
    if (const int rc = Directory(); rc != 0) return rc;
    FS_FileDescr descr{};
    int status = FS_OK;
    Touch(c.copy.size());
    if (!StoreCopy(session_.device(), c.name, c.copy, descr, status, [this] { Drop(); })) return Failed(status);
    c.dirty = false;
    const uint64_t size = c.copy.size();
    stored_[c.name.key] = Stored{c.name, descr, static_cast<int>(BlocksFor(size)), static_cast<int64_t>(size),
                                 chainsKept_};
    return Save();
}

void Volume::Dropped(const Content &c) {
    if (c.unlinked) return;
    Log(c.name.shown + ": not stored; the file keeps what it held before");
    if (stored_.count(c.name.key) != 0) {
        notices_.Changed(c.name.shown);
    } else {
        notices_.Gone(c.name.shown);
    }
}

int Volume::Load(const MountName &name, bool empty, std::shared_ptr<Content> &out) {
    const auto pending = contents_.find(name.key);
    if (pending != contents_.end()) {
        out = pending->second;
        return 0;
    }
    auto content = std::make_shared<Content>(bound_);
    content->name = name;
    const auto s = stored_.find(name.key);
    if (!empty && s != stored_.end()) {
        const int64_t size = SizeOf(s->second);
        if (size < 0) return static_cast<int>(size);
        // The stored bytes as they are: a program that changes a few of them keeps the rest.
        std::vector<char> run(64 * 1024);
        for (uint64_t at = 0; at < static_cast<uint64_t>(size);) {
            const long n = reads_.Read(name.key, s->second.descr, !s->second.whole, static_cast<uint64_t>(size), at,
                                       run.data(), run.size());
            if (n <= 0) {
                Log(name.shown + ": damaged: reading fails after " + std::to_string(at) + " bytes");
                return -EIO;
            }
            if (const int rc = content->copy.Write(at, run.data(), static_cast<size_t>(n)); rc != 0) return rc;
            at += static_cast<uint64_t>(n);
            if (at % (1024 * 1024) == 0) Drop();
        }
    }
    contents_[name.key] = content;
    out = content;
    return 0;
}

// ---- the calls -----------------------------------------------------------------------------

int Volume::List(std::vector<std::string> &names) {
    if (const int rc = Directory(); rc != 0) return rc;
    for (const auto &[key, stored] : stored_) {
        const auto c = contents_.find(key);
        names.push_back(c != contents_.end() ? c->second->name.shown : stored.name.shown);
    }
    for (const auto &[key, content] : contents_) {
        if (stored_.count(key) == 0) names.push_back(content->name.shown);  // created, not stored yet
    }
    return 0;
}

int Volume::Facts(const std::string &shown, FileFacts &facts) {
    MountName name;
    Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    if (content) {
        facts.size = content->copy.size();
        facts.blocks = BlocksFor(facts.size);
    } else {
        // A damaged file is listed with size 0; opening it tells EIO.
        const int64_t size = SizeOf(*stored);
        facts.size = size < 0 ? 0 : static_cast<uint64_t>(size);
        facts.blocks = static_cast<uint64_t>(stored->blocks);
    }
    facts.mtime = TimeOf(name.key);
    return 0;
}

int Volume::HandleFacts(uint64_t handle, FileFacts &facts) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    if (!h->content) {
        const auto s = stored_.find(h->key);
        if (s == stored_.end()) return -ENOENT;
        const int64_t size = SizeOf(s->second);
        facts.size = size < 0 ? 0 : static_cast<uint64_t>(size);
        facts.blocks = static_cast<uint64_t>(s->second.blocks);
        facts.mtime = TimeOf(h->key);
        return 0;
    }
    facts.size = h->content->copy.size();
    facts.blocks = BlocksFor(facts.size);
    facts.mtime = TimeOf(h->content->name.key);
    return 0;
}

int Volume::StatFs(struct statvfs &out) {
    if (const int rc = Directory(); rc != 0) return rc;
    // The figures strata-img shows (df, ls, info, check), counted in the bytes a block holds for
    // a file (its link word left out), so that the space shown free is what files can take.
    const strata_img::Space space = strata_img::ReadSpace(session_);
    const long entries = static_cast<long>(Entries());
    out = {};
    out.f_bsize = out.f_frsize = static_cast<unsigned long>(blockSize_ - strata::kLinkSize);
    out.f_blocks = static_cast<fsblkcnt_t>(space.totalBlocks);
    out.f_bfree = out.f_bavail = static_cast<fsblkcnt_t>(space.freeBlocks);
    out.f_files = static_cast<fsfilcnt_t>(entries);
    out.f_ffree = out.f_favail = static_cast<fsfilcnt_t>(std::max<long>(0, entries - static_cast<long>(stored_.size())));
    out.f_namemax = 12;  // the longest name a new file can have: NAME.NNN
    if (readOnly_) out.f_flag |= ST_RDONLY;
    return 0;
}

int Volume::NewHandle(const std::shared_ptr<Content> &content, const std::string &key, bool write, bool append,
                      uint64_t &handle) {
    handle = nextHandle_++;
    handles_[handle] = Handle{content, key, write, append};
    if (content) {
        ++content->handles;
        if (write) ++content->writers;
    }
    return 0;
}

Volume::Handle *Volume::FindHandle(uint64_t handle) {
    const auto h = handles_.find(handle);
    return h == handles_.end() ? nullptr : &h->second;
}

int Volume::Open(const std::string &shown, bool write, bool truncate, bool append, uint64_t &handle) {
    if (write) {
        if (const int rc = MayChange(); rc != 0) return rc;
    } else if (const int rc = watch_.Readable(); rc != 0) {
        return rc;
    }
    MountName name;
    Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    if (!write && !content) {
        // Read from the medium as asked. Damage is told at open: a chain not known whole is
        // checked now (and the length of a file never measured is measured, which checks it).
        if (const int64_t size = SizeOf(*stored); size < 0) return static_cast<int>(size);
        if (!stored->whole) Touch(static_cast<uint64_t>(stored->blocks) * static_cast<uint64_t>(blockSize_));
        if (const int rc = reads_.Open(name.key, stored->descr, !stored->whole); rc != 0) {
            Log(shown + ": damaged: " + strata_img::StatusText(rc));
            return -StatusErrno(rc);
        }
        return NewHandle(nullptr, name.key, false, false, handle);
    }
    const bool fresh = !content;
    // A file opened to be emptied is not read first.
    if (const int rc = Load(name, write && truncate, content); rc != 0) return rc;
    if (write && truncate && (content->copy.size() != 0 || fresh || content->refused != 0)) {
        if (const int rc = content->copy.Resize(0); rc != 0) return rc;
        content->dirty = true;
        content->refused = 0;  // emptied, it holds all a program wrote
    }
    return NewHandle(content, name.key, write, append, handle);
}

int Volume::Create(const std::string &shown, bool append, uint64_t &handle) {
    if (const int rc = MayChange(); rc != 0) return rc;
    if (const int refused = NameRefusal(shown); refused != 0) {
        Log(shown + ": not created: the format holds names of up to 8 characters and a number 1-999, shown as "
            "NAME.NNN");
        return -refused;
    }
    if (const int rc = Directory(); rc != 0) return rc;
    const MountName name = *ParseShown(shown);
    if (stored_.count(name.key) != 0 || contents_.count(name.key) != 0) {
        // Under this name: opened and emptied; under another the format takes for the same
        // (NOTES.007 for notes.007): that file exists.
        MountName found;
        Stored *stored = nullptr;
        std::shared_ptr<Content> content;
        if (Find(shown, found, stored, content) != 0) return -EEXIST;
        return Open(shown, true, true, append, handle);
    }
    size_t created = 0;
    for (const auto &[key, content] : contents_) created += stored_.count(key) == 0 ? 1 : 0;
    if (stored_.size() + created >= Entries()) return -ENOSPC;
    auto content = std::make_shared<Content>(bound_);
    content->name = name;
    content->dirty = true;  // even left empty, it is stored
    if (Room(*content) == 0) return -ENOSPC;
    contents_[name.key] = content;
    times_[name.key] = Now();
    return NewHandle(content, name.key, true, append, handle);
}

int Volume::Read(uint64_t handle, char *buffer, size_t size, uint64_t offset) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    if (h->content) return static_cast<int>(h->content->copy.Read(offset, buffer, size));
    if (const int rc = watch_.Readable(); rc != 0) return rc;
    const auto s = stored_.find(h->key);
    if (s == stored_.end()) return -EIO;
    const int64_t bytes = SizeOf(s->second);
    if (bytes < 0) return static_cast<int>(bytes);
    Touch(size);
    const long n = reads_.Read(h->key, s->second.descr, !s->second.whole, static_cast<uint64_t>(bytes), offset, buffer,
                               size);
    if (n < 0) {
        Log(s->second.name.shown + ": damaged: reading fails at byte " + std::to_string(offset) + ": " +
            strata_img::StatusText(static_cast<int>(n)));
        return -StatusErrno(static_cast<int>(n));
    }
    return static_cast<int>(n);
}

int Volume::Write(uint64_t handle, const char *data, size_t size, uint64_t offset) {
    Handle *h = FindHandle(handle);
    if (h == nullptr || !h->write) return -EBADF;
    if (const int rc = MayChange(); rc != 0) return rc;
    Content &c = *h->content;
    if (c.refused != 0) return -c.refused;
    if (h->append) offset = c.copy.size();
    const uint64_t end = offset + size;
    // A write that does not fit is refused whole, and the copy is never stored: the old file
    // stays as it was rather than give way to a part of the new one.
    if (end > c.copy.size() && end > Room(c)) {
        c.refused = ENOSPC;
        return -ENOSPC;
    }
    if (const int rc = c.copy.Write(offset, data, size); rc != 0) {
        Log(c.name.shown + ": the pending copy cannot take the write: " + std::strerror(-rc));
        c.refused = -rc;
        return rc;
    }
    c.dirty = true;
    times_[c.name.key] = Now();
    return static_cast<int>(size);
}

int Volume::Flush(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    if (!h->content) return 0;
    Content &c = *h->content;
    // Another writer still has the file open: it is not finished until that one closes it.
    if (c.writers > (h->write ? 1 : 0)) return c.refused != 0 ? -c.refused : 0;
    return Store(c);
}

int Volume::Sync(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    return h->content ? Store(*h->content) : 0;
}

int Volume::Release(uint64_t handle) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    std::shared_ptr<Content> content = h->content;
    const bool write = h->write;
    handles_.erase(handle);
    if (!content) return 0;
    if (write) --content->writers;
    int rc = 0;
    if (content->writers == 0) rc = Store(*content);
    if (--content->handles == 0) {
        // What could not be stored is gone with the last handle; the old file stays.
        if (content->dirty || content->refused != 0) Dropped(*content);
        const auto it = contents_.find(content->name.key);
        if (it != contents_.end() && it->second == content) contents_.erase(it);
    }
    return rc;
}

int Volume::Truncate(const std::string &shown, uint64_t handle, uint64_t size) {
    if (const int rc = MayChange(); rc != 0) return rc;
    std::shared_ptr<Content> content;
    bool temporary = false;
    if (handle != 0) {
        Handle *h = FindHandle(handle);
        if (h == nullptr) return -EBADF;
        if (!h->content) return -EBADF;  // open for reading only
        content = h->content;
    } else {
        MountName name;
        Stored *stored = nullptr;
        if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
        temporary = !content;
        if (const int rc = Load(name, size == 0, content); rc != 0) return rc;
    }
    int rc = 0;
    if (size > content->copy.size() && size > Room(*content)) {
        rc = -ENOSPC;
    } else if (size != content->copy.size() || temporary) {
        rc = content->copy.Resize(size);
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
    if (const int rc = MayChange(); rc != 0) return rc;
    MountName name;
    Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    if (stored != nullptr) {
        // Handles reading the stored file read on from a copy of it.
        std::shared_ptr<Content> kept;
        for (auto &[id, h] : handles_) {
            if (h.content || h.key != name.key) continue;
            if (!kept) {
                if (const int rc = Load(name, false, kept); rc != 0) return rc;
                contents_.erase(name.key);
                kept->unlinked = true;
            }
            h.content = kept;
            ++kept->handles;
        }
        reads_.Close();
        FS_FileDescr descr = stored->descr;
        if (const int rc = FD_Delete(&descr); rc != FS_OK) {
            Log(shown + ": cannot remove it: " + strata_img::StatusText(rc) +
                (rc == FS_ERR_DAMAGED ? " (strata-img repair leaves damaged files out)" : ""));
            return Failed(rc);
        }
        stored_.erase(name.key);
        if (const int rc = Save(); rc != 0) return rc;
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
    if (const int rc = MayChange(); rc != 0) return rc;
    MountName name;
    Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(from, name, stored, content); rc != 0) return rc;
    if (from == to) return 0;
    if (const int refused = NameRefusal(to); refused != 0) return -refused;
    const MountName target = *ParseShown(to);
    MountName found;
    Stored *targetStored = nullptr;
    std::shared_ptr<Content> targetContent;
    // The same file under another case (X.001 to x.001) is a rename too.
    const bool sameFile = target.key == name.key;
    if (!sameFile && (stored_.count(target.key) != 0 || contents_.count(target.key) != 0)) {
        // Another file of that name: replaced, unless it is shown under another spelling.
        if (Find(to, found, targetStored, targetContent) != 0) return -EEXIST;
        if (noReplace) return -EEXIST;
    }
    if (stored != nullptr) {
        // The stored file takes the new name, the target's stored file going in the same commit;
        // a pending copy follows and replaces it there when it is finished, so nothing
        // unfinished is stored now.
        FS_FileDescr renamed{};
        int status = FS_OK;
        if (!RenameStored(session_.device(), stored->descr, name, target, renamed, status)) return Failed(status);
        Stored moved = *stored;
        moved.name = target;
        moved.descr = renamed;
        stored_.erase(name.key);
        stored_[target.key] = moved;
        for (auto &[id, h] : handles_) {
            if (!h.content && h.key == name.key) h.key = target.key;
        }
        if (const int rc = Save(); rc != 0) return rc;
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
    if (sameFile) return 0;
    const auto t = times_.find(name.key);
    if (t != times_.end()) {
        times_[target.key] = t->second;
        times_.erase(name.key);
    }
    return 0;
}

timespec Volume::RootTime() const { return TimeOf(""); }

int Volume::SetTime(const std::string &shown, const timespec &mtime) {
    if (shown.empty()) {
        times_[""] = mtime;
        return 0;
    }
    MountName name;
    Stored *stored = nullptr;
    std::shared_ptr<Content> content;
    if (const int rc = Find(shown, name, stored, content); rc != 0) return rc;
    times_[name.key] = mtime;
    return 0;
}

int Volume::SetHandleTime(uint64_t handle, const timespec &mtime) {
    Handle *h = FindHandle(handle);
    if (h == nullptr) return -EBADF;
    if (!h->content) {
        times_[h->key] = mtime;
    } else if (!h->content->unlinked) {
        times_[h->content->name.key] = mtime;
    }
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
