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
#define FS_ERR_DAMAGED          (-10)  /* chain length differs from its entry, or write test failed */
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

STRATA_API int16_t STRATA_CALL EncDecINT(int32_t value);
STRATA_API int32_t STRATA_CALL EncDecDWORD(int32_t value);
/* Convert the first 16-bit word of a block buffer in place; return it. */
STRATA_API int16_t STRATA_CALL EncodeFileBuffer(void *block);
STRATA_API int16_t STRATA_CALL DecodeFileBuffer(void *block);

/* ------------------------------------------------------------------------------------------ */
/* Directory listing                                                                          */
/* ------------------------------------------------------------------------------------------ */

/* Opens dir on device (null: the current device); entry 0 (the volume header) is current. */
STRATA_API FS_ErrorCode STRATA_CALL FS_OpenDir(FS_Device *device, FS_Dir *dir);
/* Steps to the next entry; -4 past the last one. Free entries (number 0) are not skipped. */
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadDir(FS_Dir *dir);
/* Copies the current entry; -103 for a null argument. */
STRATA_API FS_ErrorCode STRATA_CALL FS_GetDirEntry(FS_Dir *dir, FS_DirEntry *out);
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
/* Space of the current device. Without a usable current device each returns -18. */
STRATA_API int16_t STRATA_CALL FS_TotalBlocks(void);
STRATA_API int16_t STRATA_CALL FS_BlocksUsed(void);
/* Negative status when the used count cannot be read. */
STRATA_API int16_t STRATA_CALL FS_BlocksFree(void);
STRATA_API int16_t STRATA_CALL FS_BlockSize(void);
STRATA_API int32_t STRATA_CALL FS_SpaceFree(void);   /* bytes */
STRATA_API int32_t STRATA_CALL FS_DeviceSize(void);  /* KiB */

/* ------------------------------------------------------------------------------------------ */
/* Files: read, write, delete, rename, descriptors                                            */
/* ------------------------------------------------------------------------------------------ */
/* (files section) */

/* The slot record behind a handle (0 or 1); null for any other handle. No check, nothing read. */
STRATA_API FS_OpenFile *STRATA_CALL FS_FileInfo(int16_t handle);

/* Opens a stored file for reading after checking its chain against its entry (-10 when they
 * disagree). Returns the handle 0 or 1, or a negative status. */
STRATA_API int16_t STRATA_CALL FS_OpenR(const char *path);
/* Next byte 0..255, or -1 at the end of the file or on failure (the reason in GetErrno). */
STRATA_API int16_t STRATA_CALL FS_Getc(int16_t handle);
/* Reads count bytes; -57 when the file ends first (the bytes read so far are in buffer). */
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFile(int16_t handle, void *buffer, int16_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFileEx(int16_t handle, void *buffer, uint32_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseR(int16_t handle);

/* Creates a file; nothing reaches the directory before FS_CloseW. Handle 0 or 1, or a status. */
STRATA_API int16_t STRATA_CALL FS_OpenW(const char *path);
/* Appends one byte (low 8 bits of c). Note: data first, handle second. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Putc(int16_t c, int16_t handle);
/* Appends the characters of a terminated text, without the terminator. */
STRATA_API FS_ErrorCode STRATA_CALL FS_Puts(const char *text, int16_t handle);
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFile(int16_t handle, const void *buffer, int16_t count);
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFileEx(int16_t handle, const void *buffer, uint32_t count);
/* Commits the file (last block, entry and map), or discards it when one of its writes failed. */
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseW(int16_t handle);

STRATA_API FS_ErrorCode STRATA_CALL FS_Delete(const char *path);
STRATA_API FS_ErrorCode STRATA_CALL FS_Rename(const char *oldPath, const char *newPath);

STRATA_API FS_ErrorCode STRATA_CALL FD_GetCurrFileDescr(FS_Dir *dir, FS_FileDescr *fd);
STRATA_API FS_ErrorCode STRATA_CALL FD_GetFileDescr(int16_t handle, FS_FileDescr *fd);
STRATA_API int16_t STRATA_CALL FD_OpenR(FS_FileDescr *fd);
STRATA_API int16_t STRATA_CALL FD_OpenR_NoIntegrityTest(FS_FileDescr *fd);
STRATA_API FS_ErrorCode STRATA_CALL FD_CloseR(int16_t handle);
STRATA_API FS_ErrorCode STRATA_CALL FD_Delete(FS_FileDescr *fd);
/* Copies the 8 name characters of the file (not terminated) into name. */
STRATA_API FS_ErrorCode STRATA_CALL FD_GetNameOfFile(FS_FileDescr *fd, char *name, FS_Dir *dir);

/* ------------------------------------------------------------------------------------------ */
/* Record encodings: tags, sectioned tags, line and area objects, raw headers                 */
/* ------------------------------------------------------------------------------------------ */
/* (records section) */

/* ------------------------------------------------------------------------------------------ */
/* User-data transfer: transfer header, MER and track records                                 */
/* ------------------------------------------------------------------------------------------ */
/* (transfer section) */

/* ------------------------------------------------------------------------------------------ */
/* Drivers                                                                                    */
/* ------------------------------------------------------------------------------------------ */
/* (drivers section) */

#ifdef __cplusplus
}
#endif

#endif /* STRATA_STRATA_H */
