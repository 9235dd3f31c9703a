/*
 * Runs the volume's consistency check in a forked child and brings the result back through a pipe.
 * The child packs its answer into a string, writes it and exits; the parent reads until the pipe
 * closes, reaps the child and unpacks. The first byte tells a writable volume from a refusal. An
 * answer that is missing, or followed by a failing exit, is thrown as a Failure.
 */
#include "startup_check.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "messages/errors.h"
#include "volume/mounted_check.h"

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

// Raw bytes in the machine's own layout will do, as both ends are one program on either side of a
// fork. Where CheckedLength takes 24 bytes, an answer for two files has 1 + 4 + 48 = 53.
template <typename T>
void Put(std::string &out, T value) {
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Reads a T at at, moving at on; false when answer ends first.
template <typename T>
bool Take(const std::string &answer, size_t &at, T &value) {
    // at never passes the end, so the subtraction cannot wrap.
    if (answer.size() - at < sizeof value) return false;
    std::memcpy(&value, answer.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

// In the child: 'W', the count of whole files and a CheckedLength each; or 'R' and the refusal.
[[noreturn]] void Check(strata_img::Session &session, int out) {
    std::string answer = "W";
    try {
        // As RequireConsistent checks (free flash blocks unread), keeping the files it found whole.
        const strata_img::CheckReport r = strata_img::CheckMounted(session, strata_img::FreeBlocks::Unread);
        std::vector<CheckedLength> whole;
        if (r.writable()) {
            for (const strata_img::CheckedFile &f : r.files) {
                // Leaving a file out refuses nothing: Volume::Directory finds no length for it
                // here, and SizeOf can measure it later.
                if (!f.intact || f.bytes < 0 || f.chainBlocks != f.entryBlocks) continue;
                whole.push_back(CheckedLength{f.entry, f.number, f.entryBlocks, static_cast<int64_t>(f.bytes)});
            }
        } else {
            strata_img::RequireConsistent(session);  // throws the refusal in strata-img's words
        }
        Put<uint32_t>(answer, static_cast<uint32_t>(whole.size()));
        for (const CheckedLength &w : whole) Put(answer, w);
    } catch (const std::exception &e) {
        answer = std::string("R") + e.what();
    }
    ::_exit(WriteAll(out, answer.data(), answer.size()) ? 0 : 1);
}

}  // namespace

std::string CheckForWriting(strata_img::Session &session, std::vector<CheckedLength> &whole) {
    session.Mounted();  // what the mount left pending reaches the file first, so the child writes nothing
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw strata_img::Failure("cannot check the volume: no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw strata_img::Failure("cannot check the volume: no process");
    if (child == 0) {
        ::close(pipeFds[0]);
        // Check leaves by _exit, so the child never runs the parent's code below, nor exit
        // handlers or stdio buffers copied from the parent.
        Check(session, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    // Read before waiting: a child whose answer exceeds what the pipe holds blocks until it is
    // read, so waiting first would hang both.
    const std::string answer = ReadAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (answer.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw strata_img::Failure("the consistency check of the volume did not finish");
    }
    if (answer[0] == 'R') return answer.substr(1);
    size_t at = 1;
    uint32_t files = 0;
    if (!Take(answer, at, files)) throw strata_img::Failure("the consistency check of the volume did not finish");
    whole.clear();
    for (uint32_t i = 0; i < files; ++i) {
        CheckedLength w;
        if (!Take(answer, at, w)) throw strata_img::Failure("the consistency check of the volume did not finish");
        whole.push_back(w);
    }
    return {};
}

}  // namespace strata_mount
