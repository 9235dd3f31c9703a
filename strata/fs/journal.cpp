#include "fs/journal.h"

#include <cstring>
#include <initializer_list>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/engine.h"
#include "fs/layout.h"
#include "fs/recovery.h"

namespace strata {

namespace {

constexpr uint8_t kMagic[8] = {'S', 'T', 'R', 'A', 'T', 'A', 'j', 'r'};
constexpr uint16_t kNone = 0xFFFF;
constexpr int kMaxBlocks = 2;
constexpr int kMaxEntries = 2;
// Offsets in the record; its checksum follows the kRecordLength bytes it covers.
enum : int {
    kLength = 8, kVolumeBlocks = 10, kBlockCount = 12, kEntryCount = 13, kFlags = 14,
    kDirs = 16, kDirSize = 12,           // per directory block: block, checksums of its old and new bytes, copy
    kEntries = 40, kEntryRecord = 34,    // per entry: which block, index, old bytes, new bytes
    kOldMap = 108, kMidMap = 112, kNewMap = 116, kSecond = 120, kSecondLink = 122,
    kRecordLength = 124                  // with its checksum, 128 bytes: the smallest block
};
constexpr uint8_t kMidWritten = 1;
constexpr uint8_t kNewWritten = 2;
// The label's bytes (layout.h) are the only ones of the volume header a commit changes.
constexpr int kLabelFrom = kLabelOffset;
constexpr int kLabelTo = kLabelOffset + kLabelLength;

// A floppy drive whose write is cut leaves a sector that fails its reads; page-programmable
// chips keep a prefix of the bytes.
bool TornBlocksFail(const FS_Device *dev) { return dev->code == 0 || dev->code == 1; }

bool RecordFitsBlock(const FS_Device *dev) { return dev->blockSize >= kRecordLength + 4; }

bool InUse(const uint8_t *map, int b) { return (map[b / 8] >> (b % 8)) & 1; }

void Mark(uint8_t *map, int b, bool inUse) {
    const uint8_t bit = static_cast<uint8_t>(1 << (b % 8));
    map[b / 8] = static_cast<uint8_t>(inUse ? map[b / 8] | bit : map[b / 8] & ~bit);
}

// The first data block map holds free after the block after (-1: from the data area's start).
int16_t FirstFree(const FS_Device *dev, const uint8_t *map, int after = -1) {
    for (int b = after < dev->dataStart ? dev->dataStart : after + 1; b < dev->blockCount; ++b)
        if (!InUse(map, b)) return static_cast<int16_t>(b);
    return -1;
}

uint32_t BlockCrc(const FS_Device *dev, const uint8_t *block) { return Crc32(0, block, static_cast<size_t>(dev->blockSize)); }

bool DataOrNone(const FS_Device *dev, uint16_t block) { return block == kNone || IsDataBlock(dev, block); }

bool Used(const uint8_t *entry) { return LoadLE16(entry) != 0; }
uint16_t FirstBlockOf(const uint8_t *entry) { return LoadLE16(entry + 2) & ~kLastBlockFlag; }

// The fields of a record (stored little-endian).
struct Record {
    const uint8_t *r;
    int Blocks() const { return r[kBlockCount]; }
    int Entries() const { return r[kEntryCount]; }
    uint8_t Flags() const { return r[kFlags]; }
    int16_t Block(int i) const { return static_cast<int16_t>(LoadLE16(r + kDirs + i * kDirSize)); }
    uint32_t OldCrc(int i) const { return LoadLE32(r + kDirs + i * kDirSize + 2); }
    uint32_t NewCrc(int i) const { return LoadLE32(r + kDirs + i * kDirSize + 6); }
    uint16_t Copy(int i) const { return LoadLE16(r + kDirs + i * kDirSize + 10); }
    const uint8_t *Entry(int k) const { return r + kEntries + k * kEntryRecord; }
    int EntryBlock(int k) const { return Entry(k)[0]; }
    int EntryIndex(int k) const { return Entry(k)[1]; }
    const uint8_t *OldEntry(int k) const { return Entry(k) + 2; }
    const uint8_t *NewEntry(int k) const { return Entry(k) + 2 + kEntrySize; }
    uint32_t Map(int which) const { return LoadLE32(r + kOldMap + 4 * which); }  // 0 old, 1 middle, 2 new
    uint16_t Second() const { return LoadLE16(r + kSecond); }
    uint16_t SecondLink() const { return LoadLE16(r + kSecondLink); }
    // True for the volume header's entry, whose label the commit changes.
    bool IsHeaderEntry(const FS_Device *dev, int k) const {
        return Block(EntryBlock(k)) == dev->headerBlock && EntryIndex(k) == 0;
    }
};

// True when r is a whole record of a commit on this volume's geometry, every field in range.
bool RecordFits(const FS_Device *dev, const uint8_t *bytes) {
    if (!RecordFitsBlock(dev) || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    if (LoadLE16(bytes + kLength) != kRecordLength) return false;
    if (Crc32(0, bytes, kRecordLength) != LoadLE32(bytes + kRecordLength)) return false;
    const Record r{bytes};
    if (LoadLE16(bytes + kVolumeBlocks) != static_cast<uint16_t>(dev->blockCount)) return false;
    if (r.Blocks() < 1 || r.Blocks() > kMaxBlocks || r.Entries() < 1 || r.Entries() > kMaxEntries) return false;
    if (r.Flags() > (kMidWritten | kNewWritten) || bytes[kFlags + 1] != 0) return false;
    for (int i = 0; i < r.Blocks(); ++i) {
        const int b = r.Block(i);
        if (b < dev->headerBlock || b >= dev->headerBlock + dev->mapOffset || !DataOrNone(dev, r.Copy(i))) return false;
        if (i > 0 && b == r.Block(0)) return false;
        bool named = false;
        for (int k = 0; k < r.Entries(); ++k) named = named || r.EntryBlock(k) == i;
        if (!named) return false;
    }
    for (int k = 0; k < r.Entries(); ++k) {
        if (r.EntryBlock(k) >= r.Blocks() || r.EntryIndex(k) >= dev->blockSize / kEntrySize) return false;
        if (k > 0 && r.EntryBlock(k) == r.EntryBlock(0) && r.EntryIndex(k) == r.EntryIndex(0)) return false;
        if (r.IsHeaderEntry(dev, k)) {
            const uint8_t *o = r.OldEntry(k), *n = r.NewEntry(k);
            if (std::memcmp(o, n, kLabelFrom) != 0 || std::memcmp(o + kLabelTo, n + kLabelTo, kEntrySize - kLabelTo) != 0)
                return false;
        }
    }
    // A map the commit does not write keeps the checksum of the one before it.
    if (!(r.Flags() & kMidWritten) && r.Map(1) != r.Map(0)) return false;
    if (!(r.Flags() & kNewWritten) && r.Map(2) != r.Map(1)) return false;
    return DataOrNone(dev, r.Second());
}

// The maps of the commit derived from the map on the medium: [0] old, [1] middle, [2] new.
struct Maps {
    uint8_t m[3][kBlockBufferSize];
};

// Follows the chain of entry, marking its blocks in the three maps: a chain the commit names
// (in use in the middle and the new map, free in the old one) or one it gives up (in use in the
// old and the middle map, free in the new one). The record's second copy was written over a
// block of a chain given up: its link word comes from the record. False when the chain leaves
// the data area or runs longer than it; a read failure is returned in *rc.
bool MarkChain(FS_Device *dev, const Record &r, const uint8_t *entry, bool named, Maps *maps, FS_ErrorCode *rc) {
    int b = FirstBlockOf(entry);
    for (int steps = 0; steps < DataBlocks(dev); ++steps) {
        if (!IsDataBlock(dev, b)) return false;
        Mark(maps->m[0], b, !named);
        Mark(maps->m[1], b, true);
        Mark(maps->m[2], b, named);
        uint16_t link = 0;
        if (!named && b == r.Second()) {
            link = r.SecondLink();
        } else {
            *rc = dev->readBlock(dev, static_cast<int16_t>(b), g.scratch);
            if (failed(*rc)) return false;
            link = LoadLE16(g.scratch);
        }
        if (link & kLastBlockFlag) return true;
        b = link;
    }
    return false;
}

// Derives the three maps from map along the chains the changed entries name or give up; true
// when all three give the record's checksums (so the map is one of them, or a prefix of one over
// another). A read failure is returned in *rc.
bool DeriveMaps(FS_Device *dev, const Record &r, const uint8_t *map, Maps *maps, FS_ErrorCode *rc) {
    for (auto &m : maps->m) std::memcpy(m, map, static_cast<size_t>(dev->blockSize));
    for (int k = 0; k < r.Entries(); ++k) {
        if (r.IsHeaderEntry(dev, k)) continue;
        const uint8_t *o = r.OldEntry(k), *n = r.NewEntry(k);
        const bool moved = FirstBlockOf(o) != FirstBlockOf(n);
        if (Used(n) && (!Used(o) || moved) && !MarkChain(dev, r, n, true, maps, rc)) return false;
        if (Used(o) && (!Used(n) || moved) && !MarkChain(dev, r, o, false, maps, rc)) return false;
    }
    for (int i = 0; i < 3; ++i)
        if (BlockCrc(dev, maps->m[i]) != r.Map(i)) return false;
    return true;
}

// True when the volume header reads "DOS": headerBlock, when given, is what the header block holds.
bool Signed(FS_Device *dev, const uint8_t *headerBlock) {
    uint8_t own[kBlockBufferSize];
    if (headerBlock == nullptr) {
        if (failed(dev->readBlock(dev, dev->headerBlock, own))) return false;
        headerBlock = own;
    }
    return std::memcmp(headerBlock + 1, "DOS", 3) == 0;
}

// Entries put into a block: their indexes in increasing order and their bytes.
struct Placed {
    int n = 0;
    int index[kMaxEntries];
    const uint8_t *bytes[kMaxEntries];
    void Add(int at, const uint8_t *entry) {
        int k = n++;
        for (; k > 0 && index[k - 1] > at; --k) {
            index[k] = index[k - 1];
            bytes[k] = bytes[k - 1];
        }
        index[k] = at;
        bytes[k] = entry;
    }
};

// The checksum of block with the placed entries in place of what it holds there.
uint32_t CrcWith(const FS_Device *dev, const uint8_t *block, const Placed &p) {
    uint32_t crc = 0;
    size_t at = 0;
    for (int k = 0; k < p.n; ++k) {
        const size_t from = static_cast<size_t>(p.index[k]) * kEntrySize;
        crc = Crc32(Crc32(crc, block + at, from - at), p.bytes[k], kEntrySize);
        at = from + kEntrySize;
    }
    return Crc32(crc, block + at, static_cast<size_t>(dev->blockSize) - at);
}

// The record's entries of directory block i, with their old or their new bytes.
Placed EntriesOf(const Record &r, int i, bool newBytes) {
    Placed p;
    for (int k = 0; k < r.Entries(); ++k)
        if (r.EntryBlock(k) == i) p.Add(r.EntryIndex(k), newBytes ? r.NewEntry(k) : r.OldEntry(k));
    return p;
}

enum class DirState { kOld, kCut, kNew, kUnknown };

// Reads directory block i of the record into block and tells its state; block then holds the
// block's new bytes unless the state is kUnknown. Whatever the state, the block with the
// record's old entries and with its new ones must give the record's two checksums. kCut: on a
// page-programmable chip a prefix of the new bytes over the old ones (one cut program stops at
// one byte); on a floppy a block that fails its reads, with a sound copy.
FS_ErrorCode ReadDirState(FS_Device *dev, const Record &r, int i, uint8_t *block, DirState *state) {
    *state = DirState::kUnknown;
    const Placed olds = EntriesOf(r, i, false), news = EntriesOf(r, i, true);
    FS_ErrorCode rc = dev->readBlock(dev, r.Block(i), block);
    if (failed(rc)) {
        if (!TornBlocksFail(dev)) return rc;
        if (r.Copy(i) == kNone || failed(dev->readBlock(dev, static_cast<int16_t>(r.Copy(i)), block))) return FS_OK;
        if (CrcWith(dev, block, news) == r.NewCrc(i) && CrcWith(dev, block, olds) == r.OldCrc(i)) *state = DirState::kCut;
        return FS_OK;
    }
    if (CrcWith(dev, block, news) != r.NewCrc(i) || CrcWith(dev, block, olds) != r.OldCrc(i)) return FS_OK;
    bool isOld = true, isNew = true, prefix = true, past = false;
    for (int k = 0; k < news.n; ++k) {
        const uint8_t *held = block + news.index[k] * kEntrySize;
        for (int q = 0; q < kEntrySize; ++q) {
            isOld = isOld && held[q] == olds.bytes[k][q];
            isNew = isNew && held[q] == news.bytes[k][q];
            past = past || held[q] != news.bytes[k][q];
            prefix = prefix && (!past || held[q] == olds.bytes[k][q]);
        }
        std::memcpy(block + news.index[k] * kEntrySize, news.bytes[k], kEntrySize);
    }
    if (isNew) *state = DirState::kNew;
    else if (isOld) *state = DirState::kOld;
    else if (prefix && !TornBlocksFail(dev)) *state = DirState::kCut;
    return FS_OK;
}

// Builds the map again from the directory as it stands and drops the record (at found and its
// second copy), so that no later mount works on it again.
FS_ErrorCode RebuildAndDrop(FS_Device *dev, const Record &r, int16_t found) {
    FS_ErrorCode rc = RebuildMap(dev, dev->headerBlock);
    std::memset(g.scratch, 0, kBlockBufferSize);
    for (const int16_t b : {found, static_cast<int16_t>(r.Second())}) {
        if (ok(rc) && IsDataBlock(dev, b) && !InUse(g.alloc.map, b)) rc = dev->writeBlock(dev, b, g.scratch);
    }
    return rc;
}

// Finishes the commit of the record at found when the medium is in a state that commit passes
// through, making the rest of its writes in its order; otherwise nothing is written.
FS_ErrorCode FinishCommit(FS_Device *dev, const uint8_t *bytes, int16_t found) {
    const Record r{bytes};
    uint8_t blocks[kMaxBlocks][kBlockBufferSize];
    DirState states[kMaxBlocks];
    bool allOld = true, allNew = true, cutSeen = false, oldSeen = false;
    const uint8_t *header = nullptr;
    for (int i = 0; i < r.Blocks(); ++i) {
        const FS_ErrorCode rc = ReadDirState(dev, r, i, blocks[i], &states[i]);
        if (failed(rc)) return rc;
        const DirState s = states[i];
        // The blocks are written in the record's order: new ones, at most one cut, then old ones.
        if (s == DirState::kUnknown || (oldSeen && s != DirState::kOld) || (cutSeen && s == DirState::kCut)) return FS_OK;
        oldSeen = oldSeen || s == DirState::kOld;
        cutSeen = cutSeen || s == DirState::kCut;
        allOld = allOld && s == DirState::kOld;
        allNew = allNew && s == DirState::kNew;
        if (r.Block(i) == dev->headerBlock) header = blocks[i];
    }
    uint8_t *map = g.alloc.map;
    const uint32_t mapCrc = BlockCrc(dev, map);
    // Before, or done: every directory block new and no map to follow them (a map that differs
    // then is none of this commit's doing, and is left for a check to report).
    if (allOld && mapCrc == r.Map(0)) return FS_OK;
    if (allNew && (mapCrc == r.Map(2) || !(r.Flags() & kNewWritten))) return FS_OK;
    if (!Signed(dev, header)) return FS_OK;
    Maps maps;
    FS_ErrorCode rc = FS_OK;
    const bool agree = DeriveMaps(dev, r, map, &maps, &rc);
    if (failed(rc)) return rc;
    const int16_t mapBlock = static_cast<int16_t>(dev->headerBlock + dev->mapOffset);
    uint32_t onMedium = mapCrc;
    if (allNew) {
        // The directory is the commit's and the new map was to follow: a map that is none of
        // its states is built from the directory.
        if (!agree) return RebuildAndDrop(dev, r, found);
    } else if (!agree) {
        return FS_OK;
    } else if (allOld) {
        // The middle map was being written: only a commit that writes one has a map that moved.
        if (!(r.Flags() & kMidWritten)) return FS_OK;
        if (mapCrc != r.Map(1)) rc = dev->writeBlock(dev, mapBlock, maps.m[1]);
        onMedium = r.Map(1);
    } else if (mapCrc != r.Map(1)) {
        return FS_OK;  // directory blocks are written only over the middle map
    }
    for (int i = 0; i < r.Blocks() && ok(rc); ++i)
        if (states[i] != DirState::kNew) rc = dev->writeBlock(dev, r.Block(i), blocks[i]);
    const uint16_t second = r.Second();
    if (ok(rc) && (r.Flags() & kNewWritten) && second != kNone && second != static_cast<uint16_t>(found))
        rc = dev->writeBlock(dev, static_cast<int16_t>(second), bytes);
    if (ok(rc) && onMedium != r.Map(2)) rc = dev->writeBlock(dev, mapBlock, maps.m[2]);
    if (ok(rc)) std::memcpy(map, maps.m[2], static_cast<size_t>(dev->blockSize));
    return rc;
}

}  // namespace

bool JournalKeptFree(const FS_Device *dev) { return !TornBlocksFail(dev); }

bool JournalRoom(const FS_Device *dev, int dirBlocks) {
    if (HasLayout(dev) || !RecordFitsBlock(dev)) return true;
    const int need = 1 + (TornBlocksFail(dev) ? dirBlocks : 0);
    int found = 0;
    for (int b = FirstFree(dev, g.alloc.map); b >= 0 && found < need; b = FirstFree(dev, g.alloc.map, b)) ++found;
    return found >= need;
}

FS_ErrorCode PlanJournal(FS_Device *dev, const JournalCommit &c, const uint8_t *midMap, JournalPlan *plan,
                         uint8_t *record) {
    *plan = JournalPlan{};
    const uint8_t *map = g.alloc.map;
    const uint32_t midCrc = BlockCrc(dev, midMap);
    const uint32_t newCrc = BlockCrc(dev, map);
    plan->midWritten = midCrc != g.alloc.loadedCrc;
    plan->newWritten = newCrc != midCrc;
    // J and the copies are free in the middle map and so in the new one, which only gives
    // blocks up; a caller's middle map that holds less in use is caught here.
    const int16_t j = FirstFree(dev, midMap);
    if (!RecordFitsBlock(dev) || j < 0 || InUse(map, j)) return FS_OK;
    plan->record = j;
    if (TornBlocksFail(dev)) {
        int16_t at = j;
        for (int i = 0; i < c.blockCount; ++i) {
            at = FirstFree(dev, midMap, at);
            if (at < 0 || InUse(map, at)) break;
            plan->copies[i] = at;
        }
    }
    uint16_t secondLink = 0;
    if (!TornBlocksFail(dev) && plan->newWritten) {
        const int16_t f = FirstFree(dev, map);
        if (f >= 0 && f != j) {
            const FS_ErrorCode rc = dev->readBlock(dev, f, record);
            if (failed(rc)) return rc;
            plan->second = f;
            secondLink = LoadLE16(record);
        }
    }
    std::memset(record, 0, static_cast<size_t>(dev->blockSize));
    std::memcpy(record, kMagic, sizeof kMagic);
    StoreLE16(record + kLength, kRecordLength);
    StoreLE16(record + kVolumeBlocks, static_cast<uint16_t>(dev->blockCount));
    record[kBlockCount] = static_cast<uint8_t>(c.blockCount);
    record[kEntryCount] = static_cast<uint8_t>(c.entryCount);
    record[kFlags] = static_cast<uint8_t>((plan->midWritten ? kMidWritten : 0) | (plan->newWritten ? kNewWritten : 0));
    for (int i = 0; i < c.blockCount; ++i) {
        Placed olds;
        for (int k = 0; k < c.entryCount; ++k)
            if (c.entryBlock[k] == i) olds.Add(c.entryIndex[k], c.oldEntries[k]);
        uint8_t *d = record + kDirs + i * kDirSize;
        StoreLE16(d, static_cast<uint16_t>(c.blocks[i]));
        StoreLE32(d + 2, CrcWith(dev, c.newBlocks[i], olds));
        StoreLE32(d + 6, BlockCrc(dev, c.newBlocks[i]));
        StoreLE16(d + 10, plan->copies[i] >= 0 ? static_cast<uint16_t>(plan->copies[i]) : kNone);
    }
    for (int k = 0; k < c.entryCount; ++k) {
        uint8_t *e = record + kEntries + k * kEntryRecord;
        e[0] = c.entryBlock[k];
        e[1] = static_cast<uint8_t>(c.entryIndex[k]);
        std::memcpy(e + 2, c.oldEntries[k], kEntrySize);
        std::memcpy(e + 2 + kEntrySize, c.newBlocks[c.entryBlock[k]] + c.entryIndex[k] * kEntrySize, kEntrySize);
    }
    StoreLE32(record + kOldMap, g.alloc.loadedCrc);
    StoreLE32(record + kMidMap, midCrc);
    StoreLE32(record + kNewMap, newCrc);
    StoreLE16(record + kSecond, plan->second >= 0 ? static_cast<uint16_t>(plan->second) : kNone);
    StoreLE16(record + kSecondLink, secondLink);
    StoreLE32(record + kRecordLength, Crc32(0, record, kRecordLength));
    return FS_OK;
}

FS_ErrorCode RecoverInPlace(FS_Device *dev) {
    if (!GeometryUsable(dev)) return FS_ERR_NO_DEVICE;
    uint8_t *map = g.alloc.map;
    FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(dev->headerBlock + dev->mapOffset), map);
    if (failed(rc)) {
        // A floppy sector whose write was cut: the directory, which that cut left whole, tells.
        if (!Signed(dev, nullptr)) return rc;
        rc = RebuildMap(dev, dev->headerBlock);
        if (failed(rc)) return rc;
    }
    const int16_t j = FirstFree(dev, map);
    if (j < 0) return FS_OK;
    uint8_t record[kBlockBufferSize];
    if (failed(dev->readBlock(dev, j, record)) || !RecordFits(dev, record)) return FS_OK;
    return FinishCommit(dev, record, j);
}

}  // namespace strata
