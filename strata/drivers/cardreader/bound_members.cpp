// The card-reader library's request function and the non-virtual members the drivers call, as
// the shared library defines them: each forwards to the library's own entry, bound when a
// driver first asks for a reader (bound_library.h). Built into the shared library only; the
// core, which the tests and tools link statically, calls the library as they link it.
//
// A member is only ever called on a reader object, and reader objects come only from a bound
// library, which stays bound: a member never runs unbound.
#include "drivers/cardreader/bound_library.h"
#include "lode/lode.h"

namespace strata::drivers {
namespace {

// A member function as the library exports it: a plain function taking the object first
// (thiscall on 32-bit Windows, where the object travels in ECX; GCC applies the attribute to a
// plain function type as well, and only warns under -Wpedantic that it is not a method's).
#if defined(_WIN32) && defined(__i386__)
#define LODE_MEMBER_CALL __attribute__((thiscall))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define LODE_MEMBER_CALL
#endif
// Declared but not defined, so that anything other than the member pointers matched below stops
// the build instead of getting a guessed call type.
template <class>
struct Exported;
// Splits a member pointer type into result, class and parameters, and puts the object in front:
// int (CLodePPI::*)(int16_t) becomes int (*)(CLodePPI *, int16_t). Only a plain non-const member
// matches; a const one would need a specialization of its own.
template <class R, class C, class... A>
struct Exported<R (C::*)(A...)> {
    using Function = R(LODE_MEMBER_CALL *)(C *, A...);
};
#if defined(_WIN32) && defined(__i386__)
#pragma GCC diagnostic pop
#endif

// Member gives only the call's type, taken from the declaration in lode.h; which function runs
// depends on entry alone. The compiler cannot check that the two belong together, so call this
// through LODE_FORWARD, which builds both from one name.
template <auto Member, class C, class... A>
auto Forward(BoundEntry entry, C *self, A... args) {
    using Function = typename Exported<decltype(Member)>::Function;
    // The entry is stored under a placeholder type and must be cast back to its real signature
    // before the call. Arguments convert to the declared parameter types here. EntryOf gives null
    // until binding has succeeded, and that is not tested at this point. A mangled member name
    // does not hold the return type, so a wrong one in lode.h would still bind.
    return reinterpret_cast<Function>(EntryOf(entry))(self, args...);
}

}  // namespace
}  // namespace strata::drivers

using strata::drivers::BoundEntry;
using strata::drivers::Forward;

// LODE_FORWARD(CLodePPI, PPI, lodeiReadID, this) becomes
// Forward<&CLodePPI::lodeiReadID>(BoundEntry::PPI_lodeiReadID, this). A member missing from
// LODE_BOUND_ENTRIES therefore fails to compile. The member must not be overloaded, since its
// address alone has to settle the type.
#define LODE_FORWARD(Class, Short, Name, ...) Forward<&Class::Name>(BoundEntry::Short##_##Name, __VA_ARGS__)

// Has the same name as the library's own export. The lookup goes through the loaded library's
// handle, so it finds the library's function and not this one, which would call itself without
// end. This is the one place here that triggers binding.
extern "C" int LODE_CALL lodeCustomFunction(int function, void *request) {
    // No library: it has no reader to hand out, and the request's object stays null.
    if (!strata::drivers::BindReaderLibrary()) return 0;
    using Function = int(LODE_CALL *)(int, void *);
    // The cast restores the calling convention and parameters that BoundFunction does not carry;
    // the result goes back unchanged.
    return reinterpret_cast<Function>(strata::drivers::EntryOf(BoundEntry::CustomFunction))(function, request);
}

