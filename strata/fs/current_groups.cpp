/*
 * Scans the header sectors of a flash volume for groups that read "DOS" and decides whether what
 * it finds can be left by commits. A lone group is accepted at once; for a pair, the path of the
 * next commit is replayed from each group to see which one leads to the other. Only probes of four
 * bytes are read here, and nothing is written.
 */
#include "fs/current_groups.h"

#include <cstring>

#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/layout.h"

namespace strata {

namespace {

FS_ErrorCode Probe(FS_Device *dev, int16_t block, uint8_t out[4]) {
    const uint32_t address = static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize);
    return dev->layout->readBytes(dev, address, 4, out);
}

bool ReadsDos(const uint8_t probe[4]) { return std::memcmp(probe + 1, "DOS", 3) == 0; }
bool ReadsBlank(const uint8_t probe[4]) {
    return probe[0] == 0xFF && probe[1] == 0xFF && probe[2] == 0xFF && probe[3] == 0xFF;
}

// *blank: every position of block's sector after block reads blank.
FS_ErrorCode RestOfSectorBlank(FS_Device *dev, int16_t block, bool *blank) {
    *blank = false;
    for (int16_t at = block;;) {
        bool rotates = false;
        at = SuccessorPosition(dev, at, &rotates);
        if (rotates) break;
        uint8_t probe[4];
        const FS_ErrorCode rc = Probe(dev, at, probe);
        if (failed(rc)) return rc;
        if (!ReadsBlank(probe)) return FS_OK;
    }
    *blank = true;
    return FS_OK;
}

// *follows: newer is where the commit after the group at older writes its group.
FS_ErrorCode WrittenAfter(FS_Device *dev, int16_t older, int16_t newer, bool *follows) {
    *follows = false;
    // Example: older at position 1, position 2 programmed without "DOS", newer at position 3. The
    // walk passes 2 and reaches 3, so newer follows; were 2 blank, the walk would stop there with
    // false.
    for (int16_t at = older;;) {
        bool rotates = false;
        at = SuccessorPosition(dev, at, &rotates);
        if (rotates) return at == newer ? RestOfSectorBlank(dev, newer, follows) : FS_OK;
        if (at == newer) {
            *follows = true;
            return FS_OK;
        }
        uint8_t probe[4];
        const FS_ErrorCode rc = Probe(dev, at, probe);
        if (failed(rc)) return rc;
        if (ReadsBlank(probe)) return FS_OK;  // that commit would have written its group here
    }
}

}  // namespace

FS_ErrorCode FindCurrentGroups(FS_Device *dev, CurrentGroups *groups) {
    *groups = CurrentGroups{};
    const FS_ChipLayout *lay = dev->layout;
    const int bps = BlocksPerSector(dev);
    const int positions = bps / lay->groupBlocks;
    int16_t found[2] = {0, 0};
    // Counting stops at three, since more groups cannot change the verdict; the third is counted
    // but not stored, as found holds two.
    for (int s = 0; s < lay->headerSectors && groups->count <= 2; ++s) {
        for (int k = 0; k < positions && groups->count <= 2; ++k) {
            const int16_t at = static_cast<int16_t>(s * bps + k * lay->groupBlocks);
            uint8_t probe[4];
            const FS_ErrorCode rc = Probe(dev, at, probe);
            if (failed(rc)) return rc;
            if (ReadsDos(probe)) {
                if (groups->count < 2) found[groups->count] = at;
                ++groups->count;
                continue;
            }
            if (k == 0 && probe[1] == 0xFF) break;  // erased since its last use, as the header search sees it
        }
    }
    // This stays 0 when no group was found, so callers must look at count before using it.
    groups->first = found[0];
    groups->consistent = groups->count == 1;
    if (groups->count != 2) return FS_OK;
    bool secondNewer = false, firstNewer = false;
    // Scan order does not tell age, because a newer group may lie in a lower sector. Both orders
    // are tried, and exactly one must hold.
    FS_ErrorCode rc = WrittenAfter(dev, found[0], found[1], &secondNewer);
    if (ok(rc)) rc = WrittenAfter(dev, found[1], found[0], &firstNewer);
    if (failed(rc)) return rc;
    // Neither order is a cut commit's, or both are (sectors of one position): no way to tell.
    if (secondNewer == firstNewer) return FS_OK;
    groups->consistent = true;
    groups->older = secondNewer ? found[0] : found[1];
    groups->newer = secondNewer ? found[1] : found[0];
    return FS_OK;
}

FS_ErrorCode FindConsistentHeader(FS_Device *dev, int16_t *header) {
    // The scan needs a layout and divides by its group size, so other devices go straight to
    // FindHeader.
    if (!GeometryUsable(dev) || !HasLayout(dev)) return FindHeader(dev, header);
    CurrentGroups groups;
    const FS_ErrorCode rc = FindCurrentGroups(dev, &groups);
    if (failed(rc)) return rc;
    if (groups.count == 0) return FS_ERR_NOT_FORMATTED;
    // Returning before the assignment leaves the caller's header untouched on failure.
    if (!groups.consistent) return FS_ERR_DAMAGED;
    *header = groups.first;
    return FS_OK;
}

}  // namespace strata
