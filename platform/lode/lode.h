// The card-reader library the cartridge and media reader drivers reach their hardware through:
// reader objects handed out by lodeCustomFunction, one class per kind of reader. Only the
// library creates reader objects; they stay valid for the life of the process. This is the outside
// library's interface as both sides see it: the drivers (strata/drivers) call it, the stand-in
// (emulation/cardreader) implements it.
//
// Conventions of the library:
// - addresses and sizes are unsigned 32-bit, slots and lengths 16-bit;
// - identities are manufacturer code * 256 + device code; a slot where nothing answers reads 0xFFFF;
// - chip transfers (reads, programs, erases) answer 0 on success and a nonzero library code
//   (LODE_E_*) on failure;
// - media file calls answer nonzero on success and 0 on failure (handles: negative on failure).
#pragma once

#include <cstddef>
#include <cstdint>

// LODE_BOUND_BY_CALLER: the caller binds the library's entries itself when first needed
// (strata's drivers do), so on Windows nothing of the library is imported at load time.
#if defined(_WIN32)
#if defined(LODE_BUILDING_LIBRARY)
#define LODE_API __declspec(dllexport)
#elif defined(LODE_BOUND_BY_CALLER)
#define LODE_API
#else
#define LODE_API __declspec(dllimport)
#endif
#define LODE_CALL __cdecl
#else
#define LODE_API __attribute__((visibility("default")))
#define LODE_CALL
#endif

// Library failure codes of chip transfers. Any other nonzero value may come back as well.
constexpr int LODE_E_REFUSED = -100;  // the medium refused the operation, or nothing answered
constexpr int LODE_E_VERIFY = -101;   // verification found other bytes than were programmed
constexpr int LODE_E_RANGE = -103;    // the address range lies outside the chip

// Reader classes handed out by lodeCustomFunction.
constexpr uint16_t LODE_CLASS_PPI = 2;   // CLodePPI: parallel-port cartridge reader
constexpr uint16_t LODE_CLASS_USB = 5;   // CLodeUSB: USB cartridge reader
constexpr uint16_t LODE_CLASS_MMR = 11;  // CLodeUSBMMR: USB media reader
constexpr uint16_t LODE_CLASS_DPS = 12;  // CLodeUSBDPS: second USB media reader

// The lodeCustomFunction function number that hands out reader objects.
constexpr int LODE_FN_GET_READER = 21;

// Request record of LODE_FN_GET_READER.
struct ReaderRequest_t {
    uint16_t readerClass;  // LODE_CLASS_*
    uint16_t version;      // always 1
    uint8_t unused[4];     // not read by the library
    void *reader;          // filled by the library: the reader object, or null when absent
};
static_assert(sizeof(ReaderRequest_t) == 8 + sizeof(void *), "request record layout");

// Handles requests to the library. For LODE_FN_GET_READER, request is a ReaderRequest_t; the
// result is 1 when a reader was handed out, 0 when that reader is absent, negative for a
// malformed request.
extern "C" LODE_API int LODE_CALL lodeCustomFunction(int function, void *request);

// Time and date stamps of media files.
struct FileTime_t {
    uint8_t minute;
    uint8_t hour;
    uint8_t zero;  // always 0
    uint8_t second;
};
struct FileDate_t {
    uint16_t year;  // four digits
    uint8_t day;    // 1-31
    uint8_t month;  // 1-12
};
using USBDPS_FileTime_t = FileTime_t;
using USBDPS_FileDate_t = FileDate_t;

// Result record of a file search; the file's size is at byte 32.
struct fd32_fs_lfnfind_t {
    uint32_t attributes;
    FileTime_t time;
    FileDate_t date;
    uint8_t reserved[20];
    uint32_t size;
    char name[256];  // terminated
};
static_assert(offsetof(fd32_fs_lfnfind_t, size) == 32, "find record layout");
using USBDPS_lfnfind_t = fd32_fs_lfnfind_t;

