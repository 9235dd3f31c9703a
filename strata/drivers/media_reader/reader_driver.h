// The device callbacks both USB media readers share: a cartridge slot (descriptor 0, reader slot
// 0) and two image slots (descriptors 1 and 2, reader slots 1 and 3) holding the flash image
// "\USERIMG.BIN". What differs between the readers is a traits type:
//   using Reader; using Files (see image_ops.h); using Found (the find-first record);
//   static constexpr int16_t kCodeFirst;         device code of descriptor 0
//   static constexpr uint16_t kClass;            reader class asked of the library
//   static ReaderDriverState<Reader> &S();
//   static bool Present(Reader *, int16_t slot);  a medium in the slot
//   static void Select(Reader *);                 before a cartridge transfer (may do nothing)
//   static FS_ErrorCode EnterCartridge(Reader *);  before the cartridge open identifies the chip
//   static FS_ErrorCode Identify(Reader *, const CartridgeSlotTargets &);
//   static constexpr bool kIdentifyBeforeChange;  every erase and block write identifies first
//   static uint32_t RecreatedSize(uint32_t found, uint32_t defaultSize);
//   static bool Stamp(Reader *, uint32_t size);   dates the image created next; false: -18
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "drivers/cardreader/reader_link.h"
#include "drivers/cartridge/chip_tables.h"
#include "drivers/media_reader/image_ops.h"
#include "drivers/media_reader/reader_state.h"
#include "frame/status.h"

namespace strata::drivers {

template <class T>
struct ReaderDriver {
    static ReaderDriverState<typename T::Reader> &S() { return T::S(); }

    // Descriptor index (0 cartridge, 1 and 2 images) of one of this driver's devices, or -1.
    static int IndexOf(const FS_Device *dev) {
        if (dev == nullptr) return -1;
        const int i = dev->code - T::kCodeFirst;
        return i >= 0 && i <= 2 ? i : -1;
    }

    // Reader slot of each descriptor: the cartridge, then the two card slots (slot 2 is not used).
    static int16_t ReaderSlot(int i) { return i == 0 ? 0 : i == 1 ? 1 : 3; }

    // The reader answers a null object when it is unplugged; that answer replaces the object.
    static FS_ErrorCode Connect(uint8_t *firstUse) {
        S().reader = Request<typename T::Reader>(T::kClass);
        if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
        WaitAfterConnection();
        *firstUse = 0;
        return FS_OK;
    }

    static uint32_t Address(const FS_Device *dev, int16_t block) {
        return static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize);
    }

    // ---- cartridge slot ----

    static FS_ErrorCode IdentifyCartridge(FS_Device *dev) {
        const CartridgeSlotTargets t{dev, &S().flashFlag, S().cartridgeLayouts, CartPeromWrite, CartFlashWrite};
        return T::Identify(S().reader, t);
    }

    // -103 for another device, -100 before any connection; then, where the reader asks for it,
    // the cartridge is identified again, so one that was taken out is never changed.
    static FS_ErrorCode CartridgeReady(FS_Device *dev, const void *pointer, bool change) {
        if (IndexOf(dev) != 0 || pointer == nullptr) return FS_ERR_NULL_ARG;
        if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
        if (change && T::kIdentifyBeforeChange) return IdentifyCartridge(dev);
        return FS_OK;
    }

    static FS_ErrorCode CartOpen(FS_Device *dev) {
        if (IndexOf(dev) != 0) return FS_ERR_NULL_ARG;
        if (S().cartridgeFirstUse) {
            const FS_ErrorCode rc = Connect(&S().cartridgeFirstUse);
            if (failed(rc)) return rc;
        }
        if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
        const FS_ErrorCode rc = T::EnterCartridge(S().reader);
        if (failed(rc)) return rc;
        return IdentifyCartridge(dev);
    }

    static FS_ErrorCode CartEraseSector(FS_Device *dev, int16_t index) {
        const FS_ErrorCode rc = CartridgeReady(dev, dev, true);
        if (failed(rc)) return rc;
        if (!SectorInRange(dev, index)) return FS_ERR_NULL_ARG;
        T::Select(S().reader);
        const uint32_t address = static_cast<uint32_t>(index) * static_cast<uint32_t>(dev->layout->sectorSize);
        return EraseAnswerStatus(S().reader->lodeiEraseSectorFLASH(address));
    }

