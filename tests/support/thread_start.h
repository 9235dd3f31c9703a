// GoogleTest's per-thread helper started early, on Windows (see thread_start.cpp).
#pragma once

namespace strata::test {

// Makes GoogleTest start its helper thread for the calling thread now, and returns once that
// thread has finished starting. Does nothing off Windows.
void StartGoogleTestThreadEarly();

}  // namespace strata::test
