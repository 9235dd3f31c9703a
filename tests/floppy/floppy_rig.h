// Fixture of the floppy driver tests: the stand-in machine behind the driver's kernel table, both
// reset before and after every test, and disk images to put into the drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/emulator.h>
#include <strata/strata.h>

namespace strata::test {

struct Family {
    uint32_t platformId;
    const char *name;
};

inline const Family kWin9x{EMU_WIN32_PLATFORM_9X, "Win9x"};
inline const Family kWinNt{EMU_WIN32_PLATFORM_NT, "NT"};
inline void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }
inline std::string FamilyName(const ::testing::TestParamInfo<Family> &info) { return info.param.name; }

constexpr uint32_t kSector = 512;

// Byte j of sector s of a patterned disk: differs from sector to sector and from disk to disk.
inline uint8_t PatternByte(uint32_t seed, uint32_t sector, uint32_t j) {
    return static_cast<uint8_t>(seed * 31 + sector * 7 + j + (sector >> 8));
}

inline std::vector<uint8_t> PatternSector(uint32_t seed, uint32_t sector) {
    std::vector<uint8_t> s(kSector);
    for (uint32_t j = 0; j < kSector; ++j) s[j] = PatternByte(seed, sector, j);
    return s;
}

// A disk of size bytes with every sector patterned; with version >= 0 block 0 carries a volume
// header ("KDOS" and that format version at byte 14), otherwise the disk is unformatted.
std::vector<uint8_t> PatternedDisk(uint32_t size, int version = 1, uint32_t seed = 0);

class FloppyRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Platform(uint32_t id) { emu_win32_set_platform(id); }
    void Insert(int drive, const std::vector<uint8_t> &image);
    FS_Device *Dev(int drive) { return W32_DISK_GetDevicePtr(static_cast<int16_t>(drive)); }
    // The disk's sector as the machine holds it.
    std::vector<uint8_t> Sector(int drive, uint32_t sector);
    EmuWin32Counters Counters();
};

// The rig run once per platform family.
class FamilyRig : public FloppyRig, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        FloppyRig::SetUp();
        Platform(GetParam().platformId);
    }
    bool Is9x() const { return GetParam().platformId == EMU_WIN32_PLATFORM_9X; }
};

}  // namespace strata::test
