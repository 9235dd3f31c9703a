// A medium rewritable block by block (a floppy disk, a page-programmable chip), with counters
// and a fault plan like the flash array.
//
// What a torn write leaves depends on the medium (TornModel): a page-programmable chip takes the
// block's bytes in address order, so a prefix of them is new and the rest old; a floppy drive
// whose write is cut part way leaves a sector whose checksum no longer matches, and that sector
// fails every read until it is written again.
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

enum class TornModel {
    Prefix,        // a prefix of the block's bytes is written
    FailingBlock,  // the block reads back as a failing block until it is rewritten
};

// The status a failing block answers to reads.
constexpr int16_t kFailingBlockStatus = -100;

class BlockArray {
public:
    BlockArray(uint32_t blockSize, uint32_t blockCount, uint8_t fill = 0);

    uint32_t BlockSize() const { return blockSize_; }
    uint32_t BlockCount() const { return static_cast<uint32_t>(bytes_.size() / blockSize_); }

    // -1 on success, the fault plan's status, or -103 for a block outside the medium. A failing
    // block answers kFailingBlockStatus to reads.
    int16_t ReadBlock(uint32_t block, uint8_t *out);
    int16_t WriteBlock(uint32_t block, const uint8_t *data);

    void SetTornModel(TornModel model) { torn_ = model; }
    TornModel Torn() const { return torn_; }
    // One flag per block: nonzero while the block fails its reads.
    std::vector<uint8_t> &Failing() { return failing_; }
    // One flag per block: nonzero once a write has reached it since the flags were last cleared.
    std::vector<uint8_t> &Touched() { return touched_; }

    std::vector<uint8_t> &Bytes() { return bytes_; }
    const BlockCounters &Counters() const { return counters_; }
    void ResetCounters() { counters_ = BlockCounters(); }
    FaultPlan &Faults() { return faults_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> failing_;
    std::vector<uint8_t> touched_;
    uint32_t blockSize_;
    TornModel torn_ = TornModel::Prefix;
    BlockCounters counters_;
    FaultPlan faults_;
};

}  // namespace strata::emu
