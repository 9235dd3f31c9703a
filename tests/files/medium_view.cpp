/*
 * Decodes the raw bytes of a simulated medium into headers, directory entries, map states and file
 * chains, and tests whether they agree. Directory and map are found relative to the block Header()
 * returns; Files filters Entries, Chain follows link words, and Contents joins the data behind
 * them. Check combines these and pins the header it found in cachedHeader_ while it runs, so its
 * helpers need not scan again. Outside Check the header is looked up afresh, so a view follows a
 * move of the header group.
 */
#include "medium_view.h"

#include <cstring>

namespace strata::test {

std::string Name8(const std::string &name) {
    std::string n = name.substr(0, 8);
    n.resize(8, ' ');
    return n;
}

std::vector<int> MediumView::CurrentHeaders() const {
    std::vector<int> found;
    const uint8_t *raw = raw_;
    auto isDos = [&](int block) { return std::memcmp(raw + static_cast<size_t>(block) * geo_.blockSize + 1, "DOS", 3) == 0; };
    if (!geo_.flash) {
        if (isDos(geo_.headerBlock)) found.push_back(geo_.headerBlock);
        return found;
    }
    const int bps = BlocksPerSector();
    // Only groups that fit whole into a sector are tried: with 128 blocks a sector and groups of
    // 5, the starts are 0, 5 .. 120 and the 3 blocks left over are skipped.
    for (int s = 0; s < geo_.headerSectors; ++s)
        for (int k = 0; k * geo_.groupBlocks < (bps / geo_.groupBlocks) * geo_.groupBlocks; ++k)
            if (isDos(s * bps + k * geo_.groupBlocks)) found.push_back(s * bps + k * geo_.groupBlocks);
    return found;
}

int MediumView::Header() const {
    if (cachedHeader_ >= 0) return cachedHeader_;
    const std::vector<int> h = CurrentHeaders();
    return h.empty() ? -1 : h.front();
}

void MediumView::SetWord(int block, int offset, uint16_t v) {
    Block(block)[offset] = static_cast<uint8_t>(v);
    Block(block)[offset + 1] = static_cast<uint8_t>(v >> 8);
}

size_t MediumView::EntryOffset(int index) const {
    return static_cast<size_t>(Header()) * geo_.blockSize + static_cast<size_t>(index) * 16;
}

std::vector<RawEntry> MediumView::Entries() {
    std::vector<RawEntry> out;
    const int h = Header();
    if (h < 0) return out;
    // The directory fills the blocks before the map at 16 bytes an entry: 2 blocks of 512 bytes
    // give 64 slots, 63 without slot 0.
    const int total = geo_.mapOffset * geo_.blockSize / 16;
    for (int i = 1; i < total; ++i) {
        const uint8_t *p = raw_ + EntryOffset(i);
        auto w = [p](int o) { return static_cast<uint16_t>(p[o] | p[o + 1] << 8); };
        out.push_back({i, w(0), w(2), w(12), w(14), std::string(reinterpret_cast<const char *>(p + 4), 8)});
    }
    return out;
}

std::vector<RawEntry> MediumView::Files() {
    std::vector<RawEntry> out;
    for (const RawEntry &e : Entries())
        if (e.number != 0) out.push_back(e);
    return out;
}

bool MediumView::FindFile(const std::string &name8, int number, RawEntry *out) {
    for (const RawEntry &e : Files()) {
        if (e.number == number && e.name == name8) {
            if (out) *out = e;
            return true;
        }
    }
    return false;
}

// Two bits per block, lowest pair first: block 5 is bits 2 and 3 of map byte 1. Needs a current
// header, since Header() gives -1 without one.
int MediumView::FlashState(int block) {
    const int h = Header();
    const uint8_t *map = Block(h + geo_.mapOffset);
    return (map[block / 4] >> (2 * (block % 4))) & 3;
}

bool MediumView::InUse(int block) {
    if (geo_.flash) return FlashState(block) == 3;
    const uint8_t *map = Block(Header() + geo_.mapOffset);
    return (map[block / 8] >> (block % 8)) & 1;
}

// The top bit of a link marks the last block; the low 15 bits are then the end offset, counted
// from the block's start, so 2 means no data. Range and limit are tested before a block is read,
// which also ends a loop.
bool MediumView::Chain(uint16_t first, int limit, std::vector<int> *blocks) {
    blocks->clear();
    int b = first & 0x7FFF;
    for (;;) {
        if (b < geo_.dataStart || b >= geo_.blockCount || static_cast<int>(blocks->size()) >= limit) return false;
        blocks->push_back(b);
        const uint16_t link = Word(b, 0);
        if (link & 0x8000) {
            const int end = link & 0x7FFF;
            return end >= 2 && end <= geo_.blockSize;
        }
        b = link;
    }
}

std::vector<uint8_t> MediumView::Contents(const RawEntry &e) {
    std::vector<int> blocks;
    std::vector<uint8_t> bytes;
    if (!Chain(e.firstBlock, geo_.blockCount, &blocks)) return bytes;
    for (int b : blocks) {
        const uint16_t link = Word(b, 0);
        // A last link of 0x800C ends at offset 12 and yields 10 bytes.
        const int end = (link & 0x8000) ? (link & 0x7FFF) : geo_.blockSize;
        bytes.insert(bytes.end(), Block(b) + 2, Block(b) + end);
    }
    return bytes;
}

std::string MediumView::Check(bool noLeaks) {
    const std::vector<int> headers = CurrentHeaders();
    if (headers.size() != 1) return "current header groups: " + std::to_string(headers.size());
    // Clears the cached header on every return below; a value left behind would hide a later move
    // of the group.
    struct Cache {
        int &slot;
        Cache(int &s, int h) : slot(s) { slot = h; }
        ~Cache() { slot = -1; }
    } cache(cachedHeader_, headers[0]);
    std::vector<char> owned(static_cast<size_t>(geo_.blockCount), 0);
    for (const RawEntry &e : Files()) {
        std::vector<int> blocks;
        const std::string who = "file " + e.name + "." + std::to_string(e.number);
        if (!Chain(e.firstBlock, geo_.blockCount, &blocks)) return who + ": broken chain";
        if (static_cast<int>(blocks.size()) != e.blockCount)
            return who + ": chain of " + std::to_string(blocks.size()) + " blocks, entry says " + std::to_string(e.blockCount);
        for (int b : blocks) {
            if (!InUse(b)) return who + ": block " + std::to_string(b) + " not in use in the map";
            // The count is 0 at a block's first visit and nonzero at a second. Chain has already
            // bounded b, so the index is in range.
            if (owned[static_cast<size_t>(b)]++) return who + ": block " + std::to_string(b) + " in two chains";
        }
        // Bytes after the end offset of the last block are zero.
        const int last = blocks.back();
        for (int i = Word(last, 0) & 0x7FFF; i < geo_.blockSize; ++i)
            if (Block(last)[i] != 0) return who + ": nonzero byte after the end offset";
    }
    for (int b = geo_.headerBlock; b < geo_.dataStart; ++b)
        if (!InUse(b)) return "reserved block " + std::to_string(b) + " not in use";
    if (noLeaks) {
        for (int b = geo_.dataStart; b < geo_.blockCount; ++b)
            if (InUse(b) && !owned[static_cast<size_t>(b)]) return "block " + std::to_string(b) + " in use but in no chain";
    }
    return "";
}

}  // namespace strata::test
