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
/*
 * The card-reader library stand-in (lodeWin32) emulates four readers, each attached or not:
 *
 *   LODE_EMU_PPI  parallel-port cartridge reader   cartridge slots 0 and 1
 *   LODE_EMU_USB  USB cartridge reader             cartridge slots 0 and 1
 *   LODE_EMU_MMR  USB media reader                 cartridge slot 0, memory-card slots 1 to 3
 *   LODE_EMU_DPS  second USB media reader          the same slots as LODE_EMU_MMR
 *
 * Rules of the emulated hardware:
 * - A PEROM cartridge (identities 0x1F5B, 0x1FA4, 0x1FD5, 0x1FDA) rewrites whole pages in place;
 *   its page is 512, 256, 128 or 256 bytes and it holds 512, 512, 128 or 256 KiB. Page writes
 *   must start on a page and cover whole pages.
 * - A flash cartridge is made of chips laid end to end from address 0: 0x89A6 is a 1 MiB chip,
 *   0x89AA a 2 MiB chip. The flash identity read at an address is that of the chip holding it
 *   (0xFFFF beyond the last chip). Erase sectors are 64 KiB and erase to 0xFF; a program can
 *   only clear bits (the cell keeps old AND new); a program that would need a 0 bit to become 1
 *   is counted as a violation of the flash rule and, with verify set, answered as a failure.
 * - An unknown chip answers its identity to both identity reads. Inserted without a size it
 *   reads 0xFF and refuses writes; inserted with a size it holds that many bytes, which reads
 *   return and which writes change as the caller chose: page writes store whole pages in place
 *   as on a PEROM chip, or programs clear bits and 64 KiB sectors erase as on flash.
 * - A slot where nothing answers reads identity 0xFFFF.
 * - A memory card holds files by name in its root ("\USERIMG.BIN"; names compare without case)
 *   up to its capacity. The media reader's file calls reach the card in the card slot most
 *   recently named by SelectSlot or IsPresent (slot 1 at first); one file may be open on the
 *   media reader, four handles on the second media reader.
 * - Media may be inserted and removed at any time; files open on a removed card are lost.
 * - The second media reader describes its cartridge slot by a media type and an information
 *   record taken from the cartridge (size, identity of the first chip), unless set otherwise.
 * - Every medium keeps counters and a fault plan (the n-th read, program or erase answers a
 *   chosen failure; power can be cut after n writes, after which nothing more is written).
 *   On cards, reads are file reads and programs are file writes, and every other media file
 *   call (open, find, delete, set and get attributes) can be planned to fail as well.
 * - A cartridge may be backed by a host file holding the chip's bytes, and a card by a host
 *   directory whose files are the card's files (its USERIMG.BIN is the image).
 *
 * Set-up calls return LODE_EMU_OK or a negative LODE_EMU_E_* code. Nothing here is thread-safe.
 *
 * For tests that start another program over the stand-in (which keeps its state in the process
 * that loaded it), the environment variable LODE_EMU_SETUP sets the readers up when the stand-in
 * is first used: items separated by ';', each one of
 *   READER                          the reader attached, its slots empty
 *   READER,SLOT,flash,MIB,FILE      a flash cartridge of 1 to 4 MiB backed by FILE
 *   READER,SLOT,perom,IDENTITY,FILE a PEROM cartridge (hexadecimal identity) backed by FILE
 *   READER,SLOT,card,DIRECTORY      a memory card whose files are those of DIRECTORY
 * with READER one of ppi, usb, mmr, dps (each item attaches its reader) and the backing as
 * lodeEmu_BackCartridgeByFile and lodeEmu_InsertCardDirectory describe. An item that fails is
 * reported on standard error and the rest are still applied.
 */
#if defined(_WIN32)
#if defined(LODE_BUILDING_LIBRARY)
#define LODE_EMU_API __declspec(dllexport)
#else
#define LODE_EMU_API __declspec(dllimport)
#endif
#if defined(__GNUC__)
#define LODE_EMU_CALL __attribute__((cdecl))
#else
#define LODE_EMU_CALL __cdecl
#endif
#elif defined(__GNUC__)
#define LODE_EMU_API __attribute__((visibility("default")))
#define LODE_EMU_CALL
#else
#define LODE_EMU_API
#define LODE_EMU_CALL
#endif

