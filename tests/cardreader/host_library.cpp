/*
 * Loads the strata shared library on first use and turns its exports into a table of typed
 * function pointers. Host fills that table once: each name goes through Resolve to HostSymbol,
 * which asks the handle kept by Module. Handle and table are function-local statics, so they are
 * set up once and shared by all callers. A missing export leaves its pointer null and clears
 * complete, while a failed load makes Host return null.
 */
#include "host_library.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace strata::test {

namespace {

// The static also remembers a failed load: later calls get the same null and do not try again.
void *Module() {
#if defined(_WIN32)
    static void *module = reinterpret_cast<void *>(LoadLibraryA(STRATA_SHARED_LIBRARY));
#else
    // RTLD_NOW makes unresolved symbols fail the load here and not at a later call.
    static void *module = dlopen(STRATA_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
    return module;
}

template <class F>
bool Resolve(F *out, const char *name) {
    void *p = HostSymbol(name);
    if (p == nullptr) return false;
    static_assert(sizeof(F) == sizeof(void *), "function and object pointers of one size");
    // Copies the bits, as C++ does not guarantee a cast between object and function pointers.
    std::memcpy(out, &p, sizeof p);
    return true;
}

}  // namespace

void *HostSymbol(const char *name) {
    void *module = Module();
    if (module == nullptr) return nullptr;
#if defined(_WIN32)
    FARPROC p = GetProcAddress(static_cast<HMODULE>(module), name);
    void *q = nullptr;
    std::memcpy(&q, &p, sizeof q);
    return q;
#else
    return dlsym(module, name);
#endif
}

const HostApi *Host() {
    static const HostApi api = [] {
        HostApi a;
        bool all = true;
// Resolve stands before the &&, so the remaining names are still looked up after one is missing.
#define STRATA_RESOLVE(name) all = Resolve(&a.name, #name) && all
        STRATA_RESOLVE(FS_SetDeviceTable);
        STRATA_RESOLVE(FS_Init);
        STRATA_RESOLVE(DoCd);
        STRATA_RESOLVE(GetErrno);
        STRATA_RESOLVE(FS_Format);
        STRATA_RESOLVE(FS_OpenW);
        STRATA_RESOLVE(FS_WriteFileEx);
        STRATA_RESOLVE(FS_CloseW);
        STRATA_RESOLVE(FS_OpenR);
        STRATA_RESOLVE(FS_ReadFileEx);
        STRATA_RESOLVE(FS_Getc);
        STRATA_RESOLVE(FS_CloseR);
        STRATA_RESOLVE(FS_Delete);
        STRATA_RESOLVE(FS_OpenDir);
        STRATA_RESOLVE(FS_ReadDir);
        STRATA_RESOLVE(FS_GetDirEntry);
        STRATA_RESOLVE(FS_CloseDir);
        STRATA_RESOLVE(FS_FilesPresent);
        STRATA_RESOLVE(FS_TotalBlocks);
        STRATA_RESOLVE(FS_GetDeviceType);
        STRATA_RESOLVE(W32_USER_GetDevicePtr);
        STRATA_RESOLVE(W32_Set_USER_DeviceType);
        STRATA_RESOLVE(W32_MMR_GetDevicePtr);
        STRATA_RESOLVE(W32_MMR_SetDefaultImageFileSize);
        STRATA_RESOLVE(W32_DPS2_GetDevicePtr);
        STRATA_RESOLVE(W32_MMR2_GetDevicePtr);
        STRATA_RESOLVE(W32_DPS2_SetDefaultImageFileSize);
        STRATA_RESOLVE(W32_MMR2_SetDefaultImageFileSize);
#undef STRATA_RESOLVE
        a.complete = all;
        return a;
    }();
    return Module() != nullptr ? &api : nullptr;
}

}  // namespace strata::test
