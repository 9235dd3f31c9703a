#include "drivers/media_reader/media_reader_driver.h"

#include <cstring>

#include "drivers/cardreader/reader_link.h"
#include "drivers/cartridge/chip_tables.h"
#include "drivers/media_reader/image_ops.h"
#include "frame/status.h"

namespace strata::drivers {

MediaReaderState mediaReader;

namespace {

MediaReaderState &S() { return mediaReader; }

// Reader slot of each descriptor: the cartridge, then the two card slots (slot 2 is not used).
constexpr int16_t kReaderSlot[3] = {0, 1, 3};

// Descriptor index (0 cartridge, 1 and 2 images) of one of this driver's devices, or -1.
int IndexOf(const FS_Device *dev) {
    if (dev == nullptr) return -1;
    const int i = dev->code - kMediaReaderCodeFirst;
    return i >= 0 && i <= 2 ? i : -1;
}

// The reader answers a null object when it is unplugged; that answer replaces the object.
FS_ErrorCode Connect(uint8_t *firstUse) {
    S().reader = Request<CLodeUSBMMR>(LODE_CLASS_MMR);
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    WaitAfterConnection();
    *firstUse = 0;
    return FS_OK;
}

uint32_t Address(const FS_Device *dev, int16_t block) {
    return static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize);
}

// ---- cartridge slot ----

FS_ErrorCode CartPeromWrite(FS_Device *dev, int16_t block, const uint8_t *data);
FS_ErrorCode CartFlashWrite(FS_Device *dev, int16_t block, const uint8_t *data);

uint16_t Identity(uint8_t m, uint8_t d) { return static_cast<uint16_t>(m << 8 | d); }

FS_ErrorCode IdentifyCartridge(FS_Device *dev) {
    CLodeUSBMMR *r = S().reader;
    const CartridgeSlotTargets t{dev, &S().flashFlag, S().cartridgeLayouts, CartPeromWrite, CartFlashWrite};
    uint8_t m = 0xFF, d = 0xFF;
    r->GetID_PEROM(&m, &d);
    return IdentifyChip(t, Identity(m, d), [r](uint32_t address) {
        uint8_t fm = 0xFF, fd = 0xFF;
        r->GetID_Flash(address, &fm, &fd);
        return Identity(fm, fd);
    });
}

FS_ErrorCode CartOpen(FS_Device *dev) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().cartridgeFirstUse) {
        const FS_ErrorCode rc = Connect(&S().cartridgeFirstUse);
        if (failed(rc)) return rc;
    }
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    S().reader->SelectSlot(0);
    return IdentifyCartridge(dev);
}

FS_ErrorCode CartEraseSector(FS_Device *dev, int16_t index) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!SectorInRange(dev, index)) return FS_ERR_NULL_ARG;
    S().reader->SelectSlot(0);
    const uint32_t address = static_cast<uint32_t>(index) * static_cast<uint32_t>(dev->layout->sectorSize);
    return EraseAnswerStatus(S().reader->lodeiEraseSectorFLASH(address));
}

