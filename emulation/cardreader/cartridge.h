// An emulated cartridge: a PEROM chip, a set of flash chips or an unknown chip, with the rules
// of the real parts, counters, a fault plan and an optional host file that mirrors its bytes. An
// unknown chip may hold bytes, stored either as a page-programmable chip stores them or as
// flash (see MakeUnknown).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <strata/emulator.h>

#include "memory/block_array.h"
#include "memory/fault_plan.h"
#include "memory/flash_array.h"

namespace lode_emu {

constexpr uint16_t kNoAnswer = 0xFFFF;  // what a bus reads where no chip answers
constexpr uint16_t kFlashChip1M = 0x89A6;
constexpr uint16_t kFlashChip2M = 0x89AA;
constexpr uint32_t kSectorSize = 0x10000;
constexpr uint32_t kMaxUnknownSize = 0x1000000;
constexpr size_t kMaxLogEntries = 65536;  // entries a call log keeps

class Cartridge {
public:
    enum class Kind { Perom, Flash, Unknown };

    // Null when the identity is not one of the four PEROM chips.
    static std::unique_ptr<Cartridge> MakePerom(uint16_t identity);
    // 1 to 4 chips of identities kFlashChip1M / kFlashChip2M; null otherwise.
    static std::unique_ptr<Cartridge> MakeFlash(const uint16_t *chips, int count);
    // A chip no table knows. Without bytes it reads 0xFF and refuses writes; with size bytes (up
    // to kMaxUnknownSize) it keeps them: pageSize > 0 stores whole pages in place (size a multiple
    // of pageSize), pageSize 0 behaves as flash (programs clear bits, 64 KiB sectors erase; size
    // a multiple of 64 KiB). Null for any other size.
    static std::unique_ptr<Cartridge> MakeUnknown(uint16_t identity, uint32_t size = 0, uint32_t pageSize = 0);
    ~Cartridge();

    Kind kind() const { return kind_; }
    uint32_t Size() const;
    // Identity answered to the PEROM identity read, and to the flash identity read at address.
    uint16_t PeromIdentity() const;
    uint16_t FlashIdentityAt(uint32_t address) const;
    // The chip identity a reader reports in its information record: the PEROM identity, the
    // first flash chip's, or the unknown chip's.
    uint16_t ChipIdentity() const { return identity_; }

    // Chip transfers: 0 on success, else the library's failure answer.
    int Read(uint32_t address, uint8_t *out, uint32_t length);
    int WritePages(uint32_t address, const uint8_t *data, uint32_t length);
    int Program(uint32_t address, const uint8_t *data, uint32_t length, bool verify);
    int EraseSectorAt(uint32_t address);

    // Direct access for rigs and tests: no counters, faults or flash rule.
    bool Peek(uint32_t address, uint8_t *out, uint32_t length) const;
    bool Poke(uint32_t address, const uint8_t *data, uint32_t length);

    int BackByFile(const std::string &path);

    strata::emu::FaultPlan &Faults();
    void Counters(lodeEmu_Counters *out) const;
    void ResetCounters();
    long SectorErases(uint32_t sector) const;
    // Every erase call, in order (the first kMaxLogEntries since cleared).
    std::vector<lodeEmu_Erase> &EraseLog() { return eraseLog_; }

private:
    explicit Cartridge(Kind kind, uint16_t identity);
    uint8_t *Bytes();
    const uint8_t *Bytes() const;
    void WriteThrough(uint32_t address, uint32_t length);

    Kind kind_;
    uint16_t identity_;
    std::vector<uint16_t> chips_;                      // flash: the chips from address 0
    std::unique_ptr<strata::emu::FlashArray> flash_;   // flash, and an unknown chip kept as flash
    std::unique_ptr<strata::emu::BlockArray> pages_;   // PEROM and an unknown paged chip: a block a page
    strata::emu::FaultPlan unknownFaults_;             // unknown chip without bytes: nothing to fail
    long peromReads_ = 0, peromBytesRead_ = 0;
    std::FILE *backing_ = nullptr;
    std::vector<lodeEmu_Erase> eraseLog_;
};

}  // namespace lode_emu
