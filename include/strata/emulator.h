/*
 * emulator.h: the C interface of Strata's hardware stand-ins, for tests, tools and host test
 * rigs. The stand-ins emulate the card-reader library with its readers, cartridges and memory
 * cards, and the Windows kernel calls of the floppy driver with drives A: and B:, in memory or
 * over host image files. Compiles as C99 and as C++.
 */
#ifndef STRATA_EMULATOR_H
#define STRATA_EMULATOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- card readers, cartridges and memory cards ---- */

/* ---- floppy drives (kernel calls) ---- */

/* The stand-in for the Windows kernel calls of the floppy driver: a machine with floppy drives A:
 * (drive 0) and B: (drive 1) that answer the version query, raw volumes "\\.\A:" and "\\.\B:"
 * (NT family: geometry request, file pointer, read, write) and BIOS disk requests through
 * "\\.\VWIN32" (9x family: read, write, disk change line by cylinder, head and sector). Every
 * disk has 512-byte sectors and is held in memory or over a host image file. On Linux the
 * library always reaches this machine; on Windows the library uses the real kernel and only
 * the test suites put this machine behind it.
 *
 * Functions taking a drive ignore any drive other than 0 and 1 (and return -1 where they return
 * a status); 0 is success. */

#if !defined(STRATA_EMU_API)
#if defined(__GNUC__) && !defined(_WIN32)
#define STRATA_EMU_API __attribute__((visibility("default")))
#else
#define STRATA_EMU_API
#endif
#endif

#define EMU_WIN32_PLATFORM_9X 1 /* platform identifier of the Windows 9x family */
#define EMU_WIN32_PLATFORM_NT 2 /* platform identifier of the NT family */

#define EMU_WIN32_DRIVE_A 0
#define EMU_WIN32_DRIVE_B 1

#define EMU_WIN32_DISK_720 737280u   /* bytes of a 720 KB disk: 80 x 2 x 9 sectors */
#define EMU_WIN32_DISK_1440 1474560u /* bytes of a 1.44 MB disk: 80 x 2 x 18 sectors */

/* Back to the machine at power-on: NT family, both drives present, ready and empty, VWIN32
 * available, no faults, counters zero, no handles open. Image files are closed (what was written
 * is already in them). */
STRATA_EMU_API void emu_win32_reset(void);

/* Platform identifier the version query reports: 1, 2 or any other value. */
STRATA_EMU_API void emu_win32_set_platform(uint32_t platformId);
/* With fails nonzero the version query fails and fills nothing. */
STRATA_EMU_API void emu_win32_set_version_fails(int fails);
/* With available zero "\\.\VWIN32" cannot be opened (handles already open keep working). */
STRATA_EMU_API void emu_win32_set_vwin32_available(int available);

/* Puts a disk of size bytes into drive, a copy of image (zeros when image is null), in place of
 * any disk already there. The change line goes up and raw volumes opened before the change
 * report the medium changed. -1 for size 0. */
STRATA_EMU_API int emu_win32_insert_memory(int drive, const void *image, uint32_t size);
/* Puts the host image file at path into drive; it is read and written in place (readOnly: never
 * written, and the disk is write-protected). -1 when the file cannot be opened or is empty. */
STRATA_EMU_API int emu_win32_insert_file(int drive, const char *path, int readOnly);
/* Takes the disk out of drive (an image file is closed). The change line goes up. */
STRATA_EMU_API void emu_win32_remove(int drive);
/* 1 when a disk is in drive. */
STRATA_EMU_API int emu_win32_has_disk(int drive);
/* Bytes of the disk in drive, 0 when empty. */
STRATA_EMU_API uint32_t emu_win32_disk_size(int drive);
/* Copy bytes of the disk in drive out of or into it, past counters, faults and write protection.
 * -1 when the drive is empty or the range is not inside the disk. */
STRATA_EMU_API int emu_win32_peek(int drive, uint32_t offset, void *out, uint32_t size);
STRATA_EMU_API int emu_win32_poke(int drive, uint32_t offset, const void *data, uint32_t size);

/* The disk in drive refuses writes: NT error 19, BIOS status 3. A new disk is not protected. */
STRATA_EMU_API void emu_win32_set_write_protected(int drive, int on);
/* The drive answers "not ready" (NT error 21, BIOS status 0x80) although a disk may be in. */
STRATA_EMU_API void emu_win32_set_not_ready(int drive, int on);
/* An absent drive has no raw volume (NT error 2) and does not answer BIOS requests (0x80). */
STRATA_EMU_API void emu_win32_set_drive_present(int drive, int present);
/* Answer of the geometry request for the disk in drive, any values. Until set, a disk answers
 * by its size: 720 KB 80/2/9/512 (media type 5), 1.44 MB 80/2/18/512 (media type 2), other sizes
 * size/18432 cylinders of 2 heads and 18 sectors (media type 0). The BIOS requests address
 * sectors by the heads and sectors per track of this answer. */
STRATA_EMU_API void emu_win32_set_geometry(int drive, int64_t cylinders, uint32_t mediaType,
                                           uint32_t tracksPerCylinder, uint32_t sectorsPerTrack,
                                           uint32_t bytesPerSector);
/* Sector (byte offset / 512) of the disk in drive fails every read and write (on: 1) or works
 * again (on: 0): NT errors 23 (read) and 29 (write), BIOS status 0x10. Up to 16 per disk. */
STRATA_EMU_API void emu_win32_set_sector_fails(int drive, uint32_t sector, int on);

/* Fault plan over the sector transfers of both drives, counted from 1 since it was set:
 * the nth read or write (op) fails once, or from then on with persistent nonzero, as a failing
 * sector does. After a power cut following writes transfers, nothing more is written and writes
 * report "not ready" (NT 21, BIOS 0x80). */
#define EMU_WIN32_OP_READ 0
#define EMU_WIN32_OP_WRITE 1
STRATA_EMU_API void emu_win32_fail_nth(int op, long nth, int persistent);
STRATA_EMU_API void emu_win32_cut_power_after(long writes);
STRATA_EMU_API void emu_win32_clear_faults(void);

typedef struct EmuWin32Counters {
    long versionQueries;     /* version queries answered */
    long handlesOpened;      /* successful CreateFileA calls */
    long openFailures;       /* CreateFileA calls that failed */
    long handlesClosed;      /* successful CloseHandle calls */
    long handlesOpen;        /* handles open now */
    long geometryRequests;   /* geometry requests, answered or not */
    long biosRequests;       /* BIOS disk requests of any kind */
    long changeLineRequests; /* BIOS disk-change-line requests */
    long sectorsRead[2];     /* sectors read from the disk in drive A / B, both families */
    long sectorsWritten[2];  /* sectors written to the disk in drive A / B */
    long failedTransfers;    /* reads and writes refused (bad sector, fault, no disk, protection) */
} EmuWin32Counters;

STRATA_EMU_API void emu_win32_get_counters(EmuWin32Counters *out);
/* Zeroes the counters except handlesOpen. */
STRATA_EMU_API void emu_win32_reset_counters(void);

#ifdef __cplusplus
}
#endif

#endif /* STRATA_EMULATOR_H */
