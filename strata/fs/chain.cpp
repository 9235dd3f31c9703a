/*
 * Follows a block chain through the link word that opens each block. A step checks the named block
 * against the data area before reading it and moves on only after a good read, so a failed step
 * leaves the walk unchanged.
 */
#include "fs/chain.h"

#include <cstring>

#include "frame/byte_order.h"
#include "frame/fs_device.h"
#include "frame/status.h"
#include "fs/engine.h"

namespace strata {

FS_ErrorCode ReadLinkWord(FS_Device *dev, int16_t block, uint8_t *work, uint16_t *link) {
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
    *link = static_cast<uint16_t>(EncodeFileBuffer(word));
    return FS_OK;
}

bool LinkWalk::More() const { return !(link_ & kLastBlockFlag); }

FS_ErrorCode LinkWalk::Step() {
    if (!IsDataBlock(dev_, Block())) return FS_ERR_DAMAGED;
    uint16_t next = 0;
    const FS_ErrorCode rc = ReadLinkWord(dev_, Block(), work_, &next);
    if (failed(rc)) return rc;
    link_ = next;
    ++steps_;
    return FS_OK;
}

bool EndOffsetSound(const FS_Device *dev, uint16_t link) {
    // With 512-byte blocks, 0x8002 to 0x8200 pass; 0x8001 fails because its end would fall inside
    // the link word itself.
    const int end = link & ~kLastBlockFlag;
    return (link & kLastBlockFlag) && end >= kLinkSize && end <= dev->blockSize;
}

}  // namespace strata
