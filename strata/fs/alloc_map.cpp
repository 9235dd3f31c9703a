#include "fs/alloc_map.h"

#include <cstring>

#include "frame/fs_device.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/journal.h"
#include "fs/layout.h"
#include "fs/recovery.h"

namespace strata {

namespace {

MapState &M() { return g.alloc; }

int DataSectorsBegin(const FS_Device *dev) { return dev->layout->headerSectors; }
int SectorCount(const FS_Device *dev) { return dev->layout->sectorCount; }

// A positive modulo: the result lies in 0..n-1 for any a.
int Wrap(int a, int n) { return ((a % n) + n) % n; }

// Marks the reserved area (headerBlock to dataStart-1) in use, so that it is never allocated.
void MarkReserved(const FS_Device *dev) {
    int b = dev->headerBlock;
    if (HasLayout(dev)) {
        // Whole map bytes of reserved blocks at once: state 3 in all four fields is 0xFF.
        for (; b % 4 != 0 && b < dev->dataStart; ++b) SetFlashState(b, kInUse);
        const int whole = (dev->dataStart - b) / 4;
        if (whole > 0) std::memset(M().map + b / 4, 0xFF, static_cast<size_t>(whole));
        b += 4 * whole;
    }
    for (; b < dev->dataStart; ++b) {
        if (HasLayout(dev))
            SetFlashState(b, kInUse);
        else
            M().map[b / 8] |= static_cast<uint8_t>(1 << (b % 8));
    }
}

// Number of the four 2-bit fields of a map byte that are not free.
constexpr uint8_t FieldsInUse(int byte) {
    return static_cast<uint8_t>(((byte & 3) != 0) + ((byte >> 2 & 3) != 0) + ((byte >> 4 & 3) != 0) + ((byte >> 6 & 3) != 0));
}
struct FieldTable {
    uint8_t count[256];
    constexpr FieldTable() : count() {
        for (int i = 0; i < 256; ++i) count[i] = FieldsInUse(i);
    }
};
constexpr FieldTable kFieldsInUse;

int UsedInSector(const FS_Device *dev, int sector) {
    // Sectors hold a multiple of four blocks, so a sector's fields are whole map bytes.
    const int bps = BlocksPerSector(dev);
    int used = 0;
    for (int i = sector * bps / 4; i < (sector + 1) * bps / 4; ++i) used += kFieldsInUse.count[M().map[i]];
    return used;
}

// Returns a block just taken by AllocBlock to the free state, with its sector's count.
void UndoAllocation(FS_Device *dev, int16_t block) {
    if (!HasLayout(dev)) {
        M().map[block / 8] &= static_cast<uint8_t>(~(1 << (block % 8)));
        return;
    }
    SetFlashState(block, kFree);
    const int s = block / BlocksPerSector(dev);
    if (--M().counters[s] == 0) ++M().emptySectors;
}

// Without a layout: true when b is a data block the in-memory map holds free.
bool IsFreeBit(const FS_Device *dev, int b) {
    return b >= dev->dataStart && b < dev->blockCount && !(M().map[b / 8] & (1 << (b % 8)));
}

// Completes the map just read: the checksum of the block as stored and the journal blocks of the
// next commit (without a layout), the reserved area in use and the sector counts.
void AdoptMap(FS_Device *dev) {
    MapState &m = M();
    m.journal[0] = m.journal[1] = m.keptFree = -1;
    m.pending.device = nullptr;  // the map of a compaction left pending is gone: its record tells
    if (!HasLayout(dev)) {
        m.loadedCrc = Crc32(0, m.map, static_cast<size_t>(dev->blockSize));
        for (int b = dev->dataStart, n = 0; b < dev->blockCount && n < 2; ++b)
            if (IsFreeBit(dev, b)) m.journal[n++] = static_cast<int16_t>(b);
        if (JournalKeptFree(dev)) m.keptFree = m.journal[0];
    }
    MarkReserved(dev);
    CountSectors(dev);
}

}  // namespace

BlockState GetFlashState(int block) {
    return static_cast<BlockState>((M().map[block / 4] >> (2 * (block % 4))) & 3);
}

void SetFlashState(int block, BlockState state) {
    uint8_t &byte = M().map[block / 4];
    const int shift = 2 * (block % 4);
    byte = static_cast<uint8_t>((byte & ~(3 << shift)) | (state << shift));
}

FS_ErrorCode ReleaseBlock(FS_Device *dev, int16_t block) {
    // A block outside the medium has no map position; nothing to release.
    if (block < 0 || block >= dev->blockCount) return FS_OK;
    if (HasLayout(dev))
        SetFlashState(block, kReleased);
    else
        M().map[block / 8] &= static_cast<uint8_t>(~(1 << (block % 8)));
    return FS_OK;
}

int16_t AllocBlock(FS_Device *dev) {
    if (!HasLayout(dev)) {
        // First fit, but for the block kept for the next commit's journal (see journal.h), which
        // is taken last.
        const int kept = M().keptFree;
        const int bytes = dev->blockCount / 8;
        for (int i = 0; i < bytes; ++i) {
            // A medium fills from its start: eight bytes of blocks in use are passed at once.
            uint64_t word = 0;
            if (i + 8 <= bytes) std::memcpy(&word, &M().map[i], sizeof word);
            if (word == ~uint64_t{0}) {
                i += 7;
                continue;
            }
            if (M().map[i] == 0xFF) continue;
            for (int j = 0; j < 8; ++j) {
                const int b = i * 8 + j;
                if ((M().map[i] & (1 << j)) || b == kept) continue;
                M().map[i] |= static_cast<uint8_t>(1 << j);
                return static_cast<int16_t>(b);
            }
        }
        if (!IsFreeBit(dev, kept)) return FS_ERR_MEDIUM_FULL;
        M().map[kept / 8] |= static_cast<uint8_t>(1 << (kept % 8));
        return static_cast<int16_t>(kept);
    }
    // A compaction the device left unfinished comes first: its sector's blocks are not all back.
    const FS_ErrorCode pending = FinishPendingCompaction(dev);
    if (failed(pending)) return pending;
    // -3 when no sector can take a block; a device failure (of a compaction or an erase) is
    // passed on, so that a failing medium is not reported full.
    const int s = PickSector(dev);
    if (s < 0) return static_cast<int16_t>(s);
    const int bps = BlocksPerSector(dev);
    for (int i = s * bps / 4; i < dev->blockCount / 4; ++i) {
        const uint8_t byte = M().map[i];
        if ((byte & 0xAA) == 0xAA) continue;  // every field has its upper bit set
        for (int j = 0; j < 4; ++j) {
            if (((byte >> (2 * j)) & 3) == kFree) {
                SetFlashState(i * 4 + j, kInUse);
                return static_cast<int16_t>(i * 4 + j);
            }
        }
    }
    return FS_ERR_MEDIUM_FULL;
}

int16_t CheckBlankBlock(FS_Device *dev, int16_t block) {
    if (!HasLayout(dev)) return 0;
    uint8_t probe[2];
    const FS_ErrorCode rc = dev->layout->readBytes(dev, static_cast<uint32_t>(block) * dev->blockSize, 2, probe);
    if (failed(rc)) return rc;
    if (probe[0] == 0xFF && probe[1] == 0xFF) return 0;
    ReleaseBlock(dev, block);
    return 1;
}

int16_t AllocBlankBlock(FS_Device *dev) {
    for (;;) {
        const int16_t b = AllocBlock(dev);
        if (b < 0) return b;
        const int16_t blank = CheckBlankBlock(dev, b);
        if (blank == 0) return b;
        if (blank < 0) {
            // The medium cannot be read (pulled, failing): give the block back and report why,
            // instead of using up every free block and calling the medium full.
            UndoAllocation(dev, b);
            return blank;
        }
        // Not blank (now released): try the next block. Each round takes one free block out of
        // the map, so the loop ends with a block or -3.
    }
}

int16_t PickSector(FS_Device *dev) {
    MapState &m = M();
    const int n = SectorCount(dev);
    const int bps = BlocksPerSector(dev);
    for (int k = 0; k < n; ++k) {
        const int s = (m.cursor + k) % n;
        if (m.counters[s] > 0 && m.counters[s] < bps) {
            m.cursor = static_cast<int16_t>(s);
            ++m.counters[s];
            return static_cast<int16_t>(s);
        }
    }
    int s = -1;
    for (int k = 0; k < n && s < 0; ++k) {
        const int c = (m.cursor + k) % n;
        if (m.counters[c] == 0) s = c;
    }
    if (s < 0) return FS_ERR_MEDIUM_FULL;
    if (m.emptySectors == 1) {
        const int16_t r = ReclaimSector(dev);
        if (r < 0) return r;
        s = r;
    }
    if (m.counters[s] == 0) {
        // An empty sector may still hold what a failed compaction copied into it: blocks are
        // taken from it only once it reads blank.
        const int16_t blank = EnsureSectorBlank(dev, static_cast<int16_t>(s));
        if (blank < 0) return blank;
        --m.emptySectors;
    }
    ++m.counters[s];
    m.cursor = static_cast<int16_t>(s);
    return static_cast<int16_t>(s);
}

int16_t ReclaimSector(FS_Device *dev) {
    MapState &m = M();
    const int first = DataSectorsBegin(dev);
    const int n = SectorCount(dev) - first;
    const int bps = BlocksPerSector(dev);
    int spare = -1;
    for (int s = first; s < SectorCount(dev) && spare < 0; ++s)
        if (m.counters[s] == 0) spare = s;
    if (spare < 0) return FS_ERR_MEDIUM_FULL;
    for (int k = 0; k < n; ++k) {
        const int s = first + Wrap(m.cursor - first + 1 + k, n);
        if (s == spare) continue;
        bool hasReleased = false;
        for (int b = s * bps; b < (s + 1) * bps && !hasReleased; ++b) hasReleased = GetFlashState(b) == kReleased;
        if (!hasReleased) continue;
        const FS_ErrorCode rc = CompactSector(dev, static_cast<int16_t>(s), static_cast<int16_t>(spare));
        return failed(rc) ? rc : static_cast<int16_t>(s);
    }
    return FS_ERR_MEDIUM_FULL;
}

FS_ErrorCode CompactSector(FS_Device *dev, int16_t src, int16_t spare) {
    const int bps = BlocksPerSector(dev);
    const int begin = src * bps;
    // Copies go only to a blank spare: programmed over other bytes they would not be copies.
    const int16_t blank = EnsureSectorBlank(dev, spare);
    if (blank < 0) return blank;
    // While the live blocks exist only in the spare, a record there tells recovery how to
    // finish (see recovery.h). The copies then lie packed from the spare's first block, which
    // leaves its last block for the record (a sector being compacted holds a released block).
    const bool journaled = CompactionJournaled(dev);
    if (journaled) {
        const FS_ErrorCode rc = MarkCompaction(dev);
        if (failed(rc)) return rc;
    }
    // Until the source is erased a failure changes nothing that matters: the source and the map
    // are as they were, and the spare is erased before its next use.
    uint8_t live[kBlockBufferSize / 8] = {};
    uint32_t crc = 0;
    int copies = 0;
    for (int b = begin; b < begin + bps; ++b) {
        if (GetFlashState(b) != kInUse) continue;
        const int to = journaled ? spare * bps + copies : b + (spare - src) * bps;
        FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(b), g.scratch);
        if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(to), g.scratch);
        if (failed(rc)) return rc;
        if (journaled) {
            crc = Crc32(crc, g.scratch, static_cast<size_t>(dev->blockSize));
            live[(b - begin) / 8] = static_cast<uint8_t>(live[(b - begin) / 8] | 1 << ((b - begin) % 8));
        }
        ++copies;
    }
    if (journaled) {
        BuildCompactionRecord(dev, src, live, crc, g.scratch);
        const FS_ErrorCode rc = dev->writeBlock(dev, static_cast<int16_t>(spare * bps + bps - 1), g.scratch);
        if (failed(rc)) return rc;
    }
    // From the source's erase on, the compaction is finished or left pending, never dropped:
    // the copies in the spare are intact, so a failed copy back is tried once more from the
    // erase, and a device that still fails leaves the record for FinishPendingCompaction or
    // the next mount.
    M().pending.device = dev;
    M().pending.source = src;
    M().pending.spare = spare;
    M().pending.copiedBack = 0;
    FS_ErrorCode rc = FinishPendingCompaction(dev);
    if (failed(rc)) rc = FinishPendingCompaction(dev);
    return rc;
}

