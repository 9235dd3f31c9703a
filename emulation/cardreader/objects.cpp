// The reader objects of the library: fronts that forward every call to the reader's model.
#include <cstring>

#include "lode/lode.h"
#include "rig.h"

using lode_detail::OpenFile;
using lode_detail::Reader;
using lode_detail::ReaderOf;

namespace {

// Each front adds no state; it hands the model to its base class, whose methods below work through
// reader_.
struct PpiFront : CLodePPI {
    explicit PpiFront(Reader *r) : CLodePPI(r) {}
};
struct UsbFront : CLodeUSB {
    explicit UsbFront(Reader *r) : CLodeUSB(r) {}
};
struct MmrFront : CLodeUSBMMR {
    explicit MmrFront(Reader *r) : CLodeUSBMMR(r) {}
};
struct DpsFront : CLodeUSBDPS {
    explicit DpsFront(Reader *r) : CLodeUSBDPS(r) {}
};

// The one object of each reader, made on first use and never released.
void *ObjectOf(Reader &r) {
    // The pointer stays in the reader, and ResetRig carries it over, so an object handed out
    // earlier keeps working after a reset.
    if (r.object == nullptr) {
        switch (r.cls) {
            // The cast to the interface class comes before the pointer becomes void *, because a
            // void * may only be turned back into the type it was made from.
            case LODE_CLASS_PPI: r.object = static_cast<CLodePPI *>(new PpiFront(&r)); break;
            case LODE_CLASS_USB: r.object = static_cast<CLodeUSB *>(new UsbFront(&r)); break;
            case LODE_CLASS_MMR: r.object = static_cast<CLodeUSBMMR *>(new MmrFront(&r)); break;
            case LODE_CLASS_DPS: r.object = static_cast<CLodeUSBDPS *>(new DpsFront(&r)); break;
            default: break;
        }
    }
    return r.object;
}

// Splits an identity word into its high and low byte: 0x89A6 gives manufacturer 0x89 and device
// 0xA6. Both pointers are checked before either is written.
int SplitIdentity(uint16_t id, uint8_t *manufacturer, uint8_t *device) {
    if (manufacturer == nullptr || device == nullptr) return LODE_E_RANGE;
    *manufacturer = static_cast<uint8_t>(id >> 8);
    *device = static_cast<uint8_t>(id & 0xFF);
    // A bus without a chip is no error here: kNoAnswer gives 0xFF in both bytes and still returns
    // 0, so callers must look at the bytes.
    return 0;
}

// The cartridge is looked up on each call, so an empty slot or an unplugged reader refuses at
// once. The address comes from the caller; the reader's pointer is neither used nor moved.
int ProgramPages(Reader &r, uint32_t address, const uint8_t *data, uint16_t length) {
    lode_emu::Cartridge *c = r.ChipCartridge();
    return c ? c->WritePages(address, data, length) : LODE_E_REFUSED;
}

int ProgramFlash(Reader &r, uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    lode_emu::Cartridge *c = r.ChipCartridge();
    return c ? c->Program(address, data, length, verify) : LODE_E_REFUSED;
}

int Erase(Reader &r, uint32_t address) {
    lode_emu::Cartridge *c = r.ChipCartridge();
    return c ? c->EraseSectorAt(address) : LODE_E_REFUSED;
}

// Needs an attached reader but no cartridge, and leaves the address unchecked. Select does not
// touch the pointer, so it carries over to the next slot chosen.
int SetPointer(Reader &r, uint32_t address) {
    if (!r.attached) return LODE_E_REFUSED;
    r.pointer = address;
    return 0;
}

// Reads sequentially: with the pointer at 0x100, a successful read of 0x80 bytes leaves it at
// 0x180. A failed read leaves it in place, so the same call can be repeated.
int GetBuf(Reader &r, uint8_t *buffer, uint16_t length) {
    const int rc = r.ReadChip(r.pointer, buffer, length);
    if (rc == 0) r.pointer += length;
    return rc;
}

}  // namespace

