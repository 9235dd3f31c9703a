/*
 * Keeps a medium as one flat run of bytes and passes each block access through three gates in
 * order: the range check, the fault plan, then the copy. A block outside the medium is turned away
 * before the plan is asked, so it neither counts towards a planned fault nor changes a counter.
 */
#include "memory/block_array.h"

#include <cstring>

namespace strata::emu {

BlockArray::BlockArray(uint32_t blockSize, uint32_t blockCount, uint8_t fill)
    : bytes_(static_cast<size_t>(blockSize) * blockCount, fill), failing_(blockCount, 0), touched_(blockCount, 0), blockSize_(blockSize) {}

int16_t BlockArray::ReadBlock(uint32_t block, uint8_t *out) {
    if (block >= BlockCount()) return -103;
    const int16_t rc = faults_.Admit(Op::Read);
    if (rc != -1) return rc;
    ++counters_.readCalls;
    counters_.bytesRead += blockSize_;
    // Counted as a full read although out is left unwritten.
    if (failing_[block]) return kFailingBlockStatus;
    std::memcpy(out, bytes_.data() + static_cast<size_t>(block) * blockSize_, blockSize_);
    return -1;
}

int16_t BlockArray::WriteBlock(uint32_t block, const uint8_t *data) {
    if (block >= BlockCount()) return -103;
    Verdict verdict = Verdict::Go;
    const int16_t rc = faults_.Admit(Op::Program, &verdict);
    if (verdict == Verdict::Fail) return rc;
    uint8_t *at = bytes_.data() + static_cast<size_t>(block) * blockSize_;
    ++counters_.writeCalls;
    touched_[block] = 1;
    if (verdict == Verdict::Tear) {
        if (torn_ == TornModel::FailingBlock) {
            failing_[block] = 1;
            return rc;
        }
        const long torn = faults_.TornBytes();
        // With 512-byte blocks, 600 torn bytes become 511 and -5 becomes 0, so the last byte keeps
        // its old value.
        const uint32_t most = blockSize_ - 1;
        const uint32_t n = torn <= 0 ? 0 : (static_cast<unsigned long>(torn) < most ? static_cast<uint32_t>(torn) : most);
        counters_.bytesWritten += n;
        std::memcpy(at, data, n);
        return rc;
    }
    counters_.bytesWritten += blockSize_;
    std::memcpy(at, data, blockSize_);
    failing_[block] = 0;
    return rc;
}

}  // namespace strata::emu
