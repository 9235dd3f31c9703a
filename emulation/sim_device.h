// FS_Device descriptors over simulated media, with the geometries the drivers use. Like a
// driver's static descriptor, a new device holds zero geometry until its open or prepare runs;
// prepare erases a flash medium completely. A torn write on a floppy leaves a failing sector; on
// a PEROM chip a prefix of the block; on flash a prefix of the program or half an erased sector.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <strata/strata.h>

#include "memory/block_array.h"
#include "memory/flash_array.h"

namespace strata::emu {

enum class Medium {
    Floppy1440,
    Floppy720,
    Flash1M,
    Flash2M,
    Flash3M,
    Flash4M,
    Card1M,
    Card16M,
    Perom1F5B,  // 512-byte blocks, 1024 blocks
    Perom1FA4,  // 256-byte blocks, 2048 blocks
    Perom1FD5,  // 128-byte blocks, 1024 blocks
    Perom1FDA,  // 256-byte blocks, 1024 blocks
};

struct Geometry {
    int16_t blockSize, blockCount, headerBlock, mapOffset, dataStart;
    bool flash;
    int16_t sectorCount, headerSectors, groupBlocks;  // flash only
};

Geometry GeometryOf(Medium medium);
const char *NameOf(Medium medium);

class SimDevice {
public:
    explicit SimDevice(Medium medium, int16_t code = -1);
    ~SimDevice();
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    FS_Device *Device();
    const Geometry &Geo() const { return geometry_; }
    bool IsFlash() const { return geometry_.flash; }
    FlashArray *Flash() { return flash_.get(); }
    BlockArray *Blocks() { return blocks_.get(); }
    FaultPlan &Faults();

    // Raw bytes of the medium (flash array or block array).
    uint8_t *Raw();
    uint32_t RawSize() const;
    // The medium's whole state (its bytes and the blocks that fail their reads), to rerun work
    // from one point. Restore takes an image saved from this device and copies all of it back;
    // Rewind copies back only the sectors (blocks) that programs, erases and writes reached since
    // the image was saved or last rewound to, so it undoes device work but not direct edits of
    // Raw().
    struct Image {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> failing;
    };
    void Save(Image *out);
    void Restore(const Image &image);
    void Rewind(const Image &image);

    // Copies of block n, bypassing counters and faults.
    void PeekBlock(int block, uint8_t *out) const;

    // What open answers after it has set the geometry (-1, or e.g. -6 for a medium that
    // knows it is unformatted).
    void SetOpenResult(int16_t rc) { openResult_ = rc; }
    // Fills the descriptor's geometry as open would, without calling it.
    void ApplyGeometry();

    void ResetCounters();
    // Reads and writes of blocks and raw bytes since the last reset (flash: bytes programmed).
    long BytesRead() const;
    long BytesWritten() const;
    long ReadCalls() const;
    long WriteCalls() const;

private:
    struct Bound;
    static SimDevice *Self(FS_Device *dev);
    static FS_ErrorCode CbWriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode CbReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode CbPrepare(FS_Device *dev);
    static FS_ErrorCode CbOpen(FS_Device *dev);
    static FS_ErrorCode CbReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode CbEraseSector(FS_Device *dev, int16_t index);

    Geometry geometry_;
    std::unique_ptr<Bound> bound_;
    std::unique_ptr<FlashArray> flash_;
    std::unique_ptr<BlockArray> blocks_;
    int16_t openResult_ = -1;
};

}  // namespace strata::emu
