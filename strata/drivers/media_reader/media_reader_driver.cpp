/*
 * Fits the shared reader callbacks to one USB reader by supplying its file calls, slot selection,
 * chip identification and stamping as a traits type. The public functions forward to that
 * instantiation, which works on the single mediaReader state. Static initialisation fills the
 * descriptors, while the reader itself is requested only when a slot is first opened.
 */
#include "drivers/media_reader/media_reader_driver.h"

#include "drivers/media_reader/reader_driver.h"

namespace strata::drivers {

MediaReaderState mediaReader;

namespace {

// The media reader's file calls: one file open at a time, named by the card it addresses.
struct MmrFiles {
    CLodeUSBMMR *r;
    // Block writes and erases therefore go ahead without asking for the image's size.
    static constexpr bool kSizeBeforeWrite = false;
    bool Open(ImageMode mode) {
        const int16_t m = mode == ImageMode::Read ? LODE_OPEN_READ
                          : mode == ImageMode::Create ? LODE_OPEN_CREATE : LODE_OPEN_READ_WRITE;
        return r->lodeiMediaOpenFile(kImageName, m) != 0;
    }
    // The size comes only together with the stamp, which is dropped here.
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
    // Works by name, so it needs no open file and can follow Close.
    void Delete() { r->lodeiMediaDeleteFile(kImageName); }
};

// The first byte goes high: 0x12 and 0x34 give 0x1234.
uint16_t Identity(uint8_t m, uint8_t d) { return static_cast<uint16_t>(m << 8 | d); }

// The cartridge slot is selected before every transfer; the chip is identified by its PEROM
// identity and, failing that, by probing for a flash chip.
struct MmrTraits {
    using Reader = CLodeUSBMMR;
    using Files = MmrFiles;
    using Found = fd32_fs_lfnfind_t;
    static constexpr int16_t kCodeFirst = kMediaReaderCodeFirst;
    static constexpr uint16_t kClass = LODE_CLASS_MMR;
    // Erases and block writes rely on the chip found by the last open or prepare.
    static constexpr bool kIdentifyBeforeChange = false;
    static MediaReaderState &S() { return mediaReader; }
    static bool Present(Reader *r, int16_t slot) { return r->IsPresent(slot) != 0; }
    static void Select(Reader *r) { r->SelectSlot(0); }
    // Has no failure of its own, so CartOpen always continues to Identify.
    static FS_ErrorCode EnterCartridge(Reader *r) {
        r->SelectSlot(0);
        return FS_OK;
    }
    static FS_ErrorCode Identify(Reader *r, const CartridgeSlotTargets &t) {
        // If the call fills in neither byte, the identity is 0xFFFF.
        uint8_t m = 0xFF, d = 0xFF;
        r->GetID_PEROM(&m, &d);
        return IdentifyChip(t, Identity(m, d), [r](uint32_t address) {
            uint8_t fm = 0xFF, fd = 0xFF;
            r->GetID_Flash(address, &fm, &fd);
            return Identity(fm, fd);
        });
    }
    // The old image's size, whatever it is.
    static uint32_t RecreatedSize(uint32_t found, uint32_t) { return found; }
    // ImagePrepare calls this after deleting the old image and before creating the new one.
    static bool Stamp(Reader *r, uint32_t size) {
        FileTime_t time;
        FileDate_t date;
        LocalStamp(&time, &date);
        return r->lodeiMediaSetAttributes(kImageName, &time, &date, size) != 0;
    }
};

using Driver = ReaderDriver<MmrTraits>;

}  // namespace

// Also forgets the connected reader, so the next open requests it again.
void ResetMediaReaderDriver() { Driver::Reset(); }

FS_Device *MediaReaderDevice(int16_t index) { return Driver::Device(index); }

uint8_t SetMediaReaderDefaultImageSize(uint32_t size) { return Driver::SetDefaultImageSize(size); }

namespace {
// Defined after mediaReader because initialisation within a source file follows definition order.
const bool kLoaded = (ResetMediaReaderDriver(), true);
}  // namespace

}  // namespace strata::drivers
