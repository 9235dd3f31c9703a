// The kernel calls of the floppy driver, answered by the machine: the version query, raw volumes
// of drives A: and B: (NT family) and BIOS disk requests through VWIN32 (9x family).
#include <cctype>
#include <cstring>

#include "machine.h"
#include "standin_kernel.h"

namespace strata::emu::win32 {

namespace {

using floppy::DriveGeometry;
using floppy::Int13Registers;
using floppy::KHandle;
using floppy::VersionRecord;

// Records the error and returns false, so a check can set lastError and leave in one expression.
bool Fails(uint32_t error) {
    M().lastError = error;
    return false;
}

int32_t Bool(bool ok) { return ok ? 1 : 0; }

// The loop stops at the end of the shorter string, so both must be at their terminators to match;
// a mere prefix does not. The casts keep negative char values out of toupper, where they are
// undefined.
bool NameIs(const char *name, const char *want) {
    for (; *name && *want; ++name, ++want)
        if (std::toupper(static_cast<unsigned char>(*name)) != std::toupper(static_cast<unsigned char>(*want)))
            return false;
    return *name == '\0' && *want == '\0';
}

// ---- version query ----

int32_t GetVersionEx(VersionRecord *info) {
    Machine &m = M();
    if (info == nullptr) return Bool(Fails(kErrInvalidParameter));
    // The caller has to fill in size before the call; any other value is refused before the record
    // is written.
    if (info->size != sizeof(VersionRecord)) return Bool(Fails(kErrInsufficientBuffer));
    if (m.versionFails) return Bool(Fails(kErrInvalidParameter));
    // Counted only past the checks above, so a refused query leaves the counter alone.
    ++m.counters.versionQueries;
    const bool is9x = m.platformId == EMU_WIN32_PLATFORM_9X;
    const bool isNt = m.platformId == EMU_WIN32_PLATFORM_NT;
    // The 9x family answers 4.10 build 2222, NT answers 5.1 build 2600, and any other platformId
    // answers 3.10 build 0.
    info->major = is9x ? 4 : isNt ? 5 : 3;
    info->minor = is9x ? 10 : isNt ? 1 : 10;
    info->build = is9x ? 2222 : isNt ? 2600 : 0;
    info->platformId = m.platformId;
    std::memset(info->servicePack, 0, sizeof info->servicePack);
    return 1;
}

// ---- handles ----

KHandle Invalid() { return floppy::InvalidHandle(); }

KHandle OpenFailed(uint32_t error) {
    ++M().counters.openFailures;
    Fails(error);
    return Invalid();
}

// Builds the handle record locally and hands it to NewHandle only once the name, platform and
// drive have passed. Each refusal goes through OpenFailed, which counts it, and takes no slot.
KHandle CreateFile(const char *name, uint32_t access, uint32_t, void *, uint32_t creation, uint32_t,
                   KHandle) {
    Machine &m = M();
    if (name == nullptr) return OpenFailed(kErrInvalidParameter);
    Handle h;
    if (NameIs(name, "\\\\.\\VWIN32")) {
        if (m.platformId != EMU_WIN32_PLATFORM_9X || !m.vwin32Available) return OpenFailed(kErrFileNotFound);
        h.kind = HandleKind::Vwin32;
    } else if (NameIs(name, "\\\\.\\A:") || NameIs(name, "\\\\.\\B:")) {
        // Raw volumes are a service of the NT family; the drive need not hold a disk to be opened.
        if (m.platformId == EMU_WIN32_PLATFORM_9X) return OpenFailed(kErrFileNotFound);
        // The letter follows the four characters of the device prefix, so "b" gives 'B' - 'A' = 1,
        // the index of the second drive.
        const int drive = std::toupper(static_cast<unsigned char>(name[4])) - 'A';
        if (!m.drives[drive].present) return OpenFailed(kErrFileNotFound);
        if (creation != floppy::kOpenExisting) return OpenFailed(kErrInvalidParameter);
        h.kind = HandleKind::Volume;
        h.drive = drive;
        // VolumeReady compares this snapshot with the drive, which ties the handle to the disk
        // state at opening.
        h.generation = m.drives[drive].generation;
        h.canWrite = (access & floppy::kAccessWrite) != 0;
    } else {
        return OpenFailed(kErrFileNotFound);
    }
    KHandle out = m.NewHandle(h);
    if (out == nullptr) return OpenFailed(4);  // too many open files
    m.lastError = 0;
    return out;
}

int32_t CloseHandle(KHandle handle) {
    Machine &m = M();
    Handle *h = m.HandleOf(handle);
    if (h == nullptr) return Bool(Fails(kErrInvalidHandle));
    // HandleOf returns a pointer into m.handles, so the subtraction yields the slot index that
    // Close expects.
    m.Close(static_cast<int>(h - m.handles));
    return 1;
}

// ---- raw volumes ----

// The volume's drive when it can move sectors now; otherwise the error it reports.
bool VolumeReady(const Handle &h, uint32_t *error) {
    const Drive &d = M().drives[h.drive];
    // Readiness comes before the generation: with the disk out, an old handle reports 21, and once
    // another disk is in, it reports 1110 until the volume is opened again.
    if (!d.disk.Present() || d.notReady) return *error = kErrNotReady, false;
    if (d.generation != h.generation) return *error = kErrMediaChanged, false;
    return true;
}

bool Geometry(Handle &h, void *out, uint32_t outSize, uint32_t *returned) {
    Machine &m = M();
    ++m.counters.geometryRequests;
    const Drive &d = m.drives[h.drive];
    if (out == nullptr || outSize < sizeof(DriveGeometry)) return Fails(kErrInsufficientBuffer);
    if (!d.disk.Present() || d.notReady) return Fails(kErrNotReady);
    // Any answer but -1 fails the request. Geometry has its own plan, so these requests do not
    // advance the count of sector reads in faults.
    if (m.geometryFaults.Admit(Op::Read) != -1) return Fails(m.answers.geometryError);
    const DriveGeometry g{d.geometry.cylinders, d.geometry.mediaType, d.geometry.tracksPerCylinder,
                          d.geometry.sectorsPerTrack, d.geometry.bytesPerSector};
    std::memcpy(out, &g, sizeof g);
    if (returned) *returned = sizeof g;
    return true;
}

// Moves only the handle's stored position; the disk is not touched, so this works on an empty
// drive too, where the end is that of the image's Size().
uint32_t SetFilePointer(KHandle handle, int32_t distance, int32_t *distanceHigh, uint32_t method) {
    Machine &m = M();
    Handle *h = m.HandleOf(handle);
    // The comma runs Fails for its effect on lastError and then yields the failure value as the
    // result.
    if (h == nullptr) return Fails(kErrInvalidHandle), floppy::kSetPointerFailed;
    if (h->kind != HandleKind::Volume) return Fails(kErrInvalidFunction), floppy::kSetPointerFailed;
    // With a high half, the two halves form one signed 64-bit distance; the unsigned casts keep
    // the low half from spreading its sign. High 0 and low 0x80000000 move forward by 2147483648,
    // while the same low half without a high one moves back by that much.
    const int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(
                                                                  *distanceHigh)) << 32) |
                                                              static_cast<uint32_t>(distance))
                                      : distance;
    int64_t base = 0;
    if (method == 1) base = h->position;
    else if (method == 2) base = m.drives[h->drive].disk.Size();
    else if (method != floppy::kFileBegin) return Fails(kErrInvalidParameter), floppy::kSetPointerFailed;
    // No upper limit applies here; ReadSectors and WriteSectors check each sector against the
    // disk's size.
    const int64_t to = base + move;
    if (to < 0) return Fails(kErrNegativeSeek), floppy::kSetPointerFailed;
    h->position = to;
    if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(to) >> 32);
    // Cleared so that a caller can tell a position whose low half equals kSetPointerFailed from a
    // real failure.
    m.lastError = 0;
    return static_cast<uint32_t>(to);
}

