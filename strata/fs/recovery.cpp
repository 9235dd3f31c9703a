#include "fs/recovery.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/current_groups.h"
#include "fs/journal.h"
#include "fs/layout.h"

namespace strata {

namespace {

constexpr uint8_t kRecordMagic[8] = {'S', 'T', 'R', 'A', 'T', 'A', 'c', 'p'};
constexpr int kRecordHead = 20;        // magic, source sector, copies, blocks per sector, 0, copies' CRC
constexpr int kMaxBitmap = 128;        // bytes of the live-block bitmap: sectors of up to 1024 blocks

struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

uint32_t Address(const FS_Device *dev, int block) { return static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize); }
int Bps(const FS_Device *dev) { return BlocksPerSector(dev); }
int BitmapBytes(const FS_Device *dev) { return Bps(dev) / 8; }
int RecordBlock(const FS_Device *dev, int spare) { return spare * Bps(dev) + Bps(dev) - 1; }
bool Bit(const uint8_t *bits, int i) { return (bits[i / 8] >> (i % 8)) & 1; }

FS_ErrorCode ReadProbe(FS_Device *dev, int block, uint8_t out[4]) {
    return dev->layout->readBytes(dev, Address(dev, block), 4, out);
}

bool IsBlank(const uint8_t probe[4]) { return probe[0] == 0xFF && probe[1] == 0xFF && probe[2] == 0xFF && probe[3] == 0xFF; }

// True when any byte of the map of the group at header is programmed. A group whose "DOS"
// bytes were programmed before its map (as another writer may do) and that was cut before the
// map reads all erased there: the map of a volume always has free fields, those of the empty
// spare sector at least.
FS_ErrorCode MapWritten(FS_Device *dev, int16_t header, bool *written) {
    *written = false;
    for (int i = 0; i < MapBlocks(dev) && !*written; ++i) {
        const FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(header + dev->mapOffset + i), g.scratch);
        if (failed(rc)) return rc;
        for (int b = 0; b < dev->blockSize && !*written; ++b) *written = g.scratch[b] != 0xFF;
    }
    return FS_OK;
}

// True when held is what a compaction leaves of copy in its source sector at any point: the
// block as it was, erased (wholly or in part) or programmed again (wholly or in part). Each of
// those keeps every bit that is 1 in copy at 1.
bool OnTheWayTo(const uint8_t *held, const uint8_t *copy, int n) {
    for (int i = 0; i < n; ++i)
        if ((held[i] & copy[i]) != copy[i]) return false;
    return true;
}

// Finishes the compaction a record in spare describes. Nothing is written unless the record is
// whole, fits the volume and the stored map, and the source sector it names is in a state that
// compaction passes through: a record whose sector number or block list is wrong, even with a
// checksum that holds, never erases a sector.
FS_ErrorCode FinishFromRecord(FS_Device *dev, int spare) {
    const int bps = Bps(dev);
    const int bs = dev->blockSize;
    const FS_ChipLayout *lay = dev->layout;
    FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(RecordBlock(dev, spare)), g.scratch);
    if (failed(rc)) return rc;
    const uint8_t *r = g.scratch;
    const int length = kRecordHead + BitmapBytes(dev);
    if (std::memcmp(r, kRecordMagic, sizeof kRecordMagic) != 0) return FS_OK;
    if (Crc32(0, r, static_cast<size_t>(length)) != LoadLE32(r + length)) return FS_OK;  // torn record
    const int src = LoadLE16(r + 8);
    const int copies = LoadLE16(r + 10);
    if (LoadLE16(r + 12) != bps || src < lay->headerSectors || src >= lay->sectorCount || src == spare) return FS_OK;
    uint8_t live[kMaxBitmap];
    std::memcpy(live, r + kRecordHead, static_cast<size_t>(BitmapBytes(dev)));
    const uint32_t expected = LoadLE32(r + 16);
    int count = 0;
    for (int i = 0; i < bps; ++i) count += Bit(live, i);
    if (count != copies || count >= bps) return FS_OK;
    // Every block the stored map holds in use in src must be among the copies, or the record
    // is not about this volume.
    for (int i = 0; i < bps; ++i)
        if (GetFlashState(src * bps + i) == kInUse && !Bit(live, i)) return FS_OK;

    // The copies, and beside each the block of src it came from.
    uint8_t held[kBlockBufferSize];
    uint32_t crc = 0;
    bool onTheWay = true, restored = true;
    for (int i = 0, k = 0; i < bps; ++i) {
        if (!Bit(live, i)) continue;
        rc = dev->readBlock(dev, static_cast<int16_t>(spare * bps + k++), g.scratch);
        if (ok(rc)) rc = dev->readBlock(dev, static_cast<int16_t>(src * bps + i), held);
        if (failed(rc)) return rc;
        crc = Crc32(crc, g.scratch, static_cast<size_t>(bs));
        onTheWay = onTheWay && OnTheWayTo(held, g.scratch, bs);
        restored = restored && !(held[0] == 0xFF && held[1] == 0xFF);
    }
    if (crc == expected) {
        // The copies are whole and src holds them, or their remains: it may be anywhere from
        // intact to erased and partly copied back. Do the erase and the copy back again.
        if (!onTheWay) return FS_OK;
        rc = lay->eraseSector(dev, static_cast<int16_t>(src));
        for (int i = 0, k = 0; i < bps && ok(rc); ++i) {
            if (!Bit(live, i)) continue;
            rc = dev->readBlock(dev, static_cast<int16_t>(spare * bps + k++), g.scratch);
            if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(src * bps + i), g.scratch);
        }
        if (failed(rc)) return rc;
    } else if (!restored) {
        // Copies no longer whole: only the spare's erase, which begins once the copy back is
        // done, changes them. A source not yet copied back makes the record wrong (or the copies
        // damaged): they are kept.
        return FS_OK;
    }
    return lay->eraseSector(dev, static_cast<int16_t>(spare));
}