FS_ErrorCode CartPrepare(FS_Device *dev) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    S().reader->SelectSlot(0);
    FS_ErrorCode rc = IdentifyCartridge(dev);
    if (failed(rc)) return rc;
    if (S().flashFlag != 1) return FS_OK;
    for (int16_t i = 0; i < dev->layout->sectorCount; ++i) {
        rc = CartEraseSector(dev, i);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

FS_ErrorCode CartReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    if (IndexOf(dev) != 0 || buffer == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
    S().reader->SelectSlot(0);
    // A transfer the reader reports as failed is not passed off as data.
    return S().reader->ReadData(address, static_cast<uint16_t>(length), buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

FS_ErrorCode CartReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (IndexOf(dev) != 0 || buffer == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    S().reader->SelectSlot(0);
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->ReadData(Address(dev, block), n, buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

// Both writes select the slot twice before they program, as the reader needs.
FS_ErrorCode CartPeromWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (IndexOf(dev) != 0 || data == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    S().reader->SelectSlot(0);
    S().reader->SelectSlot(0);
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->lodeiWriteBlkPEROM(Address(dev, block), data, n, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
}

FS_ErrorCode CartFlashWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (IndexOf(dev) != 0 || data == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    S().reader->SelectSlot(0);
    S().reader->SelectSlot(0);
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->WriteOnFlash(Address(dev, block), data, n, true, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
}

// ---- image slots ----

// The media reader's file calls: one file open at a time, named by the card it addresses.
struct MmrFiles {
    CLodeUSBMMR *r;
    static constexpr bool kSizeBeforeWrite = false;
    bool Open(ImageMode mode) {
        const int16_t m = mode == ImageMode::Read ? LODE_OPEN_READ
                          : mode == ImageMode::Create ? LODE_OPEN_CREATE : LODE_OPEN_READ_WRITE;
        return r->lodeiMediaOpenFile(kImageName, m) != 0;
    }
    bool Size(uint32_t *size) {
        FileTime_t time;
        FileDate_t date;
        return r->lodeiMediaGetAttributes(&time, &date, size) != 0;
    }
    bool Read(uint8_t *buffer, uint16_t length, uint32_t offset) {
        return r->lodeiMediaReadFileBlock(buffer, length, offset) != 0;
    }
    bool Write(const uint8_t *data, uint16_t length, uint32_t offset) {
        return r->lodeiMediaWriteFileBlock(data, length, offset) != 0;
    }
    void Close() { r->lodeiMediaCloseFile(); }
    void Delete() { r->lodeiMediaDeleteFile(kImageName); }
};

// The common first steps of every image routine but open: -103 for a null device or pointer,
// -100 before any connection, -18 when the card slot is empty. On -1 the card in the slot is
// the one the reader's file calls reach.
FS_ErrorCode ImageReady(FS_Device *dev, const void *pointer) {
    const int i = IndexOf(dev);
    if (i < 1 || pointer == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (S().reader->IsPresent(kReaderSlot[i]) == 0) return FS_ERR_NO_DEVICE;
    return FS_OK;
}

FS_ErrorCode ImageOpen(FS_Device *dev) {
    const int i = IndexOf(dev);
    if (i < 1) return FS_ERR_NULL_ARG;
    if (S().imageFirstUse) {
        const FS_ErrorCode rc = Connect(&S().imageFirstUse);
        if (failed(rc)) return rc;
    }
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (S().reader->IsPresent(kReaderSlot[i]) == 0) return FS_ERR_NO_DEVICE;
    fd32_fs_lfnfind_t found;
    uint32_t size = S().defaultImageSize;
    FS_ErrorCode rc = FS_ERR_NOT_FORMATTED;  // no image yet: the device can still be formatted
    if (S().reader->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
        S().reader->lodeiMediaFindClose();
        size = found.size;
        rc = FS_OK;
    }
    ApplyImageGeometry(dev, size, S().imageLayouts);
    return rc;
}

// Recreates the image erased, at the old image's size whatever it is, else the default size.
FS_ErrorCode ImagePrepare(FS_Device *dev) {
    FS_ErrorCode rc = ImageReady(dev, dev);
    if (failed(rc)) return rc;
    MmrFiles f{S().reader};
    fd32_fs_lfnfind_t found;
    uint32_t size = S().defaultImageSize;
    if (f.r->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
        f.r->lodeiMediaFindClose();
        if (f.r->lodeiMediaDeleteFile(kImageName) == 0) return FS_ERR_NOT_FOUND;
        size = found.size;
    }
    FileTime_t time;
    FileDate_t date;
    LocalStamp(&time, &date);
    if (f.r->lodeiMediaSetAttributes(kImageName, &time, &date, size) == 0) return FS_ERR_NO_DEVICE;
    if (!f.Open(ImageMode::Create)) return FS_ERR_NOT_FOUND;
    rc = FillNewImage(f, size, S().buffer);
    if (failed(rc)) return rc;
    // The geometry follows the image just made, so a card changed since open is formatted with
    // its own size.
    ApplyImageGeometry(dev, size, S().imageLayouts);
    return FS_OK;
}

FS_ErrorCode ImageReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    const FS_ErrorCode rc = ImageReady(dev, buffer);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    MmrFiles f{S().reader};
    return ReadImage(f, Address(dev, block), static_cast<uint32_t>(dev->blockSize), buffer);
}

FS_ErrorCode ImageReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    const FS_ErrorCode rc = ImageReady(dev, buffer);
    if (failed(rc)) return rc;
    if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
    MmrFiles f{S().reader};
    return ReadImage(f, address, static_cast<uint32_t>(length), buffer);
}

FS_ErrorCode ImageWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    const FS_ErrorCode rc = ImageReady(dev, data);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    MmrFiles f{S().reader};
    return WriteImageBlock(f, Address(dev, block), static_cast<uint16_t>(dev->blockSize), data, S().scratch);
}

FS_ErrorCode ImageEraseSector(FS_Device *dev, int16_t index) {
    const FS_ErrorCode rc = ImageReady(dev, dev);
    if (failed(rc)) return rc;
    if (!SectorInRange(dev, index) || dev->blockSize <= 0) return FS_ERR_NULL_ARG;
    MmrFiles f{S().reader};
    return EraseImageSector(f, index, static_cast<uint16_t>(dev->blockSize), S().scratch);
}

}  // namespace

void ResetMediaReaderDriver() {
    MediaReaderState &s = S();
    s = MediaReaderState{};
    s.defaultImageSize = kImageSize1M;
    s.cartridgeFirstUse = 1;
    s.imageFirstUse = 1;
    s.buffer = HeapBufferSource();
    for (int n = 1; n <= kFlashSizes; ++n)
        s.cartridgeLayouts[n - 1] = MakeLayout(FlashShape(n), CartReadBytes, CartEraseSector);
    for (int i = 0; i < kImageSizes; ++i) s.imageLayouts[i] = MakeLayout(ImageShape(i), ImageReadBytes, ImageEraseSector);

    FS_Device &cart = s.devices[0];
    cart.writeBlock = CartPeromWrite;
    cart.readBlock = CartReadBlock;
    cart.prepare = CartPrepare;
    cart.open = CartOpen;
    cart.layout = nullptr;
    cart.code = kMediaReaderCodeFirst;
    for (int i = 1; i <= 2; ++i) {
        FS_Device &d = s.devices[i];
        SetGeometry(&d, ImageGeometry(0));
        d.writeBlock = ImageWrite;
        d.readBlock = ImageReadBlock;
        d.prepare = ImagePrepare;
        d.open = ImageOpen;
        d.layout = &s.imageLayouts[0];
        d.code = static_cast<int16_t>(kMediaReaderCodeFirst + i);
    }
}

FS_Device *MediaReaderDevice(int16_t index) {
    if (index < 0 || index > 2) return nullptr;
    return &S().devices[index];
}

uint8_t SetMediaReaderDefaultImageSize(uint32_t size) {
    if (ImageSizeIndex(size) < 0) return 0;
    S().defaultImageSize = size;
    return 1;
}

namespace {
const bool kLoaded = (ResetMediaReaderDriver(), true);
}  // namespace

}  // namespace strata::drivers
