// A medium rewritable block by block (a floppy disk, a page-programmable chip), with counters
// and a fault plan like the flash array.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/fault_plan.h"

namespace strata::emu {

struct BlockCounters {
    long readCalls = 0;
    long bytesRead = 0;
    long writeCalls = 0;
    long bytesWritten = 0;
};

class BlockArray {
public:
    BlockArray(uint32_t blockSize, uint32_t blockCount, uint8_t fill = 0);

    uint32_t BlockSize() const { return blockSize_; }
    uint32_t BlockCount() const { return static_cast<uint32_t>(bytes_.size() / blockSize_); }

    // -1 on success, the fault plan's status, or -103 for a block outside the medium.
    int16_t ReadBlock(uint32_t block, uint8_t *out);
    int16_t WriteBlock(uint32_t block, const uint8_t *data);

    std::vector<uint8_t> &Bytes() { return bytes_; }
    const BlockCounters &Counters() const { return counters_; }
    void ResetCounters() { counters_ = BlockCounters(); }
    FaultPlan &Faults() { return faults_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t blockSize_;
    BlockCounters counters_;
    FaultPlan faults_;
};

}  // namespace strata::emu
