/*
 * Holds the emulated machine's single state and moves sectors between callers' buffers and the
 * disk images. ReadSectors and WriteSectors go sector by sector, asking the fault plan first and
 * then the bad-sector list and the image; the first refusal passes through Fail, which counts it
 * and ends the request. A torn write marks its sector, which then fails to read until a write
 * succeeds. DiskChanged raises the drive's generation, which volume handles are compared with.
 */
#include "machine.h"

#include <cstring>

namespace strata::emu::win32 {

namespace {

// Slots map to 0x100, 0x104 and so on up to 0x17C. None is zero, so a null from NewHandle can only
// mean a full table.
uintptr_t HandleValue(int index) { return static_cast<uintptr_t>(0x100 + 4 * index); }

}  // namespace

Machine &M() {
    static Machine machine;
    return machine;
}

bool Drive::IsBad(uint32_t sector) const {
    for (int i = 0; i < badCount; ++i)
        if (bad[i] == sector) return true;
    return false;
}

bool Drive::IsTorn(uint32_t sector) const {
    for (int i = 0; i < tornCount; ++i)
        if (torn[i] == sector) return true;
    return false;
}

void Drive::SetTorn(uint32_t sector, bool on) {
    for (int i = 0; i < tornCount; ++i) {
        if (torn[i] != sector) continue;
        // The last entry fills the gap, so order is not kept: removing 5 from 5, 9, 12 leaves 12,
        // 9.
        if (!on) torn[i] = torn[--tornCount];
        return;
    }
    if (on && tornCount < kMaxBad) torn[tornCount++] = sector;
}

Geometry GeometryForSize(uint32_t size) {
    if (size == EMU_WIN32_DISK_1440) return Geometry{80, 2, 2, 18, kSector};
    if (size == EMU_WIN32_DISK_720) return Geometry{80, 5, 2, 9, kSector};
    // Other sizes get 2 heads and 18 sectors, 18432 bytes per cylinder, rounded down: 368640 bytes
    // give 20 cylinders, an empty drive gives 0.
    return Geometry{static_cast<int64_t>(size / (2 * 18 * kSector)), 0, 2, 18, kSector};
}

// Call it after the image was attached or detached, because the geometry is taken from the new
// size.
void DiskChanged(Drive &d) {
    ++d.generation;
    d.changeLine = true;
    d.writeProtected = false;
    d.badCount = 0;
    d.tornCount = 0;
    d.geometry = GeometryForSize(d.disk.Size());
}

void Drive::Reset() {
    present = true;
    notReady = false;
    changeLine = false;
    generation = 0;
    disk.Detach();
    writeProtected = false;
    geometry = Geometry{};
    badCount = 0;
    tornCount = 0;
}

void Machine::Reset() {
    platformId = EMU_WIN32_PLATFORM_NT;
    versionFails = false;
    vwin32Available = true;
    lastError = 0;
    for (Drive &d : drives) d.Reset();
    for (Handle &h : handles) h = Handle();
    faults.Clear();
    geometryFaults.Clear();
    answers = PlannedAnswers{};
    counters = EmuWin32Counters{};
    for (void *&p : mapped) p = nullptr;
    nextMapped = 0;
}

Transfer Machine::Fail(Transfer t) {
    ++counters.failedTransfers;
    return t;
}

Drive *Machine::DriveAt(int drive) { return drive >= 0 && drive < kDrives ? &drives[drive] : nullptr; }

// Compares values without dereferencing them, so an arbitrary or closed handle gives null. A freed
// slot's value is handed out again by a later open.
Handle *Machine::HandleOf(void *h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    for (int i = 0; i < kHandles; ++i)
        if (HandleValue(i) == v && handles[i].kind != HandleKind::Free) return &handles[i];
    return nullptr;
}

void *Machine::NewHandle(const Handle &h) {
    for (int i = 0; i < kHandles; ++i) {
        if (handles[i].kind != HandleKind::Free) continue;
        handles[i] = h;
        ++counters.handlesOpened;
        ++counters.handlesOpen;
        return reinterpret_cast<void *>(HandleValue(i));
    }
    return nullptr;
}

void Machine::Close(int index) {
    handles[index] = Handle();
    ++counters.handlesClosed;
    --counters.handlesOpen;
}

Transfer Machine::ReadSectors(int drive, uint32_t first, uint32_t count, uint8_t *out) {
    Drive &d = drives[drive];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sector = first + i;
        // The range is checked before the plan, so a sector past the end uses up no planned step,
        // while a bad sector does.
        if (sector >= d.disk.Size() / kSector) return Fail(Transfer::OutOfRange);
        const int16_t planned = faults.Admit(Op::Read);
        if (planned == kPowerOffFault) return Fail(Transfer::PowerOff);  // the medium went with the power
        if (planned == kPlannedFault) return Fail(Transfer::Planned);
        if (d.IsBad(sector) || d.IsTorn(sector)) return Fail(Transfer::BadSector);
        if (!d.disk.Read(sector * kSector, kSector, out + i * kSector))
            return Fail(Transfer::BadSector);
        ++counters.sectorsRead[drive];
    }
    return Transfer::Done;
}

Transfer Machine::WriteSectors(int drive, uint32_t first, uint32_t count, const uint8_t *data) {
    Drive &d = drives[drive];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sector = first + i;
        if (sector >= d.disk.Size() / kSector) return Fail(Transfer::OutOfRange);
        Verdict verdict = Verdict::Go;
        const int16_t planned = faults.Admit(Op::Program, &verdict);
        if (verdict == Verdict::Tear) {
            // Power failed while the sector was written: what reached it does not read back.
            d.SetTorn(sector, true);
            return Fail(Transfer::PowerOff);
        }
        // The sector is left unwritten here and keeps its old content, unlike the torn case above.
        if (verdict == Verdict::Fail) return Fail(planned == kPlannedFault ? Transfer::Planned : Transfer::PowerOff);
        if (d.IsBad(sector)) return Fail(Transfer::BadSector);
        if (!d.disk.Write(sector * kSector, kSector, data + i * kSector))
            return Fail(Transfer::BadSector);
        // A full write heals a torn sector; entries in bad stay.
        d.SetTorn(sector, false);
        ++counters.sectorsWritten[drive];
    }
    return Transfer::Done;
}

uint32_t Machine::MapBuffer(void *buffer) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    // A 32-bit register cannot carry the pointer: hand out a small address that names it.
    const unsigned slot = nextMapped++ % (sizeof mapped / sizeof mapped[0]);
    mapped[slot] = buffer;
    // Slot 0 gives 0x1000 and slot 7 gives 0x8000; zero stays free to mean no buffer.
    return 0x1000u * (slot + 1);
#else
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
#endif
}

void *Machine::ResolveBuffer(uint32_t address) const {
#if UINTPTR_MAX > 0xFFFFFFFFu
    // Only exact multiples are accepted, so an address inside a buffer does not resolve. 0x3000
    // leads to slot 2, and an unused slot gives null.
    if (address == 0 || address % 0x1000u != 0) return nullptr;
    const uint32_t slot = address / 0x1000u - 1;
    return slot < sizeof mapped / sizeof mapped[0] ? mapped[slot] : nullptr;
#else
    return reinterpret_cast<void *>(static_cast<uintptr_t>(address));
#endif
}

}  // namespace strata::emu::win32