FS_ErrorCode FinishPendingCompaction(FS_Device *dev) {
    MapState &m = M();
    if (dev == nullptr || m.pending.device != dev) return FS_OK;
    const int src = m.pending.source, spare = m.pending.spare;
    const int bps = BlocksPerSector(dev);
    const int begin = src * bps;
    const bool journaled = CompactionJournaled(dev);
    FS_ErrorCode rc = FS_OK;
    if (!m.pending.copiedBack) {
        rc = dev->layout->eraseSector(dev, static_cast<int16_t>(src));
        int restored = 0;
        for (int b = begin; b < begin + bps && ok(rc); ++b) {
            if (GetFlashState(b) != kInUse) continue;
            const int from = journaled ? spare * bps + restored : b + (spare - src) * bps;
            rc = dev->readBlock(dev, static_cast<int16_t>(from), g.scratch);
            if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(b), g.scratch);
            ++restored;
        }
        if (failed(rc)) return rc;
        // The sector's blocks are back: its released blocks are blank now.
        for (int b = begin; b < begin + bps; ++b)
            if (GetFlashState(b) == kReleased) SetFlashState(b, kFree);
        m.counters[src] = static_cast<int16_t>(restored);
        if (restored == 0) ++m.emptySectors;
        m.pending.copiedBack = 1;
    }
    rc = dev->layout->eraseSector(dev, static_cast<int16_t>(spare));
    if (ok(rc)) m.pending.device = nullptr;
    return rc;
}

