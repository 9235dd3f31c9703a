#include "startup_check.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "errors.h"
#include "mounted_check.h"

namespace strata_mount {
namespace {

bool WriteAll(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return out;
        out.append(buffer, static_cast<size_t>(r));
    }
}

// In the child: 'W', or 'R' and the refusal.
[[noreturn]] void Check(strata_img::Session &session, int out) {
    std::string answer = "W";
    try {
        strata_img::RequireConsistent(session);  // throws the refusal in strata-img's words
    } catch (const std::exception &e) {
        answer = std::string("R") + e.what();
    }
    ::_exit(WriteAll(out, answer.data(), answer.size()) ? 0 : 1);
}

}  // namespace

std::string CheckForWriting(strata_img::Session &session) {
    session.Mounted();  // what the mount left pending reaches the file first, so the child writes nothing
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw strata_img::Failure("cannot check the volume: no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw strata_img::Failure("cannot check the volume: no process");
    if (child == 0) {
        ::close(pipeFds[0]);
        Check(session, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    const std::string answer = ReadAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (answer.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw strata_img::Failure("the consistency check of the volume did not finish");
    }
    if (answer[0] == 'R') return answer.substr(1);
    return {};
}

}  // namespace strata_mount
