#include "check/volume_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "check/header_groups.h"
#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/chain.h"
#include "fs/engine.h"
#include "fs/layout.h"
#include "fs/listing.h"
#include "fs/volume_reading.h"

namespace strata::check {
namespace {

// "3, 5-9, 12" for a sorted list of blocks, with at most a few runs shown.
std::string Runs(const std::vector<int> &blocks) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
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

std::string WithoutTrailingBlanks(const char *field, size_t size) {
    std::string out(field, size);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class Checker {
 public:
    Checker(MediumView &medium, const CheckRequest &request)
        : m_(medium), dev_(medium.device()), request_(request), work_(static_cast<size_t>(dev_->blockSize)) {}

    CheckReport Run() {
        if (!m_.Whole()) {
            Error("volume", "the image is shorter than the medium (" + std::to_string(m_.size()) + " bytes)");
            return std::move(r_);
        }
        if (!FindCurrentHeader()) return std::move(r_);
        if (!CheckVolumeHeader()) return std::move(r_);
        r_.formatted = true;
        map_.assign(static_cast<size_t>(MapBytes(dev_)), 0);
        ReadMapAt(dev_, static_cast<int16_t>(r_.headerBlock), map_.data());  // on the medium: cannot fail
        owner_.assign(static_cast<size_t>(dev_->blockCount), -1);
        CheckDirectory();
        ResolveCrossings();
        CheckMap();
        return std::move(r_);
    }

 private:
    bool Flash() const { return HasLayout(dev_); }
    void Error(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Error, where, what, false});
    }
    void Note(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Note, where, what, true});
    }
    void SafeError(const std::string &where, const std::string &what) {
        r_.findings.push_back({Finding::Severity::Error, where, what, true});
    }

    // The header the library mounts: headerBlock without a layout; on flash the one its mount
    // chose, or without one the first group, in search order, that reads current.
    bool FindCurrentHeader() {
        if (!Flash()) {
            int16_t header = 0;
            VolumeHeader h;
            if (ok(FindHeader(dev_, &header)) && ok(dev_->readBlock(dev_, header, work_.data()))) {
                DecodeVolumeHeader(work_.data(), &h);
            }
            if (!h.signature) {
                Error("volume", "no volume signature at block " + std::to_string(dev_->headerBlock) +
                                    ": the medium is not formatted");
                return false;
            }
            r_.headerBlock = header;
            return true;
        }
        const HeaderGroups groups = FindHeaderGroups(m_);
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
        r_.headerBlock = request_.header >= 0 ? request_.header : groups.current.front();
        if (request_.others == OtherGroups::Untold) return true;
        for (int b : groups.current) {
            if (b == r_.headerBlock) continue;
            Error("volume", "the header group at block " + std::to_string(b) +
                                " also reads current; the library uses the one at block " +
                                std::to_string(r_.headerBlock));
        }
        return true;
    }

    bool CheckVolumeHeader() {
        VolumeHeader h;
        DecodeVolumeHeader(m_.Block(r_.headerBlock), &h);
        r_.label = WithoutTrailingBlanks(h.label, sizeof h.label);
        if (!VersionReadable(h.version)) {
            Error("volume", "format version " + std::to_string(h.version) + ": the library reads versions 0 to " +
                                std::to_string(kFormatVersion) + " only");
            return false;
        }
        if (h.blockCount != static_cast<uint16_t>(dev_->blockCount)) {
            Error("volume", "the volume header records " + std::to_string(h.blockCount) + " blocks, the medium has " +
                                std::to_string(dev_->blockCount) + ": it was formatted for another medium");
        }
        if (h.capacity != CapacityOf(dev_)) {
            Note("volume", "the capacity byte is " + std::to_string(h.capacity) + ", " + std::to_string(CapacityOf(dev_)) +
                               " for this medium");
        }
        if (h.firstByte != 'K') Note("volume", "the signature does not begin with K");
        return true;
    }

    BlockState State(int b) const { return MapStateOf(dev_, map_.data(), b); }

    void CheckDirectory() {
        FS_Dir dir{};
        if (failed(OpenDirAt(dev_, static_cast<int16_t>(r_.headerBlock), &dir))) return;
        while (ok(NextEntry(&dir))) {
            const FS_DirEntry e = *dir.entry;
            const uint16_t number = static_cast<uint16_t>(e.number);
            if (number == 0) continue;
            CheckedFile f;
            f.entry = EntryPosition(&dir);
            // Every byte of the name is kept: a NUL in it is part of the name, not its end.
            f.nameBytes = WithoutTrailingBlanks(e.name, sizeof e.name);
            f.number = number & ~kWritingMark;
            f.name = request_.showName(f.nameBytes, f.number);
            f.firstBlock = static_cast<uint16_t>(e.firstBlock) & ~kLastBlockFlag;
            f.entryBlocks = e.blockCount;
            const int errorsBefore = r_.Count(Finding::Severity::Error);
            CheckEntry(f, e);
            WalkChain(f, static_cast<int>(r_.files.size()));
            const int errors = r_.Count(Finding::Severity::Error) - errorsBefore;
            f.intact = errors == 0;
            f.keep = errors == (f.duplicateOf.empty() ? 0 : 1);
            r_.files.push_back(f);
            entries_.push_back(e);
        }
    }

    void CheckEntry(CheckedFile &f, const FS_DirEntry &e) {
        if (static_cast<uint16_t>(e.number) & kWritingMark) {
            Error(f.name, "its entry carries the mark of a file being written (a write that never finished)");
        }
        if (f.number > 999) SafeError(f.name, "file number outside 1 to 999");
        for (char c : e.name) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) {
                Note(f.name, "the name holds a control character");
                break;
            }
        }
        // As the library finds a file: the first entry whose name matches without regard to case.
        for (size_t i = 0; i < entries_.size(); ++i) {
            const CheckedFile &earlier = r_.files[i];
            if (earlier.number != f.number || NameEquals(entries_[i].name, e.name, 8) != 0) continue;
            f.duplicateOf = earlier.name;
            Error(f.name, "a second entry of that name and number (entry " + std::to_string(f.entry) +
                              "): names are matched without regard to case, and the library only finds the first, " +
                              earlier.name);
            break;
        }
        if (f.entryBlocks < 1) Error(f.name, "its entry records " + std::to_string(f.entryBlocks) + " blocks");
        const uint16_t reserved = static_cast<uint16_t>(e.reserved);
        if (reserved != 0) Note(f.name, "the reserved word of its entry is " + std::to_string(reserved) + ", not 0");
    }

    void WalkChain(CheckedFile &f, int me) {
        if (!IsDataBlock(dev_, f.firstBlock)) {
            Error(f.name, "its first block " + std::to_string(f.firstBlock) + " lies outside the data area (" +
                              std::to_string(dev_->dataStart) + " to " + std::to_string(dev_->blockCount - 1) + ")");
            return;
        }
        std::vector<char> mine(static_cast<size_t>(dev_->blockCount), 0);
        LinkWalk walk(dev_, static_cast<uint16_t>(f.firstBlock), work_.data());
        int last = -1;
        while (walk.More()) {
            const int b = walk.Block();
            if (!IsDataBlock(dev_, b)) {
                Error(f.name, "the chain leaves the data area: block " + std::to_string(last) + " links to block " +
                                  std::to_string(b));
                return;
            }
            if (mine[static_cast<size_t>(b)]) {
                Error(f.name, "the chain loops: block " + std::to_string(last) + " links back to block " +
                                  std::to_string(b));
                return;
            }
            mine[static_cast<size_t>(b)] = 1;
            ++f.chainBlocks;
            chains_[me].push_back(b);
            Claim(me, b);
            if (failed(walk.Step())) return;  // a block of the medium: read as any other
            last = b;
        }
        const uint16_t link = walk.Link();
        if (!EndOffsetSound(dev_, link)) {
            Error(f.name, "its last block " + std::to_string(last) + " ends at offset " +
                              std::to_string(link & ~kLastBlockFlag) + ", outside " + std::to_string(kLinkSize) + " to " +
                              std::to_string(dev_->blockSize));
            return;
        }
        const int end = link & ~kLastBlockFlag;
        f.bytes = static_cast<long>(f.chainBlocks - 1) * (dev_->blockSize - kLinkSize) + (end - kLinkSize);
        const uint8_t *block = m_.Block(last);
        if (std::any_of(block + end, block + dev_->blockSize, [](uint8_t v) { return v != 0; })) {
            Note(f.name, "bytes after the end of the file in block " + std::to_string(last) + " are not zero");
        }
        if (f.chainBlocks != f.entryBlocks) {
            Error(f.name, "the chain has " + Plural(static_cast<size_t>(f.chainBlocks), "block", "blocks") +
                              ", its entry records " + std::to_string(f.entryBlocks) +
                              ": the library refuses to open it (file damaged, -10)");
            f.bytes = -1;
        }
    }

    // Block b belongs to file me: it must be marked in use and be in no other chain.
    void Claim(int me, int b) {
        int &owner = owner_[static_cast<size_t>(b)];
        if (owner >= 0 && owner != me) {
            if (crossed_.insert({owner, me}).second) crossings_.push_back({owner, me, b});
        } else {
            owner = me;
        }
        const int state = State(b);
        if (state == kFree) {
            markedFree_[me].push_back(b);
        } else if (state == kReleased) {
            markedReleased_[me].push_back(b);
        } else if (state != kInUse) {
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
                const std::set<int> taken(theirs.begin(), theirs.end());
                loser.ownBlocks.clear();
                for (int b : chains_[earlierWhole ? c.later : c.earlier]) {
                    if (taken.count(b) != 0) break;
                    loser.ownBlocks.push_back(b);
                }
            } else {
                Error(later.name, "its chain and the chain of " + earlier.name + " share block " + std::to_string(c.block) +
                                      (laterWhole ? "; both agree with their entries, so each keeps a copy" : ""));
                earlier.intact = later.intact = false;
            }
        }
    }

    void CheckMap() {
        // The map is derived data: a file whose chain is whole reads back whatever the map says,
        // and repair builds the map again from the chains.
        for (const auto &[file, blocks] : markedFree_) {
            Error(r_.files[static_cast<size_t>(file)].name, Plural(blocks.size(), "block", "blocks") +
                                                              " of the file marked free in the map (" + Runs(blocks) +
                                                              "): a new file may be given them");
        }
        for (const auto &[file, blocks] : markedReleased_) {
            Error(r_.files[static_cast<size_t>(file)].name, Plural(blocks.size(), "block", "blocks") +
                                                              " of the file marked released in the map (" + Runs(blocks) +
                                                              "): compaction will erase them");
        }
        std::vector<int> reservedFree, leaked, notBlank, halfBlank;
        for (int b = 0; b < dev_->blockCount; ++b) {
            const int state = State(b);
            if (b < dev_->dataStart) {
                if (state != kInUse) reservedFree.push_back(b);
                continue;
            }
            const bool held = owner_[static_cast<size_t>(b)] >= 0;
            if (held) ++r_.blocksInFiles;
            if (state == kInUse) ++r_.blocksInUse;
            if (state == kInUse && !held) {
                leaked.push_back(b);
                ++r_.blocksLeaked;
            } else if (state == kReleased) {
                ++r_.blocksReleased;
            } else if (state == kFree) {
                ++r_.blocksFree;
                if (Flash() && !held && request_.scanFreeBlocks) CheckErased(b, notBlank, halfBlank);
            } else if (!held) {
                invalid_.push_back(b);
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
        if (Flash()) CheckSectors();
    }

    // A free flash block must be erased throughout for a file to be programmed into it; the
    // library's allocation probes only its link word, and passes over a block whose link word is
    // not erased.
    void CheckErased(int b, std::vector<int> &notBlank, std::vector<int> &halfBlank) {
        const uint8_t *p = m_.Block(b);
        if (std::any_of(p, p + kLinkSize, [](uint8_t v) { return v != 0xFF; })) {
            notBlank.push_back(b);
            return;
        }
        // Every free block of a flash medium is looked at: a word at a time.
        uint64_t all = ~uint64_t{0};
        int i = 0;
        for (; i + 8 <= dev_->blockSize; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            all &= w;
        }
        for (; i < dev_->blockSize; ++i) all &= 0xFFFFFFFFFFFFFF00u | p[i];
        if (all != ~uint64_t{0}) halfBlank.push_back(b);
    }

    void CheckSectors() {
        const int bps = BlocksPerSector(dev_);
        int empty = 0;
        for (int s = dev_->layout->headerSectors; s < dev_->layout->sectorCount; ++s) {
            SectorUse u;
            u.sector = s;
            for (int b = s * bps; b < (s + 1) * bps; ++b) {
                const int state = State(b);
                if (state == kFree) ++u.free;
                else if (state == kReleased) ++u.released;
                else ++u.used;
            }
            if (u.free == bps) ++empty;
            r_.sectors.push_back(u);
        }
        if (empty == 0) {
            Error("map", "no data sector is empty: compaction needs one as its spare, so released space cannot be won back");
        }
    }

    MediumView &m_;
    FS_Device *dev_;
    const CheckRequest &request_;
    std::vector<uint8_t> work_;  // one block, for the chain walk and the header
    CheckReport r_;
    std::vector<uint8_t> map_;
    std::vector<FS_DirEntry> entries_;  // by file: its entry as stored (host order)
    std::vector<int> owner_;
    struct Crossing {
        int earlier, later, block;  // files (by index) and the first block they share
    };
    std::set<std::pair<int, int>> crossed_;
    std::vector<Crossing> crossings_;
    std::map<int, std::vector<int>> chains_;  // by file: the blocks of its chain in order
    std::map<int, std::vector<int>> markedFree_, markedReleased_;  // by file
    std::vector<int> invalid_;
};

}  // namespace

bool CheckReport::writable() const {
    return std::all_of(findings.begin(), findings.end(), [](const Finding &f) { return f.writeSafe; });
}

int CheckReport::Count(Finding::Severity s) const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [s](const Finding &f) { return f.severity == s; }));
}

CheckReport CheckVolume(MediumView &medium, const CheckRequest &request) { return Checker(medium, request).Run(); }

std::vector<uint8_t> OwnBytes(const MediumView &medium, const CheckedFile &file) {
    std::vector<uint8_t> out;
    const int size = medium.device()->blockSize;
    for (int b : file.ownBlocks) {
        const uint8_t *p = medium.Block(b);
        out.insert(out.end(), p + kLinkSize, p + size);
    }
    return out;
}

}  // namespace strata::check
