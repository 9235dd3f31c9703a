/*
 * Fills disk images with a position-dependent pattern, puts them into the emulated drives and
 * reads sectors and counters back. Machine and driver state are reset on both sides of a test, so
 * neither media nor geometry carries over.
 */
#include "floppy_rig.h"

#include <cstring>

#include "drivers/floppy/floppy_state.h"
#include "drivers/floppy/kernel_table.h"
#include "standin_kernel.h"

namespace strata::test {

std::vector<uint8_t> PatternedDisk(uint32_t size, int version, uint32_t seed) {
    std::vector<uint8_t> disk(size);
    for (uint32_t i = 0; i < size; ++i) disk[i] = PatternByte(seed, i / kSector, i % kSector);
    // Only bytes 0 to 3 and 14 are overwritten; the rest of block 0 keeps its pattern.
    if (version >= 0) {
        std::memcpy(disk.data(), "KDOS", 4);
        disk[14] = static_cast<uint8_t>(version);
    } else {
        disk[1] = 0;  // never "DOS"
    }
    return disk;
}

void FloppyRig::SetUp() {
    emu_win32_reset();
    floppy::ResetFloppyState();
    floppy::InstallKernel(&emu::win32::StandInKernel());
}

void FloppyRig::TearDown() {
    floppy::ResetFloppyState();
    emu_win32_reset();
}

void FloppyRig::Insert(int drive, const std::vector<uint8_t> &image) {
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(emu_win32_insert_memory(drive, image.data(), static_cast<uint32_t>(image.size())), 0);
}

std::vector<uint8_t> FloppyRig::Sector(int drive, uint32_t sector) {
    std::vector<uint8_t> out(kSector);
    EXPECT_EQ(emu_win32_peek(drive, sector * kSector, out.data(), kSector), 0);
    return out;
}

EmuWin32Counters FloppyRig::Counters() {
    EmuWin32Counters c;
    emu_win32_get_counters(&c);
    return c;
}

}  // namespace strata::test
