/*
 * Presents two cartridge slots as file-system devices whose descriptors point to the functions
 * below. The first open connects to a reader, and each open then selects the slot and identifies
 * its chip. Reads, writes, erases and prepare do not connect by themselves: until an open has
 * succeeded in connecting, they find no usable reader and fail. Both slots share one state object,
 * which holds the reader objects, the reader type, the flash flags and the layouts.
 */
#include "drivers/cartridge/cartridge_driver.h"

#include <cstdio>

#include "drivers/cardreader/reader_link.h"
#include "drivers/cartridge/chip_tables.h"
#include "frame/status.h"

namespace strata::drivers {

// Must stay above kLoaded: initialisers within a source file run in order, and the reset done
// there has to come after this object's own initialisation.
CartridgeDriverState cartridgeDriver;

namespace {

CartridgeDriverState &S() { return cartridgeDriver; }

// The two lodeiReadID answers that Connect accepts from a parallel-port reader.
constexpr uint16_t kParallelReaderA = 0x3D1A;
constexpr uint16_t kParallelReaderB = 0x3F1A;

// The reader object calls go to: the one of the current reader type, once connected. A reader
// that was absent at connection stays absent; calls then report -100 and touch nothing.
struct Link {
    // Usable sets at most one of the two. The helpers below test ppi and otherwise use usb
    // unchecked, so they must be given a link that is not empty.
    CLodePPI *ppi = nullptr;
    CLodeUSB *usb = nullptr;
    explicit operator bool() const { return ppi != nullptr || usb != nullptr; }
};

// Gives an empty link before the first connection, and also when the current type's reader is
// absent. It does not fall back to the other reader; only Connect changes over.
Link Usable() {
    Link l;
    if (S().firstUse) return l;
    if (S().readerType == kReaderParallelPort) l.ppi = S().ppi;
    if (S().readerType == kReaderUsb) l.usb = S().usb;
    return l;
}

// The reader slot of one of this driver's descriptors, or -1.
int SlotOf(const FS_Device *dev) {
    if (dev == nullptr) return -1;
    // Codes run on from kCartridgeCodeFirst: the first is slot 0, the next slot 1, and any other
    // code is refused.
    const int slot = dev->code - kCartridgeCodeFirst;
    return slot == 0 || slot == 1 ? slot : -1;
}

void Select(const Link &l, int16_t slot) {
    if (l.ppi) l.ppi->lodeiSetCartridge(slot);
    else l.usb->lodeiSetCartridge(slot);
}

// Block writes use this on both readers, open and prepare only on the USB reader. SelectSlot
// follows the plain selection.
void FullSelect(const Link &l, int16_t slot) {
    Select(l, slot);
    if (l.ppi) l.ppi->SelectSlot(slot);
    else l.usb->SelectSlot(slot);
}

uint16_t PeromIdentity(const Link &l) {
    if (l.ppi) return l.ppi->lodeiGetPEROMID();
    // The USB reader answers in two bytes, joined here into one value like the parallel reader's:
    // 0x12 and 0x34 give 0x1234. Bytes the call leaves untouched stay 0xFF.
    uint8_t m = 0xFF, d = 0xFF;
    l.usb->GetID_PEROM(&m, &d);
    return static_cast<uint16_t>(m << 8 | d);
}

uint16_t FlashIdentity(const Link &l, uint32_t address) {
    if (l.ppi) return l.ppi->lodeiGetFLASHID(address);
    uint8_t m = 0xFF, d = 0xFF;
    l.usb->GetID_Flash(address, &m, &d);
    return static_cast<uint16_t>(m << 8 | d);
}

// The read starts at the pointer, so the pointer has to be set first. The reader's own answer is
// returned, and callers take 0 as success.
int ReadChip(const Link &l, uint32_t address, uint8_t *buffer, uint16_t length) {
    if (l.ppi) {
        l.ppi->lodeiSetPointer(address);
        return l.ppi->lodeiGetBuf(buffer, length);
    }
    l.usb->lodeiSetPointer(address);
    return l.usb->lodeiGetBuf(buffer, length);
}

uint32_t Address(const FS_Device *dev, int16_t block) {
    // Both factors are widened before multiplying: with 512-byte blocks, block 200 starts at
    // 102400, which 16 bits could not hold. Callers check the block range first.
    return static_cast<uint32_t>(block) * static_cast<uint32_t>(dev->blockSize);
}

// Fetches both reader objects and keeps the chosen type if its reader is present, otherwise
// changes to the other one. Only a parallel-port reader has its identity checked.
FS_ErrorCode Connect() {
    S().ppi = Request<CLodePPI>(LODE_CLASS_PPI);
    S().usb = Request<CLodeUSB>(LODE_CLASS_USB);
    if (S().ppi == nullptr && S().usb == nullptr) return FS_ERR_DEVICE_IO;
    bool checkParallel = true;
    if (S().readerType == kReaderParallelPort && S().ppi == nullptr) {
        S().readerType = kReaderUsb;
        checkParallel = false;
    } else if (S().readerType == kReaderUsb) {
        if (S().usb != nullptr) checkParallel = false;
        else S().readerType = kReaderParallelPort;
    }
    if (checkParallel) {
        // ppi cannot be null here: a parallel type without it was changed to USB above, and a
        // change from USB happens only when usb is null, which leaves ppi as the one object found.
        const uint16_t id = S().readerType == kReaderParallelPort ? S().ppi->lodeiReadID() : 0;
        if (id != kParallelReaderA && id != kParallelReaderB) {
            std::fputs("Device not found\n", stdout);
            std::fflush(stdout);
            return FS_ERR_DEVICE_IO;
        }
    }
    WaitAfterConnection();
    // Cleared only after every check has passed, so a failed connection is tried again at the next
    // open.
    S().firstUse = 0;
    return FS_OK;
}

// Declared ahead because Identify hands both to IdentifyChip, while their definitions need helpers
// that come later.
FS_ErrorCode PeromWrite(FS_Device *dev, int16_t block, const uint8_t *data);
FS_ErrorCode FlashWrite(FS_Device *dev, int16_t block, const uint8_t *data);

FS_ErrorCode Identify(FS_Device *dev, int slot, const Link &l) {
    const CartridgeSlotTargets t{dev, &S().flashFlag[slot], S().layouts, PeromWrite, FlashWrite};
    // The PEROM identity is read at once, the flash identity only if IdentifyChip calls the
    // function with an address.
    return IdentifyChip(t, PeromIdentity(l), [&l](uint32_t a) { return FlashIdentity(l, a); });
}

// Selects the slot as open and prepare do: a full select on the USB reader.
void SelectForIdentify(const Link &l, int slot) {
    if (l.usb) FullSelect(l, static_cast<int16_t>(slot));
    else Select(l, static_cast<int16_t>(slot));
}

FS_ErrorCode Open(FS_Device *dev) {
    const int slot = SlotOf(dev);
    if (slot < 0) return FS_ERR_NULL_ARG;
    if (S().firstUse) {
        const FS_ErrorCode rc = Connect();
        if (failed(rc)) return rc;
    }
    // Asked again even after a connection, because the reader type may since have been set to one
    // whose reader is absent.
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    SelectForIdentify(l, slot);
    return Identify(dev, slot, l);
}

FS_ErrorCode EraseSector(FS_Device *dev, int16_t index) {
    const int slot = SlotOf(dev);
    if (slot < 0) return FS_ERR_NULL_ARG;
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    if (!SectorInRange(dev, index)) return FS_ERR_NULL_ARG;
    Select(l, static_cast<int16_t>(slot));
    // With 65536-byte sectors, sector 3 starts at 196608.
    const uint32_t address = static_cast<uint32_t>(index) * static_cast<uint32_t>(dev->layout->sectorSize);
    return EraseAnswerStatus(l.ppi ? l.ppi->lodeiEraseSectorFLASH(address) : l.usb->lodeiEraseSectorFLASH(address));
}

FS_ErrorCode Prepare(FS_Device *dev) {
    const int slot = SlotOf(dev);
    if (slot < 0) return FS_ERR_NULL_ARG;
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    SelectForIdentify(l, slot);
    // Identification is repeated before the flash flag is tested and the layout's sectors are
    // counted.
    FS_ErrorCode rc = Identify(dev, slot, l);
    if (failed(rc)) return rc;
    if (S().flashFlag[slot] != 1) return FS_OK;  // PEROM chips are never erased
    for (int16_t i = 0; i < dev->layout->sectorCount; ++i) {
        // The first failure ends the loop, leaving the sectors before it already erased.
        rc = EraseSector(dev, i);
        if (failed(rc)) return rc;
    }
    return FS_OK;
}

FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    const int slot = SlotOf(dev);
    if (slot < 0 || buffer == nullptr) return FS_ERR_NULL_ARG;
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    // Both slots share the reader, so each access selects its own; otherwise it could reach the
    // cartridge chosen by the call before.
    Select(l, static_cast<int16_t>(slot));
    // A transfer the reader reports as failed is not passed off as data.
    const int answer = ReadChip(l, Address(dev, block), buffer, static_cast<uint16_t>(dev->blockSize));
    return answer == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    const int slot = SlotOf(dev);
    if (slot < 0 || buffer == nullptr) return FS_ERR_NULL_ARG;
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    // Checked before the cast below, which would turn a length of -1 into 65535.
    if (!BytesInRange(dev, address, length)) return FS_ERR_NULL_ARG;
    Select(l, static_cast<int16_t>(slot));
    const int answer = ReadChip(l, address, buffer, static_cast<uint16_t>(length));
    return answer == 0 ? FS_OK : FS_ERR_DEVICE_IO;
}

// The checks and the slot selection every block write makes before it programs the chip;
// program(link, address, data, length) talks to the chip and answers 0 on success.
template <typename Program>
FS_ErrorCode WriteChipBlock(FS_Device *dev, int16_t block, const uint8_t *data, Program program) {
    const int slot = SlotOf(dev);
    if (slot < 0 || data == nullptr) return FS_ERR_NULL_ARG;
    const Link l = Usable();
    if (!l) return FS_ERR_DEVICE_IO;
    if (!BlockInRange(dev, block)) return FS_ERR_NULL_ARG;
    FullSelect(l, static_cast<int16_t>(slot));
    const int answer = program(l, Address(dev, block), data, static_cast<uint16_t>(dev->blockSize));
    // A failed write is reported as FS_ERR_DAMAGED, unlike a failed read, so callers can tell it
    // from a missing reader.
    return answer == 0 ? FS_OK : FS_ERR_DAMAGED;
}

FS_ErrorCode PeromWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    return WriteChipBlock(dev, block, data, [](const Link &l, auto address, const uint8_t *d, uint16_t n) {
        return l.ppi ? l.ppi->lodeiWriteBlkPEROM(address, d, n, true) : l.usb->lodeiWriteBlkPEROM(address, d, n, true);
    });
}

