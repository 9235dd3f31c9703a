// Following a chain by its link words alone. On devices with a layout a link word is read with
// readBytes (2 bytes), so walking a chain costs 2 bytes per block instead of the whole block;
// without a layout the whole block is read into a work buffer, which then holds it.
#pragma once

#include <cstdint>
#include <cstring>

#include <strata/strata.h>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/engine.h"

namespace strata {

// The link word of block in host order (stored little-endian, as a loaded block's link word):
// -1, or the read failure. work is a block buffer; it is read into only on devices without a
// layout. The block is not checked: callers pass blocks of the data area.
inline FS_ErrorCode ReadLinkWord(FS_Device *dev, int16_t block, uint8_t *work, uint16_t *link) {
    uint8_t word[kLinkSize];
    FS_ErrorCode rc = FS_OK;
    if (HasLayout(dev)) {
        const uint32_t address = static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize);
        rc = dev->layout->readBytes(dev, address, kLinkSize, word);
    } else {
        rc = dev->readBlock(dev, block, work);
        if (ok(rc)) std::memcpy(word, work, kLinkSize);
    }
    if (failed(rc)) return rc;
    *link = LoadLE16(word);
    return FS_OK;
}

// Steps along a chain link word by link word. Built on a link word (an entry's first block, or
// the link of a block already read), it names the block that link leads to; Step reads that
// block's link word and moves on. Nothing is checked but the data area: limits on the number of
// blocks (loops, counts) and the end offset of the last block are the caller's.
class LinkWalk {
public:
    LinkWalk(FS_Device *dev, uint16_t link, uint8_t *work) : dev_(dev), work_(work), link_(link) {}
    // True while the current link names a further block (bit 15 clear).
    bool More() const { return !(link_ & kLastBlockFlag); }
    // The block the current link names.
    int16_t Block() const { return static_cast<int16_t>(link_); }
    // Reads the link word of Block() and moves on to it: -10 when Block() lies outside the data
    // area (nothing read), or the read failure (the walk stays where it was).
    FS_ErrorCode Step() {
        if (!IsDataBlock(dev_, Block())) return FS_ERR_DAMAGED;
        uint16_t next = 0;
        const FS_ErrorCode rc = ReadLinkWord(dev_, Block(), work_, &next);
        if (failed(rc)) return rc;
        link_ = next;
        ++steps_;
        return FS_OK;
    }
    // The current link word: after the walk ends, the last block's, with bit 15 and its end
    // offset.
    uint16_t Link() const { return link_; }
    // Blocks whose link word has been read.
    int Steps() const { return steps_; }

private:
    FS_Device *dev_;
    uint8_t *work_;
    uint16_t link_;
    int steps_ = 0;
};

// True when the link word marks a last block whose end offset lies in 2..blockSize.
inline bool EndOffsetSound(const FS_Device *dev, uint16_t link) {
    const int end = link & ~kLastBlockFlag;
    return (link & kLastBlockFlag) && end >= kLinkSize && end <= dev->blockSize;
}

}  // namespace strata
