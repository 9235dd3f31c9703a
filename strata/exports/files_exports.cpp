// Exports of the files: reading, writing, delete and rename, descriptors, and the slot record.
#include <strata/strata.h>

#include "fs/engine.h"
#include "fs/files.h"

using namespace strata;

extern "C" {

// The wrappers in this block add no checks or state of their own; the handle goes on unchanged and
// the library's result comes straight back.
STRATA_API FS_OpenFile *STRATA_CALL FS_FileInfo(int16_t handle) { return FileInfo(handle); }

STRATA_API int16_t STRATA_CALL FS_OpenR(const char *path) { return OpenR(path); }
STRATA_API int16_t STRATA_CALL FS_Getc(int16_t handle) { return Getc(handle); }
// The count is a signed 16-bit number, so one call can ask for at most 32767 bytes; 40000 would
// arrive as -25536. Larger reads need FS_ReadFileEx with its unsigned 32-bit count.
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFile(int16_t handle, void *buffer, int16_t count) {
    return ReadFile(handle, buffer, count);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadFileEx(int16_t handle, void *buffer, uint32_t count) {
    return ReadFileEx(handle, buffer, count);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseR(int16_t handle) { return CloseR(handle); }

STRATA_API int16_t STRATA_CALL FS_OpenW(const char *path) { return OpenW(path); }
// The character comes first and the handle second, the reverse of FS_WriteFile. Both are int16_t,
// so swapped arguments still compile.
STRATA_API FS_ErrorCode STRATA_CALL FS_Putc(int16_t c, int16_t handle) { return Putc(c, handle); }
STRATA_API FS_ErrorCode STRATA_CALL FS_Puts(const char *text, int16_t handle) { return Puts(text, handle); }
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFile(int16_t handle, const void *buffer, int16_t count) {
    return WriteFile(handle, buffer, count);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_WriteFileEx(int16_t handle, const void *buffer, uint32_t count) {
    return WriteFileEx(handle, buffer, count);
}
// GetErrno clears g.writer.writeFailed, so asking for the error between a failed write and this
// close affects whether the file is discarded.
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseW(int16_t handle) { return CloseW(handle); }

STRATA_API FS_ErrorCode STRATA_CALL FS_Delete(const char *path) { return Delete(path); }
STRATA_API FS_ErrorCode STRATA_CALL FS_Rename(const char *oldPath, const char *newPath) {
    return Rename(oldPath, newPath);
}

STRATA_API FS_ErrorCode STRATA_CALL FD_GetCurrFileDescr(FS_Dir *dir, FS_FileDescr *fd) {
    return GetCurrFileDescr(dir, fd);
}
STRATA_API FS_ErrorCode STRATA_CALL FD_GetFileDescr(int16_t handle, FS_FileDescr *fd) {
    return GetFileDescr(handle, fd);
}
STRATA_API int16_t STRATA_CALL FD_OpenR(FS_FileDescr *fd) { return DescrOpenR(fd, true); }
// The false is the whole difference from FD_OpenR, which makes the same call with true.
STRATA_API int16_t STRATA_CALL FD_OpenR_NoIntegrityTest(FS_FileDescr *fd) { return DescrOpenR(fd, false); }
// Goes to DescrCloseR, not to the CloseR behind FS_CloseR, so the descriptor calls have their own
// close path.
STRATA_API FS_ErrorCode STRATA_CALL FD_CloseR(int16_t handle) { return DescrCloseR(handle); }
STRATA_API FS_ErrorCode STRATA_CALL FD_Delete(FS_FileDescr *fd) { return DescrDelete(fd); }
// No length is passed with name, so the caller must provide enough room for it.
STRATA_API FS_ErrorCode STRATA_CALL FD_GetNameOfFile(FS_FileDescr *fd, char *name, FS_Dir *dir) {
    return GetNameOfFile(fd, name, dir);
}

}  // extern "C"
