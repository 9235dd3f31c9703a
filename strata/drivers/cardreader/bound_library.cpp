#include "drivers/cardreader/bound_library.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace strata::drivers {
namespace {

constexpr size_t kEntries = static_cast<size_t>(BoundEntry::Count);

const char *const kSymbols[kEntries] = {
#define LODE_ENTRY_SYMBOL(entry, symbol) symbol,
    LODE_BOUND_ENTRIES(LODE_ENTRY_SYMBOL)
#undef LODE_ENTRY_SYMBOL
};

// The binding's own state: the loaded library (null while unbound) and its entries.
struct BindingState {
    void *module;
    BoundFunction entries[kEntries];
};
BindingState &S() {
    static BindingState state{};
    return state;
}

#if defined(_WIN32)
constexpr wchar_t kLibraryName[] = L"lodeWin32.dll";
constexpr DWORD kNameLength = sizeof kLibraryName / sizeof kLibraryName[0];  // with its terminator

// The library file in the folder of a module (null: the program), or null when that path does
// not fit.
HMODULE LoadBeside(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    DWORD dir = n;
    while (dir > 0 && path[dir - 1] != L'\\' && path[dir - 1] != L'/') --dir;
    if (dir == 0 || dir + kNameLength > MAX_PATH) return nullptr;
    for (DWORD i = 0; i < kNameLength; ++i) path[dir + i] = kLibraryName[i];
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The library found on the PATH, named in full.
HMODULE LoadFromPath() {
    static wchar_t dirs[32768];  // scratch of this one call: the largest environment value
    wchar_t found[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"PATH", dirs, sizeof dirs / sizeof dirs[0]);
    if (n == 0 || n >= sizeof dirs / sizeof dirs[0]) return nullptr;
    const DWORD m = SearchPathW(dirs, kLibraryName, nullptr, MAX_PATH, found, nullptr);
    if (m == 0 || m >= MAX_PATH) return nullptr;
    return LoadLibraryExW(found, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Where Windows finds a program's DLLs, without the current folder (whatever folder a user
// works in must not supply code): the copy a host has loaded already (the one it set up), the
// one beside strata.dll (where the installer puts it), beside the program, in the system
// folder, on the PATH. No error box for a file that is not a DLL.
HMODULE LoadLibraryFile() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(0, kLibraryName, &module)) return module;
    DWORD previous = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
    HMODULE self = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&LoadBeside), &self)) {
        module = LoadBeside(self);
    }
    if (module == nullptr) module = LoadBeside(nullptr);
    if (module == nullptr) module = LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) module = LoadFromPath();
    if (modeSet) SetThreadErrorMode(previous, nullptr);
    return module;
}
void *OpenLibrary() { return reinterpret_cast<void *>(LoadLibraryFile()); }
BoundFunction Find(void *module, const char *symbol) {
    return reinterpret_cast<BoundFunction>(GetProcAddress(static_cast<HMODULE>(module), symbol));
}
void CloseLibrary(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
// The copy a host has loaded already (the one it set up), else the one beside libstrata.so
// (where it is installed), else wherever the dynamic linker finds it. The place beside is
// named in full: a run path is not looked at when a sanitizer's dlopen stands in between.
void *OpenLibrary() {
    static const char kName[] = "liblodeWin32.so.0";
    if (void *loaded = dlopen(kName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return loaded;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&OpenLibrary), &self) != 0 && self.dli_fname != nullptr) {
        char path[4096];
        size_t dir = 0;
        for (size_t i = 0; self.dli_fname[i] != '\0' && i < sizeof path; ++i) {
            if (self.dli_fname[i] == '/') dir = i + 1;
        }
        if (dir > 0 && dir + sizeof kName <= sizeof path) {
            for (size_t i = 0; i < dir; ++i) path[i] = self.dli_fname[i];
            for (size_t i = 0; i < sizeof kName; ++i) path[dir + i] = kName[i];
            if (void *beside = dlopen(path, RTLD_NOW | RTLD_LOCAL)) return beside;
        }
    }
    return dlopen(kName, RTLD_NOW | RTLD_LOCAL);
}
BoundFunction Find(void *module, const char *symbol) {
    return reinterpret_cast<BoundFunction>(dlsym(module, symbol));
}
void CloseLibrary(void *module) { dlclose(module); }
#endif

}  // namespace

bool BindReaderLibrary() {
    BindingState &s = S();
    if (s.module != nullptr) return true;
    void *module = OpenLibrary();
    if (module == nullptr) return false;
    for (size_t i = 0; i < kEntries; ++i) {
        s.entries[i] = Find(module, kSymbols[i]);
        if (s.entries[i] == nullptr) {
            for (BoundFunction &e : s.entries) e = nullptr;
            CloseLibrary(module);
            return false;
        }
    }
    s.module = module;
    return true;
}

BoundFunction EntryOf(BoundEntry entry) { return S().entries[static_cast<size_t>(entry)]; }

}  // namespace strata::drivers
