#include "commands/local_files.h"

#include <cctype>
#include <iterator>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "medium/platform.h"
#include "messages/errors.h"
#include "names/file_names.h"

namespace strata_img {
namespace {

void WriteFd(int fd, const void *data, size_t length, const std::string &what) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write " + Echoed(what) + ": " + std::strerror(errno));
        p += n;
        length -= static_cast<size_t>(n);
    }
}

// Gathers what a producer hands over in small pieces (a stored file comes a block at a time)
// into writes of up to 64 KiB.
class BufferedFd {
 public:
    BufferedFd(int fd, const std::string &what) : fd_(fd), what_(what) { buffer_.reserve(kSize); }
    void Put(const void *data, size_t length) {
        if (buffer_.size() + length > kSize) Flush();
        if (length >= kSize) return WriteFd(fd_, data, length, what_);
        const auto *p = static_cast<const uint8_t *>(data);
        buffer_.insert(buffer_.end(), p, p + length);
    }
    void Flush() {
        if (!buffer_.empty()) WriteFd(fd_, buffer_.data(), buffer_.size(), what_);
        buffer_.clear();
    }

 private:
    static constexpr size_t kSize = 65536;
    int fd_;
    const std::string &what_;
    std::vector<uint8_t> buffer_;
};

// Runs produce with a sink that writes to fd through a buffer.
void ProduceInto(int fd, const std::string &what, const std::function<void(const LocalSink &)> &produce) {
    BufferedFd out(fd, what);
    produce([&](const void *data, size_t length) { out.Put(data, length); });
    out.Flush();
}

}  // namespace

LocalReader::LocalReader(const std::string &path)
    : path_(path == "-" ? std::string("standard input") : path) {
    fd_ = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Failure("cannot open " + Echoed(path) + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
}

LocalReader::~LocalReader() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
}

size_t LocalReader::Read(uint8_t *buffer, size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw Failure("cannot read " + Echoed(path_) + ": " + std::strerror(errno));
    }
}

