// GoogleTest on Windows keeps its per-thread values (the SCOPED_TRACE stack, the result
// reporter) in a registry that starts a helper thread the first time a thread uses one. When a
// test uses SCOPED_TRACE just before it ends, that thread may still be starting when the
// process exits; wine 8 (i386) then kills it inside its own start-up and dies with SIGSEGV in
// its signal handler (exit status 139 after "[  PASSED  ]"). Starting the helper before the
// first test, and waiting until it has reached its thread-attach notifications, keeps every
// thread start out of the process exit.
#include "support/thread_start.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <atomic>

namespace {

std::atomic<long> threadsStarted{0};

void NTAPI CountThreadStart(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) threadsStarted.fetch_add(1);
}

}  // namespace

// A TLS callback of the program: the loader calls it in every new thread once the thread is
// running Windows code, after its start-up in wine.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK strata_count_thread_start =
    CountThreadStart;
#endif

namespace strata::test {

void StartGoogleTestThreadEarly() {
#if defined(_WIN32)
    const long before = threadsStarted.load();
    { SCOPED_TRACE("start GoogleTest's per-thread helper"); }
    // Bounded: a helper that never starts must not hang the run (the exit race then remains).
    for (int waited = 0; threadsStarted.load() == before && waited < 30000; ++waited) Sleep(1);
#endif
}

}  // namespace strata::test
