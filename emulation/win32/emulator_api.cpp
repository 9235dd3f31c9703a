// The C interface of the stand-in kernel (floppy drives section of strata/emulator.h).
#include <cstring>

#include <strata/emulator.h>

#include "machine.h"

using strata::emu::Op;
using namespace strata::emu::win32;

namespace {

// Callers take null as no such drive: they return -1 or 0, or do nothing.
Drive *At(int drive) { return M().DriveAt(drive); }

// A new disk, or none when the insertion failed (the old disk is out either way).
void Inserted(Drive &d) { DiskChanged(d); }

}  // namespace

extern "C" {

STRATA_EMU_API void emu_win32_reset(void) { M().Reset(); }

STRATA_EMU_API void emu_win32_set_platform(uint32_t platformId) { M().platformId = platformId; }

STRATA_EMU_API void emu_win32_set_version_fails(int fails) { M().versionFails = fails != 0; }

STRATA_EMU_API void emu_win32_set_vwin32_available(int available) { M().vwin32Available = available != 0; }

STRATA_EMU_API int emu_win32_insert_memory(int drive, const void *image, uint32_t size) {
    Drive *d = At(drive);
    if (d == nullptr) return -1;
    const bool ok = d->disk.AttachMemory(image, size);
    Inserted(*d);
    return ok ? 0 : -1;
}

STRATA_EMU_API int emu_win32_insert_file(int drive, const char *path, int readOnly) {
    Drive *d = At(drive);
    if (d == nullptr) return -1;
    const bool ok = d->disk.AttachFile(path, readOnly != 0);
    Inserted(*d);
    // Set after Inserted so that it stands whatever DiskChanged does to the flag. Only a
    // successful read-only insert sets it here.
    if (ok && readOnly) d->writeProtected = true;
    return ok ? 0 : -1;
}

STRATA_EMU_API void emu_win32_remove(int drive) {
    Drive *d = At(drive);
    if (d == nullptr) return;
    d->disk.Detach();
    DiskChanged(*d);
}

STRATA_EMU_API int emu_win32_has_disk(int drive) {
    Drive *d = At(drive);
    return d != nullptr && d->disk.Present() ? 1 : 0;
}

STRATA_EMU_API uint32_t emu_win32_disk_size(int drive) {
    Drive *d = At(drive);
    return d != nullptr ? d->disk.Size() : 0;
}

// Reads the image directly, without asking the fault plans or looking at notReady and the bad
// list.
STRATA_EMU_API int emu_win32_peek(int drive, uint32_t offset, void *out, uint32_t size) {
    Drive *d = At(drive);
    if (d == nullptr || out == nullptr) return -1;
    return d->disk.Read(offset, size, static_cast<uint8_t *>(out)) ? 0 : -1;
}

// Like peek it goes past the drive's state, so writeProtected does not stop it.
STRATA_EMU_API int emu_win32_poke(int drive, uint32_t offset, const void *data, uint32_t size) {
    Drive *d = At(drive);
    if (d == nullptr || data == nullptr) return -1;
    return d->disk.Write(offset, size, static_cast<const uint8_t *>(data)) ? 0 : -1;
}

// Replaces the contents of the disk in place: DiskChanged is not called, unlike on an insert or
// removal. The size must match exactly, and the torn count restarts only after the write has
// succeeded.
STRATA_EMU_API int emu_win32_rewrite(int drive, const void *image, uint32_t size) {
    Drive *d = At(drive);
    if (d == nullptr || image == nullptr || !d->disk.Present() || size != d->disk.Size()) return -1;
    if (!d->disk.Write(0, size, static_cast<const uint8_t *>(image))) return -1;
    d->tornCount = 0;
    return 0;
}

STRATA_EMU_API void emu_win32_set_write_protected(int drive, int on) {
    if (Drive *d = At(drive)) d->writeProtected = on != 0;
}

STRATA_EMU_API void emu_win32_set_not_ready(int drive, int on) {
    if (Drive *d = At(drive)) d->notReady = on != 0;
}

STRATA_EMU_API void emu_win32_set_drive_present(int drive, int present) {
    if (Drive *d = At(drive)) d->present = present != 0;
}

STRATA_EMU_API void emu_win32_set_geometry(int drive, int64_t cylinders, uint32_t mediaType,
                                           uint32_t tracksPerCylinder, uint32_t sectorsPerTrack,
                                           uint32_t bytesPerSector) {
    if (Drive *d = At(drive))
        d->geometry = Geometry{cylinders, mediaType, tracksPerCylinder, sectorsPerTrack, bytesPerSector};
}

// The bad list is an unordered set without duplicates: turning on a sector already listed changes
// nothing, and so does turning off one that is absent.
STRATA_EMU_API void emu_win32_set_sector_fails(int drive, uint32_t sector, int on) {
    Drive *d = At(drive);
    if (d == nullptr) return;
    for (int i = 0; i < d->badCount; ++i) {
        if (d->bad[i] != sector) continue;
        // The last entry fills the gap: clearing 5 from 5, 9, 12 leaves 12, 9 with badCount 2.
        if (!on) d->bad[i] = d->bad[--d->badCount];
        return;
    }
    // Once kMaxBad sectors are listed, further ones are ignored.
    if (on && d->badCount < Drive::kMaxBad) d->bad[d->badCount++] = sector;
}

STRATA_EMU_API void emu_win32_fail_nth(int op, long nth, int persistent) {
    // Times -1 means every call from nth on; the two zeros ask for the default answers.
    emu_win32_fail_calls(op, nth, persistent ? -1 : 1, 0, 0);
}

// The plan settles which calls fail, while the values that go with the failure are kept apart in
// m.answers. Each branch arms its rule anew, so counting starts again from 1. An op that matches
// none of the three constants changes nothing.
STRATA_EMU_API void emu_win32_fail_calls(int op, long nth, long times, uint32_t ntError, uint32_t biosStatus) {
    Machine &m = M();
    // A freshly made PlannedAnswers supplies the defaults, so a zero ntError undoes a value left
    // by an earlier call.
    const PlannedAnswers defaults;
    const uint8_t status = biosStatus == 0 ? defaults.readStatus : static_cast<uint8_t>(biosStatus);
    if (op == EMU_WIN32_OP_GEOMETRY) {
        m.answers.geometryError = ntError == 0 ? defaults.geometryError : ntError;
        // Geometry queries have a plan of their own, where they are armed as Op::Read, so this
        // rule leaves the one for disk reads in m.faults alone.
        m.geometryFaults.FailRun(Op::Read, nth, times, kPlannedFault);
    } else if (op == EMU_WIN32_OP_WRITE) {
        m.answers.writeError = ntError == 0 ? defaults.writeError : ntError;
        m.answers.writeStatus = status;
        m.faults.FailRun(Op::Program, nth, times, kPlannedFault);
    } else if (op == EMU_WIN32_OP_READ) {
        m.answers.readError = ntError == 0 ? defaults.readError : ntError;
        m.answers.readStatus = status;
        m.faults.FailRun(Op::Read, nth, times, kPlannedFault);
    }
}

// With writes 2, the first two writes pass and the third gets kPowerOffFault; with 0 the very
// first one does.
STRATA_EMU_API void emu_win32_cut_power_after(long writes) { M().faults.CutPowerAfter(writes, kPowerOffFault); }

STRATA_EMU_API void emu_win32_cut_at(long nth, int mode, int mediumGone) {
    // A mode that is neither of the two constants is taken as not done.
    const strata::emu::CutMode m = mode == EMU_WIN32_CUT_DONE   ? strata::emu::CutMode::Done
                                   : mode == EMU_WIN32_CUT_TORN ? strata::emu::CutMode::Torn
                                                                : strata::emu::CutMode::NotDone;
    // The torn length is passed as 0, so the plan itself carries no byte count for a torn write.
    M().faults.CutAt(nth, m, 0, mediumGone != 0, kPowerOffFault);
}

STRATA_EMU_API void emu_win32_clear_faults(void) {
    M().faults.Clear();
    M().geometryFaults.Clear();
    // Needed as well, since the answers are stored outside the plans and would outlive them.
    M().answers = PlannedAnswers{};
}

STRATA_EMU_API void emu_win32_get_counters(EmuWin32Counters *out) {
    if (out) *out = M().counters;
}

STRATA_EMU_API void emu_win32_reset_counters(void) {
    // Carried across the reset, because zeroing it would lose track of handles opened before.
    const long open = M().counters.handlesOpen;
    M().counters = EmuWin32Counters{};
    M().counters.handlesOpen = open;
}

}  // extern "C"
