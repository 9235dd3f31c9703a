// The real kernel behind the driver's table of calls, on Windows builds only.
#if defined(_WIN32)

#include <windows.h>

#include "drivers/floppy/kernel_table.h"

namespace strata::floppy {

// The wrappers cast or pass these records straight to Windows, so a size mismatch would make it
// read or write beyond them.
static_assert(sizeof(OSVERSIONINFOA) == sizeof(VersionRecord), "version record matches the kernel's");
static_assert(sizeof(DISK_GEOMETRY) == sizeof(DriveGeometry), "geometry answer matches the kernel's");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == kIoctlDriveGeometry, "geometry control code");
// Stops a 64-bit build, where BufferAddressCall would cut off the upper half of a pointer.
static_assert(sizeof(void *) == 4, "the INT 13h path hands the kernel 32-bit buffer addresses");

namespace {

// Windows requires the record's size field to be filled in beforehand, as AskPlatform does.
int32_t GetVersionExCall(VersionRecord *info) {
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(info)) ? 1 : 0;
}

KHandle CreateFileCall(const char *name, uint32_t access, uint32_t share, void *security, uint32_t creation,
                       uint32_t flags, KHandle templateFile) {
    return CreateFileA(name, access, share, static_cast<LPSECURITY_ATTRIBUTES>(security), creation, flags,
                       templateFile);
}

int32_t CloseHandleCall(KHandle handle) { return CloseHandle(handle) ? 1 : 0; }

int32_t DeviceIoControlCall(KHandle handle, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                            uint32_t *returned, void *overlapped) {
    // Windows needs somewhere to put the count when there is no overlapped record, so a local
    // takes it even if the caller passes null for returned.
    DWORD n = 0;
    const BOOL rc = DeviceIoControl(handle, code, in, inSize, out, outSize, &n, static_cast<LPOVERLAPPED>(overlapped));
    if (returned) *returned = n;
    return rc ? 1 : 0;
}

uint32_t SetFilePointerCall(KHandle handle, int32_t distance, int32_t *distanceHigh, uint32_t method) {
    // A null distanceHigh is passed on as null, making distance a plain signed 32-bit offset. Seek
    // relies on this and keeps positions within INT32_MAX.
    LONG high = distanceHigh ? *distanceHigh : 0;
    const DWORD rc = SetFilePointer(handle, distance, distanceHigh ? &high : nullptr, method);
    if (distanceHigh) *distanceHigh = high;
    return rc;
}

int32_t ReadFileCall(KHandle handle, void *buffer, uint32_t count, uint32_t *done, void *overlapped) {
    DWORD n = 0;
    // A read can succeed with fewer bytes than asked, so the count matters as well as the result;
    // NtReadHere checks both.
    const BOOL rc = ReadFile(handle, buffer, count, &n, static_cast<LPOVERLAPPED>(overlapped));
    if (done) *done = n;
    return rc ? 1 : 0;
}

int32_t WriteFileCall(KHandle handle, const void *buffer, uint32_t count, uint32_t *done, void *overlapped) {
    DWORD n = 0;
    const BOOL rc = WriteFile(handle, buffer, count, &n, static_cast<LPOVERLAPPED>(overlapped));
    if (done) *done = n;
    return rc ? 1 : 0;
}

// Ask straight after the failed call, since a later kernel call may replace the code.
uint32_t GetLastErrorCall() { return GetLastError(); }

uint32_t BufferAddressCall(void *buffer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)); }

// Filled by position: the order must match the members of KernelCalls.
const KernelCalls kReal = {GetVersionExCall, CreateFileCall, CloseHandleCall, DeviceIoControlCall,
                           SetFilePointerCall, ReadFileCall, WriteFileCall, GetLastErrorCall,
                           BufferAddressCall};

}  // namespace

const KernelCalls &RealKernel() { return kReal; }

}  // namespace strata::floppy

#endif  // _WIN32