// Looks for a compaction record in every data sector the map of the group at header holds empty.
FS_ErrorCode FinishCompaction(FS_Device *dev, int16_t header) {
    if (!CompactionJournaled(dev)) return FS_OK;
    FS_ErrorCode rc = LoadMapAt(dev, header);
    if (failed(rc)) return rc;
    const FS_ChipLayout *lay = dev->layout;
    for (int s = lay->headerSectors; s < lay->sectorCount; ++s) {
        if (g.alloc.counters[s] != 0) continue;
        uint8_t magic[sizeof kRecordMagic];
        rc = lay->readBytes(dev, Address(dev, RecordBlock(dev, s)), sizeof magic, magic);
        if (failed(rc)) return rc;
        if (std::memcmp(magic, kRecordMagic, sizeof magic) != 0) continue;
        rc = FinishFromRecord(dev, s);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

// Writes the group at current again at the next position a commit may use (passing over
// partly programmed ones), in the order of a commit, and invalidates it.
FS_ErrorCode MoveGroup(FS_Device *dev) {
    int16_t current = 0, next = 0;
    FS_ErrorCode rc = NextHeaderPosition(dev, &current, &next);
    if (failed(rc)) return rc;
    rc = dev->readBlock(dev, current, g.scratch);
    if (ok(rc)) {
        std::memset(g.scratch + 1, 0xFF, 3);
        rc = dev->writeBlock(dev, next, g.scratch);
    }
    for (int i = 1; i < dev->layout->groupBlocks && ok(rc); ++i) {
        rc = dev->readBlock(dev, static_cast<int16_t>(current + i), g.scratch);
        if (ok(rc)) rc = dev->writeBlock(dev, static_cast<int16_t>(next + i), g.scratch);
    }
    if (ok(rc)) rc = dev->readBlock(dev, current, g.scratch);
    if (ok(rc)) rc = dev->writeBlock(dev, next, g.scratch);
    if (ok(rc)) rc = InvalidateHeader(dev, current, g.scratch);
    return rc;
}

int PerBlock(const FS_Device *dev) { return dev->blockSize / 16; }

}  // namespace

FS_ErrorCode RebuildMap(FS_Device *dev, int16_t header) {
    BuildMap(dev);
    uint8_t chain[kBlockBufferSize];
    for (int i = 0; i < dev->mapOffset; ++i) {
        FS_ErrorCode rc = dev->readBlock(dev, static_cast<int16_t>(header + i), g.scratch);
        if (failed(rc)) return rc;
        for (int e = i == 0 ? 1 : 0; e < PerBlock(dev); ++e) {
            const uint8_t *entry = g.scratch + e * 16;
            if (LoadLE16(entry) == 0) continue;
            int b = LoadLE16(entry + 2) & 0x7FFF;
            for (int steps = 0; steps < dev->blockCount - dev->dataStart; ++steps) {
                if (b < dev->dataStart || b >= dev->blockCount) break;
                g.alloc.map[b / 8] = static_cast<uint8_t>(g.alloc.map[b / 8] | 1 << (b % 8));
                rc = dev->readBlock(dev, static_cast<int16_t>(b), chain);
                if (failed(rc)) return rc;
                const uint16_t link = LoadLE16(chain);
                if (link & 0x8000) break;
                b = link;
            }
        }
    }
    return SaveMap(dev, header);
}

uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = kCrc.t[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool CompactionJournaled(const FS_Device *dev) {
    const int bps = Bps(dev);
    return bps % 8 == 0 && bps / 8 <= kMaxBitmap && kRecordHead + bps / 8 + 4 <= dev->blockSize;
}

void BuildCompactionRecord(const FS_Device *dev, int16_t src, const uint8_t *live, uint32_t crc, uint8_t *block) {
    const int bps = Bps(dev);
    std::memset(block, 0xFF, static_cast<size_t>(dev->blockSize));
    std::memcpy(block, kRecordMagic, sizeof kRecordMagic);
    int copies = 0;
    for (int i = 0; i < bps; ++i) copies += Bit(live, i);
    StoreLE16(block + 8, static_cast<uint16_t>(src));
    StoreLE16(block + 10, static_cast<uint16_t>(copies));
    StoreLE16(block + 12, static_cast<uint16_t>(bps));
    StoreLE16(block + 14, 0);
    StoreLE32(block + 16, crc);
    std::memcpy(block + kRecordHead, live, static_cast<size_t>(BitmapBytes(dev)));
    const int length = kRecordHead + BitmapBytes(dev);
    StoreLE32(block + length, Crc32(0, block, static_cast<size_t>(length)));
}

FS_ErrorCode MarkCompaction(FS_Device *dev) {
    int16_t current = 0;
    FS_ErrorCode rc = FindHeader(dev, &current);
    if (failed(rc)) return rc;
    uint8_t mark = 0xFF;
    rc = dev->layout->readBytes(dev, Address(dev, current), 1, &mark);
    if (failed(rc)) return rc;
    bool rotates = false;
    const int16_t next = SuccessorPosition(dev, current, &rotates);
    uint8_t probe[kProbeSize];
    bool usable = false;
    rc = ProbePosition(dev, next, mark, probe, &usable);
    if (failed(rc)) return rc;
    if (usable && probe[0] == mark) return FS_OK;  // marked already
    if (!usable && !rotates) return FS_OK;         // a cut left it programmed: recovery looks anyway
    if (rotates) {
        // The following header sector holds only invalidated groups; the next commit erases it
        // as well.
        rc = dev->layout->eraseSector(dev, static_cast<int16_t>(next / Bps(dev)));
        if (failed(rc)) return rc;
    }
    std::memset(g.scratch, 0xFF, static_cast<size_t>(dev->blockSize));
    g.scratch[0] = mark;
    return dev->writeBlock(dev, next, g.scratch);
}

FS_ErrorCode RecoverVolume(FS_Device *dev, int16_t *header) {
    if (!GeometryUsable(dev)) return FS_ERR_NO_DEVICE;
    // What follows may load dev's map over the one a compaction on another device was left
    // pending with (see alloc_map.h): that device's next change or mount finishes it from its
    // record instead.
    if (g.writersOpen == 0 && g.alloc.pending.device != dev) g.alloc.pending.device = nullptr;
    int16_t current = 0;
    FS_ErrorCode rc = FS_OK;
    if (g.writersOpen > 0 || !HasLayout(dev)) {
        if (g.writersOpen == 0) rc = RecoverInPlace(dev);
        if (ok(rc)) rc = FindHeader(dev, &current);
        if (ok(rc) && header) *header = current;
        return rc;
    }
    CurrentGroups groups;
    rc = FindCurrentGroups(dev, &groups);
    if (failed(rc)) return rc;
    if (groups.count == 0) return FS_ERR_NOT_FORMATTED;
    if (!groups.consistent) return FS_ERR_DAMAGED;  // nothing written: see current_groups.h
    current = groups.first;
    if (header) *header = current;
    bool traces = false;
    if (groups.count == 2) {
        // A commit cut before it invalidated the older group. A complete newer group wins; an
        // incomplete one (its map never written) is dropped.
        bool written = false;
        rc = MapWritten(dev, groups.newer, &written);
        if (ok(rc)) rc = InvalidateHeader(dev, written ? groups.older : groups.newer, g.scratch);
        if (failed(rc)) return rc;
        current = written ? groups.newer : groups.older;
        traces = !written;
    }
    // What follows the current group tells whether a cut left more: a position partly
    // programmed, or a compaction's mark.
    bool rotates = false;
    const int16_t next = SuccessorPosition(dev, current, &rotates);
    uint8_t probe[4];
    rc = ReadProbe(dev, next, probe);
    if (failed(rc)) return rc;
    if (rotates) {
        // Invalidated groups of the last round are what that position normally holds; a
        // header block with bytes 1..3 still erased is a mark or a cut commit's.
        traces = traces || (probe[0] != 0xFF && probe[1] == 0xFF && probe[2] == 0xFF && probe[3] == 0xFF);
    } else {
        traces = traces || !IsBlank(probe);
    }
    if (header) *header = current;
    if (!traces) return FS_OK;
    rc = FinishCompaction(dev, current);
    if (ok(rc)) rc = MoveGroup(dev);
    if (ok(rc) && header) rc = FindHeader(dev, header);
    return rc;
}

}  // namespace strata
