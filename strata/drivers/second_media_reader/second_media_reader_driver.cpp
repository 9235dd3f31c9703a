#include "drivers/second_media_reader/second_media_reader_driver.h"

#include "drivers/media_reader/reader_driver.h"

namespace strata::drivers {

SecondMediaReaderState secondMediaReader;

namespace {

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

// This reader reports a medium only with an answer of exactly 1. Its cartridge is known from the
// reader's card information (the chip is not probed), and every erase and block write asks the
// reader about the cartridge again first, so one that was taken out is never written.
struct DpsTraits {
    using Reader = CLodeUSBDPS;
    using Files = DpsFiles;
    using Found = USBDPS_lfnfind_t;
    static constexpr int16_t kCodeFirst = kSecondReaderCodeFirst;
    static constexpr uint16_t kClass = LODE_CLASS_DPS;
    static constexpr bool kIdentifyBeforeChange = true;
    static SecondMediaReaderState &S() { return secondMediaReader; }
    static bool Present(Reader *r, int16_t slot) { return r->IsPresent(slot) == 1; }
    static void Select(Reader *) {}
    static FS_ErrorCode EnterCartridge(Reader *r) { return Present(r, 0) ? FS_OK : FS_ERR_NO_DEVICE; }
    // The chip's identity, and for flash chips the card size.
    static FS_ErrorCode Identify(Reader *r, const CartridgeSlotTargets &t) {
        if (!Present(r, 0) || r->lodeiGetMdxType() == lodeMediaNone) return FS_ERR_NO_DEVICE;
        USBDPS_QCARDInfo_t info{};
        r->lodeiGetMdxInfo(&info);
        const uint16_t identity = static_cast<uint16_t>(info.chipId[0] | info.chipId[1] << 8);
        const uint32_t size = static_cast<uint32_t>(info.size[0]) | static_cast<uint32_t>(info.size[1]) << 8 |
                              static_cast<uint32_t>(info.size[2]) << 16 | static_cast<uint32_t>(info.size[3]) << 24;
        if (const PeromChip *chip = FindPeromChip(identity)) return ApplyPerom(t, *chip);
        if (identity == kFlashChip1M || identity == kFlashChip2M) {
            const uint32_t n = size / 0x100000u;
            if (n >= 1 && n <= kFlashSizes) return ApplyFlash(t, static_cast<int>(n));
        }
        return FS_ERR_NO_DEVICE;
    }
    // The old image's size when that is one of the two image sizes, else the default size.
    static uint32_t RecreatedSize(uint32_t found, uint32_t defaultSize) {
        return ImageSizeIndex(found) >= 0 ? found : defaultSize;
    }
    // Stamps the file created next; the reader's answer is not a failure of the creation.
    static bool Stamp(Reader *r, uint32_t size) {
        USBDPS_FileTime_t time;
        USBDPS_FileDate_t date;
        LocalStamp(&time, &date);
        r->lodeiMediaSetFileAttributes(&time, &date, size);
        return true;
    }
};

using Driver = ReaderDriver<DpsTraits>;

}  // namespace

void ResetSecondMediaReaderDriver() { Driver::Reset(); }

FS_Device *SecondMediaReaderDevice(int16_t index) { return Driver::Device(index); }

uint8_t SetSecondMediaReaderDefaultImageSize(uint32_t size) { return Driver::SetDefaultImageSize(size); }

namespace {
const bool kLoaded = (ResetSecondMediaReaderDriver(), true);
}  // namespace

}  // namespace strata::drivers