// The file system programs only blocks it knows to be blank, so nothing is erased here.
FS_ErrorCode FlashWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    return WriteChipBlock(dev, block, data, [](const Link &l, auto address, const uint8_t *d, uint16_t n) {
        return l.ppi ? l.ppi->lodeiWriteBlkFLASH(address, d, n, true) : l.usb->WriteOnFlash(address, d, n, true, true);
    });
}

}  // namespace

void ResetCartridgeDriver() {
    CartridgeDriverState &s = S();
    // Overwrites the whole state, reader pointers included, so the values below must be set
    // afterwards. With firstUse at 1, the next open connects anew.
    s = CartridgeDriverState{};
    s.readerType = kReaderUsb;
    s.firstUse = 1;
    for (int i = 0; i < 2; ++i) {
        FS_Device &d = s.devices[i];
        d.writeBlock = PeromWrite;
        d.readBlock = ReadBlock;
        d.prepare = Prepare;
        d.open = Open;
        d.layout = nullptr;
        d.code = static_cast<int16_t>(kCartridgeCodeFirst + i);
    }
    // Flash sizes are numbered from 1 but stored from 0, so size 1 is in layouts[0].
    for (int n = 1; n <= kFlashSizes; ++n) s.layouts[n - 1] = MakeLayout(FlashShape(n), ReadBytes, EraseSector);
}

FS_Device *CartridgeDevice(int16_t index) {
    if (index < 0 || index > 1) return nullptr;
    // Points into the shared state, which a reset overwrites in place, so the pointer stays valid
    // across resets.
    return &S().devices[index];
}

// An unknown type changes nothing, and the answer is the type in force. Before the first
// connection this is a preference that Connect may replace; afterwards it decides at once which
// reader Usable picks.
int32_t SetCartridgeReaderType(int16_t type) {
    if (type == kReaderParallelPort || type == kReaderUsb) S().readerType = type;
    return S().readerType;
}

namespace {
// The descriptors hold their load-time values before any host call.
const bool kLoaded = (ResetCartridgeDriver(), true);
}  // namespace

}  // namespace strata::drivers