// Volumes move whole 512-byte sectors at sector boundaries, as raw disk access requires.
bool VolumeTransfer(KHandle handle, uint32_t count, uint32_t *done, Handle **out) {
    Machine &m = M();
    // Zeroed before the checks, so a call that fails later reports no bytes moved.
    if (done) *done = 0;
    Handle *h = m.HandleOf(handle);
    if (h == nullptr || h->kind != HandleKind::Volume) return Fails(kErrInvalidHandle);
    uint32_t error = 0;
    if (!VolumeReady(*h, &error)) {
        // This refusal happens before any sector is tried, so Machine::Fail does not count it.
        ++m.counters.failedTransfers;
        return Fails(error);
    }
    // Position 1024 with count 512 passes, count 500 fails with error 87. A count of 0 passes and
    // moves nothing.
    if (h->position % kSector != 0 || count % kSector != 0) return Fails(kErrInvalidParameter);
    *out = h;
    return true;
}

int32_t ReadFile(KHandle handle, void *buffer, uint32_t count, uint32_t *done, void *) {
    Handle *h = nullptr;
    if (!VolumeTransfer(handle, count, done, &h)) return 0;
    // Position 1024 gives sector 2.
    const uint32_t first = static_cast<uint32_t>(h->position / kSector);
    switch (M().ReadSectors(h->drive, first, count / kSector, static_cast<uint8_t *>(buffer))) {
    case Transfer::Done: break;
    case Transfer::OutOfRange: return Bool(Fails(kErrSectorNotFound));
    case Transfer::PowerOff: return Bool(Fails(kErrNotReady));
    case Transfer::Planned: return Bool(Fails(M().answers.readError));
    default: return Bool(Fails(kErrCrc));
    }
    // Position and done advance only when the whole request succeeded. After a failure midway, the
    // buffer already holds the sectors read before it, but the position still points at the first.
    h->position += count;
    if (done) *done = count;
    M().lastError = 0;
    return 1;
}