// Answers -1 for a request it cannot take, 0 for a known reader that is not attached, and 1 with
// the object filled in.
extern "C" LODE_API int LODE_CALL lodeCustomFunction(int function, void *request) {
    if (function != LODE_FN_GET_READER || request == nullptr) return -1;
    ReaderRequest_t *req = static_cast<ReaderRequest_t *>(request);
    // Cleared before the class and version checks, so a request refused from here on never leaves
    // an old pointer in the field.
    req->reader = nullptr;
    Reader *r = ReaderOf(req->readerClass);
    if (r == nullptr || req->version != 1) return -1;
    // Counts well-formed requests, also for an unplugged reader; handedOut grows only when an
    // object is given. A wrong version counts in neither.
    ++r->counters.requests;
    if (!r->attached) return 0;
    ++r->counters.handedOut;
    req->reader = ObjectOf(*r);
    return 1;
}

// ---- parallel-port cartridge reader ----

CLodePPI::~CLodePPI() = default;
// Selects exactly as SelectSlot does; separate counters keep the two entry points apart.
int CLodePPI::lodeiSetCartridge(int16_t slot) {
    ++reader_->counters.setCartridge;
    return reader_->Select(slot);
}
int CLodePPI::SelectSlot(int16_t slot) {
    ++reader_->counters.selectSlot;
    return reader_->Select(slot);
}
// This identity belongs to the reader and comes from the rig, so it is answered with empty slots
// too.
uint16_t CLodePPI::lodeiReadID() { return reader_->attached ? lode_detail::TheRig().ppiIdentity : lode_emu::kNoAnswer; }
uint16_t CLodePPI::lodeiGetPEROMID() { return reader_->PeromIdentity(); }
uint16_t CLodePPI::lodeiGetFLASHID(uint32_t address) { return reader_->FlashIdentityAt(address); }
int CLodePPI::lodeiSetPointer(uint32_t address) { return SetPointer(*reader_, address); }
int CLodePPI::lodeiGetBuf(uint8_t *buffer, uint16_t length) { return GetBuf(*reader_, buffer, length); }
// The unnamed last flag is accepted and has no effect.
int CLodePPI::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool) {
    return ProgramPages(*reader_, address, data, length);
}
int CLodePPI::lodeiWriteBlkFLASH(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return ProgramFlash(*reader_, address, data, length, verify);
}
int CLodePPI::lodeiEraseSectorFLASH(uint32_t address) { return Erase(*reader_, address); }

// ---- USB cartridge reader ----

CLodeUSB::~CLodeUSB() = default;
int CLodeUSB::lodeiSetCartridge(int16_t slot) {
    ++reader_->counters.setCartridge;
    return reader_->Select(slot);
}
int CLodeUSB::SelectSlot(int16_t slot) {
    ++reader_->counters.selectSlot;
    return reader_->Select(slot);
}
// The identity is read while the arguments are evaluated, so identityReads goes up even when a
// null pointer makes the call return LODE_E_RANGE.
int CLodeUSB::GetID_PEROM(uint8_t *manufacturer, uint8_t *device) {
    return SplitIdentity(reader_->PeromIdentity(), manufacturer, device);
}
int CLodeUSB::GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device) {
    return SplitIdentity(reader_->FlashIdentityAt(address), manufacturer, device);
}
int CLodeUSB::lodeiSetPointer(uint32_t address) { return SetPointer(*reader_, address); }
int CLodeUSB::lodeiGetBuf(uint8_t *buffer, uint16_t length) { return GetBuf(*reader_, buffer, length); }
int CLodeUSB::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool) {
    return ProgramPages(*reader_, address, data, length);
}
// The verify flag reaches the cartridge; the unnamed flag after it is ignored.
int CLodeUSB::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool) {
    return ProgramFlash(*reader_, address, data, length, verify);
}
int CLodeUSB::lodeiEraseSectorFLASH(uint32_t address) { return Erase(*reader_, address); }

// ---- media reader ----

