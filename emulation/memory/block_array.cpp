#include "memory/block_array.h"

#include <cstring>

namespace strata::emu {

BlockArray::BlockArray(uint32_t blockSize, uint32_t blockCount, uint8_t fill)
    : bytes_(static_cast<size_t>(blockSize) * blockCount, fill), blockSize_(blockSize) {}

int16_t BlockArray::ReadBlock(uint32_t block, uint8_t *out) {
    if (block >= BlockCount()) return -103;
    const int16_t rc = faults_.Admit(Op::Read);
    if (rc != -1) return rc;
    ++counters_.readCalls;
    counters_.bytesRead += blockSize_;
    std::memcpy(out, bytes_.data() + static_cast<size_t>(block) * blockSize_, blockSize_);
    return -1;
}

int16_t BlockArray::WriteBlock(uint32_t block, const uint8_t *data) {
    if (block >= BlockCount()) return -103;
    const int16_t rc = faults_.Admit(Op::Program);
    if (rc != -1) return rc;
    ++counters_.writeCalls;
    counters_.bytesWritten += blockSize_;
    std::memcpy(bytes_.data() + static_cast<size_t>(block) * blockSize_, data, blockSize_);
    return -1;
}

}  // namespace strata::emu
