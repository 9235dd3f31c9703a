/* Preloaded into strata-img by the kill tests: ends the process with SIGKILL at one chosen
 * pwrite, the way a kill would catch it there. The writes of the process are counted from 1;
 * the one numbered STRATA_KILL_AT_WRITE is cut. STRATA_KILL_TEAR (per mille, 0 when unset) says
 * how much of it reaches the file first, in whole pages: a kill during a long write stops it at
 * a page boundary. Without STRATA_KILL_AT_WRITE every write goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteFn)(int, const void *, size_t, off_t);

static long writes;

static ssize_t Cut(PwriteFn real, int fd, const void *data, size_t length, off_t offset) {
    const char *at = getenv("STRATA_KILL_AT_WRITE");
    if (at != NULL && ++writes == atol(at)) {
        const char *tear = getenv("STRATA_KILL_TEAR");
        const long permille = tear != NULL ? atol(tear) : 0;
        const size_t pages = length / 4096 * (size_t)(permille > 0 ? permille : 0) / 1000;
        if (pages > 0) real(fd, data, pages * 4096, offset);
        kill(getpid(), SIGKILL);
    }
    return real(fd, data, length, offset);
}

ssize_t pwrite(int fd, const void *data, size_t length, off_t offset) {
    static PwriteFn real;
    if (real == NULL) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    return Cut(real, fd, data, length, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t length, off_t offset) {
    static PwriteFn real;
    if (real == NULL) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite64");
    return Cut(real, fd, data, length, offset);
}
