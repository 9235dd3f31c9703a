// Shared pieces of the fuzz harnesses: failing loudly, a formatted simulated floppy as drive A:,
// and the input file on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <strata/strata.h>

#include "sim_device.h"

namespace fuzz {

// Aborts (a finding for the fuzzer) with the reason.
[[noreturn]] inline void Fail(const char *what, int rc) {
    std::fprintf(stderr, "fuzz harness: %s (status %d)\n", what, rc);
    std::abort();
}

inline void Expect(bool condition, const char *what, int rc) {
    if (!condition) Fail(what, rc);
}

inline bool OneOf(int rc, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (rc == a) return true;
    return false;
}

// A formatted 1.44 MB floppy registered as the only device and made current.
struct Medium {
    strata::emu::SimDevice sim{strata::emu::Medium::Floppy1440};
    FS_Device *table[2] = {sim.Device(), nullptr};
    Medium() {
        FS_SetDeviceTable(table);
        FS_Init(nullptr);
        if (FS_Format("A:FUZZ") != FS_OK || DoCd("A:") != FS_OK) Fail("cannot format the medium", 0);
    }
};

// Bytes consumed so far on a read handle.
inline long Offset(int16_t h) {
    const FS_OpenFile *f = FS_FileInfo(h);
    return static_cast<long>(f->crossed) * (f->device->blockSize - 2) + f->pos - 2;
}

inline int16_t OpenInput(const char *path) {
    const int16_t h = FS_OpenR(path);
    Expect(h == 0 || h == 1, "cannot open the input", h);
    return h;
}

}  // namespace fuzz
