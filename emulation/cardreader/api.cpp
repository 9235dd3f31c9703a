// The set-up interface of the stand-in (strata/emulator.h, card readers).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <strata/emulator.h>

#include "rig.h"

using lode_detail::Reader;
using lode_detail::ReaderOf;
using lode_detail::Slot;
using lode_emu::Card;
using lode_emu::CardKey;
using lode_emu::Cartridge;

namespace {

// The slot a call names, or null with the reason in *rc.
Slot *SlotOf(int reader, int slot, int *rc, Reader **owner = nullptr) {
    // The reader is checked before the slot, since the range of valid slots depends on it.
    Reader *r = ReaderOf(reader);
    if (r == nullptr) {
        *rc = LODE_EMU_E_READER;
        return nullptr;
    }
    if (slot < 0 || slot >= r->slotCount) {
        *rc = LODE_EMU_E_SLOT;
        return nullptr;
    }
    // Written on success only, so callers look at the reader after they have checked the returned
    // slot for null.
    if (owner != nullptr) *owner = r;
    *rc = LODE_EMU_OK;
    return &r->slots[slot];
}

// A media reader takes a cartridge in slot 0 and cards in the others; any other reader takes
// cartridges only. InsertCartridge and InsertCard both rest on this rule, so each slot accepts
// exactly one of the two kinds.
bool CartridgeSlot(const Reader &r, int slot) { return !r.mediaReader || slot == 0; }

// Takes ownership of the cartridge; on an error return it is destroyed with the parameter. A slot
// that is already filled is refused, so a medium has to be removed before another goes in.
int InsertCartridge(int reader, int slot, std::unique_ptr<Cartridge> c) {
    int rc;
    Reader *r = nullptr;
    Slot *s = SlotOf(reader, slot, &rc, &r);
    if (s == nullptr) return rc;
    if (!CartridgeSlot(*r, slot)) return LODE_EMU_E_SLOT;
    if (s->cartridge || s->card) return LODE_EMU_E_FULL;
    // The Make functions are called before the slot is looked at, and a null result from them is
    // reported here. Errors of reader and slot therefore win over a bad chip list.
    if (!c) return LODE_EMU_E_ARG;
    s->cartridge = std::move(c);
    // Goes up with each insertion, so two media placed in the same slot one after the other can be
    // told apart.
    ++s->serial;
    return LODE_EMU_OK;
}

// Accepts just the slots that InsertCartridge refuses. The card is not checked for null because
// both callers build it with make_unique.
int InsertCard(int reader, int slot, std::unique_ptr<Card> card) {
    int rc;
    Reader *r = nullptr;
    Slot *s = SlotOf(reader, slot, &rc, &r);
    if (s == nullptr) return rc;
    if (CartridgeSlot(*r, slot)) return LODE_EMU_E_SLOT;
    if (s->cartridge || s->card) return LODE_EMU_E_FULL;
    s->card = std::move(card);
    ++s->serial;
    return LODE_EMU_OK;
}

Cartridge *CartridgeIn(int reader, int slot, int *rc) {
    Slot *s = SlotOf(reader, slot, rc);
    if (s == nullptr) return nullptr;
    // A slot that holds a card also counts as empty here. The pointer returned is null in that
    // case, so callers test the pointer and then return *rc.
    if (!s->cartridge) *rc = LODE_EMU_E_EMPTY;
    return s->cartridge.get();
}

Card *CardIn(int reader, int slot, int *rc) {
    Slot *s = SlotOf(reader, slot, rc);
    if (s == nullptr) return nullptr;
    if (!s->card) *rc = LODE_EMU_E_EMPTY;
    return s->card.get();
}

// Works for both kinds of medium. The plan belongs to the cartridge or card and not to the slot,
// so faults have to be set after the medium is inserted.
strata::emu::FaultPlan *FaultsIn(int reader, int slot, int *rc) {
    Slot *s = SlotOf(reader, slot, rc);
    if (s == nullptr) return nullptr;
    if (s->cartridge) return &s->cartridge->Faults();
    if (s->card) return &s->card->Faults();
    *rc = LODE_EMU_E_EMPTY;
    return nullptr;
}

// Copies up to capacity entries of log into out; the number of entries, or a negative code.
template <class Entry>
long CopyLog(const std::vector<Entry> &log, Entry *out, long capacity) {
    // A capacity of 0 with a null buffer is allowed and asks for the number of entries only.
    if (capacity < 0 || (capacity > 0 && out == nullptr)) return LODE_EMU_E_ARG;
    const size_t n = std::min(log.size(), static_cast<size_t>(capacity));
    std::copy(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(n), out);
    // Gives the full length even when less was copied: a log of 10 entries and a capacity of 4
    // copies the first 4 and returns 10, which tells the caller how much room it needs.
    return static_cast<long>(log.size());
}

}  // namespace

