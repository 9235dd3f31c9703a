// Test-side reading of the on-medium format straight from a simulated medium's bytes, without
// the library: the current header group, directory entries, chains and the map. Used to check
// what the library wrote and to damage media on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_device.h"

namespace strata::test {

struct RawEntry {
    int index;  // position counted from the first entry of the header block
    uint16_t number, firstBlock, blockCount, reserved;
    std::string name;  // 8 characters as stored
};

class MediumView {
public:
    explicit MediumView(emu::SimDevice &sim) : sim_(sim), geo_(sim.Geo()), raw_(sim.Raw()) {}

    int BlockSize() const { return geo_.blockSize; }
    int BlocksPerSector() const { return geo_.flash ? 65536 / geo_.blockSize : 0; }
    // Header blocks whose bytes 1..3 read "DOS" among every group position (flash) or the one
    // header block.
    std::vector<int> CurrentHeaders() const;
    int Header() const;  // the first of CurrentHeaders(), -1 when none

    uint8_t *Block(int block) { return raw_ + static_cast<size_t>(block) * geo_.blockSize; }
    uint16_t Word(int block, int offset) { return static_cast<uint16_t>(Block(block)[offset] | Block(block)[offset + 1] << 8); }
    void SetWord(int block, int offset, uint16_t v);

    std::vector<RawEntry> Entries();           // every entry but the volume header, free ones too
    std::vector<RawEntry> Files();             // entries whose number is not 0
    bool FindFile(const std::string &name8, int number, RawEntry *out);
    // Byte offset of the entry at index inside the current directory.
    size_t EntryOffset(int index) const;

    bool InUse(int block);  // map says in use (flash: state 3)
    int FlashState(int block);

    // Follows a chain from first; blocks visited (at most limit), false when the chain leaves
    // the data area or is longer than limit.
    bool Chain(uint16_t first, int limit, std::vector<int> *blocks);
    // The bytes of a stored file as its chain holds them.
    std::vector<uint8_t> Contents(const RawEntry &e);

    // Structural checks; empty when sound, else a description of the first fault. With
    // noLeaks, every in-use data block must also belong to a chain.
    std::string Check(bool noLeaks);

private:
    emu::SimDevice &sim_;
    emu::Geometry geo_;
    uint8_t *raw_;  // the medium's bytes: their storage never moves
    int cachedHeader_ = -1;  // set while Check runs: the medium does not change meanwhile
};

std::string Name8(const std::string &name);

}  // namespace strata::test
