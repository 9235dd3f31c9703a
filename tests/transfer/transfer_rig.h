// A formatted 1 MiB flash cartridge with helpers that write transfer files through the library
// and hand their bytes back, or store hand-made bytes as a file and open it for reading.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "support/fixtures.h"

namespace strata::test {

using Bytes = std::vector<uint8_t>;

// The parts one after another.
Bytes Cat(std::initializer_list<Bytes> parts);

class TransferRig {
public:
    TransferRig();

    // Opens a new file for writing, runs body on its handle, closes it and returns its bytes.
    Bytes Written(const std::function<void(int16_t handle)> &body);
    // Stores bytes as a new file and opens it for reading; returns the handle.
    int16_t Open(const Bytes &bytes);
    // The remaining bytes of an open file, read with FS_Getc (which leaves -57 behind; cleared).
    Bytes Rest(int16_t handle);
    void Close(int16_t handle) { FS_CloseR(handle); }

private:
    std::string NextName();
    Rig rig_;
    int next_ = 1;
};

// A default header after which the loader knows where MER records keep their second text:
// early (mode 1) or late (mode 0). Mode 2 is the default header, which leaves it undecided.
HeaderFileStructure HeaderForLayout(int mode);

// Bytes of a hand-made version-5 header (no date, no options) that loads with the given MER
// text layout mode and coordinate scaling.
Bytes HeaderBytes(int mode, bool scaled = false);

// Sets the process time zone (TZ) for the C library's local-time conversion; restored by the
// destructor.
class ProcessZone {
public:
    explicit ProcessZone(const char *tz);
    ~ProcessZone();

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace strata::test