#define LODE_EMU_PPI 2
#define LODE_EMU_USB 5
#define LODE_EMU_MMR 11
#define LODE_EMU_DPS 12

#define LODE_EMU_OK 0
#define LODE_EMU_E_READER (-1) /* not one of the four reader classes */
#define LODE_EMU_E_SLOT (-2)   /* no such slot, or the medium does not fit that slot */
#define LODE_EMU_E_FULL (-3)   /* the slot already holds a medium */
#define LODE_EMU_E_EMPTY (-4)  /* the slot holds no medium of the kind the call needs */
#define LODE_EMU_E_ARG (-5)    /* unknown identity, bad size, name, range or pointer */
#define LODE_EMU_E_HOST (-6)   /* a host file or directory cannot be used */
#define LODE_EMU_E_SPACE (-7)  /* the card has no room for it */

/* Slot contents reported by lodeEmu_SlotContent. */
#define LODE_EMU_SLOT_EMPTY 0
#define LODE_EMU_SLOT_CARTRIDGE 1
#define LODE_EMU_SLOT_CARD 2

/* Operations of a fault plan. */
#define LODE_EMU_OP_READ 0    /* chip reads; card file reads */
#define LODE_EMU_OP_PROGRAM 1 /* chip programs and page writes; card file writes */
#define LODE_EMU_OP_ERASE 2   /* sector erases */
/* Media file calls, on cards only: a failing call answers as a refusal does (0; a negative handle
 * from lodeiMediaOpenFileEx). */
#define LODE_EMU_OP_OPEN 3           /* lodeiMediaOpenFile, lodeiMediaOpenFileEx */
#define LODE_EMU_OP_FIND 4           /* lodeiMediaFindFirstFile */
#define LODE_EMU_OP_DELETE 5         /* lodeiMediaDeleteFile */
#define LODE_EMU_OP_SET_ATTRIBUTES 6 /* lodeiMediaSetAttributes, lodeiMediaSetFileAttributes */
#define LODE_EMU_OP_GET_ATTRIBUTES 7 /* lodeiMediaGetAttributes */

/* Everything back to the state at load: no reader attached, every medium removed, parallel-port
 * identity 0x3D1A, counters cleared. Reader objects handed out earlier stay valid. */
LODE_EMU_API void LODE_EMU_CALL lodeEmu_Reset(void);
/* Plugs a reader in or out. An unplugged reader is not handed out; objects handed out earlier
 * find nothing in its slots. Attaching keeps the slots' media. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_Attach(int reader);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_Detach(int reader);
/* The identity the parallel-port reader answers (0x3D1A and 0x3F1A are the known readers). */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetPpiIdentity(uint16_t identity);

/* Cartridges. The slot must be a cartridge slot and empty; a new chip is erased (0xFF). */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertPerom(int reader, int slot, uint16_t identity);
/* 1 to 4 MiB of the usual chips: 0x89A6; 0x89AA; 0x89AA + 0x89A6; 0x89AA + 0x89AA. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertFlash(int reader, int slot, int mebibytes);
/* Any sequence of 1 to 4 chips of identities 0x89A6 and 0x89AA. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertFlashChips(int reader, int slot, const uint16_t *chips, int count);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertUnknownChip(int reader, int slot, uint16_t identity);
/* An unknown chip of bytes bytes (at most 16 MiB), erased. pageSize > 0: a page-programmable chip
 * with pages of that many bytes (bytes a multiple of it); 0: a flash chip (bytes a multiple of
 * 64 KiB). Its bytes can be peeked, poked and backed by a host file as any chip's. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertUnknownChipOfSize(int reader, int slot, uint16_t identity,
                                                               uint32_t bytes, uint32_t pageSize);
/* Backs the cartridge in the slot by a host file holding the chip's bytes: an existing file of
 * the chip's size is loaded into the chip (another size is refused with LODE_EMU_E_HOST), a
 * missing file is created from the chip's bytes. Every later change is written through. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_BackCartridgeByFile(int reader, int slot, const char *path);

/* Memory cards. capacity: bytes the files may take in all. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertCard(int reader, int slot, uint32_t capacity);
/* A card whose files are the regular files of an existing host directory; capacity 0: as much
 * as the host allows. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_InsertCardDirectory(int reader, int slot, const char *directory, uint32_t capacity);

/* Takes out whatever the slot holds (LODE_EMU_E_EMPTY when nothing). */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_Remove(int reader, int slot);
/* LODE_EMU_SLOT_* or a negative code. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_SlotContent(int reader, int slot);

/* The chip's bytes, bypassing counters, faults and the flash rule (Poke also writes through to
 * a backing file). ChipSize: bytes of the chip, or a negative code. */
LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_ChipSize(int reader, int slot);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ChipPeek(int reader, int slot, uint32_t address, void *out, uint32_t length);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ChipPoke(int reader, int slot, uint32_t address, const void *data, uint32_t length);

/* Files of the card in a slot, bypassing counters and faults. FileSize: bytes, -1 when the
 * file does not exist, or another negative code. GetFile copies up to length bytes from offset
 * and returns the number copied. */
LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_CardFileSize(int reader, int slot, const char *name);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_CardPutFile(int reader, int slot, const char *name, const void *data, uint32_t size);
LODE_EMU_API int32_t LODE_EMU_CALL lodeEmu_CardGetFile(int reader, int slot, const char *name, uint32_t offset, void *out, uint32_t length);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_CardDeleteFile(int reader, int slot, const char *name);

/* What IsPresent answers for a slot, whatever it holds; lodeEmu_ClearPresenceAnswer goes back
 * to the natural answer (1 with a medium, 0 without). */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetPresenceAnswer(int reader, int slot, int answer);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearPresenceAnswer(int reader, int slot);
/* The second media reader's media type and information record for its cartridge slot, whatever
 * it holds; lodeEmu_ClearMediaInfo goes back to describing the cartridge. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_SetMediaInfo(int mediaType, uint32_t size, uint16_t chipIdentity);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearMediaInfo(void);

/* Counters of the medium in a slot since it was inserted or its counters were reset. */
typedef struct lodeEmu_Counters {
    long reads, bytesRead;            /* chip reads */
    long programs, bytesProgrammed;   /* chip programs and page writes */
    long erases;                      /* sector erases */
    long violations;                  /* programs of bytes that would need a 0 bit to become 1 */
    long fileOpens, fileCreates, fileDeletes;
    long fileReads, fileBytesRead;    /* card file reads */
    long fileWrites, fileBytesWritten;/* card file writes */
} lodeEmu_Counters;
LODE_EMU_API int LODE_EMU_CALL lodeEmu_GetCounters(int reader, int slot, lodeEmu_Counters *out);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ResetCounters(int reader, int slot);
/* Erases of one sector of a flash cartridge (negative code for anything else). */
LODE_EMU_API long LODE_EMU_CALL lodeEmu_SectorErases(int reader, int slot, int sector);

/* Call logs, in call order, kept beside the counters: the media file writes a reader received on
 * an open file (whatever became of them), and the sector erases a cartridge received. Each keeps
 * its first 65536 entries since it was cleared; a reader's log is cleared by lodeEmu_Reset, a
 * cartridge's goes with the cartridge. Get copies up to capacity entries, oldest first, into out
 * and returns how many the log holds (or a negative code). */
typedef struct lodeEmu_FileWrite {
    uint32_t offset;  /* in the file */
    uint32_t length;
    int32_t slot;     /* of the card the file is on */
    int32_t written;  /* 1 when the write was done, 0 when it was refused */
} lodeEmu_FileWrite;
LODE_EMU_API long LODE_EMU_CALL lodeEmu_GetFileWriteLog(int reader, lodeEmu_FileWrite *out, long capacity);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearFileWriteLog(int reader);
typedef struct lodeEmu_Erase {
    uint32_t address; /* the byte address the erase named */
    int32_t answer;   /* 0, or the library's failure answer */
} lodeEmu_Erase;
LODE_EMU_API long LODE_EMU_CALL lodeEmu_GetEraseLog(int reader, int slot, lodeEmu_Erase *out, long capacity);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearEraseLog(int reader, int slot);

