// A NOR flash array: erase sets a whole sector to 0xFF; a program can only clear bits (the cell
// keeps old AND new), and every byte where that differs from what was asked counts as a
// violation of the flash rule. Reads, programs and erases are counted per call and per byte.
//
// A torn program (power cut part way) stores a prefix of its bytes: cells are programmed in
// address order, so the bytes before the cut hold old AND new and the rest are untouched. A torn
// erase leaves the first half of the sector erased and the second half as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/fault_plan.h"

namespace strata::emu {

struct FlashCounters {
    long readCalls = 0;
    long bytesRead = 0;
    long programCalls = 0;
    long bytesProgrammed = 0;
    long erases = 0;
    long violations = 0;
    std::vector<long> erasesPerSector;
};

class FlashArray {
public:
    FlashArray(uint32_t size, uint32_t sectorSize);

    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t SectorSize() const { return sectorSize_; }
    uint32_t SectorCount() const { return Size() / sectorSize_; }

    // -1 on success, or the status the fault plan chose (after a torn operation, what it left);
    // out-of-range requests give -103.
    int16_t Read(uint32_t address, uint8_t *out, uint32_t length);
    int16_t Program(uint32_t address, const uint8_t *data, uint32_t length);
    int16_t EraseSector(uint32_t sector);

    // Sets every byte to 0xFF without counting (the state of a new chip).
    void EraseAllUncounted();

    std::vector<uint8_t> &Bytes() { return bytes_; }
    // One flag per sector: nonzero once a program or erase has reached it since the flags
    // were last cleared (lets a rig undo work by copying back only what changed).
    std::vector<uint8_t> &Touched() { return touched_; }
    const FlashCounters &Counters() const { return counters_; }
    void ResetCounters();
    FaultPlan &Faults() { return faults_; }

    // Violations of every flash array since the process started (tests fail on any).
    static long TotalViolations();
    static void ForgiveViolations(long count);

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> touched_;
    uint32_t sectorSize_;
    FlashCounters counters_;
    FaultPlan faults_;
};

}  // namespace strata::emu
