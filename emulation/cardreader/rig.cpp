/*
 * Keeps one process-wide rig of four readers and carries out the chip, file and information calls
 * on whatever their slots hold. Select or Presence picks a slot, and ChipCartridge or FileCard
 * then looks up the medium anew on each call. An open file remembers its slot and that slot's
 * serial instead, and CardOf compares them before the card is used. SetAttributes can leave a
 * stamp in the reader that a later Open uses up when it creates the file.
 */
#include "rig.h"

#include <cstring>

namespace lode_detail {

using lode_emu::Card;
using lode_emu::CardKey;
using lode_emu::Cartridge;

// Indexes 0 and 1 become cartridge readers with two slots, 2 and 3 media readers with four. They
// start unattached.
Rig &TheRig() {
    static Rig rig = [] {
        Rig r;
        const uint16_t classes[4] = {LODE_CLASS_PPI, LODE_CLASS_USB, LODE_CLASS_MMR, LODE_CLASS_DPS};
        for (int i = 0; i < 4; ++i) {
            r.readers[i].cls = classes[i];
            r.readers[i].mediaReader = i >= 2;
            r.readers[i].slotCount = i >= 2 ? 4 : 2;
        }
        return r;
    }();
    // The set-up runs outside the initializer of rig because its calls enter TheRig again, and
    // re-entering a static's initialization is undefined behaviour.
    static bool setUp = false;
    if (!setUp) {
        setUp = true;  // first: the set-up calls come back here
        ApplySetupFromEnvironment();
    }
    return rig;
}

Reader *ReaderOf(int cls) {
    Rig &rig = TheRig();
    for (Reader &r : rig.readers)
        if (r.cls == cls) return &r;
    return nullptr;
}

// Keeps what identifies each reader and the object already handed out; attachment, counters, logs,
// selections and a pending stamp return to their defaults.
void ResetRig() {
    Rig &rig = TheRig();
    for (Reader &r : rig.readers) {
        for (int s = 0; s < kMaxSlots; ++s) Eject(r, s);
        void *object = r.object;
        const uint16_t cls = r.cls;
        const bool media = r.mediaReader;
        const int slots = r.slotCount;
        // Open files are cleared together with the slots, so serials starting again at 0 cannot
        // match an older file.
        r = Reader();
        r.cls = cls;
        r.mediaReader = media;
        r.slotCount = slots;
        r.object = object;
    }
    rig.ppiIdentity = 0x3D1A;
    rig.infoSet = false;
}

// The raised serial is what cuts off open files: one opened at serial 3 no longer matches at 4,
// even if a card is put back. The slot index is not checked, and an answer set for Presence stays.
void Eject(Reader &r, int slot) {
    Slot &s = r.slots[slot];
    s.cartridge.reset();
    s.card.reset();
    ++s.serial;
}

Cartridge *Reader::ChipCartridge() {
    if (!attached) return nullptr;
    return slots[mediaReader ? 0 : chipSlot].cartridge.get();
}

Card *Reader::FileCard() {
    if (!attached || !mediaReader) return nullptr;
    return slots[fileSlot].card.get();
}

// Null for a closed file, an unplugged reader or a changed slot. Selecting another slot does not
// matter, as the file's own slot is used.
Card *Reader::CardOf(const OpenFile &f) {
    if (!attached || !f.open) return nullptr;
    const Slot &s = slots[f.slot];
    return s.serial == f.serial ? s.card.get() : nullptr;
}

// On a media reader slot 0 succeeds without moving fileSlot, which therefore stays within 1 to 3.
int Reader::Select(int16_t slot) {
    if (!attached) return LODE_E_REFUSED;
    if (slot < 0 || slot >= slotCount) return LODE_E_RANGE;
    if (!mediaReader)
        chipSlot = slot;
    else if (slot >= 1)
        fileSlot = slot;
    return 0;
}

int Reader::Presence(int16_t slot) {
    ++counters.presenceTests;
    if (!attached || slot < 0 || slot >= slotCount) return 0;
    // The selection moves even when the slot turns out to be empty.
    if (mediaReader && slot >= 1) fileSlot = slot;
    Slot &s = slots[slot];
    // A set answer wins over the slot's contents, but not over an unplugged reader or a slot out
    // of range.
    if (s.answerSet) return s.answer;
    // A medium pulled out by its fault plan is not there.
    if ((s.cartridge && s.cartridge->Faults().MediumGone()) || (s.card && s.card->Faults().MediumGone())) return 0;
    return s.cartridge || s.card ? 1 : 0;
}

// The read is counted before the lookup, so attempts without a cartridge count too.
uint16_t Reader::PeromIdentity() {
    ++counters.identityReads;
    Cartridge *c = ChipCartridge();
    return c ? c->PeromIdentity() : lode_emu::kNoAnswer;
}

uint16_t Reader::FlashIdentityAt(uint32_t address) {
    ++counters.identityReads;
    Cartridge *c = ChipCartridge();
    return c ? c->FlashIdentityAt(address) : lode_emu::kNoAnswer;
}

int Reader::ReadChip(uint32_t address, uint8_t *out, uint32_t length) {
    Cartridge *c = ChipCartridge();
    return c ? c->Read(address, out, length) : LODE_E_REFUSED;
}

namespace {

// Compares card and key together, so the same name on another card is not in use. Files whose card
// is gone yield null from CardOf and do not block.
bool InUse(Reader &r, Card *card, const std::string &key) {
    if (r.mmrFile.open && r.CardOf(r.mmrFile) == card && r.mmrFile.key == key) return true;
    for (const OpenFile &f : r.dpsFiles)
        if (f.open && r.CardOf(f) == card && f.key == key) return true;
    return false;
}

}  // namespace

bool Reader::Find(const char *name, fd32_fs_lfnfind_t *found) {
    Card *card = FileCard();
    const std::string key = CardKey(name);
    if (card == nullptr || found == nullptr || key.empty() || !card->Allows(strata::emu::Op::Find)) return false;
    const long size = card->SizeOf(key);
    if (size < 0) return false;
    // Zeroing first also ends the name: strncpy below copies at most one byte less than the field
    // holds.
    std::memset(found, 0, sizeof *found);
    lode_emu::Stamp stamp;
    card->GetStamp(key, &stamp);
    found->attributes = 0x20;  // archive: a plain file
    found->time = stamp.time;
    found->date = stamp.date;
    found->size = static_cast<uint32_t>(size);
    const std::string shown = card->DisplayName(key);
    std::strncpy(found->name, shown.c_str(), sizeof found->name - 1);
    searchOpen = true;
    return true;
}

bool Reader::FindClose() {
    const bool was = searchOpen;
    searchOpen = false;
    return was;
}

bool Reader::DeleteFile(const char *name) {
    Card *card = FileCard();
    const std::string key = CardKey(name);
    if (card == nullptr || key.empty() || InUse(*this, card, key)) return false;
    return card->Delete(key);
}

// A file that exists is stamped at once, and size serves just for the Fits test. For a missing
// file the stamp waits under its key until Open creates it.
bool Reader::SetAttributes(const char *name, const FileTime_t *time, const FileDate_t *date, uint32_t size) {
    Card *card = FileCard();
    const std::string key = CardKey(name);
    if (card == nullptr || key.empty() || time == nullptr || date == nullptr) return false;
    if (!card->Allows(strata::emu::Op::SetAttributes) || !card->Fits(key, size)) return false;
    lode_emu::Stamp stamp;
    stamp.time = *time;
    stamp.date = *date;
    if (card->Exists(key)) return card->SetStamp(key, stamp);
    pendingSet = true;
    pendingKey = key;
    pendingStamp = stamp;
    pendingSize = size;
    return true;
}

bool Reader::Open(const char *name, int16_t mode, OpenFile *into) {
    Card *card = FileCard();
    const std::string key = CardKey(name);
    if (card == nullptr || key.empty() || !card->Allows(strata::emu::Op::Open)) return false;
    const bool dps = cls == LODE_CLASS_DPS;
    bool writable = false;
    if (mode == LODE_OPEN_READ || mode == USBDPS_OPEN_READ) {
        if (!card->Exists(key)) return false;
    } else if (mode == LODE_OPEN_READ_WRITE || mode == USBDPS_OPEN_READ_WRITE) {
        if (!card->Exists(key)) return false;
        writable = true;
    } else if (mode == LODE_OPEN_CREATE || mode == USBDPS_OPEN_CREATE) {
        // Creating over a file that is still open on this reader is refused.
        if (InUse(*this, card, key)) return false;
        // The stamp given beforehand belongs to this file: on the media reader when it was
        // given under this name, on the second media reader whatever the name.
        const bool pending = pendingSet && (dps || pendingKey == key);
        // Tested here for the second media reader, whose stamp was given without a name;
        // SetAttributes has already tested a named one.
        if (pending && dps && !card->Fits(key, pendingSize)) return false;
        if (!card->Create(key, pending ? pendingStamp : lode_emu::LocalStampNow())) return false;
        // Dropped after Create has succeeded, so a failed create keeps the stamp for another try.
        if (pending) pendingSet = false;
        writable = true;
    } else {
        return false;
    }
    card->CountOpen();
    into->open = true;
    into->slot = fileSlot;
    into->serial = slots[fileSlot].serial;
    into->key = key;
    into->writable = writable;
    return true;
}

uint32_t Reader::ReadFile(OpenFile &f, uint8_t *buffer, uint32_t length, uint32_t offset) {
    Card *card = CardOf(f);
    return card ? card->Read(f.key, offset, buffer, length) : 0;
}

bool Reader::WriteFile(OpenFile &f, const uint8_t *buffer, uint32_t length, uint32_t offset) {
    Card *card = CardOf(f);
    const bool written = card != nullptr && f.writable && card->Write(f.key, offset, buffer, length);
    // Failed writes are logged too, with result 0, as long as the file is marked open; once the
    // log is full, writes go on unlogged.
    if (f.open && writeLog.size() < lode_emu::kMaxLogEntries)
        writeLog.push_back(lodeEmu_FileWrite{offset, length, f.slot, written ? 1 : 0});
    return written;
}

// The size pointer is required, time and date may be null. Nothing is written to them unless both
// size and stamp were obtained.
bool Reader::GetAttributes(OpenFile &f, FileTime_t *time, FileDate_t *date, uint32_t *size) {
    Card *card = CardOf(f);
    if (card == nullptr || size == nullptr || !card->Allows(strata::emu::Op::GetAttributes)) return false;
    const long bytes = card->SizeOf(f.key);
    lode_emu::Stamp stamp;
    if (bytes < 0 || !card->GetStamp(f.key, &stamp)) return false;
    if (time != nullptr) *time = stamp.time;
    if (date != nullptr) *date = stamp.date;
    *size = static_cast<uint32_t>(bytes);
    return true;
}

lodeMediaType Reader::MediaType() {
    ++counters.infoReads;
    if (!attached) return lodeMediaNone;
    const Rig &rig = TheRig();
    // Information set by the rig replaces whatever slot 0 holds.
    if (rig.infoSet) return rig.infoType;
    const Cartridge *c = slots[0].cartridge.get();
    if (c == nullptr) return lodeMediaNone;
    switch (c->kind()) {
        case Cartridge::Kind::Perom: return lodeMediaPEROM;
        case Cartridge::Kind::Flash: return lodeMediaFlash;
        case Cartridge::Kind::Unknown: return lodeMediaUnknownChip;
    }
    return lodeMediaNone;
}

bool Reader::MediaInfo(USBDPS_QCARDInfo_t *info) {
    if (info == nullptr) return false;
    // Cleared first, so a failed call leaves zeros in the structure.
    std::memset(info, 0, sizeof *info);
    const lodeMediaType type = MediaType();
    if (type == lodeMediaNone) return false;
    const Rig &rig = TheRig();
    const Cartridge *c = slots[0].cartridge.get();
    const uint32_t size = rig.infoSet ? rig.infoSize : (c ? c->Size() : 0);
    const uint16_t chip = rig.infoSet ? rig.infoChip : (c ? c->ChipIdentity() : 0);
    info->mediaType = static_cast<uint8_t>(type);
    // Stored low byte first: 0x00200000 becomes 00 00 20 00, and chip 0x89A6 below becomes A6 89.
    for (int i = 0; i < 4; ++i) info->size[i] = static_cast<uint8_t>(size >> (8 * i));
    info->chipId[0] = static_cast<uint8_t>(chip & 0xFF);
    info->chipId[1] = static_cast<uint8_t>(chip >> 8);
    return true;
}

}  // namespace lode_detail
