// The shared library strata as a host loads it, with the exports the host tests call resolved
// by their plain names. The library reaches the card-reader stand-in this process also links,
// so the tests set up readers and media through emulator.h and drive them through strata.
#pragma once

#include <strata/strata.h>

namespace strata::test {

struct HostApi {
#define STRATA_HOST_FN(name) decltype(&::name) name = nullptr
    STRATA_HOST_FN(FS_SetDeviceTable);
    STRATA_HOST_FN(FS_Init);
    STRATA_HOST_FN(DoCd);
    STRATA_HOST_FN(GetErrno);
    STRATA_HOST_FN(FS_Format);
    STRATA_HOST_FN(FS_OpenW);
    STRATA_HOST_FN(FS_WriteFileEx);
    STRATA_HOST_FN(FS_CloseW);
    STRATA_HOST_FN(FS_OpenR);
    STRATA_HOST_FN(FS_ReadFileEx);
    STRATA_HOST_FN(FS_Getc);
    STRATA_HOST_FN(FS_CloseR);
    STRATA_HOST_FN(FS_Delete);
    STRATA_HOST_FN(FS_OpenDir);
    STRATA_HOST_FN(FS_ReadDir);
    STRATA_HOST_FN(FS_GetDirEntry);
    STRATA_HOST_FN(FS_CloseDir);
    STRATA_HOST_FN(FS_FilesPresent);
    STRATA_HOST_FN(FS_TotalBlocks);
    STRATA_HOST_FN(FS_GetDeviceType);
    STRATA_HOST_FN(W32_USER_GetDevicePtr);
    STRATA_HOST_FN(W32_Set_USER_DeviceType);
    STRATA_HOST_FN(W32_MMR_GetDevicePtr);
    STRATA_HOST_FN(W32_MMR_SetDefaultImageFileSize);
    STRATA_HOST_FN(W32_DPS2_GetDevicePtr);
    STRATA_HOST_FN(W32_MMR2_GetDevicePtr);
    STRATA_HOST_FN(W32_DPS2_SetDefaultImageFileSize);
    STRATA_HOST_FN(W32_MMR2_SetDefaultImageFileSize);
#undef STRATA_HOST_FN
    bool complete = false;  // every name above was found
};

// Loads the library once per process; null when it cannot be loaded.
const HostApi *Host();
// The address of an export by name in the loaded library, or null.
void *HostSymbol(const char *name);

}  // namespace strata::test
