// The few operating-system calls strata-img makes beyond standard C++, under their POSIX names.
// On POSIX systems this header adds nothing. On Windows it supplies them over the Win32 calls,
// with the same meaning where the tool relies on it:
//  - pread/pwrite: positioned reads and writes (ReadFile/WriteFile with an offset) that leave
//    the file position alone; fsync flushes the file to the medium (FlushFileBuffers);
//  - flock: the whole-file advisory lock, LockFileEx on one byte far beyond any image, so that
//    it excludes other lockers only and never blocks a plain read or write of the data;
//  - O_CLOEXEC: files are opened in binary mode and not inherited by child processes.
#pragma once

#include <string>

#ifdef _WIN32
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)
#endif

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#ifndef EWOULDBLOCK
#define EWOULDBLOCK 140
#endif

ssize_t pread(int fd, void *buffer, size_t length, uint64_t offset);
ssize_t pwrite(int fd, const void *data, size_t length, uint64_t offset);
int fsync(int fd);
// LOCK_SH or LOCK_EX, with LOCK_NB to fail at once (errno EWOULDBLOCK) instead of waiting.
int flock(int fd, int how);
int setenv(const char *name, const char *value, int overwrite);
// The calendar time of a UTC breakdown.
inline time_t timegm(struct tm *t) { return _mkgmtime(t); }

namespace strata_img {
// Creates path, which must not exist, for writing in binary mode; it can be removed while open
// (see RemoveOnInterrupt). A descriptor, or -1 with errno set.
int CreateNewFile(const std::string &path);
// Puts the file from in place of to, replacing a file there when replace is set (otherwise a
// file there fails it with EEXIST). False with errno set.
bool ReplaceFileWith(const std::string &from, const std::string &to, bool replace = true);
// Until called again, Ctrl-C, Ctrl-Break or the console closing first removes path (empty: no
// file), then ends the process as it would have ended without this.
void RemoveOnInterrupt(const std::string &path);
}  // namespace strata_img
#endif

namespace strata_img {

// What ends a folder's name in a host path.
#ifdef _WIN32
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif

// Makes standard input, output and error carry bytes unchanged (Windows opens them in text
// mode, which turns \n into \r\n and ends input at a Ctrl-Z).
void UseBinaryStandardStreams();
// True when standard error is an interactive terminal or console that can show progress.
bool StandardErrorIsTerminal();
// The columns of the terminal or console standard error shows, or 0 when that is not known.
int StandardErrorColumns();

}  // namespace strata_img
