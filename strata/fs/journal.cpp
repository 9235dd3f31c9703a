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
// Offsets in the record; its checksum follows the kRecordLength bytes it covers.
enum : int {
    kVolumeBlocks = 8, kTarget = 10, kIndex = 12, kNamesBlocks = 14, kMapChanged = 15, kOldEntry = 16, kNewEntry = 32,
    kOldDir = 48, kNewDir = 52, kOldMap = 56, kNewMap = 60, kCopy = 64, kSecond = 66, kSecondLink = 68,
    kRecordLength = 72
};

// A floppy drive whose write is cut leaves a sector that fails its reads; page-programmable
// chips keep a prefix of the bytes.
bool TornBlocksFail(const FS_Device *dev) { return dev->code == 0 || dev->code == 1; }

bool InUse(const uint8_t *map, int b) { return (map[b / 8] >> (b % 8)) & 1; }

// The first data block map holds free after the block after (-1: from the data area's start).
int16_t FirstFree(const FS_Device *dev, const uint8_t *map, int after = -1) {
    for (int b = after < dev->dataStart ? dev->dataStart : after + 1; b < dev->blockCount; ++b)
        if (!InUse(map, b)) return static_cast<int16_t>(b);
    return -1;
}

uint32_t BlockCrc(const FS_Device *dev, const uint8_t *block) { return Crc32(0, block, static_cast<size_t>(dev->blockSize)); }

// The checksum of block with entry at index in place of what it holds there.
uint32_t CrcWithEntry(const FS_Device *dev, const uint8_t *block, int index, const uint8_t *entry) {
    const size_t at = static_cast<size_t>(index) * kEntrySize;
    uint32_t crc = Crc32(0, block, at);
    crc = Crc32(crc, entry, kEntrySize);
    return Crc32(crc, block + at + kEntrySize, static_cast<size_t>(dev->blockSize) - at - kEntrySize);
}

// True when bytes are a prefix of over followed by the rest of under (kEntrySize bytes each).
bool PrefixOver(const uint8_t *bytes, const uint8_t *over, const uint8_t *under) {
    int k = 0;
    while (k < kEntrySize && bytes[k] == over[k]) ++k;
    return std::memcmp(bytes + k, under + k, static_cast<size_t>(kEntrySize - k)) == 0;
}

bool DataOrNone(const FS_Device *dev, uint16_t block) { return block == kNone || IsDataBlock(dev, block); }

// True when record is a whole record of a commit on this volume's geometry.
bool RecordFits(const FS_Device *dev, const uint8_t *r) {
    if (dev->blockSize < kRecordLength + 4 || std::memcmp(r, kMagic, sizeof kMagic) != 0) return false;
    if (Crc32(0, r, kRecordLength) != LoadLE32(r + kRecordLength)) return false;
    const int target = LoadLE16(r + kTarget);
    const int index = LoadLE16(r + kIndex);
    if (LoadLE16(r + kVolumeBlocks) != static_cast<uint16_t>(dev->blockCount)) return false;
    if (target < dev->headerBlock || target >= dev->headerBlock + dev->mapOffset) return false;
    if (index >= dev->blockSize / kEntrySize || (target == dev->headerBlock && index == 0)) return false;
    return r[kNamesBlocks] <= 1 && r[kMapChanged] <= 1 && DataOrNone(dev, LoadLE16(r + kCopy)) &&
           DataOrNone(dev, LoadLE16(r + kSecond));
}

// Sets (the entry names its blocks) or clears (it gives them up) in the in-memory map the
// blocks of the chain of the record's new or old entry. False when the chain leaves the data
// area, runs longer than it, or cannot be read.
bool ApplyChain(FS_Device *dev, const uint8_t *r) {
    const bool set = r[kNamesBlocks] != 0;
    const uint8_t *entry = r + (set ? kNewEntry : kOldEntry);
    const uint16_t second = LoadLE16(r + kSecond);
    uint8_t *map = g.alloc.map;
    uint8_t block[kBlockBufferSize];
    int b = LoadLE16(entry + 2) & ~kLastBlockFlag;
    for (int steps = 0; steps < DataBlocks(dev); ++steps) {
        if (!IsDataBlock(dev, b)) return false;
        const uint8_t bit = static_cast<uint8_t>(1 << (b % 8));
        map[b / 8] = static_cast<uint8_t>(set ? map[b / 8] | bit : map[b / 8] & ~bit);
        uint16_t link = 0;
        if (!set && b == second) {
            link = LoadLE16(r + kSecondLink);  // the record's second copy is written over this block
        } else {
            if (failed(dev->readBlock(dev, static_cast<int16_t>(b), block))) return false;
            link = LoadLE16(block);
        }
        if (link & kLastBlockFlag) return true;
        b = link;
    }
    return false;
}

