// The seam between the floppy driver and the kernel behind it: the eight kernel services the driver
// uses, as a table of calls. The driver calls through such a table (strata/drivers/floppy); the
// real kernel (a Windows build) and the software stand-in (emulation/win32) each provide one. The
// stand-in's table is reached by name (strata_win32_standin_kernel), so neither side includes
// the other.
//
// The types and constants are this library's own names for the platform's records and codes;
// their sizes and values are what the kernel expects on the wire.
#pragma once

#include <cstdint>

namespace strata::floppy {

using KHandle = void *;

inline KHandle InvalidHandle() { return reinterpret_cast<KHandle>(static_cast<intptr_t>(-1)); }

// Version record filled by the version query; size must be set to 148 before the call.
struct VersionRecord {
    uint32_t size;
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t platformId;  // kPlatform9x, kPlatformNt or another family
    char servicePack[128];
};
static_assert(sizeof(VersionRecord) == 148, "version record is 148 bytes");

// Answer of the disk-geometry request (24 bytes).
struct DriveGeometry {
    int64_t cylinders;
    uint32_t mediaType;
    uint32_t tracksPerCylinder;
    uint32_t sectorsPerTrack;
    uint32_t bytesPerSector;
};
static_assert(sizeof(DriveGeometry) == 24, "geometry answer is 24 bytes");

// Register record of a BIOS disk request sent through the VWIN32 device (28 bytes, in and out).
// After the call the status is AH (bits 8-15 of eax); the carry bit of flags is set on failure.
struct Int13Registers {
    uint32_t ebx;
    uint32_t edx;
    uint32_t ecx;
    uint32_t eax;
    uint32_t edi;
    uint32_t esi;
    uint32_t flags;
};
static_assert(sizeof(Int13Registers) == 28, "register record is 28 bytes");

constexpr uint32_t kPlatform9x = 1;
constexpr uint32_t kPlatformNt = 2;

constexpr uint32_t kAccessRead = 0x80000000u;
constexpr uint32_t kAccessWrite = 0x40000000u;
constexpr uint32_t kShareRead = 0x1;
constexpr uint32_t kShareWrite = 0x2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFlagDeleteOnClose = 0x04000000u;
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kSetPointerFailed = 0xFFFFFFFFu;

constexpr uint32_t kIoctlDriveGeometry = 0x70000;  // volume handle: DriveGeometry out
constexpr uint32_t kIoctlInt13 = 4;                // VWIN32 handle: Int13Registers in and out
constexpr uint32_t kCarryFlag = 0x1;

constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorWriteProtect = 19;

// Functions return nonzero for success where the kernel's do (a Windows BOOL).
struct KernelCalls {
    int32_t (*getVersionEx)(VersionRecord *info);
    KHandle (*createFile)(const char *name, uint32_t access, uint32_t share, void *security, uint32_t creation,
                          uint32_t flags, KHandle templateFile);
    int32_t (*closeHandle)(KHandle handle);
    int32_t (*deviceIoControl)(KHandle handle, uint32_t code, void *in, uint32_t inSize, void *out,
                               uint32_t outSize, uint32_t *returned, void *overlapped);
    uint32_t (*setFilePointer)(KHandle handle, int32_t distance, int32_t *distanceHigh, uint32_t method);
    int32_t (*readFile)(KHandle handle, void *buffer, uint32_t count, uint32_t *done, void *overlapped);
    int32_t (*writeFile)(KHandle handle, const void *buffer, uint32_t count, uint32_t *done, void *overlapped);
    uint32_t (*getLastError)();
    // The 32-bit address under which the INT 13h service reaches buffer (the ebx of a request).
    // Where pointers are 32 bits this is the pointer itself; a kernel on a host with wider
    // pointers hands out an address it can map back.
    uint32_t (*bufferAddress)(void *buffer);
};

}  // namespace strata::floppy

#if !defined(_WIN32)
// Provided by the platform library that stands in for the kernel (emulation/win32).
extern "C" __attribute__((visibility("default"))) const strata::floppy::KernelCalls *strata_win32_standin_kernel(
    void);
#endif