// Open modes of the media file calls.
constexpr int16_t LODE_OPEN_READ = 1;
constexpr int16_t LODE_OPEN_CREATE = 2;
constexpr int16_t LODE_OPEN_READ_WRITE = 3;
constexpr int16_t USBDPS_OPEN_READ = 5;
constexpr int16_t USBDPS_OPEN_CREATE = 6;
constexpr int16_t USBDPS_OPEN_READ_WRITE = 7;
constexpr int16_t USBDPS_TRANSFER_WHOLE = 4;  // transfer flag of the handle calls

// What sits in the cartridge slot of the second media reader.
enum lodeMediaType : int {
    lodeMediaUnknownChip = 0,  // a cartridge whose chip the reader does not know
    lodeMediaPEROM = 1,
    lodeMediaFlash = 2,
    lodeMediaCard = 3,
    lodeMediaNone = 4,  // nothing to describe: no information can be read
};

// Cartridge information of the second media reader (28 bytes, no padding).
struct USBDPS_QCARDInfo_t {
    uint8_t mediaType;     // byte 0: the lodeMediaType
    uint8_t size[4];       // bytes 1-4: card size in bytes, low byte first
    uint8_t reserved[8];   // bytes 5-12
    uint8_t chipId[2];     // bytes 13-14: chip identity, low byte first
    uint8_t reserved2[13]; // bytes 15-27
};
static_assert(sizeof(USBDPS_QCARDInfo_t) == 28, "card information layout");

namespace lode_detail {
struct Reader;  // the library's side of a reader object
}

// Parallel-port cartridge reader: two cartridge slots.
class LODE_API CLodePPI {
public:
    int lodeiSetCartridge(int16_t slot);  // chooses the slot the chip calls reach; 0 = done
    virtual int SelectSlot(int16_t slot);  // the same, with the slot powered; 0 = done
    uint16_t lodeiReadID();                // the reader's own identity
    uint16_t lodeiGetPEROMID();
    uint16_t lodeiGetFLASHID(uint32_t address);
    int lodeiSetPointer(uint32_t address);  // where the next lodeiGetBuf reads
    int lodeiGetBuf(uint8_t *buffer, uint16_t length);  // reads and advances the pointer
    int lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify);
    int lodeiWriteBlkFLASH(uint32_t address, const uint8_t *data, uint16_t length, bool verify);
    int lodeiEraseSectorFLASH(uint32_t address);

protected:
    explicit CLodePPI(lode_detail::Reader *reader) : reader_(reader) {}
    virtual ~CLodePPI();
    CLodePPI(const CLodePPI &) = delete;
    CLodePPI &operator=(const CLodePPI &) = delete;
    lode_detail::Reader *reader_;
};

// USB cartridge reader: two cartridge slots.
class LODE_API CLodeUSB {
public:
    int lodeiSetCartridge(int16_t slot);
    virtual int SelectSlot(int16_t slot);
    int GetID_PEROM(uint8_t *manufacturer, uint8_t *device);
    int GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device);
    int lodeiSetPointer(uint32_t address);
    int lodeiGetBuf(uint8_t *buffer, uint16_t length);
    int lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify);
    int WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait);
    int lodeiEraseSectorFLASH(uint32_t address);

protected:
    explicit CLodeUSB(lode_detail::Reader *reader) : reader_(reader) {}
    virtual ~CLodeUSB();
    CLodeUSB(const CLodeUSB &) = delete;
    CLodeUSB &operator=(const CLodeUSB &) = delete;
    lode_detail::Reader *reader_;
};

