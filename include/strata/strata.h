/*
 * strata.h: the public C interface of the Strata removable-storage library.
 *
 * Every function here is a plain cdecl export of the shared library (libstrata.so, strata.dll).
 * Results are 16-bit statuses in which -1 means success; the codes are listed below.
 * Compiles as C99 and as C++. The library is not thread-safe: call it from one thread at a time.
 */
#ifndef STRATA_STRATA_H
#define STRATA_STRATA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define STRATA_API
#elif defined(__GNUC__)
#define STRATA_API __attribute__((visibility("default")))
#else
#define STRATA_API
#endif

#if defined(_WIN32) && defined(__GNUC__)
#define STRATA_CALL __attribute__((cdecl))
#elif defined(_WIN32)
#define STRATA_CALL __cdecl
#else
#define STRATA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Status codes                                                                               */
/* ------------------------------------------------------------------------------------------ */

typedef int16_t FS_ErrorCode;

#define FS_OK                   (-1)   /* success */
#define FS_ERR_DIR_FULL         (-2)   /* no free directory entry for a new file */
#define FS_ERR_MEDIUM_FULL      (-3)   /* no free block, or no erase sector that can take one */
#define FS_ERR_NOT_FOUND        (-4)   /* end of directory; file not found */
#define FS_ERR_EXISTS           (-5)   /* a file of that name and number exists */
#define FS_ERR_NOT_FORMATTED    (-6)   /* no volume signature */
#define FS_ERR_VERSION          (-8)   /* volume format version 2 or more */
#define FS_ERR_DAMAGED          (-10)  /* damaged chain, failed write test, or contradictory flash header groups */
#define FS_ERR_REFUSED          (-17)  /* cartridge carries the signature of another kind */
#define FS_ERR_NO_DEVICE        (-18)  /* device not found, no current device, or no usable geometry */
#define FS_ERR_BAD_NAME         (-19)  /* file number 0 (the free-entry mark) cannot be created or given */
#define FS_ERR_WRITE_PROTECTED  (-43)  /* driver: the medium is write-protected */
#define FS_ERR_PROGRAM          (-44)  /* driver: a block cannot be programmed (would set flash bits) */
#define FS_ERR_NO_SLOT          (-51)  /* both open-file slots are taken */
#define FS_ERR_CROSS_DEVICE     (-52)  /* old and new name are on different devices */
#define FS_ERR_NO_PATH_DEVICE   (-55)  /* the path names no device and there is no current device */
#define FS_ERR_NOT_OPEN         (-56)  /* the slot is not open */
#define FS_ERR_EOF              (-57)  /* end of file */
#define FS_ERR_NO_TABLE         (-58)  /* no device table, or the table has no device */
#define FS_ERR_WRITER_OPEN      (-59)  /* a file is open for writing */
#define FS_ERR_DIR_NOT_OPEN     (-60)  /* the directory iterator is not open */
#define FS_ERR_DEVICE_IO        (-100) /* driver: transfer failed, or no card reader connected */
#define FS_ERR_NO_MEDIUM_KIND   (-101) /* driver: no medium kind known: open or prepare first */
#define FS_ERR_MEDIUM_CHANGED   (-102) /* driver: the medium was changed since the last access */
#define FS_ERR_NULL_ARG         (-103) /* a required pointer argument is null; drivers: block out of range */

/* ------------------------------------------------------------------------------------------ */
/* Devices                                                                                    */
/* ------------------------------------------------------------------------------------------ */

typedef struct FS_Device FS_Device;
typedef struct FS_ChipLayout FS_ChipLayout;

