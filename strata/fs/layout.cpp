#include "fs/layout.h"

#include <cstring>

#include "frame/fs_device.h"
#include "frame/state.h"
#include "frame/status.h"

namespace strata {

namespace {

uint32_t AddressOf(const FS_Device *dev, int block) { return static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize); }

}  // namespace

FS_ErrorCode FindHeader(FS_Device *dev, int16_t *header) {
    if (!GeometryUsable(dev)) return FS_ERR_NO_DEVICE;
    if (!HasLayout(dev)) {
        *header = dev->headerBlock;
        return FS_OK;
    }
    const FS_ChipLayout *lay = dev->layout;
    const int bps = BlocksPerSector(dev);
    const int positions = bps / lay->groupBlocks;
    for (int s = 0; s < lay->headerSectors; ++s) {
        for (int k = 0; k < positions; ++k) {
            uint8_t probe[3];
            const uint32_t address = static_cast<uint32_t>(s) * lay->sectorSize +
                                     static_cast<uint32_t>(k * lay->groupBlocks * dev->blockSize) + 1;
            const FS_ErrorCode rc = lay->readBytes(dev, address, 3, probe);
            if (failed(rc)) return rc;
            if (std::memcmp(probe, "DOS", 3) == 0) {
                *header = static_cast<int16_t>(s * bps + k * lay->groupBlocks);
                return FS_OK;
            }
            if (k == 0 && probe[0] == 0xFF) break;  // erased since its last use: no group here
        }
    }
    return FS_ERR_NOT_FORMATTED;
}

int16_t SuccessorPosition(const FS_Device *dev, int16_t block, bool *rotates) {
    const FS_ChipLayout *lay = dev->layout;
    const int bps = BlocksPerSector(dev);
    const int candidate = block + lay->groupBlocks;
    *rotates = (candidate + lay->groupBlocks) / bps != block / bps;
    if (!*rotates) return static_cast<int16_t>(candidate);
    return static_cast<int16_t>(((block / bps + 1) % lay->headerSectors) * bps);
}

bool ProbeIsCurrent(const uint8_t probe[kProbeSize]) { return std::memcmp(probe + 1, "DOS", 3) == 0; }

FS_ErrorCode ProbePosition(FS_Device *dev, int16_t block, uint8_t mark, uint8_t out[kProbeSize], bool *usable) {
    const FS_ChipLayout *lay = dev->layout;
    const int16_t length = dev->blockSize < kProbeSize ? dev->blockSize : static_cast<int16_t>(kProbeSize);
    std::memset(out, 0xFF, kProbeSize);
    FS_ErrorCode rc = lay->readBytes(dev, AddressOf(dev, block), length, out);
    if (failed(rc)) return rc;
    bool blank = out[0] == 0xFF || out[0] == mark;
    for (int i = 1; i < kProbeSize && blank; ++i) blank = out[i] == 0xFF;
    // A commit that writes the directory before the header block leaves its mark in the
    // second block first.
    if (blank && dev->mapOffset >= 2) {
        uint8_t second[2];
        rc = lay->readBytes(dev, AddressOf(dev, block + 1), 2, second);
        if (failed(rc)) return rc;
        blank = second[0] == 0xFF && second[1] == 0xFF;
    }
    *usable = blank;
    return FS_OK;
}

FS_ErrorCode NextHeaderPosition(FS_Device *dev, int16_t *current, int16_t *next) {
    FS_ErrorCode rc = FindHeader(dev, current);
    if (failed(rc)) return rc;
    if (!HasLayout(dev)) {
        *next = *current;
        return FS_OK;
    }
    const FS_ChipLayout *lay = dev->layout;
    uint8_t mark = 0xFF;
    rc = lay->readBytes(dev, AddressOf(dev, *current), 1, &mark);
    if (failed(rc)) return rc;
    // A position that a cut commit left partly programmed is passed over: programming a group
    // over it would set bits back to 1. Positions are taken in their order, so the scan from
    // the start of the sector still finds the group written after it.
    int16_t at = *current;
    for (;;) {
        bool rotates = false;
        at = SuccessorPosition(dev, at, &rotates);
        if (rotates) break;
        uint8_t probe[kProbeSize];
        bool usable = false;
        rc = ProbePosition(dev, at, mark, probe, &usable);
        if (failed(rc)) return rc;
        if (usable) {
            *next = at;
            return FS_OK;
        }
        // Taken in a later block only (another writer's order): mark its header too, so that
        // the few bytes a mount reads there show that a group may follow.
        bool headerErased = true;
        for (int i = 0; i < kProbeSize && headerErased; ++i) headerErased = probe[i] == 0xFF;
        if (headerErased) {
            uint8_t *block = g.scratch;
            std::memset(block, 0xFF, static_cast<size_t>(dev->blockSize));
            block[0] = mark;
            rc = dev->writeBlock(dev, at, block);
            if (failed(rc)) return rc;
        }
    }
    // The following header sector holds only invalidated groups: erase it and start there. With
    // one header sector that would erase the current group itself.
    const int bps = BlocksPerSector(dev);
    if (at / bps == *current / bps) return FS_ERR_MEDIUM_FULL;
    *next = at;
    return lay->eraseSector(dev, static_cast<int16_t>(at / bps));
}

FS_ErrorCode InvalidateHeader(FS_Device *dev, int16_t block, uint8_t *work, const uint8_t *held) {
    if (held != nullptr) {
        std::memcpy(work, held, static_cast<size_t>(dev->blockSize));
    } else {
        const FS_ErrorCode rc = dev->readBlock(dev, block, work);
        if (failed(rc)) return rc;
    }
    std::memset(work + 1, 0, 3);
    return dev->writeBlock(dev, block, work);
}

}  // namespace strata
