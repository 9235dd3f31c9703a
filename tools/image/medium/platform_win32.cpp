// The Windows side of platform.h, over the Win32 calls.
#ifdef _WIN32
#include "medium/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <windows.h>

namespace {

// The handle stays the descriptor's own: closing the descriptor closes it, so callers must not.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Splits a 64-bit offset into the two halves Win32 takes. kLockByte gives Offset 0 and OffsetHigh
// 0x7FFFFFFF.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Codes without a case become EIO. A lock already held elsewhere has to come out as EWOULDBLOCK,
// the value ImageLock tests for.
void SetErrno(DWORD error) {
    switch (error) {
        case ERROR_LOCK_VIOLATION:
        case ERROR_IO_PENDING: errno = EWOULDBLOCK; break;
        case ERROR_ACCESS_DENIED: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_INVALID_HANDLE: errno = EBADF; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        default: errno = EIO; break;
    }
}

// The byte the lock is taken on: beyond the end of any image, so that holding it never stands
// in the way of reading or writing the image's own bytes (Windows locks are mandatory).
constexpr uint64_t kLockByte = 0x7FFFFFFF00000000ull;

}  // namespace

ssize_t pread(int fd, void *buffer, size_t length, uint64_t offset) {
    OVERLAPPED o = At(offset);
    DWORD got = 0;
    if (!ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(length), &got, &o)) {
        // ReadFile reports a read at or past the end as an error when an offset is given, where
        // POSIX callers expect a count of 0.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        SetErrno(GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t pwrite(int fd, const void *data, size_t length, uint64_t offset) {
    OVERLAPPED o = At(offset);
    DWORD put = 0;
    if (!WriteFile(HandleOf(fd), data, static_cast<DWORD>(length), &put, &o)) {
        SetErrno(GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(put);
}

int fsync(int fd) {
    if (FlushFileBuffers(HandleOf(fd))) return 0;
    SetErrno(GetLastError());
    return -1;
}

int flock(int fd, int how) {
    const HANDLE h = HandleOf(fd);
    OVERLAPPED o = At(kLockByte);
    DWORD flags = 0;
    // LockFileEx takes a shared lock when the exclusive flag is absent, so LOCK_SH needs no test
    // of its own.
    if (how & LOCK_EX) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (how & LOCK_NB) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(h, flags, 0, 1, 0, &o)) return 0;
    SetErrno(GetLastError());
    return -1;
}

int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    const std::string entry = std::string(name) + "=" + value;
    const int rc = _putenv(entry.c_str()) == 0 ? 0 : -1;
    // Lets the C runtime pick up a changed TZ at once.
    _tzset();
    return rc;
}

namespace strata_img {
namespace {

// The file the console handler removes: written before the handler may look at it.
char g_interruptPath[MAX_PATH + 64];
// Nonzero while g_interruptPath holds a complete path. Windows runs the handler on a thread of its
// own, which may look at this at any moment.
volatile LONG g_interruptLive = 0;

BOOL WINAPI RemoveThenEnd(DWORD) {
    if (g_interruptLive) DeleteFileA(g_interruptPath);
    return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

int CreateNewFile(const std::string &path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    // A successful _open_osfhandle hands the handle to the descriptor; after a failure it is still
    // ours to close.
    if (fd < 0) CloseHandle(h);
    return fd;
}

bool ReplaceFileWith(const std::string &from, const std::string &to, bool replace) {
    // Without the replace flag an existing target fails the move, which SetErrno turns into
    // EEXIST.
    const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExA(from.c_str(), to.c_str(), flags)) return true;
    SetErrno(GetLastError());
    return false;
}

void RemoveOnInterrupt(const std::string &path) {
    static bool installed = false;
    // Cleared before the path is rewritten and set again after, so that the handler is not pointed
    // at a half-copied name.
    g_interruptLive = 0;
    if (path.empty() || path.size() >= sizeof g_interruptPath) return;
    std::memcpy(g_interruptPath, path.c_str(), path.size() + 1);
    g_interruptLive = 1;
    // Registered once, as each further call would add the handler again; a failed attempt is
    // repeated next time.
    if (!installed) installed = SetConsoleCtrlHandler(RemoveThenEnd, TRUE) != 0;
}

void UseBinaryStandardStreams() {
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);  // messages end in \n as on POSIX systems; a console shows them alike
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    // Fails for a file or pipe, which is the whole test; the mode is not used.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: columns 0 to 79 make 80.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace strata_img
#endif
