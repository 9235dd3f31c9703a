/*
 * Checks a volume image by walking its structures in order and turning damage into findings
 * instead of throwing. CheckVolume builds a Checker for a single Run: it picks the header block,
 * reads the volume header, copies the map, then follows the chain of each directory entry. Those
 * walks record who owns which block and where chains meet, and the later passes over crossings,
 * map and flash sectors work from these records. FindHeaderGroups supplies the candidate headers
 * on flash, and SpaceFor separately turns a count of used blocks into usable space.
 */
#include "volume_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace strata_img {
namespace {

// Bytes in one flash erase sector. Dividing it by the block size gives blocks per sector: 65536 /
// 256 = 256 with 256-byte blocks.
constexpr int kSectorSize = 65536;

// Words on the medium are little-endian, so the bytes 0x34 0x12 read as 0x1234 whatever the host's
// byte order.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// "3, 5-9, 12" for a sorted list of blocks, with at most a few runs shown.
std::string Runs(const std::vector<int> &blocks) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        // Six runs are already out and another one has been found, so the list is cut here;
        // exactly six runs end without the dots.
        if (shown == 6) {
            out += ", ...";
            break;
        }
        out += (out.empty() ? "" : ", ") + std::to_string(blocks[i]);
        if (j > i) out += "-" + std::to_string(blocks[j]);
        ++shown;
        i = j + 1;
    }
    return out;
}