int32_t WriteFile(KHandle handle, const void *buffer, uint32_t count, uint32_t *done, void *) {
    Handle *h = nullptr;
    if (!VolumeTransfer(handle, count, done, &h)) return 0;
    Machine &m = M();
    // Checked after VolumeTransfer, so a read-only handle on an empty drive reports 21 rather than
    // 5.
    if (!h->canWrite) return Bool(Fails(kErrAccessDenied));
    if (m.drives[h->drive].writeProtected) {
        ++m.counters.failedTransfers;
        return Bool(Fails(kErrWriteProtect));
    }
    const uint32_t first = static_cast<uint32_t>(h->position / kSector);
    switch (m.WriteSectors(h->drive, first, count / kSector, static_cast<const uint8_t *>(buffer))) {
    case Transfer::Done: break;
    case Transfer::OutOfRange: return Bool(Fails(kErrSectorNotFound));
    case Transfer::PowerOff: return Bool(Fails(kErrNotReady));
    case Transfer::Planned: return Bool(Fails(m.answers.writeError));
    default: return Bool(Fails(kErrWriteFault));
    }
    // As in ReadFile, a failure midway leaves the position alone, yet the sectors before it are
    // already on the disk.
    h->position += count;
    if (done) *done = count;
    m.lastError = 0;
    return 1;
}

// ---- BIOS disk requests through VWIN32 ----

constexpr uint8_t kBiosOk = 0x00;
constexpr uint8_t kBiosBadCommand = 0x01;
constexpr uint8_t kBiosWriteProtected = 0x03;
constexpr uint8_t kBiosSectorNotFound = 0x04;
constexpr uint8_t kBiosChanged = 0x06;
constexpr uint8_t kBiosCrc = 0x10;
constexpr uint8_t kBiosTimeout = 0x80;

// Takes the request from the registers: AL count, CH and CL cylinder and sector, DH head, DL
// drive, EBX buffer address. The drive's state is checked before the address, so a raised change
// line is reported even for a bad address.
uint8_t BiosTransfer(Int13Registers &r, bool write) {
    Machine &m = M();
    const int drive = static_cast<int>(r.edx & 0xFF);
    if (drive >= kDrives || !m.drives[drive].present) return kBiosTimeout;
    Drive &d = m.drives[drive];
    if (!d.disk.Present() || d.notReady) {
        ++m.counters.failedTransfers;
        return kBiosTimeout;
    }
    if (d.changeLine) {
        // The first access after a disk change reports it (and the line goes down).
        d.changeLine = false;
        return kBiosChanged;
    }
    const uint32_t count = r.eax & 0xFF;
    const uint32_t cl = r.ecx & 0xFF;
    // The top two bits of CL are bits 8 and 9 of the cylinder. CH 0x05 with CL 0x41 gives cylinder
    // 0x105 = 261 and sector 1.
    const uint32_t cylinder = ((r.ecx >> 8) & 0xFF) | ((cl & 0xC0) << 2);
    const uint32_t sector = cl & 0x3F;
    const uint32_t head = (r.edx >> 8) & 0xFF;
    const uint32_t heads = d.geometry.tracksPerCylinder;
    const uint32_t perTrack = d.geometry.sectorsPerTrack;
    // Sectors count from 1, heads and cylinders from 0, hence the different comparisons. These
    // limits keep the linear sector computed below within the set geometry.
    if (count == 0 || sector == 0 || sector > perTrack || head >= heads ||
        static_cast<int64_t>(cylinder) >= d.geometry.cylinders)
        return kBiosSectorNotFound;
    // With 18 sectors per track, sector 17 with count 2 just fits (16 + 2 = 18), and count 3 is
    // refused.
    if (sector - 1 + count > perTrack) return kBiosSectorNotFound;  // one track per request
    // Cylinder 1, head 1, sector 1 on 2 heads and 18 sectors gives (1 * 2 + 1) * 18 + 0 = 54.
    const uint32_t first = (cylinder * heads + head) * perTrack + (sector - 1);
    // EBX holds an address made by MapBuffer, which need not be a pointer of the host.
    void *buffer = m.ResolveBuffer(r.ebx);
    if (buffer == nullptr) return kBiosBadCommand;
    if (write && d.writeProtected) {
        ++m.counters.failedTransfers;
        return kBiosWriteProtected;
    }
    const Transfer t = write ? m.WriteSectors(drive, first, count, static_cast<const uint8_t *>(buffer))
                             : m.ReadSectors(drive, first, count, static_cast<uint8_t *>(buffer));
    switch (t) {
    case Transfer::Done: return kBiosOk;
    case Transfer::OutOfRange: return kBiosSectorNotFound;
    case Transfer::PowerOff: return kBiosTimeout;
    case Transfer::Planned: return write ? m.answers.writeStatus : m.answers.readStatus;
    default: return kBiosCrc;
    }
}