std::vector<uint8_t> ReadLocal(const std::string &path, size_t limit) {
    LocalReader reader(path);
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    while (const size_t n = reader.Read(buffer, sizeof buffer)) {
        if (data.size() + n > limit) {
            throw Failure((path == "-" ? std::string("standard input") : Echoed(path)) + ": more than " +
                          std::to_string(limit) + " bytes, more than this command reads");
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

namespace {

#ifdef _WIN32
// While alive, Ctrl-C or the console closing first removes the temporary file.
class TemporaryGuard {
 public:
    explicit TemporaryGuard(const std::string &path) { RemoveOnInterrupt(path); }
    ~TemporaryGuard() { RemoveOnInterrupt(""); }
    TemporaryGuard(const TemporaryGuard &) = delete;
    TemporaryGuard &operator=(const TemporaryGuard &) = delete;
};
#else
// The temporary file being written, removed by a signal that ends the process before it is
// renamed into place. Only async-signal-safe calls touch it from the handler.
char g_temporary[PATH_MAX + 64];
volatile sig_atomic_t g_temporaryLive = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryAndDie(int signal) {
    if (g_temporaryLive) ::unlink(g_temporary);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// While alive, a signal that ends the process first removes the temporary file.
class TemporaryGuard {
 public:
    explicit TemporaryGuard(const std::string &path) {
        if (path.size() >= sizeof g_temporary) throw Failure("cannot create " + Echoed(path) + ": the path is too long");
        std::memcpy(g_temporary, path.c_str(), path.size() + 1);
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
            // A signal the shell ignores (a background job's SIGINT) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &action, nullptr);
        }
        g_temporaryLive = 1;
    }
    ~TemporaryGuard() {
        g_temporaryLive = 0;
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    TemporaryGuard(const TemporaryGuard &) = delete;
    TemporaryGuard &operator=(const TemporaryGuard &) = delete;

 private:
    struct sigaction previous_[std::size(kEndingSignals)];
};
#endif

void WriteInPlace(const std::string &path, const std::function<void(const LocalSink &)> &produce) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot open " + Echoed(path) + ": " + std::strerror(errno));
    try {
        ProduceInto(fd, path, produce);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

#ifndef _WIN32  // hard links are kept on POSIX systems only
// Copies the file open on from (read from its start) over the file at path, in place.
void CopyInPlace(int from, const std::string &path) {
    if (::lseek(from, 0, SEEK_SET) != 0) throw Failure("cannot read back " + Echoed(path) + ": " + std::strerror(errno));
    WriteInPlace(path, [&](const LocalSink &sink) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw Failure("cannot read back " + Echoed(path) + ": " + std::strerror(errno));
            if (n == 0) break;
            sink(buffer, static_cast<size_t>(n));
        }
    });
}
#endif

#ifndef _WIN32
// Renames from to to unless something is there: false with errno EEXIST when it is.
bool RenameNew(const std::string &from, const std::string &to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;  // else a file system without it
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}
#endif

}  // namespace

LocalWrite WriteLocal(const std::string &path, const std::function<void(const LocalSink &)> &produce,
                      bool keepExisting) {
    if (path == "-") {
        ProduceInto(STDOUT_FILENO, "standard output", produce);
        return LocalWrite::Created;
    }
    // A symbolic link to a plain file is followed, so that the file it names is replaced as a
    // plain file is and the link stays.
    std::string target = path;
    struct stat st;
#ifdef _WIN32
    const bool exists = ::stat(path.c_str(), &st) == 0;
#else
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        struct stat pointed;
        if (::realpath(path.c_str(), resolved) != nullptr && ::stat(resolved, &pointed) == 0 &&
            S_ISREG(pointed.st_mode)) {
            target = resolved;
            st = pointed;
        }
    }
#endif
    if (exists && keepExisting) return LocalWrite::Kept;
    if (exists && !S_ISREG(st.st_mode)) {
        WriteInPlace(path, produce);
        return LocalWrite::Created;
    }
    const std::string temporary = target + ".strata-img-" + std::to_string(::getpid());
    TemporaryGuard guard(temporary);
#ifdef _WIN32
    const int fd = CreateNewFile(temporary);
#else
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
#endif
    if (fd < 0) throw Failure("cannot create " + Echoed(path) + ": " + std::strerror(errno));
    try {
#ifndef _WIN32
        if (exists) {
            // The new file takes the old one's group and owner where the user may give them
            // (root may; others keep their own), then its permissions, set last because a
            // change of owner clears set-user-ID bits.
            if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
                // Neither could be given: the file keeps the user's own, as any new file would.
            }
            if (::fchmod(fd, st.st_mode & 07777) != 0) {
                throw Failure("cannot set the permissions of " + Echoed(path) + ": " + std::strerror(errno));
            }
        }
#endif
        ProduceInto(fd, path, produce);
        if (::fsync(fd) != 0) throw Failure("cannot write " + Echoed(path) + ": " + std::strerror(errno));
#ifndef _WIN32
        if (exists && st.st_nlink > 1) CopyInPlace(fd, target);
#endif
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
#ifdef _WIN32
    if (!ReplaceFileWith(temporary, target, !keepExisting)) {
#else
    if (exists && st.st_nlink > 1) {
        ::unlink(temporary.c_str());
        return LocalWrite::Replaced;
    }
    if (keepExisting ? !RenameNew(temporary, target) : std::rename(temporary.c_str(), target.c_str()) != 0) {
#endif
        const int e = errno;
        ::unlink(temporary.c_str());
        if (keepExisting && e == EEXIST) return LocalWrite::Kept;  // it appeared meanwhile
        throw Failure("cannot create " + Echoed(path) + ": " + std::strerror(e));
    }
    return exists ? LocalWrite::Replaced : LocalWrite::Created;
}

std::string Extension(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of(kPathSeparators);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace strata_img
