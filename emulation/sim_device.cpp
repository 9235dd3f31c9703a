/*
 * Ties a simulated medium to the FS_Device callbacks of the file system library. The constructor
 * picks a FlashArray or a BlockArray from the geometry table, and exactly one of them exists for
 * the life of the object, so accessors test flash_ to choose. Callbacks find their SimDevice
 * through the descriptor pointer, check their signed arguments and hand the work to the array,
 * whose fault plan and counters then apply. Save, Restore and Rewind copy the arrays' bytes
 * directly and so pass by both.
 */
#include "sim_device.h"

#include <algorithm>
#include <cstring>

namespace strata::emu {

// The descriptor comes first so the FS_Device pointer the library hands back leads to its owner.
struct SimDevice::Bound {
    FS_Device dev;
    FS_ChipLayout layout;
    SimDevice *self;
};

// The values follow the field order of Geometry. On flash, blockSize times blockCount must equal
// sectorCount sectors of 65536 bytes: Flash2M has 1024 * 2048 = 2097152 bytes, which is 32
// sectors.
Geometry GeometryOf(Medium m) {
    switch (m) {
        case Medium::Floppy1440: return {512, 2880, 0, 2, 3, false, 0, 0, 0};
        case Medium::Floppy720: return {512, 1440, 0, 2, 3, false, 0, 0, 0};
        case Medium::Flash1M:
        case Medium::Card1M: return {512, 2048, 0, 16, 256, true, 16, 2, 17};
        case Medium::Flash2M: return {1024, 2048, 0, 8, 128, true, 32, 2, 9};
        case Medium::Flash3M: return {1024, 3072, 0, 8, 128, true, 48, 2, 9};
        case Medium::Flash4M: return {1024, 4096, 0, 8, 128, true, 64, 2, 9};
        case Medium::Card16M: return {1024, 16384, 0, 8, 128, true, 256, 2, 12};
        case Medium::Perom1F5B: return {512, 1024, 0, 4, 5, false, 0, 0, 0};
        case Medium::Perom1FA4: return {256, 2048, 0, 8, 9, false, 0, 0, 0};
        case Medium::Perom1FD5: return {128, 1024, 0, 16, 17, false, 0, 0, 0};
        case Medium::Perom1FDA: return {256, 1024, 0, 16, 17, false, 0, 0, 0};
    }
    return {};
}

const char *NameOf(Medium m) {
    switch (m) {
        case Medium::Floppy1440: return "Floppy1440";
        case Medium::Floppy720: return "Floppy720";
        case Medium::Flash1M: return "Flash1M";
        case Medium::Flash2M: return "Flash2M";
        case Medium::Flash3M: return "Flash3M";
        case Medium::Flash4M: return "Flash4M";
        case Medium::Card1M: return "Card1M";
        case Medium::Card16M: return "Card16M";
        case Medium::Perom1F5B: return "Perom1F5B";
        case Medium::Perom1FA4: return "Perom1FA4";
        case Medium::Perom1FD5: return "Perom1FD5";
        case Medium::Perom1FDA: return "Perom1FDA";
    }
    return "?";
}

static int16_t DefaultCode(Medium m) {
    switch (m) {
        case Medium::Floppy1440:
        case Medium::Floppy720: return 0;
        case Medium::Card1M:
        case Medium::Card16M: return 18;
        default: return 10;
    }
}

SimDevice::SimDevice(Medium medium, int16_t code) : geometry_(GeometryOf(medium)), bound_(new Bound) {
    // Zeroes the geometry and the layout pointer, which stay so until ApplyGeometry runs. It must
    // come before self and the callbacks are set, or it would wipe them.
    std::memset(bound_.get(), 0, sizeof(Bound));
    bound_->self = this;
    FS_Device &d = bound_->dev;
    d.writeBlock = CbWriteBlock;
    d.readBlock = CbReadBlock;
    d.prepare = CbPrepare;
    d.open = CbOpen;
    d.code = code >= 0 ? code : DefaultCode(medium);
    // Card16M is the largest, 1024 * 16384 = 16777216 bytes, well inside 32 bits.
    const uint32_t size = static_cast<uint32_t>(geometry_.blockSize) * static_cast<uint16_t>(geometry_.blockCount);
    if (geometry_.flash) {
        flash_ = std::make_unique<FlashArray>(size, 65536);
        FS_ChipLayout &l = bound_->layout;
        // Filled now but not yet reachable from the descriptor: ApplyGeometry sets d.layout.
        l.sectorSize = 65536;
        l.sectorCount = geometry_.sectorCount;
        l.headerSectors = geometry_.headerSectors;
        l.groupBlocks = geometry_.groupBlocks;
        l.readBytes = CbReadBytes;
        l.eraseSector = CbEraseSector;
    } else {
        blocks_ = std::make_unique<BlockArray>(geometry_.blockSize, static_cast<uint16_t>(geometry_.blockCount));
        // The PEROM chips keep the default model, Prefix.
        if (medium == Medium::Floppy1440 || medium == Medium::Floppy720) blocks_->SetTornModel(TornModel::FailingBlock);
    }
}

void SimDevice::Save(Image *out) {
    if (flash_) {
        out->bytes = flash_->Bytes();
        out->failing.clear();
    } else {
        out->bytes = blocks_->Bytes();
        out->failing = blocks_->Failing();
    }
    std::vector<uint8_t> &touched = flash_ ? flash_->Touched() : blocks_->Touched();
    // From here on the flags mark what device work has reached since this image, which Rewind
    // relies on.
    std::fill(touched.begin(), touched.end(), 0);
}

void SimDevice::Rewind(const Image &image) {
    std::vector<uint8_t> &bytes = flash_ ? flash_->Bytes() : blocks_->Bytes();
    std::vector<uint8_t> &touched = flash_ ? flash_->Touched() : blocks_->Touched();
    if (image.bytes.size() != bytes.size()) return;
    const size_t unit = flash_ ? flash_->SectorSize() : blocks_->BlockSize();
    // A flag stands for one unit of bytes: on flash, flag 3 covers bytes 196608 to 262143.
    for (size_t i = 0; i < touched.size(); ++i) {
        if (!touched[i]) continue;
        std::memcpy(bytes.data() + i * unit, image.bytes.data() + i * unit, unit);
        touched[i] = 0;
    }
    // Copied whole, without regard to the touched flags; on flash blocks_ is null and this is
    // skipped.
    if (blocks_ && image.failing.size() == blocks_->Failing().size())
        std::memcpy(blocks_->Failing().data(), image.failing.data(), image.failing.size());
}

void SimDevice::Restore(const Image &image) {
    std::vector<uint8_t> &bytes = flash_ ? flash_->Bytes() : blocks_->Bytes();
    if (image.bytes.size() == bytes.size()) std::memcpy(bytes.data(), image.bytes.data(), bytes.size());
    if (blocks_ && image.failing.size() == blocks_->Failing().size())
        std::memcpy(blocks_->Failing().data(), image.failing.data(), image.failing.size());
    std::vector<uint8_t> &touched = flash_ ? flash_->Touched() : blocks_->Touched();
    std::fill(touched.begin(), touched.end(), 0);
}

// Defined here, where Bound is a complete type, because unique_ptr needs that to delete it.
SimDevice::~SimDevice() = default;

FS_Device *SimDevice::Device() { return &bound_->dev; }
FaultPlan &SimDevice::Faults() { return flash_ ? flash_->Faults() : blocks_->Faults(); }
uint8_t *SimDevice::Raw() { return flash_ ? flash_->Bytes().data() : blocks_->Bytes().data(); }
uint32_t SimDevice::RawSize() const {
    return flash_ ? flash_->Size() : static_cast<uint32_t>(blocks_->Bytes().size());
}

// The caller must pass a block from 0 to blockCount - 1 and room for blockSize bytes; neither is
// checked.
void SimDevice::PeekBlock(int block, uint8_t *out) const {
    const uint8_t *raw = flash_ ? flash_->Bytes().data() : blocks_->Bytes().data();
    std::memcpy(out, raw + static_cast<size_t>(block) * geometry_.blockSize, geometry_.blockSize);
}

void SimDevice::ApplyGeometry() {
    FS_Device &d = bound_->dev;
    d.blockSize = geometry_.blockSize;
    d.blockCount = geometry_.blockCount;
    d.headerBlock = geometry_.headerBlock;
    d.mapOffset = geometry_.mapOffset;
    d.dataStart = geometry_.dataStart;
    // Block media get a null layout, so readBytes and eraseSector cannot be reached through their
    // descriptor.
    d.layout = geometry_.flash ? &bound_->layout : nullptr;
}

void SimDevice::ResetCounters() {
    if (flash_) flash_->ResetCounters();
    if (blocks_) blocks_->ResetCounters();
}

long SimDevice::BytesRead() const { return flash_ ? flash_->Counters().bytesRead : blocks_->Counters().bytesRead; }
long SimDevice::BytesWritten() const {
    return flash_ ? flash_->Counters().bytesProgrammed : blocks_->Counters().bytesWritten;
}
long SimDevice::ReadCalls() const { return flash_ ? flash_->Counters().readCalls : blocks_->Counters().readCalls; }
long SimDevice::WriteCalls() const {
    return flash_ ? flash_->Counters().programCalls : blocks_->Counters().writeCalls;
}

// The cast holds only while dev is the first member of Bound and the pointer came from Device(); a
// copy of the descriptor would lead to the wrong memory.
SimDevice *SimDevice::Self(FS_Device *dev) { return reinterpret_cast<Bound *>(dev)->self; }

FS_ErrorCode SimDevice::CbWriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    SimDevice *s = Self(dev);
    // Block numbers are signed here, so negatives are refused before the cast to uint32_t would
    // turn -1 into 4294967295.
    if (block < 0 || block >= s->geometry_.blockCount) return -103;
    if (s->flash_)
        return s->flash_->Program(static_cast<uint32_t>(block) * s->geometry_.blockSize, data,
                                  static_cast<uint32_t>(s->geometry_.blockSize));
    return s->blocks_->WriteBlock(static_cast<uint32_t>(block), data);
}

