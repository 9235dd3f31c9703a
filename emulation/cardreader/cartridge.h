// An emulated cartridge: a PEROM chip, a set of flash chips or an unknown chip, with the rules
// of the real parts, counters, a fault plan and an optional host file that mirrors its bytes.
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

class Cartridge {
public:
    enum class Kind { Perom, Flash, Unknown };

    // Null when the identity is not one of the four PEROM chips.
    static std::unique_ptr<Cartridge> MakePerom(uint16_t identity);
    // 1 to 4 chips of identities kFlashChip1M / kFlashChip2M; null otherwise.
    static std::unique_ptr<Cartridge> MakeFlash(const uint16_t *chips, int count);
    static std::unique_ptr<Cartridge> MakeUnknown(uint16_t identity);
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

private:
    explicit Cartridge(Kind kind, uint16_t identity);
    uint8_t *Bytes();
    const uint8_t *Bytes() const;
    void WriteThrough(uint32_t address, uint32_t length);

    Kind kind_;
    uint16_t identity_;
    std::vector<uint16_t> chips_;                      // flash: the chips from address 0
    std::unique_ptr<strata::emu::FlashArray> flash_;   // flash
    std::unique_ptr<strata::emu::BlockArray> pages_;   // PEROM: one block per page
    strata::emu::FaultPlan unknownFaults_;             // unknown chip: nothing to fail but kept
    long peromReads_ = 0, peromBytesRead_ = 0;
    std::FILE *backing_ = nullptr;
};

}  // namespace lode_emu