    static FS_ErrorCode CartPrepare(FS_Device *dev) {
        FS_ErrorCode rc = CartridgeReady(dev, dev, false);
        if (failed(rc)) return rc;
        T::Select(S().reader);
        rc = IdentifyCartridge(dev);
        if (failed(rc)) return rc;
        if (S().flashFlag != 1) return FS_OK;
        for (int16_t i = 0; i < dev->layout->sectorCount; ++i) {
            rc = CartEraseSector(dev, i);
            if (failed(rc)) return rc;
        }
        return FS_OK;
    }

    static FS_ErrorCode CartReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
        const FS_ErrorCode rc = CartridgeReady(dev, buffer, false);
        if (failed(rc)) return rc;
        if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
        T::Select(S().reader);
        // A transfer the reader reports as failed is not passed off as data.
        return S().reader->ReadData(address, static_cast<uint16_t>(length), buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
    }

    static FS_ErrorCode CartReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
        const FS_ErrorCode rc = CartridgeReady(dev, buffer, false);
        if (failed(rc)) return rc;
        if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
        T::Select(S().reader);
        const uint16_t n = static_cast<uint16_t>(dev->blockSize);
        return S().reader->ReadData(Address(dev, block), n, buffer) == 0 ? FS_OK : FS_ERR_DEVICE_IO;
    }

    // The checks of both block writes; then the slot is selected twice before the write programs,
    // where the reader selects at all.
    static FS_ErrorCode CartWriteReady(FS_Device *dev, int16_t block, const uint8_t *data) {
        const FS_ErrorCode rc = CartridgeReady(dev, data, true);
        if (failed(rc)) return rc;
        if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
        T::Select(S().reader);
        T::Select(S().reader);
        return FS_OK;
    }

    static FS_ErrorCode CartPeromWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
        const FS_ErrorCode rc = CartWriteReady(dev, block, data);
        if (failed(rc)) return rc;
        const uint16_t n = static_cast<uint16_t>(dev->blockSize);
        return S().reader->lodeiWriteBlkPEROM(Address(dev, block), data, n, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
    }

    static FS_ErrorCode CartFlashWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
        const FS_ErrorCode rc = CartWriteReady(dev, block, data);
        if (failed(rc)) return rc;
        const uint16_t n = static_cast<uint16_t>(dev->blockSize);
        return S().reader->WriteOnFlash(Address(dev, block), data, n, true, true) == 0 ? FS_OK : FS_ERR_DAMAGED;
    }

    // ---- image slots ----

    // The common first steps of every image routine but open: -103 for a null device or pointer,
    // -100 before any connection, -18 when the card slot is empty. On -1 the card in the slot is
    // the one the reader's file calls reach.
    static FS_ErrorCode ImageReady(FS_Device *dev, const void *pointer) {
        const int i = IndexOf(dev);
        if (i < 1 || pointer == nullptr) return FS_ERR_NULL_ARG;
        if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
        if (!T::Present(S().reader, ReaderSlot(i))) return FS_ERR_NO_DEVICE;
        return FS_OK;
    }

    static FS_ErrorCode ImageOpen(FS_Device *dev) {
        const int i = IndexOf(dev);
        if (i < 1) return FS_ERR_NULL_ARG;
        if (S().imageFirstUse) {
            const FS_ErrorCode rc = Connect(&S().imageFirstUse);
            if (failed(rc)) return rc;
        }
        if (S().reader == nullptr) return FS_ERR_DEVICE_IO;
        if (!T::Present(S().reader, ReaderSlot(i))) return FS_ERR_NO_DEVICE;
        typename T::Found found;
        uint32_t size = S().defaultImageSize;
        FS_ErrorCode rc = FS_ERR_NOT_FORMATTED;  // no image yet: the device can still be formatted
        if (S().reader->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
            S().reader->lodeiMediaFindClose();
            size = found.size;
            rc = FS_OK;
        } else if (ImageOpensAnyway()) {
            // The find answers 0 for a failed call as for a missing file. -6 would have a host
            // format the card and wipe the image, so an image that opens is a failed read.
            return FS_ERR_PROGRAM;
        }
        ApplyImageGeometry(dev, size, S().imageLayouts);
        return rc;
    }

    // True when the image opens for reading although the find did not report it.
    static bool ImageOpensAnyway() {
        typename T::Files f{S().reader};
        if (!f.Open(ImageMode::Read)) return false;
        f.Close();
        return true;
    }

    // Recreates the image erased, at the size the reader keeps of the old image, else the default.
    static FS_ErrorCode ImagePrepare(FS_Device *dev) {
        FS_ErrorCode rc = ImageReady(dev, dev);
        if (failed(rc)) return rc;
        typename T::Files f{S().reader};
        typename T::Found found;
        uint32_t size = S().defaultImageSize;
        if (f.r->lodeiMediaFindFirstFile(kImageName, &found) != 0) {
            f.r->lodeiMediaFindClose();
            if (f.r->lodeiMediaDeleteFile(kImageName) == 0) return FS_ERR_NOT_FOUND;
            size = T::RecreatedSize(found.size, size);
        }
        if (!T::Stamp(f.r, size)) return FS_ERR_NO_DEVICE;
        if (!f.Open(ImageMode::Create)) return FS_ERR_NOT_FOUND;
        rc = FillNewImage(f, size, S().buffer);
        if (failed(rc)) return rc;
        // The geometry follows the image just made, so a card changed since open is formatted with
        // its own size.
        ApplyImageGeometry(dev, size, S().imageLayouts);
        return FS_OK;
    }

    static FS_ErrorCode ImageReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
        const FS_ErrorCode rc = ImageReady(dev, buffer);
        if (failed(rc)) return rc;
        if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
        typename T::Files f{S().reader};
        return ReadImage(f, Address(dev, block), static_cast<uint32_t>(dev->blockSize), buffer);
    }

    static FS_ErrorCode ImageReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
        const FS_ErrorCode rc = ImageReady(dev, buffer);
        if (failed(rc)) return rc;
        if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
        typename T::Files f{S().reader};
        return ReadImage(f, address, static_cast<uint32_t>(length), buffer);
    }

    static FS_ErrorCode ImageWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
        const FS_ErrorCode rc = ImageReady(dev, data);
        if (failed(rc)) return rc;
        if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
        typename T::Files f{S().reader};
        return WriteImageBlock(f, Address(dev, block), static_cast<uint16_t>(dev->blockSize), data, S().scratch);
    }

    static FS_ErrorCode ImageEraseSector(FS_Device *dev, int16_t index) {
        const FS_ErrorCode rc = ImageReady(dev, dev);
        if (failed(rc)) return rc;
        if (!SectorInRange(dev, index) || dev->blockSize <= 0) return FS_ERR_NULL_ARG;
        typename T::Files f{S().reader};
        return EraseImageSector(f, index, static_cast<uint16_t>(dev->blockSize), S().scratch);
    }

    // ---- the driver's entry points ----

    static void Reset() {
        ReaderDriverState<typename T::Reader> &s = S();
        s = ReaderDriverState<typename T::Reader>{};
        s.defaultImageSize = kImageSize1M;
        s.cartridgeFirstUse = 1;
        s.imageFirstUse = 1;
        s.buffer = HeapBufferSource();
        for (int n = 1; n <= kFlashSizes; ++n)
            s.cartridgeLayouts[n - 1] = MakeLayout(FlashShape(n), CartReadBytes, CartEraseSector);
        for (int i = 0; i < kImageSizes; ++i)
            s.imageLayouts[i] = MakeLayout(ImageShape(i), ImageReadBytes, ImageEraseSector);

        FS_Device &cart = s.devices[0];
        cart.writeBlock = CartPeromWrite;
        cart.readBlock = CartReadBlock;
        cart.prepare = CartPrepare;
        cart.open = CartOpen;
        cart.layout = nullptr;
        cart.code = T::kCodeFirst;
        for (int i = 1; i <= 2; ++i) {
            FS_Device &d = s.devices[i];
            SetGeometry(&d, ImageGeometry(0));
            d.writeBlock = ImageWrite;
            d.readBlock = ImageReadBlock;
            d.prepare = ImagePrepare;
            d.open = ImageOpen;
            d.layout = &s.imageLayouts[0];
            d.code = static_cast<int16_t>(T::kCodeFirst + i);
        }
    }

    // Descriptor 0, 1 or 2; null for any other index.
    static FS_Device *Device(int16_t index) {
        if (index < 0 || index > 2) return nullptr;
        return &S().devices[index];
    }

    // Takes exactly 0x100000 or 0x1000000 (result 1); refuses any other size (result 0).
    static uint8_t SetDefaultImageSize(uint32_t size) {
        if (ImageSizeIndex(size) < 0) return 0;
        S().defaultImageSize = size;
        return 1;
    }
};

}  // namespace strata::drivers
