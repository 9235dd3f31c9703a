// The file operations behind the exports: reading, writing, delete and rename, and file
// descriptors. Handles are slot numbers (0 or 1). Statuses as in strata.h; most operations
// store theirs in lastError, the exceptions are noted.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

// ---- reading ----
// Opens a stored file after checking that its chain has exactly the entry's block count.
int16_t OpenR(const char *path);
// Next byte 0..255, or -1 at the end (-57 in lastError), on failure (the reason in lastError),
// or for a handle that is not open (lastError untouched).
int16_t Getc(int16_t handle);
// Reads count bytes as count calls of Getc would, moving whole runs within a block.
FS_ErrorCode ReadRun(int16_t handle, uint8_t *buffer, uint32_t count);
FS_ErrorCode ReadFile(int16_t handle, void *buffer, int16_t count);
FS_ErrorCode ReadFileEx(int16_t handle, void *buffer, uint32_t count);
// Frees a read slot; -1, lastError untouched. The writer's slot is left open (-56).
FS_ErrorCode CloseR(int16_t handle);

// Checks the chain of the slot's current entry before any byte is handed out: it stays in the
// data area, has exactly the entry's block count, and its last block's end offset lies in
// 2..blockSize. The first block is loaded into the slot; the others are followed by their link
// words (2 bytes each on devices with a layout, see chain.h). -1, -10 when damaged, or a read
// failure (not stored).
FS_ErrorCode CheckChainAndRewind(FS_OpenFile *slot);

// ---- writing ----
int16_t OpenW(const char *path);
// The rest of OpenW on slot h (taken by the caller, released on failure) for name.number on dev.
// With replace, a stored file of that name and number is replaced at CloseW (tool_commits.h).
int16_t OpenWriter(int16_t h, FS_Device *dev, const char name[8], int16_t number, bool replace);
FS_ErrorCode Putc(int16_t c, int16_t handle);
// Appends count bytes as count calls of Putc would, moving whole runs within a block.
FS_ErrorCode WriteRun(int16_t handle, const uint8_t *buffer, uint32_t count);
FS_ErrorCode Puts(const char *text, int16_t handle);
FS_ErrorCode WriteFile(int16_t handle, const void *buffer, int16_t count);
FS_ErrorCode WriteFileEx(int16_t handle, const void *buffer, uint32_t count);
FS_ErrorCode CloseW(int16_t handle);

// ---- delete and rename ----
FS_ErrorCode Delete(const char *path);
FS_ErrorCode Rename(const char *oldPath, const char *newPath);

// Releases in the map every block of the chain of the slot's current entry, reading each block
// into the slot's buffer, and frees the entry in memory. The chain is released when it ends with
// a last block within as many blocks as the data area holds and stays in the data area; when
// its length disagrees with the entry's count, also only when no other file's chain reaches any
// of its blocks. Otherwise -10 (a loop, a link off the data area, a chain running into another
// file), or a read failure. Nothing is written; on failure the caller must not commit (the
// in-memory map is loaded again by the next operation).
FS_ErrorCode ReleaseEntryChain(FS_OpenFile *slot);
// The same for the chain of entry e, whose entry lies where the iterator at stands (that
// position is passed over when other files' chains are followed); work is a block buffer. The
// entry itself is not changed.
FS_ErrorCode ReleaseChain(const FS_Dir *at, const FS_DirEntry &e, uint8_t *work);
// Loads the map of the device path names (finishing what a cut commit left), before the
// directory is searched; -1 for a path that does not parse (the search reports it).
FS_ErrorCode LoadMapOfPath(const char *path);
// Deletes the file whose entry the slot's iterator holds, with the map loaded by this operation:
// releases the chain, commits, and releases the slot in every case. Failures are stored in
// lastError.
FS_ErrorCode DeleteSlotEntry(int16_t handle);

// ---- descriptors ----
int16_t NameChecksum(const char name[8]);
FS_ErrorCode GetCurrFileDescr(FS_Dir *dir, FS_FileDescr *fd);
FS_ErrorCode GetFileDescr(int16_t handle, FS_FileDescr *fd);
int16_t DescrOpenR(FS_FileDescr *fd, bool integrityTest);
FS_ErrorCode DescrCloseR(int16_t handle);
FS_ErrorCode DescrDelete(FS_FileDescr *fd);
FS_ErrorCode GetNameOfFile(FS_FileDescr *fd, char *name, FS_Dir *dir);
// Opens dir on the descriptor's device and positions it on the entry the descriptor names,
// checking that the entry still holds that file. -1, -4, or a device failure (all stored).
FS_ErrorCode PositionByDescr(const FS_FileDescr *fd, FS_Dir *dir);

}  // namespace strata