// Brings the map to the record's new state; when the chain does not give exactly that map, it
// is built again from the directory as it stands, and the record (at found and its second copy)
// is dropped, so that no later mount works on it again.
FS_ErrorCode FinishMap(FS_Device *dev, const uint8_t *r, int16_t found) {
    const int16_t header = dev->headerBlock;
    if (ApplyChain(dev, r) && BlockCrc(dev, g.alloc.map) == LoadLE32(r + kNewMap)) return SaveMap(dev, header);
    FS_ErrorCode rc = RebuildMap(dev, header);
    std::memset(g.scratch, 0, kBlockBufferSize);
    for (const int16_t b : {found, static_cast<int16_t>(LoadLE16(r + kSecond))}) {
        if (ok(rc) && IsDataBlock(dev, b) && !InUse(g.alloc.map, b)) rc = dev->writeBlock(dev, b, g.scratch);
    }
    return rc;
}

// True when the volume header reads "DOS": block, when given, is what the header block holds.
bool Signed(FS_Device *dev, const uint8_t *headerBlock) {
    uint8_t own[kBlockBufferSize];
    if (headerBlock == nullptr) {
        if (failed(dev->readBlock(dev, dev->headerBlock, own))) return false;
        headerBlock = own;
    }
    return std::memcmp(headerBlock + 1, "DOS", 3) == 0;
}

// Finishes the commit of record r (found at block found) when the medium is in a state that
// commit passes through; otherwise nothing is written.
FS_ErrorCode FinishCommit(FS_Device *dev, const uint8_t *r, int16_t found) {
    enum DirState { kOld, kTorn, kNew };
    const int16_t target = static_cast<int16_t>(LoadLE16(r + kTarget));
    const int index = LoadLE16(r + kIndex);
    const uint32_t newDir = LoadLE32(r + kNewDir);
    uint8_t *block = g.scratch;
    DirState dir = kNew;
    if (ok(dev->readBlock(dev, target, block))) {
        const uint32_t crc = BlockCrc(dev, block);
        if (crc != newDir) {
            dir = crc == LoadLE32(r + kOldDir) ? kOld : kTorn;
            // Torn on a page-programmable chip: the entry holds a prefix of its new bytes over its
            // old ones, and the rest of the block is as both have it.
            uint8_t *entry = block + index * kEntrySize;
            if (dir == kTorn && (TornBlocksFail(dev) || !PrefixOver(entry, r + kNewEntry, r + kOldEntry))) return FS_OK;
            std::memcpy(entry, r + kNewEntry, kEntrySize);
            if (BlockCrc(dev, block) != newDir) return FS_OK;
        }
    } else {
        const uint16_t copy = LoadLE16(r + kCopy);
        if (copy == kNone || failed(dev->readBlock(dev, static_cast<int16_t>(copy), block))) return FS_OK;
        if (BlockCrc(dev, block) != newDir) return FS_OK;
        dir = kTorn;
    }
    const uint32_t mapCrc = BlockCrc(dev, g.alloc.map);
    const bool mapNew = mapCrc == LoadLE32(r + kNewMap);
    const bool mapOld = mapCrc == LoadLE32(r + kOldMap);
    const bool inUse = r[kNamesBlocks] != 0;
    const bool changed = r[kMapChanged] != 0;
    const bool writeDir = dir != kNew;
    const bool fixMap = changed && !mapNew;
    if (inUse) {
        // The map went first: the directory block changes once the map is new, or while the map
        // is being written (then the map is fixed first).
        if (dir == kNew || (dir == kOld && (!changed || mapOld)) || (dir == kTorn && fixMap)) return FS_OK;
    } else {
        // The directory block went first: the map changes only once the block is new.
        if (dir == kOld || (dir == kTorn && changed && !mapOld)) return FS_OK;
    }
    if (!writeDir && !fixMap) return FS_OK;
    if (!Signed(dev, target == dev->headerBlock ? block : nullptr)) return FS_OK;
    FS_ErrorCode rc = FS_OK;
    if (inUse && fixMap) {
        // When the chain does not give the new map, the commit is undone instead: the map is
        // built again from the directory as it stands (rebuilding uses the scratch block, where
        // the new directory block waits, so the block is not written then).
        if (!ApplyChain(dev, r) || BlockCrc(dev, g.alloc.map) != LoadLE32(r + kNewMap)) {
            rc = RebuildMap(dev, dev->headerBlock);
            std::memset(g.scratch, 0, kBlockBufferSize);
            if (ok(rc) && !InUse(g.alloc.map, found)) rc = dev->writeBlock(dev, found, g.scratch);
            return rc;
        }
        rc = SaveMap(dev, dev->headerBlock);
        if (ok(rc)) rc = dev->writeBlock(dev, target, block);
        return rc;
    }
    if (writeDir) rc = dev->writeBlock(dev, target, block);
    const uint16_t second = LoadLE16(r + kSecond);
    if (ok(rc) && fixMap && second != kNone && second != static_cast<uint16_t>(found))
        rc = dev->writeBlock(dev, static_cast<int16_t>(second), r);
    if (ok(rc) && fixMap) rc = FinishMap(dev, r, found);
    return rc;
}

}  // namespace

