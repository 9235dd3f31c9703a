/*
 * Moves whole files between the host and memory, with "-" standing for the standard streams.
 * Reading collects everything into one vector. Writing lets the caller's produce function push
 * pieces into a sink, which ends in WriteFd whatever the target is. Errors surface as Failure
 * exceptions, and descriptors opened here are closed before these leave.
 */
#include "local_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"

namespace strata_img {
namespace {

// write may take fewer bytes than asked, so the loop advances by what was taken: of 100 bytes with
// 60 written, the next call gets the last 40. An interrupted call is repeated unchanged.
void WriteFd(int fd, const void *data, size_t length, const std::string &what) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure("cannot write " + what + ": " + std::strerror(errno));
        p += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

std::vector<uint8_t> ReadLocal(const std::string &path) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the read's error is saved first.
            const int e = errno;
            if (!standardInput) ::close(fd);
            throw Failure("cannot read " + (standardInput ? std::string("standard input") : path) + ": " + std::strerror(e));
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    if (!standardInput) ::close(fd);
    return data;
}

void WriteLocal(const std::string &path, const std::function<void(const std::function<void(const void *, size_t)> &)> &produce) {
    if (path == "-") {
        produce([](const void *data, size_t length) { WriteFd(STDOUT_FILENO, data, length, "standard output"); });
        return;
    }
    // Something other than a plain file (a device such as /dev/null, a pipe, a symbolic link) is
    // written as it is: renaming a new file over it would replace it.
    struct stat st;
    // lstat looks at the link itself; stat would report its target as a plain file, and the rename
    // below would then replace the link. A missing path fails lstat and takes the temporary-file
    // route.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
        try {
            produce([&](const void *data, size_t length) { WriteFd(fd, data, length, path); });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return;
    }
    // Being in the same directory keeps the rename within one file system, and the process id
    // keeps two concurrent runs apart.
    const std::string temporary = path + ".strata-img-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot create " + path + ": " + std::strerror(errno));
    try {
        produce([&](const void *data, size_t length) { WriteFd(fd, data, length, path); });
        // Flushing before the rename brings out late write errors while the earlier file is still
        // in place.
        if (::fsync(fd) != 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        throw Failure("cannot create " + path + ": " + std::strerror(e));
    }
}

std::string Extension(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A point before the last slash belongs to a directory: "a.d/file" has no extension, while
    // "a.d/x.MER" gives "mer".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace strata_img
