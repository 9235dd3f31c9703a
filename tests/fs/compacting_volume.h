// A 1 MiB flash volume whose next creates compact sectors, for the tests of failures during a
// compaction: 25 files of 64 blocks (F00.1 to F24.1, each half a sector, from block 256 on),
// F05.1 and F12.1 deleted. A create of 100 blocks then fills the free half of sector 14 and
// compacts sector 4 through the spare, sector 15 (F04.1 stays, in blocks 512 to 575); one of 40
// more compacts sector 8. Device B is a formatted 1.44 MB floppy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace strata::test {

// Stored files by "NAME.NUMBER" and their bytes.
using Files = std::map<std::string, const std::vector<uint8_t> *>;

// Creates "A:" + key with bytes in one write: the status of the first call that fails, or -1.
int16_t CreateFile(const std::string &key, const std::vector<uint8_t> &bytes);

// Empty when the volume holds one of the allowed sets of files, each byte for byte, and no
// block is in use that no file names; else what differs.
std::string CheckFiles(const std::vector<Files> &allowed);

class CompactingVolume {
public:
    static constexpr int kPayload = 510;  // data bytes of a block
    static constexpr int kBps = 128;      // blocks per sector
    static constexpr int kSpare = 15;

    CompactingVolume();
    emu::SimDevice &Sim() { return rig_.Sim(0); }
    FS_Device *Dev() { return rig_.Dev(0); }
    // Back to the volume as built, powered up (a fresh library, FS_Init): FS_Init's status.
    int16_t Restart();
    // A fresh library on the medium as it is: FS_Init's status.
    int16_t PowerUp();
    const Files &Stored() const { return stored_; }
    // The creates, in order, as their files.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &Creates() const { return creates_; }
    // Runs the creates up to the first that fails: its status, or -1. before and after receive
    // the files before and after the create that failed (both the files at the end otherwise).
    int16_t RunCreates(Files *before, Files *after);
    // Runs the first create from the start (powered up), logging its writes (programs and
    // erases): the index in writes of the erase of its first compaction's source sector, the one
    // that the copy back of F04.1's 64 blocks and the spare's erase follow (an erase before it may
    // make room for the compaction's mark in the other header sector).
    size_t SourceErase(std::vector<emu::Op> *writes);

private:
    Rig rig_{{emu::Medium::Flash1M, emu::Medium::Floppy1440}};
    emu::SimDevice::Image start_;
    std::map<std::string, std::vector<uint8_t>> bytes_;
    Files stored_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> creates_;
};

}  // namespace strata::test