/* Erase-sector description of a flash medium. Owned by the driver, static. */
struct FS_ChipLayout {
    int32_t sectorSize;    /* bytes per erase sector (65536) */
    int16_t sectorCount;   /* erase sectors on the chip, at most 256 */
    int16_t headerSectors; /* sectors at the start reserved for the rotating header groups */
    int16_t groupBlocks;   /* blocks in one header group: header, directory and map */
    /* Optional: called after a file was opened; mode 0 reading, 1 writing. */
    void (*openHook)(FS_Device *dev, int16_t mode);
    /* Reads length raw bytes at a byte address from the chip start. */
    FS_ErrorCode (*readBytes)(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    /* Erases sector index (bytes index * sectorSize onward) to 0xFF. */
    FS_ErrorCode (*eraseSector)(FS_Device *dev, int16_t index);
    /* Optional: called when a file slot is closed. */
    void (*closeHook)(FS_Device *dev);
};

/* One device: geometry and block callbacks. Owned by its driver; the library only reads it. */
struct FS_Device {
    int16_t blockSize;   /* bytes per block: a multiple of 16, at most 1024 */
    int16_t blockCount;  /* blocks on the medium */
    int16_t headerBlock; /* where formatting writes the volume header */
    int16_t mapOffset;   /* blocks from a header to its allocation map */
    int16_t dataStart;   /* first block that may hold file data */
    FS_ErrorCode (*writeBlock)(FS_Device *dev, int16_t block, const uint8_t *data);
    FS_ErrorCode (*readBlock)(FS_Device *dev, int16_t block, uint8_t *buffer);
    FS_ErrorCode (*prepare)(FS_Device *dev); /* ready the medium for formatting */
    FS_ErrorCode (*open)(FS_Device *dev);    /* detect the medium, set the geometry */
    FS_ChipLayout *layout;                   /* null for media rewritable block by block */
    int16_t code;                            /* device code: 0/1 floppy, 10-14 cartridge, ... */
};

/* ------------------------------------------------------------------------------------------ */
/* Directory and open files                                                                   */
/* ------------------------------------------------------------------------------------------ */

/* A 16-byte directory entry, in host order. number 0 marks a free entry. */
typedef struct FS_DirEntry {
    int16_t number;     /* file number 1..999 (bit 15 set in memory while being written) */
    int16_t firstBlock; /* first block of the chain */
    char name[8];       /* space padded, not terminated */
    int16_t blockCount; /* blocks in the chain */
    int16_t reserved;   /* zero after formatting; reported as read */
} FS_DirEntry;

/* Directory iterator. Owned by the caller; the library keeps no pointer to it. */
typedef struct FS_Dir {
    uint8_t buffer[1024]; /* one directory block, entries in host order */
    FS_DirEntry *entry;   /* the current entry, inside buffer */
    FS_Device *device;    /* null until opened */
    int16_t headerBlock;  /* header block found when opened (moved by a commit) */
    int16_t block;        /* directory block held in buffer */
    int16_t index;        /* index of the current entry within buffer */
} FS_Dir;

/* One of the two open-file slots; its number (0 or 1) is the handle of the file calls. */
typedef struct FS_OpenFile {
    FS_Device *device;   /* null when the slot is free */
    uint8_t block[1024]; /* the file block being read or written, link word first */
    FS_Dir dir;          /* iterator left on the file's entry */
    int16_t blockNo;     /* block being written */
    int16_t pos;         /* offset of the next byte in block */
    int16_t end;         /* offset one past the last readable byte of block */
    int16_t crossed;     /* block boundaries crossed since the file was opened */
    uint16_t sectionId;  /* sectioned tag stream state */
    uint8_t inSection;   /* sectioned tag stream state */
} FS_OpenFile;

/* Names a stored file by the position of its entry, relative to the header. */
typedef struct FS_FileDescr {
    int16_t check;     /* checksum of the entry's name */
    int16_t index;     /* entry position counted from the first entry of the header block */
    int16_t number;    /* the entry's number */
    FS_Device *device; /* the device holding the file */
} FS_FileDescr;

/* ------------------------------------------------------------------------------------------ */
/* Device table, initialisation and naming                                                    */
/* ------------------------------------------------------------------------------------------ */

/* Registers a null-terminated table of device pointers; the library keeps the pointer.
 * -58 for a null table (an earlier table stays registered). */
STRATA_API FS_ErrorCode STRATA_CALL FS_SetDeviceTable(FS_Device **table);
/* Entries before the first null pointer; 0 without a table. */
STRATA_API int16_t STRATA_CALL FS_GetDevicesNum(void);
/* Class of the current device: 2 disk drive, 1 cartridge, 3 codes 15/16, 0 otherwise. */
STRATA_API int16_t STRATA_CALL FS_GetDeviceType(void);
/* Forgets open files and mounts the first device, or the device named by path. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Init(const char *path);
/* Returns the last error and resets it to -1. */
STRATA_API int32_t STRATA_CALL GetErrno(void);
/* The device named by a leading "L:" of path, else the current device; null with -18. */
STRATA_API FS_Device *STRATA_CALL NameToDevice(const char *path);
/* Makes the device named by path current when it mounts or is merely unformatted. */
STRATA_API FS_ErrorCode STRATA_CALL DoCd(const char *path);
/* The current device's code, or -18. */
STRATA_API int16_t STRATA_CALL FS_GetCurrDeviceLetter(void);
/* Writes "NAME.NNN" from an 8-character stored name into out (at least 16 bytes).
 * Returns the length written. */
STRATA_API int16_t STRATA_CALL BuildFileName(char *out, const char *name, int16_t number);

/* ------------------------------------------------------------------------------------------ */
/* Stored byte order (little-endian)                                                          */
/* ------------------------------------------------------------------------------------------ */

/* A 16-bit (low half of value) or 32-bit value between host order and stored order; the same
 * conversion both ways, so applying it twice gives the value back. */
STRATA_API int16_t STRATA_CALL EncDecINT(int32_t value);
STRATA_API int32_t STRATA_CALL EncDecDWORD(int32_t value); /* as above */
/* Convert the first 16-bit word of a block buffer in place; return it. */
STRATA_API int16_t STRATA_CALL EncodeFileBuffer(void *block);
STRATA_API int16_t STRATA_CALL DecodeFileBuffer(void *block); /* as above */

/* ------------------------------------------------------------------------------------------ */
/* Directory listing                                                                          */
/* ------------------------------------------------------------------------------------------ */

/* Opens dir on device (null: the current device); entry 0 (the volume header) is current. */
STRATA_API FS_ErrorCode STRATA_CALL FS_OpenDir(FS_Device *device, FS_Dir *dir);
/* Steps to the next entry; -4 past the last one. Free entries (number 0) are not skipped. */
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadDir(FS_Dir *dir);
/* Copies the current entry; -103 for a null argument. */
STRATA_API FS_ErrorCode STRATA_CALL FS_GetDirEntry(FS_Dir *dir, FS_DirEntry *out);
/* Ends a listing; -1. The iterator holds nothing of the library's and may be opened again. */
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseDir(FS_Dir *dir);
/* Number of stored files on the current device, dir used as work space; or a failure. */
STRATA_API int16_t STRATA_CALL FS_FilesPresent(FS_Dir *dir);

/* ------------------------------------------------------------------------------------------ */
/* Formatting, write test and space                                                           */
/* ------------------------------------------------------------------------------------------ */

/* Formats the device of path ("L:LABEL"); -59 while a file is open for writing. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Format(const char *path);
/* Destructive write test of blocks 0, 1, 2, 4, 8, ...; formats when every block passed. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Test(const char *path);
/* Space of the current device. Without a usable current device each returns -18.
 * FS_TotalBlocks: the blocks files can use: the data area (after the header, directory and
 *   map), less one erase sector on flash media, which is kept empty for compaction.
 * FS_BlocksUsed: the blocks the stored map holds in use, counted over whole map bytes from the
 *   one holding the first data block; on media without a layout that byte also covers the
 *   reserved blocks before the data area, which are counted (a fresh 1.44 MB floppy: 2877 total,
 *   3 used, 2874 free).
 * FS_BlocksFree: FS_TotalBlocks less FS_BlocksUsed, never below 0 (a full floppy answers 0);
 *   a negative status when the used count cannot be read.
 * FS_SpaceFree: FS_BlocksFree times the block size, in bytes (never below 0 either). */
STRATA_API int16_t STRATA_CALL FS_TotalBlocks(void);
STRATA_API int16_t STRATA_CALL FS_BlocksUsed(void); /* as above */
STRATA_API int16_t STRATA_CALL FS_BlocksFree(void); /* as above */
STRATA_API int32_t STRATA_CALL FS_SpaceFree(void); /* as above */
/* Bytes per block. */
STRATA_API int16_t STRATA_CALL FS_BlockSize(void);
/* Size of the medium in KiB. */
STRATA_API int32_t STRATA_CALL FS_DeviceSize(void);

/* ------------------------------------------------------------------------------------------ */
/* Files: read, write, delete, rename, descriptors                                            */
/* ------------------------------------------------------------------------------------------ */
/* (files section) */

/* The slot record behind a handle (0 or 1); null for any other handle. No check, nothing read. */
STRATA_API FS_OpenFile *STRATA_CALL FS_FileInfo(int16_t handle);

/* Opens a stored file for reading after checking its chain against its entry (-10 when they
 * disagree, or when a link leaves the data area or the last block's end offset is outside
 * 2..blockSize). Returns the handle 0 or 1, or a negative status. Free entries (number 0) are
 * never found: "NAME.0" gives -4. */
STRATA_API int16_t STRATA_CALL FS_OpenR(const char *path);
/* Next byte 0..255, or -1 at the end of the file (-57) or on failure (-10 for a damaged chain,
 * a device failure); the reason in GetErrno. -1 with lastError untouched for a slot not in use;
 * -1 with -56 for the slot of the file being written. */
STRATA_API int16_t STRATA_CALL FS_Getc(int16_t handle);
/* Reads count bytes as count calls of FS_Getc would; -57 when the file ends first (the bytes
 * read so far are in buffer). -56 for a slot not open for reading, -103 for a null buffer. */
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFile(int16_t handle, void *buffer, int16_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFileEx(int16_t handle, void *buffer, uint32_t count); /* as above */
/* Frees a read slot; -1, lastError untouched. The slot of the file being written is left open
 * and -56 returned: close it with FS_CloseW. */
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseR(int16_t handle);

/* Creates a file; nothing reaches the directory before FS_CloseW. Handle 0 or 1, or a status:
 * -59 another file is open for writing, -5 the name exists, -2 directory full, -3 medium full,
 * -19 (FS_ERR_BAD_NAME) for file number 0 (a number part of 0 or without digits, "X.0" or
 * "X.abc"), which is the mark of a free entry and cannot be stored. */
STRATA_API int16_t STRATA_CALL FS_OpenW(const char *path);
/* Appends one byte (low 8 bits of c). Note: data first, handle second. Only the handle
 * FS_OpenW returned takes bytes; any other gives -56. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Putc(int16_t c, int16_t handle);
/* Appends the characters of a terminated text, without the terminator; -103 for null text. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Puts(const char *text, int16_t handle);
/* Append count bytes as count calls of FS_Putc would; a count of 0 (or less) writes nothing and
 * returns -1; -103 for a null buffer. */
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFile(int16_t handle, const void *buffer, int16_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFileEx(int16_t handle, const void *buffer, uint32_t count); /* as above */
/* Commits the file (last block, entry and map) and returns -1; or discards it (entry left
 * free, blocks given back, map committed) when lastError holds a failure of a write to this
 * file that no later successful write to it and no GetErrno cleared: then -1 as well. A failure
 * another call left in lastError does not discard the file. When the last block cannot be
 * written the file is discarded and the write's failure returned. -1 when no file is open for
 * writing; -56 for another handle while one is. */
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseW(int16_t handle);

/* Deletes a file: -4 when absent, -59 while a file is open for writing. A chain that is longer
 * than its entry's block count, loops, or links outside the data area gives -10 and the medium
 * is left unchanged. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Delete(const char *path);
/* Gives a file a new name and number on the same device: -5 when the new name exists (also its
 * own), -52 across devices, -19 (FS_ERR_BAD_NAME) for the new number 0. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Rename(const char *oldPath, const char *newPath);

/* Descriptors name a stored file by the position of its entry; they stay valid while the entry
 * keeps its number and name (also when the header group moves on flash) and give -4 after. The
 * volume header (position 0) and free entries (number 0) are never opened, deleted or named. */
STRATA_API FS_ErrorCode STRATA_CALL FD_GetCurrFileDescr(FS_Dir *dir, FS_FileDescr *fd);
/* Of an open file; for the file being written, the entry it takes once committed. */
STRATA_API FS_ErrorCode STRATA_CALL FD_GetFileDescr(int16_t handle, FS_FileDescr *fd);
/* With the chain check of FS_OpenR (-10); the second form skips it, so damage shows while
 * reading (-57 early, -10, or a device failure). */
STRATA_API int16_t STRATA_CALL FD_OpenR(FS_FileDescr *fd);
STRATA_API int16_t STRATA_CALL FD_OpenR_NoIntegrityTest(FS_FileDescr *fd); /* as above */
/* FS_CloseR of a handle FD_OpenR gave. */
STRATA_API FS_ErrorCode STRATA_CALL FD_CloseR(int16_t handle);
/* FS_Delete of the file a descriptor names, with the same statuses; -4 once the entry changed. */
STRATA_API FS_ErrorCode STRATA_CALL FD_Delete(FS_FileDescr *fd);
/* Copies the 8 name characters of the file (not terminated) into name; dir is work space. */
STRATA_API FS_ErrorCode STRATA_CALL FD_GetNameOfFile(FS_FileDescr *fd, char *name, FS_Dir *dir);

/* ------------------------------------------------------------------------------------------ */
/* Record encodings: tags, sectioned tags, line and area objects, raw headers                 */
/* ------------------------------------------------------------------------------------------ */
/* (records section) */

/* Statuses of the record loaders beside the negative codes above. */
#define FS_REC_BAD_FIELD        8      /* a numeric field whose length is neither 0 nor its width */
#define FS_REC_END              128    /* end tag read; or no end-of-record byte before the end of file */
#define FS_ERR_BAD_TAG          (-104) /* tag id or value outside the tag table, or an unexpected tag */
#define FS_ERR_STREAM_KIND      (-105) /* sectioned stream of another kind than expected */
#define FS_SECTION_END          (-106) /* no section open, or the section has just ended */
#define FS_ERR_SECTION_OPEN     (-107) /* a section is already open */
#define FS_ERR_NO_SECTION       (-108) /* no section is open */

/* Tags: a 16-bit id followed by a value whose width, signedness and range the tag table fixes.
 * Type codes: the low seven bits give class and width, FS_TAG_SIGNED marks a signed value. */
#define FS_TAG_U32              1      /* 4 bytes on file */
#define FS_TAG_U16              2      /* 2 bytes */
#define FS_TAG_U8               3      /* 1 byte */
#define FS_TAG_REAL             4      /* 4 bytes: unsigned fixed point, stored integer / scale */
#define FS_TAG_SIGNED           0x80
#define FS_TAG_S32              0x81
#define FS_TAG_S16              0x82
#define FS_TAG_S8               0x83
#define FS_TAG_ID_LIMIT         104    /* ids are 0..103 */
#define FS_TAG_END              0xFFFF /* id of the end tag (FF FF on file, no value) */
#define FS_TAG_STREAM_KIND      99     /* sectioned streams: stream kind 0..2 */
#define FS_TAG_STREAM_VERSION   100    /* sectioned streams: stream version */
#define FS_TAG_SECTION_BEGIN    101    /* sectioned streams: id of the section that starts */
#define FS_TAG_SECTION_END      102    /* sectioned streams: id of the section that ends */
#define FS_HEADER_SECTION_ID    3      /* section holding a sectioned stream's kind and version */

/* A tag record. Owned by the caller. value is laid out by the id's type: u32/s32 for the 4-byte
 * types (FS_TAG_REAL included), u16/s16 in its first two bytes, u8/s8 in its first byte. */
typedef struct FS_Tag {
    uint16_t id; /* 0..103, or FS_TAG_END after the end of a stream was read */
    union {
        uint32_t u32;
        int32_t s32;
        uint16_t u16;
        int16_t s16;
        uint8_t u8;
        int8_t s8;
        uint8_t bytes[4];
    } value;
} FS_Tag;

/* One row of the tag table. minimum and maximum hold signed 32-bit numbers (as their bit
 * pattern) for signed types, unsigned ones otherwise. */
typedef struct FS_TagInfo {
    uint8_t type;
    uint32_t minimum;
    uint32_t maximum;
    uint16_t scale; /* divisor of FS_TAG_REAL values; reported only for the other types */
} FS_TagInfo;

/* Sets id and value to 0; a null pointer is ignored. */
STRATA_API void STRATA_CALL FS_InitTag(FS_Tag *tag);
/* Copies the table row of id; -103 for a null info or an id of 104 or more. */
STRATA_API FS_ErrorCode STRATA_CALL FS_GetTagInfo(uint16_t id, FS_TagInfo *info);
/* 1 when value lies in the range of id, else 0 (also for an id of 104 or more). Values of
 * 1- and 2-byte types are passed widened: zero-extended, or sign-extended for signed types. */
STRATA_API int16_t STRATA_CALL FS_CheckTagRange(uint16_t id, uint32_t value);
/* Reads one tag and checks it against the table: -1; FS_REC_END (128) for the end tag;
 * -104 for an id beyond the table or a value out of range (the tag stays in the record);
 * -103 for a null record; or the status of the failing read (-57 at the end of the file). */
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadTag(int16_t handle, FS_Tag *tag);
/* Writes id and value: -1; -103 for a null record or an id of 104 or more; -104 for a value
 * out of range (nothing written); or the status of the first failing write. */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveTag(int16_t handle, const FS_Tag *tag);
/* As FS_SaveTag, but -104 (nothing written) unless the id is of the saver's type: 1-byte
 * types, 2-byte types, FS_TAG_U32/FS_TAG_S32, and exactly FS_TAG_REAL. */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveByteTag(int16_t handle, const FS_Tag *tag);
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveWordTag(int16_t handle, const FS_Tag *tag); /* as above */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLongTag(int16_t handle, const FS_Tag *tag); /* as above */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveFloatTag(int16_t handle, const FS_Tag *tag); /* as above */
/* Writes the end tag FF FF. */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveEndTag(int16_t handle);

/* Sectioned tag streams: a header section (kind and version), then numbered sections of tags,
 * then the end tag. Each handle keeps whether a section is open and its id; one handle is used
 * either to write or to read a stream. Stream kinds are 0..2. */
/* Writes the header section; -103 for a kind outside 0..2. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SaveHeader(int16_t handle, int32_t kind);
/* Reads and checks the header: -1; -103 (kind outside 0..2, nothing read); -104 (unexpected tag
 * or header value); -105 (another kind); -8 (a newer version than this library reads); or the
 * status of FS_ReadTag. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_LoadHeader(int16_t handle, int32_t kind);
/* Skips to the next section begin tag and enters that section, storing its id in *sectionId
 * when given: -1; FS_REC_END (128) at the end tag; or the status of FS_ReadTag. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_ToNextSection(int16_t handle, int32_t *sectionId);
/* Next tag of the open section: -1; FS_SECTION_END (-106) at its end tag or with no section
 * open; -104 for an end tag of another section or a begin tag; -103; or FS_ReadTag's status. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_ReadTag(int16_t handle, FS_Tag *tag);
/* Writes a section begin tag and opens the section; -107 while a section is open. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SectionBegin(int16_t handle, uint16_t sectionId);
/* Writes the open section's end tag and closes it; -1 at once when no section is open. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SectionEnd(int16_t handle);
/* FS_SaveTag inside the open section; -108 when none is open. */
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_WriteTag(int16_t handle, const FS_Tag *tag);

/* Line and area objects: a header record per object, then data records of two 32-bit values.
 * Records are counted fields closed by the byte 0xFF. Members saved as -1 are written absent and
 * load back as 0. Loaders read under the stream state of the last transfer load start: records
 * written here read back as written once a load start of a version 1..5 file has run. */
typedef struct FS_LineHeader {
    char name[32];       /* terminated text of at most 31 characters */
    int16_t value16;     /* must not be 0 when saving */
    uint8_t value8;      /* always saved as present */
    int32_t value32;
    int16_t values16[6];
} FS_LineHeader;

/* The members of FS_LineHeader in the same order and layout, then twenty more. */
typedef struct FS_AreaHeader {
    char name[32];
    int16_t value16;
    uint8_t value8;
    int32_t value32;
    int16_t values16[6];
    int16_t areaValues[4];
    int16_t areaBlock[16];
} FS_AreaHeader;

/* The data record of line and area objects. */
typedef struct FS_LineData {
    int32_t first;
    int32_t second;
} FS_LineData;

/* Set every member to 0 (an empty name); a null pointer is ignored. */
STRATA_API void STRATA_CALL FS_InitLineHeader(FS_LineHeader *header);
STRATA_API void STRATA_CALL FS_InitAreaHeader(FS_AreaHeader *header); /* as above */
STRATA_API void STRATA_CALL FS_InitLineData(FS_LineData *data); /* as above */
STRATA_API void STRATA_CALL FS_InitAreaData(FS_LineData *data); /* as above: the same function */
/* -1; -103 for a null record or a value16 of 0 (nothing written); or the first failing write. */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLineHeader(int16_t handle, const FS_LineHeader *header);
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveAreaHeader(int16_t handle, const FS_AreaHeader *header); /* as above */
/* -1; -103 for a null record; or the first failing write. */
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLineData(int16_t handle, const FS_LineData *data);
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveAreaData(int16_t handle, const FS_LineData *data); /* as above: the same function */
/* Clear the record and load one: -1 (also when the record ends early: the rest stays 0);
 * -103 for a null record; -57 when the file ends inside the record; FS_REC_BAD_FIELD (8) for a
 * numeric field of the wrong length; FS_REC_END (128) when no end-of-record byte follows
 * before the end of the file; or the status of a failed read. A name with a control character
 * loads as the empty name. */
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadLineHeader(int16_t handle, FS_LineHeader *header);
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadAreaHeader(int16_t handle, FS_AreaHeader *header); /* as above */
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadLineData(int16_t handle, FS_LineData *data); /* as above */
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadAreaData(int16_t handle, FS_LineData *data); /* as above: the same function */

/* Raw objects: a header record of four fields, then a block of bytes the library does not
 * interpret and whose length the host keeps. */
#define FS_RAW_HEADER_MARK      6      /* value of the first header field */

typedef struct FS_RawHeader {
    int32_t selector; /* low 16 bits stored; they read back sign-extended */
    int32_t value32;  /* -1 is saved absent */
    int16_t value16;  /* saved only when selector is 1 (else 1 is saved in its place) */
} FS_RawHeader;

/* selector -1, value32 -1, value16 1; a null pointer is ignored. */
STRATA_API void STRATA_CALL FS_InitRawHeader(FS_RawHeader *header);
/* -1; -103 for a null header; or the first failing write. */
STRATA_API FS_ErrorCode STRATA_CALL FS_RawWriteHeader(int16_t handle, const FS_RawHeader *header);
/* Loads a header into a record prepared by the caller: absent fields leave its members as they
 * were. -1; -103; -57; FS_REC_BAD_FIELD (8); FS_REC_END (128); or the status of a failed read. */
STRATA_API FS_ErrorCode STRATA_CALL FS_RawReadHeader(int16_t handle, FS_RawHeader *header);
/* The block behind a header: -103 for a null pointer, else FS_WriteFileEx / FS_ReadFileEx. */
STRATA_API FS_ErrorCode STRATA_CALL FS_RawWrite(int16_t handle, const void *data, uint32_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_RawRead(int16_t handle, void *buffer, uint32_t count); /* as above */

/* ------------------------------------------------------------------------------------------ */
/* User-data transfer: transfer header, MER and track records                                 */
/* ------------------------------------------------------------------------------------------ */
/* (transfer section) */

/* Host records of the transfer files. In every record a byte of 255, a 16-bit value of -1 (0xFFFF)
 * and a 32-bit value of -1 (0xFFFFFFFF) mean "no value": the writers store an empty item for them
 * and the loaders leave such a member at its default. Members are naturally aligned; the layouts
 * are the same on 32-bit and 64-bit hosts and are checked below. */

/* Statuses of the transfer calls beside the codes above. */
#define C2P_TYPE_REFUSED        1      /* load start: type 0, 9, or outside 1..16 */
#define C2P_BAD_VERSION         4      /* version byte unreadable or above 5 */
#define C2P_BAD_ITEM            8      /* an item of a length its member does not accept */
#define C2P_NO_RECORD           128    /* loaders: no record left (the normal end of the file) */
#define C2P_BREAK_READ          512    /* MER loader: a break record was read */

/* Options of a transfer file's header block (12 bytes). */
typedef struct HeaderFileStructure {
    uint8_t size;       /* 12, set by P2C_InitHeaderFileStructure; not checked */
    uint8_t flags;      /* bit 7 set: full-resolution coordinates (clear: loaders scale them by 4);
                           bit 5: second MER text right after the first (1) or late (0) */
    int16_t headerWord; /* stored, discarded by the load start; default 0x7FFF */
    uint8_t flagsMask;  /* bit 5 set: bit 5 of flags is meaningful; default 0xC0 */
    int32_t headerLong; /* stored, returned by C2P_Do_Load_StartEx; default 0 */
} HeaderFileStructure;

/* What C2P_Do_Load_StartEx reports (16 bytes with its tail padding). The date fields are always
 * 0, 0, 80, 1, 1 there: the load start skips the date group (C2P_Get_DateTime reads it). */
typedef struct LoadStartStructure {
    int32_t headerLong; /* the header's 32-bit value, 0 when the file has none */
    int16_t time1;
    int16_t time2;
    int16_t year;
    int16_t date1;
    int16_t date2;
} LoadStartStructure;

/* One MER record (160 bytes). Texts are NUL-terminated within their member; a text that fills
 * its member without a terminator is taken up to the member's size. */
typedef struct MERStructure {
    uint8_t size;     /* 160, set by P2C_InitMERStructure; not checked */
    int32_t coord1;
    int32_t coord2;
    char text1[40];   /* at most 39 characters are loaded */
    char text2[40];   /* at most 39 characters are loaded; its place on file follows the layout */
    uint8_t byte1;
    int16_t word1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4;
    int32_t time;     /* seconds since 1970-01-01 00:00 UTC; -1 (or below) none. Written as its
                         UTC breakdown and loaded as local time: off by the zone's standard offset
                         outside UTC */
    uint8_t byte5;
    int16_t word2;
    uint8_t byte6;
    int32_t long1;
    uint8_t byte7;
    int16_t word3;
    int16_t year;     /* full year of time; replaced from time by P2C_MER_File_Add_Data */
    uint8_t bool1;    /* 0, or any other value (loads back as 1); 255 none */
    int16_t word4;
    uint8_t seconds;  /* seconds of time (0..59); replaced from time by P2C_MER_File_Add_Data */
    char text3[33];   /* at most 32 characters; trailing blanks are not stored */
} MERStructure;

/* One track point (40 bytes); byte2 0 marks a break between runs of points. */
typedef struct TrackStructure {
    uint8_t size;     /* 40, set by P2C_InitTrackStructure; not checked */
    int32_t coord1;
    int32_t coord2;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t byte4;
    int16_t word1;
    int32_t long1;
    int16_t word2;
    int32_t long2;
    int16_t word3;
    int16_t word4;
    int16_t word5;
    int16_t word6;
} TrackStructure;

/* Compile-time layout checks, usable in C99 and C++. */
#if defined(__cplusplus)
#define STRATA_TRANSFER_CHECK(name, cond) static_assert(cond, #name)
#else
#define STRATA_TRANSFER_CHECK(name, cond) typedef char strata_transfer_check_##name[(cond) ? 1 : -1]
#endif
STRATA_TRANSFER_CHECK(header_size, sizeof(HeaderFileStructure) == 12);
STRATA_TRANSFER_CHECK(header_word, offsetof(HeaderFileStructure, headerWord) == 2);
STRATA_TRANSFER_CHECK(header_mask, offsetof(HeaderFileStructure, flagsMask) == 4);
STRATA_TRANSFER_CHECK(header_long, offsetof(HeaderFileStructure, headerLong) == 8);
STRATA_TRANSFER_CHECK(load_size, sizeof(LoadStartStructure) == 16);
STRATA_TRANSFER_CHECK(load_time1, offsetof(LoadStartStructure, time1) == 4);
STRATA_TRANSFER_CHECK(load_date2, offsetof(LoadStartStructure, date2) == 12);
STRATA_TRANSFER_CHECK(mer_size, sizeof(MERStructure) == 160);
STRATA_TRANSFER_CHECK(mer_coord1, offsetof(MERStructure, coord1) == 4);
STRATA_TRANSFER_CHECK(mer_text1, offsetof(MERStructure, text1) == 12);
STRATA_TRANSFER_CHECK(mer_text2, offsetof(MERStructure, text2) == 52);
STRATA_TRANSFER_CHECK(mer_byte1, offsetof(MERStructure, byte1) == 92);
STRATA_TRANSFER_CHECK(mer_word1, offsetof(MERStructure, word1) == 94);
STRATA_TRANSFER_CHECK(mer_byte2, offsetof(MERStructure, byte2) == 96);
STRATA_TRANSFER_CHECK(mer_time, offsetof(MERStructure, time) == 100);
STRATA_TRANSFER_CHECK(mer_word2, offsetof(MERStructure, word2) == 106);
STRATA_TRANSFER_CHECK(mer_byte6, offsetof(MERStructure, byte6) == 108);
STRATA_TRANSFER_CHECK(mer_long1, offsetof(MERStructure, long1) == 112);
STRATA_TRANSFER_CHECK(mer_word3, offsetof(MERStructure, word3) == 118);
STRATA_TRANSFER_CHECK(mer_year, offsetof(MERStructure, year) == 120);
STRATA_TRANSFER_CHECK(mer_bool1, offsetof(MERStructure, bool1) == 122);
STRATA_TRANSFER_CHECK(mer_word4, offsetof(MERStructure, word4) == 124);
STRATA_TRANSFER_CHECK(mer_seconds, offsetof(MERStructure, seconds) == 126);
STRATA_TRANSFER_CHECK(mer_text3, offsetof(MERStructure, text3) == 127);
STRATA_TRANSFER_CHECK(track_size, sizeof(TrackStructure) == 40);
STRATA_TRANSFER_CHECK(track_byte1, offsetof(TrackStructure, byte1) == 12);
STRATA_TRANSFER_CHECK(track_word1, offsetof(TrackStructure, word1) == 16);
STRATA_TRANSFER_CHECK(track_long1, offsetof(TrackStructure, long1) == 20);
STRATA_TRANSFER_CHECK(track_word2, offsetof(TrackStructure, word2) == 24);
STRATA_TRANSFER_CHECK(track_long2, offsetof(TrackStructure, long2) == 28);
STRATA_TRANSFER_CHECK(track_word3, offsetof(TrackStructure, word3) == 32);
STRATA_TRANSFER_CHECK(track_word6, offsetof(TrackStructure, word6) == 38);
#undef STRATA_TRANSFER_CHECK

/* The handle of every call is the slot number (0 or 1) from FS_OpenW or FS_OpenR. Statuses: -1
 * success; -103 a null record; otherwise the status of the first failed file call. */

/* Fills header with its defaults (size 12, flags 0xC0, headerWord 0x7FFF, flagsMask 0xC0,
 * headerLong 0). Returns header. */
STRATA_API HeaderFileStructure *STRATA_CALL P2C_InitHeaderFileStructure(HeaderFileStructure *header);
/* Writes a version-5 header with an empty date group (17 bytes with a default header) and sets
 * where the MER writer puts the second text. */
STRATA_API FS_ErrorCode STRATA_CALL P2C_Do_Save_Start(int16_t handle, const HeaderFileStructure *header);
/* The same with a date group; the low 8 bits of each date and time value are stored. */
STRATA_API FS_ErrorCode STRATA_CALL P2C_Do_Save_Start_DateTime(int16_t handle, int16_t time1, int16_t time2,
                                                               int16_t year, int16_t date1, int16_t date2,
                                                               const HeaderFileStructure *header);
/* Writes one break record (FF 7F FF FF FF 7F FF FF 00 FF). */
STRATA_API FS_ErrorCode STRATA_CALL P2C_Create_File_Add_Break(int16_t handle);

/* Reads a transfer file's header and sets the load state every record loader uses. type (1..16,
 * not 9) selects the two codes stored through code1 and code2. Statuses besides -1: 1 type
 * refused, 4 version byte unreadable or above 5, 8 malformed date group or header item, -57 the
 * file ended inside the header, -103 a null pointer, or a failure of the file calls. */
STRATA_API FS_ErrorCode STRATA_CALL C2P_Do_Load_StartEx(int16_t handle, int16_t type, int16_t *code1,
                                                        int16_t *code2, LoadStartStructure *info);
/* C2P_Do_Load_StartEx without the header information. */
STRATA_API FS_ErrorCode STRATA_CALL C2P_Do_Load_Start(int16_t handle, int16_t type, int16_t *code1,
                                                      int16_t *code2);
/* Reads the version byte and the date group at the start of a file into the five outputs
 * (defaults 0, 0, 80, 1, 1; reading stops at a malformed item, which is not reported). 4 for a bad
 * version byte, -103 for a null output, else the last file failure (-57 when the file ends). */
STRATA_API FS_ErrorCode STRATA_CALL C2P_Get_DateTime(int16_t handle, int16_t *time1, int16_t *time2,
                                                     int16_t *year, int16_t *date1, int16_t *date2);

/* Fills rec with the MER defaults: size 160, coordinates 0, empty texts, all else 255 / -1. */
STRATA_API void STRATA_CALL P2C_InitMERStructure(MERStructure *rec);
/* Writes one MER record. Not const: year and seconds are replaced from time when time is set,
 * and trailing blanks of text3 are cut off with a NUL. */
STRATA_API FS_ErrorCode STRATA_CALL P2C_MER_File_Add_Data(int16_t handle, MERStructure *rec);
/* Reads the next MER record into rec: -1 a record, 512 a break record, 128 no record left, 8 an
 * item of a length its member does not accept (or an undecidable second-text layout), -57 the
 * file ended inside the record, or another file failure. */
STRATA_API FS_ErrorCode STRATA_CALL C2P_LoadFileOfMER(int16_t handle, MERStructure *rec);

/* Fills rec with the track defaults: size 40, coordinates 0, all else 255 / -1. Returns rec. */
STRATA_API TrackStructure *STRATA_CALL P2C_InitTrackStructure(TrackStructure *rec);
/* Writes one track point, or a break record when byte2 is 0. */
STRATA_API FS_ErrorCode STRATA_CALL P2C_Track_File_Add_Data(int16_t handle, const TrackStructure *rec);
/* Reads the next point into rec (a break has byte2 0): -1 read, 128 no record left (or the file
 * ended before the record's end byte), 8 a bad item length, -57 the file ended inside the
 * record, or another file failure. */
STRATA_API FS_ErrorCode STRATA_CALL C2P_LoadFileOfTrack(int16_t handle, TrackStructure *rec);

/* ------------------------------------------------------------------------------------------ */
/* Drivers                                                                                    */
/* ------------------------------------------------------------------------------------------ */
/* (drivers section) */

/* ---- floppy drives ---- */

/* Descriptor of floppy drive A: (index 0, device code 0) or B: (index 1, code 1); null for any
 * other index. The descriptors live as long as the library; their geometry is zero until the
 * drive's open or prepare recognised a 720 KB or 1.44 MB disk. Driver statuses: -6 no recognised
 * disk or no volume signature, -8 newer volume format, -18 drive cannot be opened, not ready or
 * empty, -43 write-protected, -100 transfer failed, -101 open or prepare first, -102 disk changed
 * since the last access, -103 block outside the disk. */
STRATA_API FS_Device *STRATA_CALL W32_DISK_GetDevicePtr(int16_t index);

/* ---- card readers ---- */

/* Cartridge reader: descriptor 0 (code 10) or 1 (code 11) for the reader's two slots; null for
 * any other index. */
STRATA_API FS_Device *STRATA_CALL W32_USER_GetDevicePtr(int16_t index);
/* Chooses the cartridge reader: 0 parallel-port reader, 1 USB reader (the default). It takes
 * effect at the next callback and does not reconnect. Any other value is refused and the
 * setting stays as it was. Returns the reader type in effect afterwards, so a refused value
 * comes back as the earlier type. */
STRATA_API int32_t STRATA_CALL W32_Set_USER_DeviceType(int16_t type);

/* Media reader: descriptor 0 (code 17, cartridge slot), 1 (code 18) or 2 (code 19), the two
 * memory-card slots that hold the flash image "\USERIMG.BIN"; null for any other index. */
STRATA_API FS_Device *STRATA_CALL W32_MMR_GetDevicePtr(int16_t index);
/* Size of an image not created yet: only 0x100000 (1 MiB, the default) and 0x1000000 (16 MiB)
 * are taken (result 1); any other size is refused (result 0) and changes nothing. */
STRATA_API uint8_t STRATA_CALL W32_MMR_SetDefaultImageFileSize(uint32_t size);

/* Second media reader: descriptor 0 (code 20), 1 (code 21) or 2 (code 22), as the media reader.
 * Both names are the same function. */
STRATA_API FS_Device *STRATA_CALL W32_DPS2_GetDevicePtr(int16_t index);
STRATA_API FS_Device *STRATA_CALL W32_MMR2_GetDevicePtr(int16_t index); /* as above */
/* The second media reader's own default image size, with the rule of the media reader. Both
 * names are the same function. */
STRATA_API uint8_t STRATA_CALL W32_DPS2_SetDefaultImageFileSize(uint32_t size);
STRATA_API uint8_t STRATA_CALL W32_MMR2_SetDefaultImageFileSize(uint32_t size); /* as above */

#ifdef __cplusplus
}
#endif

#endif /* STRATA_STRATA_H */