FS_ErrorCode SimDevice::CbReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    SimDevice *s = Self(dev);
    if (block < 0 || block >= s->geometry_.blockCount) return -103;
    if (s->flash_)
        return s->flash_->Read(static_cast<uint32_t>(block) * s->geometry_.blockSize, buffer,
                               static_cast<uint32_t>(s->geometry_.blockSize));
    return s->blocks_->ReadBlock(static_cast<uint32_t>(block), buffer);
}

// Geometry comes first, so the descriptor is filled even when an erase fails. The erases go
// through EraseSector, so they count and the plan can fail them; the first status other than -1
// ends the loop, with the sectors before it erased and the later ones as they were. Block media
// keep their bytes.
FS_ErrorCode SimDevice::CbPrepare(FS_Device *dev) {
    SimDevice *s = Self(dev);
    s->ApplyGeometry();
    if (s->flash_) {
        for (uint32_t sector = 0; sector < s->flash_->SectorCount(); ++sector) {
            const int16_t rc = s->flash_->EraseSector(sector);
            if (rc != -1) return rc;
        }
    }
    return -1;
}

FS_ErrorCode SimDevice::CbOpen(FS_Device *dev) {
    SimDevice *s = Self(dev);
    s->ApplyGeometry();
    return s->openResult_;
}

FS_ErrorCode SimDevice::CbReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    // Refused before the cast, which would turn a negative length into a huge one. The callback is
    // installed only for flash media, so flash_ is set here.
    if (length < 0) return -103;
    return Self(dev)->flash_->Read(address, buffer, static_cast<uint32_t>(length));
}

FS_ErrorCode SimDevice::CbEraseSector(FS_Device *dev, int16_t index) {
    if (index < 0) return -103;
    return Self(dev)->flash_->EraseSector(static_cast<uint32_t>(index));
}

}  // namespace strata::emu
