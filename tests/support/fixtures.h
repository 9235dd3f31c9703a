// Shared test fixtures: simulated devices registered as a device table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "sim_device.h"

namespace strata::test {

// Owns simulated devices and the null-terminated table registered with the library.
class Rig {
public:
    explicit Rig(std::vector<emu::Medium> media);
    emu::SimDevice &Sim(size_t i) { return *sims_.at(i); }
    FS_Device *Dev(size_t i) { return sims_.at(i)->Device(); }
    FS_Device **Table() { return table_.data(); }
    // Registers the table and runs FS_Init; returns its status.
    FS_ErrorCode Init(const char *path = nullptr);
    // Registers, initialises and formats device i ("A:" + label); fails the test on error.
    void Format(size_t i = 0, const std::string &label = "TEST");

private:
    std::vector<std::unique_ptr<emu::SimDevice>> sims_;
    std::vector<FS_Device *> table_;
};

// Every medium kind the simulated devices offer.
std::vector<emu::Medium> AllMedia();

// Device letter path: "A:" for 0, "B:" for 1, ... followed by rest.
std::string OnDevice(size_t i, const std::string &rest);

}  // namespace strata::test