CLodeUSBMMR::~CLodeUSBMMR() = default;
// Slot 0 is accepted but changes nothing, since chip calls on a media reader go to slot 0 anyway.
// Slots 1 to 3 choose the card for the file calls.
int CLodeUSBMMR::SelectSlot(int16_t slot) {
    ++reader_->counters.selectSlot;
    return reader_->Select(slot);
}
// More than a query: asking about card slot 1 to 3 also makes it the slot that later file calls
// use.
int CLodeUSBMMR::IsPresent(int16_t slot) { return reader_->Presence(slot); }
int CLodeUSBMMR::GetID_PEROM(uint8_t *manufacturer, uint8_t *device) {
    return SplitIdentity(reader_->PeromIdentity(), manufacturer, device);
}
int CLodeUSBMMR::GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device) {
    return SplitIdentity(reader_->FlashIdentityAt(address), manufacturer, device);
}
// Takes its address with each call, with no pointer kept between reads. Length and buffer stand in
// the opposite order to ReadChip, so they are swapped here.
int CLodeUSBMMR::ReadData(uint32_t address, uint16_t length, uint8_t *buffer) {
    return reader_->ReadChip(address, buffer, length);
}
int CLodeUSBMMR::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool) {
    return ProgramPages(*reader_, address, data, length);
}
int CLodeUSBMMR::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool) {
    return ProgramFlash(*reader_, address, data, length, verify);
}
int CLodeUSBMMR::lodeiEraseSectorFLASH(uint32_t address) { return Erase(*reader_, address); }

// The media calls answer 1 for success and 0 for failure, the reverse of the chip calls, where 0
// is success.
int CLodeUSBMMR::lodeiMediaFindFirstFile(const char *name, fd32_fs_lfnfind_t *found) {
    return reader_->Find(name, found) ? 1 : 0;
}
int CLodeUSBMMR::lodeiMediaFindClose() { return reader_->FindClose() ? 1 : 0; }
int CLodeUSBMMR::lodeiMediaDeleteFile(const char *name) { return reader_->DeleteFile(name) ? 1 : 0; }
int CLodeUSBMMR::lodeiMediaSetAttributes(const char *name, const FileTime_t *time, const FileDate_t *date,
                                         uint32_t size) {
    return reader_->SetAttributes(name, time, date, size) ? 1 : 0;
}
int CLodeUSBMMR::lodeiMediaOpenFile(const char *name, int16_t mode) {
    OpenFile &f = reader_->mmrFile;
    // One file at a time; a file whose card was taken out no longer holds the place.
    if (f.open && reader_->CardOf(f) != nullptr) return 0;
    // Cleared before the mode check, so a file lost with its card is given up even if this open
    // then fails.
    f.open = false;
    // Reader::Open takes the mode constants of both media readers, so the choice is narrowed here
    // to those of this one.
    if (mode != LODE_OPEN_READ && mode != LODE_OPEN_CREATE && mode != LODE_OPEN_READ_WRITE) return 0;
    return reader_->Open(name, mode, &f) ? 1 : 0;
}
// A result of 0 also stands for no open file or a card that has been taken out.
int CLodeUSBMMR::lodeiMediaReadFileBlock(uint8_t *buffer, uint16_t length, uint32_t offset) {
    return static_cast<int>(reader_->ReadFile(reader_->mmrFile, buffer, length, offset));
}
int CLodeUSBMMR::lodeiMediaWriteFileBlock(const uint8_t *buffer, uint16_t length, uint32_t offset) {
    return reader_->WriteFile(reader_->mmrFile, buffer, length, offset) ? 1 : 0;
}
int CLodeUSBMMR::lodeiMediaGetAttributes(FileTime_t *time, FileDate_t *date, uint32_t *size) {
    return reader_->GetAttributes(reader_->mmrFile, time, date, size) ? 1 : 0;
}
// Tells whether a file was marked open, even if its card is gone by now. The other fields stay
// until the next open overwrites them.
int CLodeUSBMMR::lodeiMediaCloseFile() {
    OpenFile &f = reader_->mmrFile;
    const bool was = f.open;
    f.open = false;
    return was ? 1 : 0;
}

// ---- second media reader ----

namespace {
// Checks the range before indexing and then just the open flag, not the card. A handle whose card
// was taken out can therefore still be closed, while reads and writes on it fail in CardOf.
OpenFile *Handle(Reader &r, int handle) {
    if (handle < 0 || handle >= lode_detail::kDpsHandles || !r.dpsFiles[handle].open) return nullptr;
    return &r.dpsFiles[handle];
}
}  // namespace

