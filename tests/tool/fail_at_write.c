/* Preloaded into strata-img by the failed-write tests: the write numbered STRATA_FAIL_AT_WRITE
 * (pwrite, counted from 1) fails with EIO without writing anything, and with STRATA_FAIL_FSYNC
 * set every fsync fails with EIO, as a medium that fails them would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteFn)(int, const void *, size_t, off_t);

static long writes;

static int Fails(void) {
    const char *at = getenv("STRATA_FAIL_AT_WRITE");
    return at != NULL && ++writes == atol(at);
}

ssize_t pwrite(int fd, const void *data, size_t length, off_t offset) {
    static PwriteFn real;
    if (real == NULL) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    if (Fails()) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t length, off_t offset) {
    static PwriteFn real;
    if (real == NULL) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite64");
    if (Fails()) {
        errno = EIO;
        return -1;
    }
    return real(fd, data, length, offset);
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (getenv("STRATA_FAIL_FSYNC") != NULL) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}
