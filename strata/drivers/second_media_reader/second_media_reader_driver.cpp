#include "drivers/second_media_reader/second_media_reader_driver.h"

#include "drivers/cardreader/reader_link.h"
#include "drivers/cartridge/chip_tables.h"
#include "drivers/media_reader/image_ops.h"
#include "frame/status.h"

namespace strata::drivers {

SecondMediaReaderState secondMediaReader;

namespace {

SecondMediaReaderState &S() { return secondMediaReader; }

constexpr int16_t kReaderSlot[3] = {0, 1, 3};

int IndexOf(const FS_Device *dev) {
    if (dev == nullptr) return -1;
    const int i = dev->code - kSecondReaderCodeFirst;
    return i >= 0 && i <= 2 ? i : -1;
}

// This reader reports a medium only with an answer of exactly 1.
bool Present(int16_t slot) { return S().reader->IsPresent(slot) == 1; }

FS_ErrorCode Connect(uint8_t *firstUse) {
    S().reader = Request<CLodeUSBDPS>(LODE_CLASS_DPS);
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

// The chip is known from the reader's card information: its identity, and for flash chips the
// card size (the chip is not probed).
FS_ErrorCode IdentifyCartridge(FS_Device *dev) {
    CLodeUSBDPS *r = S().reader;
    if (!Present(0) || r->lodeiGetMdxType() == lodeMediaNone) return FS_ERR_NO_DEVICE;
    USBDPS_QCARDInfo_t info{};
    r->lodeiGetMdxInfo(&info);
    const uint16_t identity = static_cast<uint16_t>(info.chipId[0] | info.chipId[1] << 8);
    const uint32_t size = static_cast<uint32_t>(info.size[0]) | static_cast<uint32_t>(info.size[1]) << 8 |
                          static_cast<uint32_t>(info.size[2]) << 16 | static_cast<uint32_t>(info.size[3]) << 24;
    const CartridgeSlotTargets t{dev, &S().flashFlag, S().cartridgeLayouts, CartPeromWrite, CartFlashWrite};
    if (const PeromChip *chip = FindPeromChip(identity)) return ApplyPerom(t, *chip);
    if (identity == kFlashChip1M || identity == kFlashChip2M) {
        const uint32_t n = size / 0x100000u;
        if (n >= 1 && n <= kFlashSizes) return ApplyFlash(t, static_cast<int>(n));
    }
    return FS_ERR_NO_DEVICE;
}

FS_ErrorCode CartOpen(FS_Device *dev) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().cartridgeFirstUse) {
        const FS_ErrorCode rc = Connect(&S().cartridgeFirstUse);
        if (failed(rc)) return rc;
    }
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!Present(0)) return FS_ERR_NO_DEVICE;
    return IdentifyCartridge(dev);
}

// Every erase and every block write asks the reader about the cartridge again first, so one
// that was taken out is never written.
FS_ErrorCode CartEraseSector(FS_Device *dev, int16_t index) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    const FS_ErrorCode rc = IdentifyCartridge(dev);
    if (failed(rc)) return rc;
    if (!SectorInRange(dev, index)) return FS_ERR_NULL_ARG;
    const uint32_t address = static_cast<uint32_t>(index) * static_cast<uint32_t>(dev->layout->sectorSize);
    return EraseAnswerStatus(S().reader->lodeiEraseSectorFLASH(address));
}