bool JournalKeptFree(const FS_Device *dev) { return !TornBlocksFail(dev); }

FS_ErrorCode PlanJournal(FS_Device *dev, int16_t target, int index, const uint8_t *oldEntry, const uint8_t *newBlock,
                         bool entryInUse, JournalPlan *plan, uint8_t *record) {
    *plan = JournalPlan{};
    const uint8_t *map = g.alloc.map;
    const uint32_t newMap = BlockCrc(dev, map);
    // A new file or a deleted one always changes the map; otherwise the checksums tell.
    const bool wasInUse = LoadLE16(oldEntry) != 0;
    plan->mapChanged = wasInUse != entryInUse || newMap != g.alloc.loadedCrc;
    // Blocks free before and after the commit: an entry that names blocks takes them from the
    // map's free blocks, one that gives blocks up adds to them.
    int16_t j = g.alloc.journal[0];
    int16_t copy = g.alloc.journal[1];
    if (entryInUse) {
        j = FirstFree(dev, map);
        copy = j < 0 ? static_cast<int16_t>(-1) : FirstFree(dev, map, j);
    }
    if (dev->blockSize < kRecordLength + 4 || !IsDataBlock(dev, j) || InUse(map, j)) return FS_OK;
    plan->record = j;
    if (TornBlocksFail(dev) && IsDataBlock(dev, copy) && !InUse(map, copy)) plan->copy = copy;
    uint16_t secondLink = 0;
    if (!TornBlocksFail(dev) && !entryInUse && plan->mapChanged) {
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
    StoreLE16(record + kVolumeBlocks, static_cast<uint16_t>(dev->blockCount));
    StoreLE16(record + kTarget, static_cast<uint16_t>(target));
    StoreLE16(record + kIndex, static_cast<uint16_t>(index));
    record[kNamesBlocks] = entryInUse ? 1 : 0;
    record[kMapChanged] = plan->mapChanged ? 1 : 0;
    std::memcpy(record + kOldEntry, oldEntry, kEntrySize);
    std::memcpy(record + kNewEntry, newBlock + index * kEntrySize, kEntrySize);
    StoreLE32(record + kOldDir, CrcWithEntry(dev, newBlock, index, oldEntry));
    StoreLE32(record + kNewDir, BlockCrc(dev, newBlock));
    StoreLE32(record + kOldMap, g.alloc.loadedCrc);
    StoreLE32(record + kNewMap, newMap);
    StoreLE16(record + kCopy, plan->copy >= 0 ? static_cast<uint16_t>(plan->copy) : kNone);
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