extern "C" {

LODE_EMU_API void LODE_EMU_CALL lodeEmu_Reset(void) { lode_detail::ResetRig(); }

LODE_EMU_API int LODE_EMU_CALL lodeEmu_Attach(int reader) {
    Reader *r = ReaderOf(reader);
    if (r == nullptr) return LODE_EMU_E_READER;
    // Only the flag changes; what sits in the slots stays as it is.
    r->attached = true;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_Detach(int reader) {
    Reader *r = ReaderOf(reader);
    if (r == nullptr) return LODE_EMU_E_READER;
    r->attached = false;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetPpiIdentity(uint16_t identity) {
    // One identity for the whole rig, which is why there is no reader argument and no reader
    // error.
    lode_detail::TheRig().ppiIdentity = identity;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertPerom(int reader, int slot, uint16_t identity) {
    return InsertCartridge(reader, slot, Cartridge::MakePerom(identity));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertFlash(int reader, int slot, int mebibytes) {
    // Row n - 1 lists the chips for n MiB. The zeros only fill up the one-chip rows and lie beyond
    // the count passed on: 3 MiB takes row 2 with a count of 2, a 2M chip followed by a 1M chip.
    static const uint16_t kUsual[4][2] = {
        {lode_emu::kFlashChip1M, 0},
        {lode_emu::kFlashChip2M, 0},
        {lode_emu::kFlashChip2M, lode_emu::kFlashChip1M},
        {lode_emu::kFlashChip2M, lode_emu::kFlashChip2M},
    };
    // Must come before the table lookup, which uses mebibytes - 1 as its index.
    if (mebibytes < 1 || mebibytes > 4) return LODE_EMU_E_ARG;
    return InsertCartridge(reader, slot, Cartridge::MakeFlash(kUsual[mebibytes - 1], mebibytes <= 2 ? 1 : 2));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertFlashChips(int reader, int slot, const uint16_t *chips, int count) {
    return InsertCartridge(reader, slot, Cartridge::MakeFlash(chips, count));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertUnknownChip(int reader, int slot, uint16_t identity) {
    return InsertCartridge(reader, slot, Cartridge::MakeUnknown(identity));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertUnknownChipOfSize(int reader, int slot, uint16_t identity,
                                                               uint32_t bytes, uint32_t pageSize) {
    // Checked before the slot, so a zero size gives the argument error even for a reader that does
    // not exist.
    if (bytes == 0) return LODE_EMU_E_ARG;
    return InsertCartridge(reader, slot, Cartridge::MakeUnknown(identity, bytes, pageSize));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_BackCartridgeByFile(int reader, int slot, const char *path) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    // The cartridge has to be in the slot already; an empty slot is reported before a missing
    // path.
    if (path == nullptr || *path == '\0') return LODE_EMU_E_ARG;
    return c->BackByFile(path);
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertCard(int reader, int slot, uint32_t capacity) {
    if (capacity == 0) return LODE_EMU_E_ARG;
    return InsertCard(reader, slot, std::make_unique<lode_emu::MemoryCard>(capacity));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertCardDirectory(int reader, int slot, const char *directory,
                                                           uint32_t capacity) {
    if (directory == nullptr || *directory == '\0') return LODE_EMU_E_ARG;
    // With the error_code overload a failed lookup does not throw through this C interface; it
    // counts as not being a directory. The capacity is passed on as given, zero included.
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) return LODE_EMU_E_HOST;
    return InsertCard(reader, slot, std::make_unique<lode_emu::DirectoryCard>(directory, capacity));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_Remove(int reader, int slot) {
    int rc;
    Reader *r = nullptr;
    Slot *s = SlotOf(reader, slot, &rc, &r);
    if (s == nullptr) return rc;
    // Makes sure that Eject is called for a filled slot only, and tells the caller when there was
    // nothing to take out.
    if (!s->cartridge && !s->card) return LODE_EMU_E_EMPTY;
    lode_detail::Eject(*r, slot);
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_SlotContent(int reader, int slot) {
    int rc;
    Slot *s = SlotOf(reader, slot, &rc);
    if (s == nullptr) return rc;
    if (s->cartridge) return LODE_EMU_SLOT_CARTRIDGE;
    return s->card ? LODE_EMU_SLOT_CARD : LODE_EMU_SLOT_EMPTY;
}

LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_ChipSize(int reader, int slot) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    // Size and error code share the return value, so callers have to tell them apart by sign.
    return c ? static_cast<int32_t>(c->Size()) : rc;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ChipPeek(int reader, int slot, uint32_t address, void *out, uint32_t length) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    return c->Peek(address, static_cast<uint8_t *>(out), length) ? LODE_EMU_OK : LODE_EMU_E_ARG;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ChipPoke(int reader, int slot, uint32_t address, const void *data,
                                                uint32_t length) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    return c->Poke(address, static_cast<const uint8_t *>(data), length) ? LODE_EMU_OK : LODE_EMU_E_ARG;
}

LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_CardFileSize(int reader, int slot, const char *name) {
    int rc;
    Card *card = CardIn(reader, slot, &rc);
    if (card == nullptr) return rc;
    const std::string key = CardKey(name);
    // An empty key means the name cannot be used on a card. The other calls that take a file name
    // make the same check.
    if (key.empty()) return LODE_EMU_E_ARG;
    return static_cast<int32_t>(card->SizeOf(key));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_CardPutFile(int reader, int slot, const char *name, const void *data,
                                                   uint32_t size) {
    int rc;
    Card *card = CardIn(reader, slot, &rc);
    if (card == nullptr) return rc;
    const std::string key = CardKey(name);
    // Null data is fine with a size of 0, which allows an empty file to be put on the card.
    if (key.empty() || (size > 0 && data == nullptr)) return LODE_EMU_E_ARG;
    // Tested before Put, so that a full card and a failed write on the host get different codes.
    if (!card->Fits(key, size)) return LODE_EMU_E_SPACE;
    return card->Put(key, static_cast<const uint8_t *>(data), size) ? LODE_EMU_OK : LODE_EMU_E_HOST;
}

LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_CardGetFile(int reader, int slot, const char *name, uint32_t offset,
                                                       void *out, uint32_t length) {
    int rc;
    Card *card = CardIn(reader, slot, &rc);
    if (card == nullptr) return rc;
    const std::string key = CardKey(name);
    if (key.empty() || out == nullptr) return LODE_EMU_E_ARG;
    // Without this test, a missing file could not be told from a read that gives no bytes.
    if (!card->Exists(key)) return LODE_EMU_E_EMPTY;
    return static_cast<int32_t>(card->Get(key, offset, static_cast<uint8_t *>(out), length));
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_CardDeleteFile(int reader, int slot, const char *name) {
    int rc;
    Card *card = CardIn(reader, slot, &rc);
    if (card == nullptr) return rc;
    const std::string key = CardKey(name);
    if (key.empty()) return LODE_EMU_E_ARG;
    return card->Remove(key) ? LODE_EMU_OK : LODE_EMU_E_EMPTY;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetPresenceAnswer(int reader, int slot, int answer) {
    int rc;
    Slot *s = SlotOf(reader, slot, &rc);
    if (s == nullptr) return rc;
    // The flag is kept apart from the value so that any number, 0 included, can be the forced
    // answer. Only the slot has to exist; an answer can be set for an empty one as well.
    s->answerSet = true;
    s->answer = answer;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearPresenceAnswer(int reader, int slot) {
    int rc;
    Slot *s = SlotOf(reader, slot, &rc);
    if (s == nullptr) return rc;
    // The stored answer stays behind but no longer counts once the flag is off.
    s->answerSet = false;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetMediaInfo(int mediaType, uint32_t size, uint16_t chipIdentity) {
    // lodeMediaNone is the highest type accepted. The settings below go to the rig as a whole, not
    // to one reader.
    if (mediaType < 0 || mediaType > lodeMediaNone) return LODE_EMU_E_ARG;
    lode_detail::Rig &rig = lode_detail::TheRig();
    rig.infoSet = true;
    rig.infoType = static_cast<lodeMediaType>(mediaType);
    rig.infoSize = size;
    rig.infoChip = chipIdentity;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearMediaInfo(void) {
    lode_detail::TheRig().infoSet = false;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_GetCounters(int reader, int slot, lodeEmu_Counters *out) {
    int rc;
    Slot *s = SlotOf(reader, slot, &rc);
    if (s == nullptr) return rc;
    if (out == nullptr) return LODE_EMU_E_ARG;
    // Fields that the medium does not fill in read as 0. An empty slot gives its error code after
    // this, with the structure already cleared.
    std::memset(out, 0, sizeof *out);
    if (s->cartridge)
        s->cartridge->Counters(out);
    else if (s->card)
        s->card->Counters(out);
    else
        return LODE_EMU_E_EMPTY;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ResetCounters(int reader, int slot) {
    int rc;
    Slot *s = SlotOf(reader, slot, &rc);
    if (s == nullptr) return rc;
    if (s->cartridge)
        s->cartridge->ResetCounters();
    else if (s->card)
        s->card->ResetCounters();
    else
        return LODE_EMU_E_EMPTY;
    return LODE_EMU_OK;
}

LODE_EMU_API long LODE_EMU_CALL lodeEmu_SectorErases(int reader, int slot, int sector) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    // The cast below would turn -1 into 4294967295, so negative numbers are refused first.
    if (sector < 0) return LODE_EMU_E_ARG;
    return c->SectorErases(static_cast<uint32_t>(sector));
}

LODE_EMU_API long LODE_EMU_CALL lodeEmu_GetFileWriteLog(int reader, lodeEmu_FileWrite *out, long capacity) {
    Reader *r = ReaderOf(reader);
    if (r == nullptr) return LODE_EMU_E_READER;
    // File writes are logged per reader, while erases are logged per cartridge, so this call takes
    // no slot.
    return CopyLog(r->writeLog, out, capacity);
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearFileWriteLog(int reader) {
    Reader *r = ReaderOf(reader);
    if (r == nullptr) return LODE_EMU_E_READER;
    r->writeLog.clear();
    return LODE_EMU_OK;
}

LODE_EMU_API long LODE_EMU_CALL lodeEmu_GetEraseLog(int reader, int slot, lodeEmu_Erase *out, long capacity) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    // Same contract as the file write log: call with capacity 0 to learn the length, then with a
    // buffer of that size.
    return CopyLog(c->EraseLog(), out, capacity);
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearEraseLog(int reader, int slot) {
    int rc;
    Cartridge *c = CartridgeIn(reader, slot, &rc);
    if (c == nullptr) return rc;
    c->EraseLog().clear();
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_GetReaderCounters(int reader, lodeEmu_ReaderCounters *out) {
    Reader *r = ReaderOf(reader);
    if (r == nullptr) return LODE_EMU_E_READER;
    if (out == nullptr) return LODE_EMU_E_ARG;
    *out = r->counters;
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_FailNth(int reader, int slot, int op, long nth, int answer, int persistent) {
    int rc;
    strata::emu::FaultPlan *plan = FaultsIn(reader, slot, &rc);
    if (plan == nullptr) return rc;
    // nth counts from 1. The answer is narrowed to int16_t when it is handed to the plan, so
    // values outside that range are refused here, as are 0 and -1.
    if (op < LODE_EMU_OP_READ || op > LODE_EMU_OP_GET_ATTRIBUTES || nth < 1 || answer == 0 || answer == -1 ||
        answer < INT16_MIN || answer > INT16_MAX)
        return LODE_EMU_E_ARG;
    // Operations beyond erase are accepted for cards only. FaultsIn has already shown that the
    // slot is filled, so this turns away cartridges.
    if (op > LODE_EMU_OP_ERASE && lodeEmu_SlotContent(reader, slot) != LODE_EMU_SLOT_CARD) return LODE_EMU_E_ARG;
    plan->FailNth(static_cast<strata::emu::Op>(op), nth, static_cast<int16_t>(answer), persistent != 0);
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_CutPowerAfter(int reader, int slot, long writes) {
    int rc;
    strata::emu::FaultPlan *plan = FaultsIn(reader, slot, &rc);
    if (plan == nullptr) return rc;
    // Zero is allowed and leaves no write before the cut.
    if (writes < 0) return LODE_EMU_E_ARG;
    plan->CutPowerAfter(writes, LODE_E_REFUSED);
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_PullAfter(int reader, int slot, long writes) {
    int rc;
    strata::emu::FaultPlan *plan = FaultsIn(reader, slot, &rc);
    if (plan == nullptr) return rc;
    if (writes < 0) return LODE_EMU_E_ARG;
    // writes is the number that still go through, while CutAt takes the position of the one that
    // does not, hence the + 1: 3 gives position 4, and 0 stops the very first write.
    plan->CutAt(writes + 1, strata::emu::CutMode::NotDone, 0, true, LODE_E_REFUSED);
    return LODE_EMU_OK;
}

LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearFaults(int reader, int slot) {
    int rc;
    strata::emu::FaultPlan *plan = FaultsIn(reader, slot, &rc);
    if (plan == nullptr) return rc;
    plan->Clear();
    return LODE_EMU_OK;
}

// Counts over all flash arrays of the process, so it takes no reader or slot; to judge one step,
// compare the values before and after it.
LODE_EMU_API long LODE_EMU_CALL lodeEmu_TotalViolations(void) { return strata::emu::FlashArray::TotalViolations(); }

LODE_EMU_API void LODE_EMU_CALL lodeEmu_ForgiveViolations(long count) {
    strata::emu::FlashArray::ForgiveViolations(count);
}

}  // extern "C"