// ---- CLodePPI ----
int CLodePPI::lodeiSetCartridge(int16_t slot) { return LODE_FORWARD(CLodePPI, PPI, lodeiSetCartridge, this, slot); }
// The object is the only argument, matching the empty parameter list (v) that ends the exported
// symbol.
uint16_t CLodePPI::lodeiReadID() { return LODE_FORWARD(CLodePPI, PPI, lodeiReadID, this); }
uint16_t CLodePPI::lodeiGetPEROMID() { return LODE_FORWARD(CLodePPI, PPI, lodeiGetPEROMID, this); }
uint16_t CLodePPI::lodeiGetFLASHID(uint32_t address) {
    return LODE_FORWARD(CLodePPI, PPI, lodeiGetFLASHID, this, address);
}
int CLodePPI::lodeiSetPointer(uint32_t address) { return LODE_FORWARD(CLodePPI, PPI, lodeiSetPointer, this, address); }
// Takes no address; one is passed separately, through lodeiSetPointer.
int CLodePPI::lodeiGetBuf(uint8_t *buffer, uint16_t length) {
    return LODE_FORWARD(CLodePPI, PPI, lodeiGetBuf, this, buffer, length);
}
// The symbol's ending jPKhtb spells these parameters: unsigned int, pointer to const unsigned
// char, unsigned short, bool. The table holds it as a fixed string, so changing a type here
// without changing the symbol still compiles and binds, but calls the entry with the wrong
// arguments.
int CLodePPI::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return LODE_FORWARD(CLodePPI, PPI, lodeiWriteBlkPEROM, this, address, data, length, verify);
}
int CLodePPI::lodeiWriteBlkFLASH(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return LODE_FORWARD(CLodePPI, PPI, lodeiWriteBlkFLASH, this, address, data, length, verify);
}
int CLodePPI::lodeiEraseSectorFLASH(uint32_t address) {
    return LODE_FORWARD(CLodePPI, PPI, lodeiEraseSectorFLASH, this, address);
}

// ---- CLodeUSB ----
int CLodeUSB::lodeiSetCartridge(int16_t slot) { return LODE_FORWARD(CLodeUSB, USB, lodeiSetCartridge, this, slot); }
// Unlike the CLodePPI counterpart, which returns a 16-bit value, this one takes two byte pointers.
// Both have the same type, so swapping them would go unnoticed by the compiler.
int CLodeUSB::GetID_PEROM(uint8_t *manufacturer, uint8_t *device) {
    return LODE_FORWARD(CLodeUSB, USB, GetID_PEROM, this, manufacturer, device);
}
int CLodeUSB::GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device) {
    return LODE_FORWARD(CLodeUSB, USB, GetID_Flash, this, address, manufacturer, device);
}
int CLodeUSB::lodeiSetPointer(uint32_t address) { return LODE_FORWARD(CLodeUSB, USB, lodeiSetPointer, this, address); }
int CLodeUSB::lodeiGetBuf(uint8_t *buffer, uint16_t length) {
    return LODE_FORWARD(CLodeUSB, USB, lodeiGetBuf, this, buffer, length);
}
int CLodeUSB::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return LODE_FORWARD(CLodeUSB, USB, lodeiWriteBlkPEROM, this, address, data, length, verify);
}
// verify and wait are neighbouring bools; their order must stay as declared, because an exchange
// compiles without complaint.
int CLodeUSB::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait) {
    return LODE_FORWARD(CLodeUSB, USB, WriteOnFlash, this, address, data, length, verify, wait);
}
int CLodeUSB::lodeiEraseSectorFLASH(uint32_t address) {
    return LODE_FORWARD(CLodeUSB, USB, lodeiEraseSectorFLASH, this, address);
}

// ---- CLodeUSBMMR ----
int CLodeUSBMMR::GetID_PEROM(uint8_t *manufacturer, uint8_t *device) {
    // CLodeUSB has a member of the same name with its own entry. The MMR prefix must stay here, or
    // the call would reach the other class's code with this object.
    return LODE_FORWARD(CLodeUSBMMR, MMR, GetID_PEROM, this, manufacturer, device);
}
int CLodeUSBMMR::GetID_Flash(uint32_t address, uint8_t *manufacturer, uint8_t *device) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, GetID_Flash, this, address, manufacturer, device);
}
int CLodeUSBMMR::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiWriteBlkPEROM, this, address, data, length, verify);
}
int CLodeUSBMMR::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, WriteOnFlash, this, address, data, length, verify, wait);
}
int CLodeUSBMMR::lodeiEraseSectorFLASH(uint32_t address) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiEraseSectorFLASH, this, address);
}
int CLodeUSBMMR::lodeiMediaFindFirstFile(const char *name, fd32_fs_lfnfind_t *found) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaFindFirstFile, this, name, found);
}
int CLodeUSBMMR::lodeiMediaFindClose() { return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaFindClose, this); }
int CLodeUSBMMR::lodeiMediaDeleteFile(const char *name) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaDeleteFile, this, name);
}
// The file is named in the call, whereas the CLodeUSBDPS counterpart takes no name.
int CLodeUSBMMR::lodeiMediaSetAttributes(const char *name, const FileTime_t *time, const FileDate_t *date,
                                         uint32_t size) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaSetAttributes, this, name, time, date, size);
}
// The read, write, attribute and close members of this class take no file handle, so the open file
// is not identified in those calls.
int CLodeUSBMMR::lodeiMediaOpenFile(const char *name, int16_t mode) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaOpenFile, this, name, mode);
}
// Here the buffer comes first and the offset last, the reverse of the PEROM and flash members,
// which begin with the address. Swapping length and offset would still compile: an offset of 70000
// in the 16-bit length would arrive as 4464.
int CLodeUSBMMR::lodeiMediaReadFileBlock(uint8_t *buffer, uint16_t length, uint32_t offset) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaReadFileBlock, this, buffer, length, offset);
}
int CLodeUSBMMR::lodeiMediaWriteFileBlock(const uint8_t *buffer, uint16_t length, uint32_t offset) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaWriteFileBlock, this, buffer, length, offset);
}
int CLodeUSBMMR::lodeiMediaGetAttributes(FileTime_t *time, FileDate_t *date, uint32_t *size) {
    return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaGetAttributes, this, time, date, size);
}
int CLodeUSBMMR::lodeiMediaCloseFile() { return LODE_FORWARD(CLodeUSBMMR, MMR, lodeiMediaCloseFile, this); }

