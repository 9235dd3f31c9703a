/*
 * Gives a flash array its behaviour over a plain byte vector that starts at 0xFF. Each device call
 * checks its range first, so a request outside the array never reaches the fault plan or counts
 * towards its nth operation. The plan then decides, and a refused call leaves bytes, counters and
 * touched flags unchanged. A torn call does part of the work but still returns the plan's status.
 */
#include "memory/flash_array.h"

#include <algorithm>
#include <cstring>

namespace strata::emu {

namespace {
long g_totalViolations = 0;
constexpr int16_t kOutOfRange = -103;
}  // namespace

FlashArray::FlashArray(uint32_t size, uint32_t sectorSize) : bytes_(size, 0xFF), sectorSize_(sectorSize) {
    counters_.erasesPerSector.assign(SectorCount(), 0);
    touched_.assign(SectorCount(), 0);
}

int16_t FlashArray::Read(uint32_t address, uint8_t *out, uint32_t length) {
    // Subtracting avoids 32-bit wrap: address 0xFFFFFFF0 plus length 0x20 would come to 0x10 and
    // pass.
    if (address > Size() || length > Size() - address) return kOutOfRange;
    const int16_t rc = faults_.Admit(Op::Read);
    if (rc != -1) return rc;
    ++counters_.readCalls;
    counters_.bytesRead += length;
    std::memcpy(out, bytes_.data() + address, length);
    return -1;
}

int16_t FlashArray::Program(uint32_t address, const uint8_t *data, uint32_t length) {
    if (address > Size() || length > Size() - address) return kOutOfRange;
    Verdict verdict = Verdict::Go;
    const int16_t rc = faults_.Admit(Op::Program, &verdict);
    if (verdict == Verdict::Fail) return rc;
    if (verdict == Verdict::Tear) {
        // Fewer bytes than asked, never all of them.
        const long torn = faults_.TornBytes();
        const uint32_t most = length > 0 ? length - 1 : 0;
        // With length 256, a torn count of 300 stores 255 bytes and one of 10 stores 10.
        length = torn <= 0 ? 0 : (static_cast<unsigned long>(torn) < most ? static_cast<uint32_t>(torn) : most);
    }
    ++counters_.programCalls;
    counters_.bytesProgrammed += length;
    // Without this guard, address 0 with length 0 would wrap the last address to 0xFFFFFFFF and
    // run past the flags.
    if (length > 0)
        for (uint32_t s = address / sectorSize_; s <= (address + length - 1) / sectorSize_; ++s) touched_[s] = 1;
    uint8_t *cells = bytes_.data() + address;
    long violations = 0;
    // Eight cells at a time; the bytes of a word are counted one by one only when the word
    // breaks the rule.
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t held, asked;
        std::memcpy(&held, cells + i, 8);
        std::memcpy(&asked, data + i, 8);
        const uint64_t stored = held & asked;
        // Held 0x0F and asked 0xF0 store 0x00, one violation however many bits differ.
        if (stored != asked)
            for (int k = 0; k < 8; ++k) violations += static_cast<uint8_t>(stored >> (8 * k)) != static_cast<uint8_t>(asked >> (8 * k));
        std::memcpy(cells + i, &stored, 8);
    }
    for (; i < length; ++i) {
        const uint8_t stored = static_cast<uint8_t>(cells[i] & data[i]);
        violations += stored != data[i];
        cells[i] = stored;
    }
    counters_.violations += violations;
    g_totalViolations += violations;
    return rc;
}

int16_t FlashArray::EraseSector(uint32_t sector) {
    if (sector >= SectorCount()) return kOutOfRange;
    Verdict verdict = Verdict::Go;
    const int16_t rc = faults_.Admit(Op::Erase, &verdict);
    if (verdict == Verdict::Fail) return rc;
    ++counters_.erases;
    ++counters_.erasesPerSector[sector];
    touched_[sector] = 1;
    // A torn erase still counts as a full one.
    const uint32_t erased = verdict == Verdict::Tear ? sectorSize_ / 2 : sectorSize_;
    std::memset(bytes_.data() + static_cast<size_t>(sector) * sectorSize_, 0xFF, erased);
    return rc;
}

void FlashArray::EraseAllUncounted() { std::memset(bytes_.data(), 0xFF, bytes_.size()); }

void FlashArray::ResetCounters() {
    counters_ = FlashCounters();
    // Fresh counters have an empty vector, which EraseSector would index out of bounds.
    counters_.erasesPerSector.assign(SectorCount(), 0);
}

long FlashArray::TotalViolations() { return g_totalViolations; }
// Lowers only the process total; each array keeps its own count.
void FlashArray::ForgiveViolations(long count) { g_totalViolations -= count; }

}  // namespace strata::emu
