// A formatted simulated medium on device A: with helpers to store and read back whole files
// through the exports, and a view of the medium's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "medium_view.h"
#include "support/fixtures.h"

namespace strata::test {

std::vector<uint8_t> Pattern(size_t n, unsigned seed = 1);

// Records the block numbers a device is asked to write while it lives (one at a time).
class WriteLog {
public:
    explicit WriteLog(FS_Device *dev);
    ~WriteLog();
    const std::vector<int> &Blocks() const { return blocks_; }

private:
    static FS_ErrorCode Logged(FS_Device *dev, int16_t block, const uint8_t *data);
    FS_Device *dev_;
    FS_ErrorCode (*original_)(FS_Device *, int16_t, const uint8_t *);
    std::vector<int> blocks_;
};

class FileRig {
public:
    explicit FileRig(emu::Medium medium) : rig_({medium}) { rig_.Format(0); }
    emu::SimDevice &Sim() { return rig_.Sim(0); }
    FS_Device *Dev() { return rig_.Dev(0); }
    Rig &Base() { return rig_; }
    MediumView View() { return MediumView(rig_.Sim(0)); }
    int BlockSize() { return rig_.Sim(0).Geo().blockSize; }
    int Payload() { return BlockSize() - 2; }  // data bytes of a full block

    // Creates path with bytes (written with FS_WriteFileEx); the status of the first failing step.
    FS_ErrorCode Store(const std::string &path, const std::vector<uint8_t> &bytes);
    // Reads the whole file with FS_Getc; the status of FS_OpenR, or -1 with the bytes.
    FS_ErrorCode Load(const std::string &path, std::vector<uint8_t> *bytes);

private:
    Rig rig_;
};

}  // namespace strata::test