std::string Plural(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Holds the state of one check. Run moves the report out of r_, so an instance serves for one call
// only.
class Checker {
 public:
    Checker(MediumBytes medium, const Geometry &g, int header, OtherGroups others)
        : m_(medium), g_(g), libraryHeader_(header), others_(others) {}

    CheckReport Run() {
        // Block() does no bounds check of its own. This comparison is what makes any block number
        // from 0 to blockCount - 1 readable afterwards, so it has to come first.
        if (m_.size() < static_cast<size_t>(g_.blockCount) * static_cast<size_t>(g_.blockSize)) {
            Error("volume", "the image is shorter than the medium (" + std::to_string(m_.size()) + " bytes)");
            return std::move(r_);
        }
        // From here the order matters: LoadMap needs the header block, Claim needs both the map
        // and owner_, and a crossing can be judged only once both files have been walked to their
        // end.
        if (!FindHeader()) return std::move(r_);
        if (!CheckVolumeHeader()) return std::move(r_);
        r_.formatted = true;
        LoadMap();
        owner_.assign(static_cast<size_t>(g_.blockCount), -1);
        CheckDirectory();
        ResolveCrossings();
        CheckMap();
        return std::move(r_);
    }

 private:
    const uint8_t *Block(int b) const { return m_.data() + static_cast<size_t>(b) * static_cast<size_t>(g_.blockSize); }
    // An error of this kind makes the report not writable, because writeSafe is false. SafeError
    // counts as an error too but leaves writing possible, and a Note affects neither clean() nor
    // writable().
    void Error(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Error, where, what, false});
    }
    void Note(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Note, where, what, true});
    }
    void SafeError(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Error, where, what, true});
    }
    // Byte 0 is left out of the test, so a header with a different first byte is still found;
    // CheckVolumeHeader only notes that.
    static bool IsDos(const uint8_t *p) { return p[1] == 'D' && p[2] == 'O' && p[3] == 'S'; }

    // The header the library mounts: block 0 without a layout; on flash the one its mount chose,
    // or without one the first group, in search order, whose block reads "DOS".
    bool FindHeader() {
        if (!g_.flash()) {
            if (!IsDos(Block(0))) {
                Error("volume", "no volume signature at block 0: the medium is not formatted");
                return false;
            }
            r_.headerBlock = 0;
            return true;
        }
        const HeaderGroups groups = FindHeaderGroups(m_, g_);
        // Hidden groups are reported before the test for a current one, so an image whose groups
        // are all hidden gets both explanations.
        for (int b : groups.hidden) {
            Error("volume", "the header group at block " + std::to_string(b) +
                                " is never found: the first position of its sector reads erased");
        }
        if (groups.current.empty()) {
            Error("volume", "no current header group: the medium is not formatted");
            return false;
        }
        // The library's mount decides which group is current (after finishing what a cut left);
        // any other that still reads current is a group no commit of this volume wrote.
        r_.headerBlock = libraryHeader_ >= 0 ? libraryHeader_ : groups.current.front();
        // The header block is already chosen at this point; Untold only suppresses the errors
        // about the other groups.
        if (others_ == OtherGroups::Untold) return true;
        for (int b : groups.current) {
            if (b == r_.headerBlock) continue;
            Error("volume", "the header group at block " + std::to_string(b) +
                                " also reads current; the library uses the one at block " +
                                std::to_string(r_.headerBlock));
        }
        return true;
    }

    bool CheckVolumeHeader() {
        const uint8_t *h = Block(r_.headerBlock);
        // The label is 8 raw bytes without a terminator, hence the explicit length; trailing white
        // space is then stripped, and a blank label becomes empty.
        r_.label.assign(reinterpret_cast<const char *>(h + 4), 8);
        while (!r_.label.empty() && std::isspace(static_cast<unsigned char>(r_.label.back()))) r_.label.pop_back();
        // An unknown version ends the check, since the layout of what follows cannot be relied on.
        if (h[14] >= 2) {
            Error("volume", "format version " + std::to_string(h[14]) + ": the library reads versions 0 and 1 only");
            return false;
        }
        // A wrong block count is an error but does not stop the check: the later steps take their
        // limits from the geometry, not from this stored value.
        const int stored = Le16(h + 12);
        if (stored != g_.blockCount) {
            Error("volume", "the volume header records " + std::to_string(stored) + " blocks, the medium has " +
                                std::to_string(g_.blockCount) + ": it was formatted for another medium");
        }
        // Capacity in units of 16 KiB, kept to one byte. 4096 blocks of 256 bytes are 1 MiB, which
        // gives 64; 16 MiB gives 1024, which wraps to 0.
        const int capacity = static_cast<int>((static_cast<long>(g_.blockCount) * g_.blockSize >> 14) & 0xFF);
        if (h[15] != capacity) {
            Note("volume", "the capacity byte is " + std::to_string(h[15]) + ", " + std::to_string(capacity) +
                               " for this medium");
        }
        if (h[0] != 'K') Note("volume", "the signature does not begin with K");
        return true;
    }

    // Copies the map next to the chosen header: one block without a layout, on flash the blocks
    // from mapOffset to the end of the group.
    void LoadMap() {
        const int blocks = g_.flash() ? g_.groupBlocks - g_.mapOffset : 1;
        const uint8_t *start = Block(r_.headerBlock + g_.mapOffset);
        map_.assign(start, start + static_cast<size_t>(blocks) * static_cast<size_t>(g_.blockSize));
    }

    // Map state of block b: 0 free, 3 in use, 2 released (flash), 1 never written.
    int State(int b) const {
        // Without flash there is one bit per block, widened to 0 or 3 so that callers handle both
        // kinds alike. Block 10 is bit 2 of byte 1 here, and bits 4 and 5 of byte 2 in the flash
        // map.
        if (!g_.flash()) return (map_[static_cast<size_t>(b) / 8] >> (b % 8)) & 1 ? 3 : 0;
        return (map_[static_cast<size_t>(b) / 4] >> (2 * (b % 4))) & 3;
    }

    // Entries are 16 bytes each and fill the blocks from the header up to the map. Counting starts
    // at 1 because entry 0 is the volume header. With 256-byte blocks, entry 35 lies in the third
    // block at offset 48.
    void CheckDirectory() {
        const int perBlock = g_.blockSize / 16;
        std::map<std::pair<std::string, int>, std::string> seen;  // lower-case name and number: shown name
        for (int i = 1; i < g_.mapOffset * perBlock; ++i) {
            const uint8_t *e = Block(r_.headerBlock + i / perBlock) + (i % perBlock) * 16;
            const uint16_t number = Le16(e);
            // A number word of 0 means an unused slot. The test is on the full word, so an entry
            // with just the top bit set is still examined.
            if (number == 0) continue;
            CheckedFile f;
            f.entry = i;
            // Every byte of the name is kept: a NUL in it is part of the name, not its end.
            f.stored = {Unpadded(reinterpret_cast<const char *>(e + 4), 8), number & 0x7FFF};
            f.name = ShownName(f.stored);
            f.firstBlock = Le16(e + 2) & 0x7FFF;
            f.entryBlocks = static_cast<int16_t>(Le16(e + 12));
            // Counting errors before and after attributes them to this file. It works because the
            // two calls below report on this file alone; map and crossing errors are added later
            // and do not enter this count.
            const int errorsBefore = r_.Count(Finding::Severity::Error);
            CheckEntry(f, number, e, seen);
            // The file is not in r_.files yet, so the current size is the index it will get.
            // owner_, chains_ and the crossings all refer to files by that index, so nothing may
            // be pushed in between.
            WalkChain(f, static_cast<int>(r_.files.size()));
            const int errors = r_.Count(Finding::Severity::Error) - errorsBefore;
            f.intact = errors == 0;
            // A duplicate entry brings exactly one error from CheckEntry, which is allowed for
            // here: a second entry with a whole chain is not intact but is still kept.
            f.keep = errors == (f.duplicateOf.empty() ? 0 : 1);
            r_.files.push_back(f);
        }
    }

    // Judges the entry by itself, without reading its chain. It also fills duplicateOf, which
    // CheckDirectory needs when it decides on keep.
    void CheckEntry(CheckedFile &f, uint16_t number, const uint8_t *e,
                    std::map<std::pair<std::string, int>, std::string> &seen) {
        if (number & 0x8000) {
            Error(f.name, "its entry carries the mark of a file being written (a write that never finished)");
        }
        if ((number & 0x7FFF) > 999) SafeError(f.name, "file number outside 1 to 999");
        for (int i = 4; i < 12; ++i) {
            if (e[i] < 0x20 || e[i] == 0x7F) {
                Note(f.name, "the name holds a control character");
                break;
            }
        }
        // The key is the full 8 stored bytes, padding included, in lower case. "Data" and "DATA"
        // with the same number therefore collide, while the same name under two numbers does not.
        std::string key(reinterpret_cast<const char *>(e + 4), 8);
        for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto id = std::make_pair(key, static_cast<int>(number & 0x7FFF));
        const auto first = seen.find(id);
        if (first != seen.end()) {
            f.duplicateOf = first->second;
            Error(f.name, "a second entry of that name and number (entry " + std::to_string(f.entry) +
                              "): names are matched without regard to case, and the library only finds the first, " +
                              first->second);
        } else {
            // Only the first holder of a key is stored, so a third entry of that name is also
            // reported against the first.
            seen.emplace(id, f.name);
        }
        // The count was read as a signed word, so a stored 0xFFFF shows up here as -1.
        if (f.entryBlocks < 1) Error(f.name, "its entry records " + std::to_string(f.entryBlocks) + " blocks");
        const uint16_t reserved = Le16(e + 14);
        if (reserved != 0) Note(f.name, "the reserved word of its entry is " + std::to_string(reserved) + ", not 0");
    }

    // Follows the links from the first block and claims each block on the way. bytes is set only
    // when the chain ends properly and has the length the entry records; the early returns leave
    // it at -1, which ResolveCrossings takes to mean not whole.
    void WalkChain(CheckedFile &f, int me) {
        if (f.firstBlock < g_.dataStart || f.firstBlock >= g_.blockCount) {
            Error(f.name, "its first block " + std::to_string(f.firstBlock) + " lies outside the data area (" +
                              std::to_string(g_.dataStart) + " to " + std::to_string(g_.blockCount - 1) + ")");
            return;
        }
        // Marks the blocks this chain has visited. No block is passed twice, so the loop ends
        // after at most blockCount steps even on a damaged chain.
        std::vector<char> mine(static_cast<size_t>(g_.blockCount), 0);
        int b = f.firstBlock;
        int from = -1;
        for (;;) {
            // Tested before the block is read, since a link may hold any number up to 0x7FFF. The
            // first block has already passed this test, so from is a real block whenever it is
            // printed.
            if (b < g_.dataStart || b >= g_.blockCount) {
                Error(f.name, "the chain leaves the data area: block " + std::to_string(from) + " links to block " +
                                  std::to_string(b));
                return;
            }
            if (mine[static_cast<size_t>(b)]) {
                Error(f.name, "the chain loops: block " + std::to_string(from) + " links back to block " +
                                  std::to_string(b));
                return;
            }
            mine[static_cast<size_t>(b)] = 1;
            ++f.chainBlocks;
            chains_[me].push_back(b);
            // Claimed at once, so blocks ahead of a break in the chain still count as held and are
            // not reported as leaked.
            Claim(me, b);
            const uint8_t *block = Block(b);
            const uint16_t link = Le16(block);
            // The first word of a block is its link. With the top bit clear it is the next block;
            // with it set this is the last block, and the low 15 bits give the offset just past
            // the data.
            if (link & 0x8000) {
                const int end = link & 0x7FFF;
                if (end < 2 || end > g_.blockSize) {
                    Error(f.name, "its last block " + std::to_string(b) + " ends at offset " + std::to_string(end) +
                                      ", outside 2 to " + std::to_string(g_.blockSize));
                    return;
                }
                // Earlier blocks are full apart from their link word. Three blocks of 256 bytes
                // with end 100 give 2 * 254 + 98 = 606 bytes; end 2 means the last block holds no
                // data.
                f.bytes = static_cast<long>(f.chainBlocks - 1) * (g_.blockSize - 2) + (end - 2);
                for (int i = end; i < g_.blockSize; ++i) {
                    if (block[i] != 0) {
                        Note(f.name, "bytes after the end of the file in block " + std::to_string(b) + " are not zero");
                        break;
                    }
                }
                break;
            }
            from = b;
            b = link;
        }
        // The chain itself ended well, but a length that differs from the entry still makes the
        // file not whole, so the size just computed is withdrawn.
        if (f.chainBlocks != f.entryBlocks) {
            Error(f.name, "the chain has " + Plural(static_cast<size_t>(f.chainBlocks), "block", "blocks") +
                              ", its entry records " + std::to_string(f.entryBlocks) +
                              ": the library refuses to open it (file damaged, -10)");
            f.bytes = -1;
        }
    }

    // Block b belongs to file me: it must be marked in use and be in no other chain.
    void Claim(int me, int b) {
        // The first file to reach a block stays its owner, so earlier in a Crossing is the file
        // with the lower index.
        int &owner = owner_[static_cast<size_t>(b)];
        if (owner >= 0 && owner != me) {
            // Each block has a single link, so chains that meet stay together from there on.
            // Recording the pair once keeps the first shared block and avoids a finding for each
            // block after it.
            if (crossed_.insert({owner, me}).second) crossings_.push_back({owner, me, b});
        } else {
            owner = me;
        }
        // Checked for shared blocks as well, so both files report a block the map does not mark as
        // in use. Findings are only collected here, and CheckMap writes them as one line per file.
        const int state = State(b);
        if (state == 0) {
            markedFree_[me].push_back(b);
        } else if (state == 2) {
            markedReleased_[me].push_back(b);
        } else if (state == 1) {
            invalid_.push_back(b);
        }
    }

    // Two chains that share a block: the file whose chain is whole and agrees with its entry
    // keeps the block; the other ran into it, and only its own blocks before that are its. When
    // both agree (or neither does) nothing tells which one the block is of.
    void ResolveCrossings() {
        for (const Crossing &c : crossings_) {
            CheckedFile &earlier = r_.files[static_cast<size_t>(c.earlier)];
            CheckedFile &later = r_.files[static_cast<size_t>(c.later)];
            // After the meeting point both chains follow the same links and end the same way, so
            // just one of them can be whole only when the other's length disagrees with its entry.
            const bool earlierWhole = earlier.bytes >= 0, laterWhole = later.bytes >= 0;
            const std::string at = " (block " + std::to_string(c.block) + ")";
            if (earlierWhole != laterWhole) {
                CheckedFile &loser = earlierWhole ? later : earlier;
                const CheckedFile &winner = earlierWhole ? earlier : later;
                Error(loser.name, "its chain runs into the blocks of " + winner.name + at + "; " + winner.name +
                                      " keeps them");
                loser.intact = loser.keep = false;
                loser.ranInto = winner.name;
                // Its own blocks: those of its chain before the first one of the other's.
                const std::vector<int> &theirs = chains_[earlierWhole ? c.earlier : c.later];
                // If the winner's chain is 48, 49, 50, 51 and the loser's is 40, 41, 50, 51, the
                // loser's own blocks are 40 and 41. The list stays empty when the loser's first
                // block is already one of the winner's.
                const std::set<int> taken(theirs.begin(), theirs.end());
                loser.ownBlocks.clear();
                for (int b : chains_[earlierWhole ? c.later : c.earlier]) {
                    if (taken.count(b) != 0) break;
                    loser.ownBlocks.push_back(b);
                }
            } else {
                Error(later.name, "its chain and the chain of " + earlier.name + " share block " + std::to_string(c.block) +
                                      (laterWhole ? "; both agree with their entries, so each keeps a copy" : ""));
                // keep is not touched here: two whole files may both be kept although they share
                // blocks, while files that are not whole lost it in CheckDirectory.
                earlier.intact = later.intact = false;
            }
        }
    }

    // Compares the map with the owners found by the chain walks and fills in the block counts of
    // the report. It must run after CheckDirectory, otherwise each block in use would look leaked.
    void CheckMap() {
        // The map is derived data: a file whose chain is whole reads back whatever the map says,
        // and repair builds the map again from the chains.
        for (const auto &[file, blocks] : markedFree_) {
            Error(r_.files[static_cast<size_t>(file)].name, Plural(blocks.size(), "block", "blocks") + " of the file marked free in the map (" + Runs(blocks) +
                            "): a new file may be given them");
        }
        for (const auto &[file, blocks] : markedReleased_) {
            Error(r_.files[static_cast<size_t>(file)].name, Plural(blocks.size(), "block", "blocks") + " of the file marked released in the map (" +
                            Runs(blocks) + "): compaction will erase them");
        }
        std::vector<int> reservedFree, leaked, notBlank, halfBlank;
        for (int b = 0; b < g_.blockCount; ++b) {
            const int state = State(b);
            // Blocks before dataStart belong to no chain and must read 3; they are left out of the
            // counts below.
            if (b < g_.dataStart) {
                if (state != 3) reservedFree.push_back(b);
                continue;
            }
            const bool held = owner_[static_cast<size_t>(b)] >= 0;
            if (held) ++r_.blocksInFiles;
            if (state == 3) ++r_.blocksInUse;
            if (state == 3 && !held) {
                leaked.push_back(b);
                ++r_.blocksLeaked;
            } else if (state == 2) {
                ++r_.blocksReleased;
            } else if (state == 1 && !held) {
                // Held blocks in state 1 were already added by Claim, so only those without an
                // owner are added here.
                invalid_.push_back(b);
            } else if (state == 0) {
                // Counts what the map says, so a block that a file holds but the map marks free is
                // included. The erased test skips such a block because it contains file data.
                ++r_.blocksFree;
                if (g_.flash() && !held) CheckErased(b, notBlank, halfBlank);
            }
        }
        if (!reservedFree.empty()) {
            Error("map", Plural(reservedFree.size(), "block", "blocks") + " of the reserved area marked free (" +
                             Runs(reservedFree) + "): the library may give header, directory or map blocks to a file");
        }
        if (!leaked.empty()) {
            // What a delete cut on a medium with no block free for its journal leaves: no file is
            // at risk, so it is no error; repair wins the space back.
            Note("map", Plural(leaked.size(), "block", "blocks") + " marked in use that no file holds (" + Runs(leaked) +
                            "): that space is lost until strata-img repair builds the map anew");
        }
        // Claim adds blocks in chain order, and adds a block twice when two chains share it. Runs
        // needs ascending numbers and the count must not include repeats.
        std::sort(invalid_.begin(), invalid_.end());
        invalid_.erase(std::unique(invalid_.begin(), invalid_.end()), invalid_.end());
        if (!invalid_.empty()) {
            Error("map", Plural(invalid_.size(), "block", "blocks") + " in map state 1, which is never written (" +
                             Runs(invalid_) + ")");
        }
        if (!halfBlank.empty()) {
            Error("map", Plural(halfBlank.size(), "free block", "free blocks") +
                             " erased at their start but not throughout (" + Runs(halfBlank) +
                             "): a file written into them cannot be programmed");
        }
        if (!notBlank.empty()) {
            Note("map", Plural(notBlank.size(), "free block", "free blocks") + " not erased (" + Runs(notBlank) +
                            "): the library passes over them until their sector is compacted");
        }
        if (g_.flash()) CheckSectors();
    }

    void CheckErased(int b, std::vector<int> &notBlank, std::vector<int> &halfBlank) {
        const uint8_t *p = Block(b);
        // Looks at the first two bytes, where a block in a chain has its link. If they are not
        // erased the rest need not be read; the block is only noted, because the library passes
        // over it.
        if (p[0] != 0xFF || p[1] != 0xFF) {
            notBlank.push_back(b);
            return;
        }
        // Every free block of a flash medium is looked at before each write: a word at a time.
        uint64_t all = ~uint64_t{0};
        int i = 2;
        for (; i + 8 <= g_.blockSize; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            // A single zero bit anywhere clears a bit of all for good, so one comparison at the
            // end is enough. memcpy is used because p + 2 need not be aligned for a 64-bit read.
            all &= w;
        }
        // Takes the bytes left over after the 8-byte steps: with 256-byte blocks the words stop at
        // offset 250 and six bytes remain. The upper bits are forced to one so that only the byte
        // itself can clear anything.
        for (; i < g_.blockSize; ++i) all &= 0xFFFFFFFFFFFFFF00u | p[i];
        if (all != ~uint64_t{0}) {
            halfBlank.push_back(b);
            return;
        }
        // Sized at the first block found erased, so the vector may be empty even on flash; test
        // for that before indexing it by block number.
        if (r_.erased.empty()) r_.erased.resize(static_cast<size_t>(g_.blockCount));
        r_.erased[static_cast<size_t>(b)] = true;
    }

    // Counts the map states per data sector. State 1 goes under used, and a sector is empty only
    // if the map marks each of its blocks free, whether or not their bytes are erased.
    void CheckSectors() {
        const int bps = kSectorSize / g_.blockSize;
        int empty = 0;
        for (int s = g_.headerSectors; s < g_.sectorCount; ++s) {
            SectorUse u;
            u.sector = s;
            for (int b = s * bps; b < (s + 1) * bps; ++b) {
                const int state = State(b);
                if (state == 0) ++u.free;
                else if (state == 2) ++u.released;
                else ++u.used;
            }
            if (u.free == bps) ++empty;
            r_.sectors.push_back(u);
        }
        if (empty == 0) {
            Error("map", "no data sector is empty: compaction needs one as its spare, so released space cannot be won back");
        }
    }

    MediumBytes m_;
    Geometry g_;
    CheckReport r_;
    std::vector<uint8_t> map_;
    // By block number: the index in r_.files of the first file whose chain reached it, or -1 for
    // none.
    std::vector<int> owner_;
    int libraryHeader_;
    OtherGroups others_;
    struct Crossing {
        int earlier, later, block;  // files (by index) and the first block they share
    };
    // Pairs of files, earlier first, that already have an entry in crossings_.
    std::set<std::pair<int, int>> crossed_;
    std::vector<Crossing> crossings_;
    std::map<int, std::vector<int>> chains_;  // by file: the blocks of its chain in order
    std::map<int, std::vector<int>> markedFree_, markedReleased_;  // by file
    std::vector<int> invalid_;
};

}  // namespace

