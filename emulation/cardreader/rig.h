// The emulated readers and what their slots hold. The reader objects handed out by the library
// are thin fronts over these models; the C API of emulator.h sets the models up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <strata/emulator.h>

#include "card.h"
#include "cartridge.h"
#include "lode/lode.h"

namespace lode_detail {

constexpr int kMaxSlots = 4;
constexpr int kDpsHandles = 4;

struct Slot {
    std::unique_ptr<lode_emu::Cartridge> cartridge;
    std::unique_ptr<lode_emu::Card> card;
    long serial = 0;  // changes whenever the slot's medium is inserted or removed
    bool answerSet = false;
    int answer = 0;   // IsPresent answer set by the rig
};

// A media file open on a reader: bound to the card that was in the slot when it was opened.
struct OpenFile {
    bool open = false;
    int slot = 0;
    long serial = 0;
    std::string key;
    bool writable = false;
};

struct Reader {
    uint16_t cls = 0;
    bool attached = false;
    bool mediaReader = false;  // MMR and DPS: cartridge slot 0, card slots 1 to 3
    int slotCount = 0;
    Slot slots[kMaxSlots];

    int chipSlot = 0;        // cartridge readers: the slot chip calls reach
    int fileSlot = 1;        // media readers: the card slot file calls reach
    uint32_t pointer = 0;    // next lodeiGetBuf address

    OpenFile mmrFile;                 // the media reader's one open file
    bool searchOpen = false;
    bool pendingSet = false;          // stamp for the next file created (DPS: any name)
    std::string pendingKey;
    lode_emu::Stamp pendingStamp;
    uint32_t pendingSize = 0;
    OpenFile dpsFiles[kDpsHandles];
    int lastHandle = -1;

    lodeEmu_ReaderCounters counters{};
    std::vector<lodeEmu_FileWrite> writeLog;  // media file writes on open files, in order
    void *object = nullptr;  // the CLode* front handed out

    // The cartridge chip calls reach (null when none, or when unplugged).
    lode_emu::Cartridge *ChipCartridge();
    // The card file calls reach (null when none, or when unplugged).
    lode_emu::Card *FileCard();
    // The card an open file was opened on, while it is still in its slot.
    lode_emu::Card *CardOf(const OpenFile &f);

    int Select(int16_t slot);
    int Presence(int16_t slot);
    uint16_t PeromIdentity();
    uint16_t FlashIdentityAt(uint32_t address);
    int ReadChip(uint32_t address, uint8_t *out, uint32_t length);

    bool Find(const char *name, fd32_fs_lfnfind_t *found);
    bool FindClose();
    bool DeleteFile(const char *name);
    bool SetAttributes(const char *name, const FileTime_t *time, const FileDate_t *date, uint32_t size);
    bool Open(const char *name, int16_t mode, OpenFile *into);
    uint32_t ReadFile(OpenFile &f, uint8_t *buffer, uint32_t length, uint32_t offset);
    bool WriteFile(OpenFile &f, const uint8_t *buffer, uint32_t length, uint32_t offset);
    bool GetAttributes(OpenFile &f, FileTime_t *time, FileDate_t *date, uint32_t *size);

    lodeMediaType MediaType();
    bool MediaInfo(USBDPS_QCARDInfo_t *info);
};

struct Rig {
    Reader readers[4];  // PPI, USB, MMR, DPS
    uint16_t ppiIdentity = 0x3D1A;
    bool infoSet = false;  // second media reader's information set by the rig
    lodeMediaType infoType = lodeMediaNone;
    uint32_t infoSize = 0;
    uint16_t infoChip = 0;
};

Rig &TheRig();
// The reader of a class number, or null.
Reader *ReaderOf(int cls);
// Sets the readers up as LODE_EMU_SETUP says (once, when the rig is first used).
void ApplySetupFromEnvironment();
// Back to the state at load (objects stay).
void ResetRig();
// Takes the slot's medium out; files open on it are lost.
void Eject(Reader &r, int slot);

}  // namespace lode_detail
