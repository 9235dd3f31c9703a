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