// On flash with 4096 blocks of 256 bytes, dataStart 512 and 1000 blocks in use, one sector of 256
// is spared: total 3328, free 2328, and 2328 * 254 = 591312 bytes.
Space SpaceFor(const Geometry &g, int inUse) {
    Space s;
    s.sparedBlocks = g.flash() ? kSectorSize / g.blockSize : 0;
    s.totalBlocks = g.blockCount - g.dataStart - s.sparedBlocks;
    s.usedBlocks = inUse;
    // inUse can exceed the total when blocks of the spared sector are in use too, hence the floor
    // at 0.
    s.freeBlocks = std::max(0, s.totalBlocks - inUse);
    s.freeBytes = static_cast<long>(s.freeBlocks) * (g.blockSize - 2);
    return s;
}

// Looks at writeSafe and not at severity, so a report may be writable without being clean(). With
// no findings at all the answer is true.
bool CheckReport::writable() const {
    return std::all_of(findings.begin(), findings.end(), [](const Finding &f) { return f.writeSafe; });
}

int CheckReport::Count(Finding::Severity s) const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [s](const Finding &f) { return f.severity == s; }));
}

HeaderGroups FindHeaderGroups(MediumBytes medium, const Geometry &g) {
    HeaderGroups groups;
    const int bps = kSectorSize / g.blockSize;
    // The size test covers the header sectors the loops read, so the pointers below stay inside
    // the medium.
    if (!g.flash() || medium.size() < static_cast<size_t>(g.headerSectors) * kSectorSize) return groups;
    for (int s = 0; s < g.headerSectors; ++s) {
        bool skipped = false;
        for (int k = 0; k < bps / g.groupBlocks; ++k) {
            // Groups lie back to back from the start of each sector. With 256 blocks per sector
            // and groups of 32, position 2 of sector 1 starts at block 256 + 64 = 320.
            const int b = s * bps + k * g.groupBlocks;
            const uint8_t *p = medium.data() + static_cast<size_t>(b) * static_cast<size_t>(g.blockSize);
            // An erased first position marks the whole sector as passed over, so a group found
            // further along in it counts as hidden. The flag starts anew with each sector.
            if (k == 0 && p[1] == 0xFF) skipped = true;
            if (p[1] != 'D' || p[2] != 'O' || p[3] != 'S') continue;
            (skipped ? groups.hidden : groups.current).push_back(b);
        }
    }
    return groups;
}

CheckReport CheckVolume(MediumBytes medium, const Geometry &g, int header, OtherGroups others) {
    return Checker(medium, g, header, others).Run();
}

}  // namespace strata_img
