/*
 * Passes transfer files between the tests and the library on a cartridge that the rig formats when
 * it is built. Written lets the library produce a file and reads it back; Open stores given bytes
 * and leaves the file open for a load. Both take a new name from NextName, so the files of one rig
 * do not overwrite each other. The free functions build headers, and ProcessZone switches the time
 * zone for as long as it lives.
 */
#include "transfer_rig.h"

#include <cstdlib>
#include <ctime>

namespace strata::test {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TransferRig::TransferRig() : rig_({emu::Medium::Flash1M}) { rig_.Format(); }

std::string TransferRig::NextName() { return "A:XFER." + std::to_string(next_++); }

Bytes TransferRig::Written(const std::function<void(int16_t handle)> &body) {
    const std::string name = NextName();
    const int16_t w = FS_OpenW(name.c_str());
    EXPECT_GE(w, 0) << "FS_OpenW " << w;
    if (w < 0) return {};
    body(w);
    GetErrno();  // what body provoked must not discard the file
    EXPECT_EQ(FS_CloseW(w), FS_OK);
    const int16_t r = FS_OpenR(name.c_str());
    EXPECT_GE(r, 0) << "FS_OpenR " << r;
    if (r < 0) return {};
    Bytes bytes = Rest(r);
    FS_CloseR(r);
    return bytes;
}

int16_t TransferRig::Open(const Bytes &bytes) {
    const std::string name = NextName();
    const int16_t w = FS_OpenW(name.c_str());
    EXPECT_GE(w, 0) << "FS_OpenW " << w;
    if (w < 0) return w;
    EXPECT_EQ(FS_WriteFileEx(w, bytes.data(), static_cast<uint32_t>(bytes.size())), FS_OK);
    EXPECT_EQ(FS_CloseW(w), FS_OK);
    const int16_t r = FS_OpenR(name.c_str());
    EXPECT_GE(r, 0) << "FS_OpenR " << r;
    return r;
}

Bytes TransferRig::Rest(int16_t handle) {
    Bytes bytes;
    // c must be wider than a byte: 0xFF comes back as 255, and only -1 stops the loop. As -1 alone
    // does not tell the end from a read error, the error number is checked after it.
    for (int16_t c; (c = FS_Getc(handle)) != -1;) bytes.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(GetErrno(), FS_ERR_EOF);
    return bytes;
}

HeaderFileStructure HeaderForLayout(int mode) {
    HeaderFileStructure h;
    P2C_InitHeaderFileStructure(&h);
    if (mode == 1) {
        h.flagsMask |= 0x20;
        h.flags |= 0x20;
    } else if (mode == 0) {
        h.flagsMask |= 0x20;
        h.flags &= static_cast<uint8_t>(~0x20);
    }
    return h;
}

Bytes HeaderBytes(int mode, bool scaled) {
    // Scaling is asked for by leaving 0x80 clear. HeaderBytes(1) gives flags 0xA0 and mask 0x20;
    // HeaderBytes(2, true) gives 0x00 for both.
    const uint8_t flags = static_cast<uint8_t>((scaled ? 0x00 : 0x80) | (mode == 1 ? 0x20 : 0x00));
    const uint8_t mask = mode == 2 ? 0x00 : 0x20;
    return {0x05, 0x00, 0x00, 0x00, 0x01, flags, 0x00, 0x01, mask, 0x00, 0xFF};
}

namespace {

void PutZone(const std::string &assignment) {
#if defined(_WIN32)
    _putenv(assignment.c_str());
    _tzset();
#else
    const size_t eq = assignment.find('=');
    const std::string value = assignment.substr(eq + 1);
    if (value.empty())
        unsetenv("TZ");
    else
        setenv("TZ", value.c_str(), 1);
    tzset();
#endif
}

}  // namespace

ProcessZone::ProcessZone(const char *tz) {
    if (const char *old = std::getenv("TZ")) {
        had_ = true;
        // Copied, because setting TZ may invalidate the pointer getenv returned.
        saved_ = old;
    }
    PutZone(std::string("TZ=") + tz);
}

// An assignment with nothing after the = removes the variable, which restores a process that had
// none.
ProcessZone::~ProcessZone() { PutZone(had_ ? "TZ=" + saved_ : std::string("TZ=")); }

}  // namespace strata::test