CLodeUSBDPS::~CLodeUSBDPS() = default;
int CLodeUSBDPS::SelectSlot(int16_t slot) {
    ++reader_->counters.selectSlot;
    return reader_->Select(slot);
}
int CLodeUSBDPS::IsPresent(int16_t slot) { return reader_->Presence(slot); }
// Each call counts as an information read in the model.
lodeMediaType CLodeUSBDPS::lodeiGetMdxType() { return reader_->MediaType(); }
int CLodeUSBDPS::lodeiGetMdxInfo(USBDPS_QCARDInfo_t *info) { return reader_->MediaInfo(info) ? 1 : 0; }
int CLodeUSBDPS::ReadData(uint32_t address, uint16_t length, uint8_t *buffer) {
    return reader_->ReadChip(address, buffer, length);
}
int CLodeUSBDPS::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool) {
    return ProgramPages(*reader_, address, data, length);
}
int CLodeUSBDPS::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool) {
    return ProgramFlash(*reader_, address, data, length, verify);
}
int CLodeUSBDPS::lodeiEraseSectorFLASH(uint32_t address) { return Erase(*reader_, address); }

int CLodeUSBDPS::lodeiMediaFindFirstFile(const char *name, USBDPS_lfnfind_t *found) {
    return reader_->Find(name, found) ? 1 : 0;
}
int CLodeUSBDPS::lodeiMediaFindClose() { return reader_->FindClose() ? 1 : 0; }
int CLodeUSBDPS::lodeiMediaDeleteFile(const char *name) { return reader_->DeleteFile(name) ? 1 : 0; }
// Has no file name, so the stamp waits in the reader for the next create. A second call before
// that create replaces the first.
int CLodeUSBDPS::lodeiMediaSetFileAttributes(const USBDPS_FileTime_t *time, const USBDPS_FileDate_t *date,
                                             uint32_t size) {
    if (time == nullptr || date == nullptr) return 0;
    // The stamp is kept for the file created next on whatever card; a card there may refuse it.
    lode_emu::Card *card = reader_->FileCard();
    if (card != nullptr && !card->Allows(strata::emu::Op::SetAttributes)) return 0;
    reader_->pendingSet = true;
    // An empty key marks a stamp without a name; Open ignores the key on this reader.
    reader_->pendingKey.clear();
    reader_->pendingStamp.time = *time;
    reader_->pendingStamp.date = *date;
    // The size is not checked here, as the card that will take the file may not be chosen yet;
    // Open tests it with Fits.
    reader_->pendingSize = size;
    return 1;
}
// Returns the lowest free handle, 0 to 3, or -1 for a bad mode, a failed open or four files in
// use.
int CLodeUSBDPS::lodeiMediaOpenFileEx(const char *name, int16_t mode) {
    if (mode != USBDPS_OPEN_READ && mode != USBDPS_OPEN_CREATE && mode != USBDPS_OPEN_READ_WRITE) return -1;
    for (int h = 0; h < lode_detail::kDpsHandles; ++h) {
        OpenFile &f = reader_->dpsFiles[h];
        if (f.open && reader_->CardOf(f) != nullptr) continue;  // taken (a lost file frees its handle)
        f.open = false;
        if (!reader_->Open(name, mode, &f)) return -1;
        // Kept for lodeiMediaGetAttributes, which takes no handle.
        reader_->lastHandle = h;
        return h;
    }
    return -1;
}
int CLodeUSBDPS::lodeiMediaReadFile(int handle, uint8_t *buffer, uint16_t length, uint32_t offset, int16_t) {
    OpenFile *f = Handle(*reader_, handle);
    return f ? static_cast<int>(reader_->ReadFile(*f, buffer, length, offset)) : 0;
}
int CLodeUSBDPS::lodeiMediaWriteFile(int handle, const uint8_t *buffer, uint16_t length, uint32_t offset, int16_t) {
    OpenFile *f = Handle(*reader_, handle);
    return f && reader_->WriteFile(*f, buffer, length, offset) ? 1 : 0;
}
// Describes the file opened last. Once that one is closed the call fails, even with other files
// open; before the first open, lastHandle is -1 and Handle rejects it.
int CLodeUSBDPS::lodeiMediaGetAttributes(USBDPS_FileTime_t *time, USBDPS_FileDate_t *date, uint32_t *size) {
    OpenFile *f = Handle(*reader_, reader_->lastHandle);
    return f && reader_->GetAttributes(*f, time, date, size) ? 1 : 0;
}
// Frees the handle for the next open but leaves lastHandle pointing at it.
int CLodeUSBDPS::lodeiMediaCloseFile(int handle) {
    OpenFile *f = Handle(*reader_, handle);
    if (f == nullptr) return 0;
    f->open = false;
    return 1;
}
