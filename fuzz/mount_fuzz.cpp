// Mounts arbitrary bytes as a floppy, a 1 MiB flash cartridge or a PEROM cartridge and does
// what a host does with it (mount_exercise.h): no crash, hang, sanitizer report or read outside
// a buffer or the medium, whatever the medium holds.
//
// Input: one byte choosing the medium, then patches laid over a formatted medium that holds a
// few files: two bytes (little-endian) naming a block, then up to one block of bytes for it;
// patch after patch to the end of the input. The seeds (corpus/mount, made by mount_seeds) hold
// the header, directory and map blocks of such media unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <strata/strata.h>

#include "frame/state.h"
#include "memory/flash_array.h"
#include "mount_exercise.h"
#include "mount_media.h"
#include "sim_device.h"

namespace {

[[noreturn]] void Fail(const char *what, int rc) {
    std::fprintf(stderr, "mount_fuzz: %s (status %d)\n", what, rc);
    std::abort();
}

struct Prepared {
    std::unique_ptr<strata::emu::SimDevice> sim;
    strata::emu::SimDevice::Image base;
    FS_Device *table[2];
};

Prepared &MediumFor(int kind) {
    static Prepared media[mount_media::kKinds];
    Prepared &p = media[kind];
    if (!p.sim) {
        p.sim = mount_media::MakeFormatted(kind);
        if (!p.sim) Fail("cannot prepare the medium", kind);
        p.sim->Save(&p.base);
        p.table[0] = p.sim->Device();
        p.table[1] = nullptr;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Prepared &p = MediumFor(data[0] % mount_media::kKinds);
    strata::emu::SimDevice &sim = *p.sim;
    sim.Restore(p.base);
    sim.Faults().Clear();
    const int bs = sim.Geo().blockSize;
    const int blocks = static_cast<uint16_t>(sim.Geo().blockCount);
    for (size_t at = 1; at + 2 <= size;) {
        const int block = (data[at] | data[at + 1] << 8) % blocks;
        at += 2;
        const size_t n = size - at < static_cast<size_t>(bs) ? size - at : static_cast<size_t>(bs);
        std::memcpy(sim.Raw() + static_cast<size_t>(block) * static_cast<size_t>(bs), data + at, n);
        at += n;
    }
    strata::ResetLibraryState();
    const long violations = strata::emu::FlashArray::TotalViolations();
    mount_exercise::Exercise(p.table, Fail);
    // A damaged map may send a write to a programmed block: damage, not a fault of the harness.
    strata::emu::FlashArray::ForgiveViolations(strata::emu::FlashArray::TotalViolations() - violations);
    return 0;
}
