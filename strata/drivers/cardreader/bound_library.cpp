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
// The library as Windows would have found it for strata.dll, with two places first: the copy a
// host has loaded already (the one it set up), then the one beside strata.dll, where the
// installer puts it. No error box for a file that is not a DLL.
HMODULE LoadLibraryFile() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(0, L"lodeWin32.dll", &module)) return module;
    const UINT quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    DWORD previous = 0;
    const bool modeSet = SetThreadErrorMode(quiet, &previous) != 0;
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&S), &self)) {
        const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        static const wchar_t kName[] = L"lodeWin32.dll";
        DWORD dir = n;
        while (dir > 0 && path[dir - 1] != L'\\' && path[dir - 1] != L'/') --dir;
        if (n > 0 && n < MAX_PATH && dir > 0 && dir + sizeof kName / sizeof kName[0] <= MAX_PATH) {
            for (size_t i = 0; i < sizeof kName / sizeof kName[0]; ++i) path[dir + i] = kName[i];
            module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    if (module == nullptr) module = LoadLibraryW(L"lodeWin32.dll");
    if (modeSet) SetThreadErrorMode(previous, nullptr);
    return module;
}
void *OpenLibrary() { return reinterpret_cast<void *>(LoadLibraryFile()); }
BoundFunction Find(void *module, const char *symbol) {
    return reinterpret_cast<BoundFunction>(GetProcAddress(static_cast<HMODULE>(module), symbol));
}
void CloseLibrary(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
// Found as the dynamic linker finds libraries for libstrata.so (its run path included); a copy
// a host has loaded already is the one returned.
void *OpenLibrary() { return dlopen("liblodeWin32.so.0", RTLD_NOW | RTLD_LOCAL); }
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