// Reading the line also lowers it when a disk is in, so a second call answers kBiosOk. An empty
// drive answers changed on each call and leaves the flag as it is.
uint8_t BiosChangeLine(const Int13Registers &r) {
    Machine &m = M();
    ++m.counters.changeLineRequests;
    const int drive = static_cast<int>(r.edx & 0xFF);
    if (drive >= kDrives || !m.drives[drive].present) return kBiosTimeout;
    Drive &d = m.drives[drive];
    if (d.notReady) return kBiosTimeout;
    if (!d.disk.Present()) return kBiosChanged;  // an empty drive keeps its line up
    if (!d.changeLine) return kBiosOk;
    d.changeLine = false;  // reported once; with a disk in, the line goes down
    return kBiosChanged;
}

// Returns true for any request that reached the dispatch, even one the BIOS refused: the caller
// has to look at the carry flag and AH, not just at the result.
bool Int13(void *in, uint32_t inSize, void *out, uint32_t outSize, uint32_t *returned) {
    Machine &m = M();
    if (in == nullptr || out == nullptr || inSize < sizeof(Int13Registers) || outSize < sizeof(Int13Registers))
        return Fails(kErrInvalidParameter);
    ++m.counters.biosRequests;
    // Working on a copy lets in and out be the same buffer.
    Int13Registers r;
    std::memcpy(&r, in, sizeof r);
    uint8_t status = kBiosBadCommand;
    // AH selects the function; those without a case keep kBiosBadCommand.
    switch ((r.eax >> 8) & 0xFF) {
    case 0x02: status = BiosTransfer(r, false); break;
    case 0x03: status = BiosTransfer(r, true); break;
    case 0x16: status = BiosChangeLine(r); break;
    default: break;
    }
    // The status replaces AH and the rest of EAX stays: 0x0201 with status 0x06 becomes 0x0601.
    r.eax = (r.eax & 0xFFFF00FFu) | (static_cast<uint32_t>(status) << 8);
    if (status == kBiosOk) r.flags &= ~floppy::kCarryFlag;
    else r.flags |= floppy::kCarryFlag;
    std::memcpy(out, &r, sizeof r);
    if (returned) *returned = sizeof r;
    return true;
}

int32_t DeviceIoControl(KHandle handle, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                        uint32_t *returned, void *) {
    Handle *h = M().HandleOf(handle);
    if (h == nullptr) return Bool(Fails(kErrInvalidHandle));
    // The handle's kind decides which single control code is accepted: geometry for a volume, disk
    // requests for VWIN32.
    if (h->kind == HandleKind::Volume) {
        if (code != floppy::kIoctlDriveGeometry) return Bool(Fails(kErrInvalidFunction));
        return Bool(Geometry(*h, out, outSize, returned));
    }
    if (code != floppy::kIoctlInt13) return Bool(Fails(kErrNotSupported));
    return Bool(Int13(in, inSize, out, outSize, returned));
}

uint32_t GetLastError() { return M().lastError; }

uint32_t BufferAddress(void *buffer) { return M().MapBuffer(buffer); }

// The entries are positional, so their order has to follow the members of KernelCalls.
const floppy::KernelCalls kStandIn = {GetVersionEx,   CreateFile, CloseHandle,  DeviceIoControl, SetFilePointer,
                                      ReadFile,       WriteFile,  GetLastError, BufferAddress};

}  // namespace

const floppy::KernelCalls &StandInKernel() { return kStandIn; }

}  // namespace strata::emu::win32

#if !defined(_WIN32)
extern "C" const strata::floppy::KernelCalls *strata_win32_standin_kernel(void) {
    return &strata::emu::win32::StandInKernel();
}
#endif