// ---- CLodeUSBDPS ----
lodeMediaType CLodeUSBDPS::lodeiGetMdxType() { return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiGetMdxType, this); }
int CLodeUSBDPS::lodeiGetMdxInfo(USBDPS_QCARDInfo_t *info) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiGetMdxInfo, this, info);
}
int CLodeUSBDPS::lodeiWriteBlkPEROM(uint32_t address, const uint8_t *data, uint16_t length, bool verify) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiWriteBlkPEROM, this, address, data, length, verify);
}
int CLodeUSBDPS::WriteOnFlash(uint32_t address, const uint8_t *data, uint16_t length, bool verify, bool wait) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, WriteOnFlash, this, address, data, length, verify, wait);
}
int CLodeUSBDPS::lodeiEraseSectorFLASH(uint32_t address) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiEraseSectorFLASH, this, address);
}
// The exported symbol spells the second parameter fd32_fs_lfnfind_t, so USBDPS_lfnfind_t has to
// have that same layout; binding by string cannot notice a difference.
int CLodeUSBDPS::lodeiMediaFindFirstFile(const char *name, USBDPS_lfnfind_t *found) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaFindFirstFile, this, name, found);
}
int CLodeUSBDPS::lodeiMediaFindClose() { return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaFindClose, this); }
int CLodeUSBDPS::lodeiMediaDeleteFile(const char *name) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaDeleteFile, this, name);
}
// The symbol names FileTime_t and FileDate_t here, so the USBDPS_ types must match them in layout
// too.
int CLodeUSBDPS::lodeiMediaSetFileAttributes(const USBDPS_FileTime_t *time, const USBDPS_FileDate_t *date,
                                             uint32_t size) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaSetFileAttributes, this, time, date, size);
}
int CLodeUSBDPS::lodeiMediaOpenFileEx(const char *name, int16_t mode) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaOpenFileEx, this, name, mode);
}
// In contrast to the CLodeUSBMMR block calls, the file is given by handle, and a 16-bit flags
// value follows the offset. One call covers at most 65535 bytes, the limit of length.
int CLodeUSBDPS::lodeiMediaReadFile(int handle, uint8_t *buffer, uint16_t length, uint32_t offset, int16_t flags) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaReadFile, this, handle, buffer, length, offset, flags);
}
int CLodeUSBDPS::lodeiMediaWriteFile(int handle, const uint8_t *buffer, uint16_t length, uint32_t offset,
                                     int16_t flags) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaWriteFile, this, handle, buffer, length, offset, flags);
}
// Takes no handle, although the read, write and close members of this class do.
int CLodeUSBDPS::lodeiMediaGetAttributes(USBDPS_FileTime_t *time, USBDPS_FileDate_t *date, uint32_t *size) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaGetAttributes, this, time, date, size);
}
int CLodeUSBDPS::lodeiMediaCloseFile(int handle) {
    return LODE_FORWARD(CLodeUSBDPS, DPS, lodeiMediaCloseFile, this, handle);
}