/* Calls a reader received since the reset. */
typedef struct lodeEmu_ReaderCounters {
    long requests;       /* times lodeCustomFunction was asked for this reader */
    long handedOut;      /* times it handed the object out */
    long setCartridge;   /* lodeiSetCartridge */
    long selectSlot;     /* SelectSlot */
    long presenceTests;  /* IsPresent */
    long identityReads;  /* PEROM and flash identity reads */
    long infoReads;      /* media type and information requests */
} lodeEmu_ReaderCounters;
LODE_EMU_API int LODE_EMU_CALL lodeEmu_GetReaderCounters(int reader, lodeEmu_ReaderCounters *out);

/* Fault plan of the medium in a slot. The n-th operation (from 1, counted from now) answers
 * answer (not 0 and not -1); persistent: that one and all later ones. The file-call operations
 * (LODE_EMU_OP_OPEN and after) need a card (LODE_EMU_E_ARG otherwise); they count the calls that
 * reach the card with a well-formed request, and fail as the call does, whatever answer is. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_FailNth(int reader, int slot, int op, long nth, int answer, int persistent);
/* After writes more programs and erases (file writes on cards), power is off: nothing more is
 * written. */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_CutPowerAfter(int reader, int slot, long writes);
/* After writes more programs and erases (file writes on cards) the medium is pulled out: the
 * next program or erase is not done, it and every later call on the medium fail, and IsPresent
 * answers 0 for the slot, until lodeEmu_ClearFaults (the medium put back as it was left). */
LODE_EMU_API int LODE_EMU_CALL lodeEmu_PullAfter(int reader, int slot, long writes);
LODE_EMU_API int LODE_EMU_CALL lodeEmu_ClearFaults(int reader, int slot);

/* Flash-rule violations of every emulated chip since the library was loaded, less the ones
 * forgiven (a test that breaks the rule on purpose forgives what it caused). */
LODE_EMU_API long LODE_EMU_CALL lodeEmu_TotalViolations(void);
LODE_EMU_API void LODE_EMU_CALL lodeEmu_ForgiveViolations(long count);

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
 * any disk already there. The change line goes up and, as on Windows, a raw volume opened before
 * the change answers every later read and write with error 1110 (media changed) until it is
 * closed and the volume opened again; its geometry request still answers for the new disk.
 * -1 for size 0. */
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
/* Replaces every byte of the disk in drive by size bytes of image, as another program rewriting
 * the disk would: no disk change is seen (the change line stays down, open raw volumes go on
 * working), sectors a power cut tore read again, failing sectors still fail. Past counters,
 * faults and write protection; written through to an image file. -1 when the drive is empty or
 * size is not the disk's size. */
STRATA_EMU_API int emu_win32_rewrite(int drive, const void *image, uint32_t size);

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
#define EMU_WIN32_OP_GEOMETRY 2 /* geometry requests of raw volumes */
STRATA_EMU_API void emu_win32_fail_nth(int op, long nth, int persistent);
/* The same plan with chosen answers, and failures that end: from the nth call of op from now,
 * times calls fail (times < 0: every later one), then they work again (a write the driver tries
 * again can be made to succeed on its third try). A failing read or write answers BIOS status
 * biosStatus (its low byte; 0 for the default 0x10) and, on the NT family, sets the last error to
 * ntError (0 for the defaults 23 and 29); a failing geometry request sets ntError (0 for 31). A
 * new plan for an op replaces that op's earlier one (emu_win32_fail_nth's too). */
STRATA_EMU_API void emu_win32_fail_calls(int op, long nth, long times, uint32_t ntError, uint32_t biosStatus);
STRATA_EMU_API void emu_win32_cut_power_after(long writes);
/* Power fails at the nth sector write from now, which is not done, done, or torn (the sector
 * then fails its reads, NT 23 / BIOS 0x10, until it is written again). Every later write
 * changes nothing and reports "not ready"; with mediumGone nonzero every later read does too.
 * emu_win32_clear_faults() brings the power back. */
#define EMU_WIN32_CUT_NOT_DONE 0
#define EMU_WIN32_CUT_DONE 1
#define EMU_WIN32_CUT_TORN 2
STRATA_EMU_API void emu_win32_cut_at(long nth, int mode, int mediumGone);
/* No fault planned, power on. */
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
