// Exports of the volume: listing, formatting, write test and space queries.
#include <strata/strata.h>

#include "fs/format.h"
#include "fs/listing.h"

using namespace strata;

extern "C" {

// Takes a device pointer, not a path; NameToDevice turns a letter into one. The caller supplies
// the FS_Dir, and the same object must be passed to the listing calls that follow.
STRATA_API FS_ErrorCode STRATA_CALL FS_OpenDir(FS_Device *device, FS_Dir *dir) { return OpenDir(device, dir); }
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadDir(FS_Dir *dir) { return ReadDir(dir); }
STRATA_API FS_ErrorCode STRATA_CALL FS_GetDirEntry(FS_Dir *dir, FS_DirEntry *out) { return GetDirEntry(dir, out); }
STRATA_API FS_ErrorCode STRATA_CALL FS_CloseDir(FS_Dir *dir) { return CloseDir(dir); }
STRATA_API int16_t STRATA_CALL FS_FilesPresent(FS_Dir *dir) { return FilesPresent(dir); }

STRATA_API FS_ErrorCode STRATA_CALL FS_Format(const char *path) { return Format(path); }
STRATA_API FS_ErrorCode STRATA_CALL FS_Test(const char *path) { return Test(path); }
// The space queries take no argument, so earlier calls decide which volume they describe. Block
// figures fit 16 bits, but byte totals need 32: 128 blocks of 1024 bytes already make 131072.
STRATA_API int16_t STRATA_CALL FS_TotalBlocks(void) { return TotalBlocks(); }
STRATA_API int16_t STRATA_CALL FS_BlocksUsed(void) { return BlocksUsed(); }
STRATA_API int16_t STRATA_CALL FS_BlocksFree(void) { return BlocksFree(); }
STRATA_API int16_t STRATA_CALL FS_BlockSize(void) { return BlockSize(); }
STRATA_API int32_t STRATA_CALL FS_SpaceFree(void) { return SpaceFree(); }
STRATA_API int32_t STRATA_CALL FS_DeviceSize(void) { return DeviceSize(); }

}  // extern "C"