int16_t EnsureSectorBlank(FS_Device *dev, int16_t sector) {
    const FS_ChipLayout *lay = dev->layout;
    for (int i = 0; i < BlocksPerSector(dev); ++i) {
        uint8_t probe[2];
        const uint32_t address = static_cast<uint32_t>(sector) * lay->sectorSize + static_cast<uint32_t>(i) * dev->blockSize;
        FS_ErrorCode rc = lay->readBytes(dev, address, 2, probe);
        if (failed(rc)) return rc;
        if (probe[0] != 0xFF || probe[1] != 0xFF) {
            rc = lay->eraseSector(dev, sector);
            return failed(rc) ? rc : 1;
        }
    }
    return 0;
}

void CountSectors(FS_Device *dev) {
    if (!HasLayout(dev)) return;
    MapState &m = M();
    const int bps = BlocksPerSector(dev);
    for (int s = 0; s < DataSectorsBegin(dev); ++s) m.counters[s] = static_cast<int16_t>(bps);
    m.emptySectors = 0;
    for (int s = DataSectorsBegin(dev); s < SectorCount(dev); ++s) {
        m.counters[s] = static_cast<int16_t>(UsedInSector(dev, s));
        if (m.counters[s] == 0) ++m.emptySectors;
    }
}

FS_ErrorCode LoadMap(FS_Device *dev) {
    // On flash a few bytes tell whether a cut left something to finish; without a layout the
    // journal does, and the map comes with it (a map that fails its reads is built again).
    if (!HasLayout(dev)) {
        const FS_ErrorCode rc = RecoverInPlace(dev);
        if (failed(rc)) return rc;
        AdoptMap(dev);
        return FS_OK;
    }
    int16_t header = 0;
    const FS_ErrorCode rc = RecoverVolume(dev, &header);
    if (failed(rc)) return rc;
    return LoadMapAt(dev, header);
}

FS_ErrorCode LoadMapAt(FS_Device *dev, int16_t header) {
    FS_ErrorCode rc = FS_OK;
    for (int i = 0; i < MapBlocks(dev); ++i) {
        rc = dev->readBlock(dev, static_cast<int16_t>(header + dev->mapOffset + i), M().map + i * dev->blockSize);
        if (failed(rc)) return rc;
    }
    // A damaged map must not hand out the header, directory or map blocks to a file.
    AdoptMap(dev);
    return FS_OK;
}

FS_ErrorCode SaveMap(FS_Device *dev, int16_t header) {
    for (int i = 0; i < MapBlocks(dev); ++i) {
        const FS_ErrorCode rc = dev->writeBlock(dev, static_cast<int16_t>(header + dev->mapOffset + i), M().map + i * dev->blockSize);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

FS_ErrorCode BuildMap(FS_Device *dev) {
    M().journal[0] = M().journal[1] = M().keptFree = -1;
    M().pending.device = nullptr;
    std::memset(M().map, 0, static_cast<size_t>(MapBlocks(dev)) * dev->blockSize);
    MarkReserved(dev);
    return FS_OK;
}

}  // namespace strata
