// The machine behind the stand-in kernel: the platform family, drives A: and B: with their disks,
// the open handles, the thread's last error, a fault plan and counters. One instance, reached by
// the kernel calls (kernel_calls.cpp) and by the emulator's C API (emulator_api.cpp).
#pragma once

#include <cstdint>

#include <strata/emulator.h>

#include "disk_image.h"
#include "memory/fault_plan.h"

namespace strata::emu::win32 {

constexpr int kDrives = 2;
constexpr uint32_t kSector = 512;  // sector size of every disk the drives take
constexpr int kHandles = 32;

// Windows error codes the stand-in sets.
enum : uint32_t {
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrCrc = 23,
    kErrSectorNotFound = 27,
    kErrWriteFault = 29,
    kErrNotSupported = 50,
    kErrInvalidParameter = 87,
    kErrInsufficientBuffer = 122,
    kErrNegativeSeek = 131,
    kErrMediaChanged = 1110,
};

struct Geometry {
    int64_t cylinders;
    uint32_t mediaType, tracksPerCylinder, sectorsPerTrack, bytesPerSector;
};

struct Drive {
    bool present = true;     // the drive exists
    bool notReady = false;   // answers "not ready" although a disk may be in
    bool changeLine = false; // a disk was put in or taken out since the line was last reported
    uint32_t generation = 0; // counts disk insertions and removals
    DiskImage disk;
    bool writeProtected = false;
    Geometry geometry{};     // answer of the geometry request for the disk in the drive
    static constexpr int kMaxBad = 16;
    uint32_t bad[kMaxBad] = {};  // failing sectors of the disk in the drive
    int badCount = 0;
    uint32_t torn[kMaxBad] = {};  // sectors a power cut tore: reads fail until written again
    int tornCount = 0;

    bool IsBad(uint32_t sector) const;
    bool IsTorn(uint32_t sector) const;
    void SetTorn(uint32_t sector, bool on);
    void Reset();
};

enum class HandleKind { Free, Volume, Vwin32 };

struct Handle {
    HandleKind kind = HandleKind::Free;
    int drive = -1;
    uint32_t generation = 0;  // the drive's generation when the volume was opened
    bool canWrite = false;
    int64_t position = 0;
};

// Statuses the fault plan is armed with: a planned failure, and power off after a cut.
constexpr int16_t kPlannedFault = 1;
constexpr int16_t kPowerOffFault = 2;

// What a planned failure answers, by kind of call: the thread's last error on the NT family and
// (transfers) the BIOS status on the 9x family. The defaults are those of a failing sector.
struct PlannedAnswers {
    uint32_t readError = 23, writeError = 29, geometryError = 31;
    uint8_t readStatus = 0x10, writeStatus = 0x10;
};

// Outcome of a sector transfer the fault plan and the disk allow.
enum class Transfer { Done, BadSector, Planned, PowerOff, OutOfRange };

struct Machine {
    uint32_t platformId = EMU_WIN32_PLATFORM_NT;
    bool versionFails = false;
    bool vwin32Available = true;
    uint32_t lastError = 0;
    Drive drives[kDrives];
    Handle handles[kHandles];
    FaultPlan faults;
    FaultPlan geometryFaults;  // geometry requests, counted as reads of their own
    PlannedAnswers answers;
    EmuWin32Counters counters{};
    void *mapped[8] = {};  // buffers handed out as 32-bit addresses on hosts with wide pointers
    unsigned nextMapped = 0;

    void Reset();
    Drive *DriveAt(int drive);
    Handle *HandleOf(void *h);
    void *NewHandle(const Handle &h);
    void Close(int index);

    // Reads or writes count whole sectors from sector first of the disk in drive, through the
    // fault plan and the disk's failing sectors. Counts what was moved.
    Transfer ReadSectors(int drive, uint32_t first, uint32_t count, uint8_t *out);
    Transfer WriteSectors(int drive, uint32_t first, uint32_t count, const uint8_t *data);

    Transfer Fail(Transfer t);  // counts a refused transfer
    uint32_t MapBuffer(void *buffer);
    void *ResolveBuffer(uint32_t address) const;
};

Machine &M();

// Geometry answer that a disk of size bytes gives until it is set otherwise.
Geometry GeometryForSize(uint32_t size);

// The disk in drive changed: a new generation, the change line raised, per-disk settings cleared.
void DiskChanged(Drive &d);

}  // namespace strata::emu::win32
