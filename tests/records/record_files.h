// Fixture of the record tests: a formatted medium on which records are written into files and
// files are read back byte by byte, and the two load states the loaders are read under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "support/fixtures.h"

namespace strata::test {

using Bytes = std::vector<uint8_t>;

class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override;

    // Creates a new file and returns its write handle; fails the test when it cannot.
    int16_t Create();
    // Closes the write handle and returns the bytes the file holds.
    Bytes Finish(int16_t handle);
    // The bytes a writer puts into a new file.
    template <class Write>
    Bytes Written(Write write) {
        const int16_t h = Create();
        write(h);
        return Finish(h);
    }
    // Stores bytes as a new file and opens it for reading.
    int16_t Open(const Bytes &bytes);
    // The bytes left to read on a read handle (reads to the end of the file).
    static Bytes Rest(int16_t handle);

    emu::SimDevice &Sim() { return rig_.Sim(0); }

    // The state after a transfer load start of a file of version 1 or later.
    static void VersionedStream(int16_t version = 5);

private:
    std::string NextName();
    Rig rig_{{emu::Medium::Floppy1440}};
    int files_ = 0;
    std::string writing_;
};

// Hex dump for failure messages.
std::string Hex(const Bytes &bytes);

}  // namespace strata::test