FS_ErrorCode CartPrepare(FS_Device *dev) {
    if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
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
    // A transfer the reader reports as failed is not passed off as data.
    return S().reader->ReadData(address, static_cast<uint16_t>(length), buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

FS_ErrorCode CartReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (IndexOf(dev) != 0 || buffer == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->ReadData(Address(dev, block), n, buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

FS_ErrorCode CartPeromWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (IndexOf(dev) != 0 || data == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    const FS_ErrorCode rc = IdentifyCartridge(dev);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->lodeiWriteBlkPEROM(Address(dev, block), data, n, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
}

FS_ErrorCode CartFlashWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (IndexOf(dev) != 0 || data == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    const FS_ErrorCode rc = IdentifyCartridge(dev);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    const uint16_t n = static_cast<uint16_t>(dev->blockSize);
    return S().reader->WriteOnFlash(Address(dev, block), data, n, true, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
}

// ---- image slots ----

// The second media reader's file calls: a handle per open file; the size asked for is that of
// the file opened last.
struct DpsFiles {
    CLodeUSBDPS *r;
    int handle = -1;
    static constexpr bool kSizeBeforeWrite = true;
    bool Open(ImageMode mode) {
        const int16_t m = mode == ImageMode::Read ? USBDPS_OPEN_READ
                          : mode == ImageMode::Create ? USBDPS_OPEN_CREATE : USBDPS_OPEN_READ_WRITE;
        handle = r->lodeiMediaOpenFileEx(kImageName, m);
        return handle >= 0;
    }
    bool Size(uint32_t *size) {
        USBDPS_FileTime_t time;
        USBDPS_FileDate_t date;
        return r->lodeiMediaGetAttributes(&time, &date, size) != 0;
    }
    bool Read(uint8_t *buffer, uint16_t length, uint32_t offset) {
        return r->lodeiMediaReadFile(handle, buffer, length, offset, USBDPS_TRANSFER_WHOLE) != 0;
    }
    bool Write(const uint8_t *data, uint16_t length, uint32_t offset) {
        return r->lodeiMediaWriteFile(handle, data, length, offset, USBDPS_TRANSFER_WHOLE) != 0;
    }
    void Close() {
        r->lodeiMediaCloseFile(handle);
        handle = -1;
    }
    void Delete() { r->lodeiMediaDeleteFile(kImageName); }
};

FS_ErrorCode ImageReady(FS_Device *dev, const void *pointer) {
    const int i = IndexOf(dev);
    if (i < 1 || pointer == nullptr) return FS_ERR_NULL_ARG;
    if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
    if (!Present(kReaderSlot[i])) return FS_ERR_NO_DEVICE;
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
    if (!Present(kReaderSlot[i])) return FS_ERR_NO_DEVICE;
    USBDPS_lfnfind_t found;
    uint32_t size = S().defaultImageSize;
    FS_ErrorCode rc = FS_ERR_NOT_FORMATTED;
    if (S().reader->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
        S().reader->lodeiMediaFindClose();
        size = found.size;
        rc = FS_OK;
    }
    ApplyImageGeometry(dev, size, S().imageLayouts);
    return rc;
}

// Recreates the image erased, at the old image's size when that is one of the two image sizes,
// else at the default size.
FS_ErrorCode ImagePrepare(FS_Device *dev) {
    FS_ErrorCode rc = ImageReady(dev, dev);
    if (failed(rc)) return rc;
    DpsFiles f{S().reader};
    USBDPS_lfnfind_t found;
    uint32_t size = S().defaultImageSize;
    if (f.r->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
        f.r->lodeiMediaFindClose();
        if (f.r->lodeiMediaDeleteFile(kImageName) == 0) return FS_ERR_NOT_FOUND;
        if (ImageSizeIndex(found.size) >= 0) size = found.size;
    }
    USBDPS_FileTime_t time;
    USBDPS_FileDate_t date;
    LocalStamp(&time, &date);
    f.r->lodeiMediaSetFileAttributes(&time, &date, size);  // stamps the file created next
    if (!f.Open(ImageMode::Create)) return FS_ERR_NOT_FOUND;
    rc = FillNewImage(f, size, S().buffer);
    if (failed(rc)) return rc;
    ApplyImageGeometry(dev, size, S().imageLayouts);
    return FS_OK;
}

FS_ErrorCode ImageReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    const FS_ErrorCode rc = ImageReady(dev, buffer);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    DpsFiles f{S().reader};
    return ReadImage(f, Address(dev, block), static_cast<uint32_t>(dev->blockSize), buffer);
}

FS_ErrorCode ImageReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    const FS_ErrorCode rc = ImageReady(dev, buffer);
    if (failed(rc)) return rc;
    if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
    DpsFiles f{S().reader};
    return ReadImage(f, address, static_cast<uint32_t>(length), buffer);
}

FS_ErrorCode ImageWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    const FS_ErrorCode rc = ImageReady(dev, data);
    if (failed(rc)) return rc;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    DpsFiles f{S().reader};
    return WriteImageBlock(f, Address(dev, block), static_cast<uint16_t>(dev->blockSize), data, S().scratch);
}

FS_ErrorCode ImageEraseSector(FS_Device *dev, int16_t index) {
    const FS_ErrorCode rc = ImageReady(dev, dev);
    if (failed(rc)) return rc;
    if (!SectorInRange(dev, index) || dev->blockSize <= 0) return FS_ERR_NULL_ARG;
    DpsFiles f{S().reader};
    return EraseImageSector(f, index, static_cast<uint16_t>(dev->blockSize), S().scratch);
}

}  // namespace

void ResetSecondMediaReaderDriver() {
    SecondMediaReaderState &s = S();
    s = SecondMediaReaderState{};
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
    cart.code = kSecondReaderCodeFirst;
    for (int i = 1; i <= 2; ++i) {
        FS_Device &d = s.devices[i];
        SetGeometry(&d, ImageGeometry(0));
        d.writeBlock = ImageWrite;
        d.readBlock = ImageReadBlock;
        d.prepare = ImagePrepare;
        d.open = ImageOpen;
        d.layout = &s.imageLayouts[0];
        d.code = static_cast<int16_t>(kSecondReaderCodeFirst + i);
    }
}

FS_Device *SecondMediaReaderDevice(int16_t index) {
    if (index < 0 || index > 2) return nullptr;
    return &S().devices[index];
}

uint8_t SetSecondMediaReaderDefaultImageSize(uint32_t size) {
    if (ImageSizeIndex(size) < 0) return 0;
    S().defaultImageSize = size;
    return 1;
}

namespace {
const bool kLoaded = (ResetSecondMediaReaderDriver(), true);
}  // namespace

}  // namespace strata::drivers