// USB media reader: cartridge slot 0, memory-card slots 1 to 3. Chip calls reach the cartridge;
// file calls reach the card in the card slot most recently named by SelectSlot or IsPresent.
// One file may be open at a time.
class LODE_API CLodeUSBMMR {
public:
    virtual int SelectSlot(int16_t slot);
    virtual int IsPresent(int16_t slot);  // nonzero when the slot holds a medium
    int GetID_PEROM(uint8_t *manufacturer, uint8_t *device);
    int GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device);
    virtual int ReadData(uint32_t address, uint16_t length, uint8_t *buffer);
    int lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify);
    int WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait);
    int lodeiEraseSectorFLASH(uint32_t address);

    int lodeiMediaFindFirstFile(const char *name, fd32_fs_lfnfind_t *found);
    int lodeiMediaFindClose();
    int lodeiMediaDeleteFile(const char *name);
    // Stamps a file (the next one created under that name when it does not exist yet) and
    // checks that size bytes fit on the card.
    int lodeiMediaSetAttributes(const char *name, const FileTime_t *time, const FileDate_t *date, uint32_t size);
    int lodeiMediaOpenFile(const char *name, int16_t mode);  // LODE_OPEN_*
    // Reads or writes at an offset of the open file. Reads answer the bytes transferred (a read
    // running past the end transfers what there is); writes past the end lengthen the file.
    int lodeiMediaReadFileBlock(uint8_t *buffer, uint16_t length, uint32_t offset);
    int lodeiMediaWriteFileBlock(const uint8_t *buffer, uint16_t length, uint32_t offset);
    int lodeiMediaGetAttributes(FileTime_t *time, FileDate_t *date, uint32_t *size);  // of the open file
    int lodeiMediaCloseFile();

protected:
    explicit CLodeUSBMMR(lode_detail::Reader *reader) : reader_(reader) {}
    virtual ~CLodeUSBMMR();
    CLodeUSBMMR(const CLodeUSBMMR &) = delete;
    CLodeUSBMMR &operator=(const CLodeUSBMMR &) = delete;
    lode_detail::Reader *reader_;
};

// Second USB media reader: the slots of the media reader; the cartridge is described by its
// media type and information record; files are reached through handles (several may be open).
class LODE_API CLodeUSBDPS {
public:
    virtual int SelectSlot(int16_t slot);
    virtual int IsPresent(int16_t slot);  // exactly 1 when the slot holds a medium
    lodeMediaType lodeiGetMdxType();       // of the cartridge slot
    int lodeiGetMdxInfo(USBDPS_QCARDInfo_t *info);
    virtual int ReadData(uint32_t address, uint16_t length, uint8_t *buffer);
    int lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify);
    int WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait);
    int lodeiEraseSectorFLASH(uint32_t address);

    int lodeiMediaFindFirstFile(const char *name, USBDPS_lfnfind_t *found);
    int lodeiMediaFindClose();
    int lodeiMediaDeleteFile(const char *name);
    // Stamps the next file created (its name is not given); size is checked at creation.
    int lodeiMediaSetFileAttributes(const USBDPS_FileTime_t *time, const USBDPS_FileDate_t *date, uint32_t size);
    int lodeiMediaOpenFileEx(const char *name, int16_t mode);  // USBDPS_OPEN_*; handle or negative
    int lodeiMediaReadFile(int handle, uint8_t *buffer, uint16_t length, uint32_t offset, int16_t flags);
    int lodeiMediaWriteFile(int handle, const uint8_t *buffer, uint16_t length, uint32_t offset, int16_t flags);
    // Of the file opened most recently.
    int lodeiMediaGetAttributes(USBDPS_FileTime_t *time, USBDPS_FileDate_t *date, uint32_t *size);
    int lodeiMediaCloseFile(int handle);

protected:
    explicit CLodeUSBDPS(lode_detail::Reader *reader) : reader_(reader) {}
    virtual ~CLodeUSBDPS();
    CLodeUSBDPS(const CLodeUSBDPS &) = delete;
    CLodeUSBDPS &operator=(const CLodeUSBDPS &) = delete;
    lode_detail::Reader *reader_;
};
