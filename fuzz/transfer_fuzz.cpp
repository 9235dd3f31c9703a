// Feeds arbitrary bytes, stored as a file on a simulated floppy, to the transfer loaders: the
// date group reader, both load starts, then the MER loader until it stops answering a record or
// a break, and the track loader until it stops answering a point, each once more after that.
// Beyond the sanitizers' checks it aborts when a call returns a status outside its contract,
// leaves a loaded text without a terminator inside its member, a date value outside a byte, a
// two-state value other than 0, 1 or 255, or answers a record without consuming input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <strata/strata.h>

#include "frame/state.h"
#include "harness_support.h"
#include "sim_device.h"

namespace {

constexpr const char *kFile = "A:XFER.1";

using fuzz::Expect;
using fuzz::Fail;
using fuzz::Medium;
using fuzz::Offset;
using fuzz::OneOf;

int16_t OpenInput() { return fuzz::OpenInput(kFile); }

// Reads the date group on h (which must be at the start of the file).
void DateTime(int16_t h) {
    int16_t v[5] = {-9, -9, -9, -9, -9};
    const int rc = C2P_Get_DateTime(h, &v[0], &v[1], &v[2], &v[3], &v[4]);
    Expect(OneOf(rc, {FS_OK, C2P_BAD_VERSION, FS_ERR_EOF}), "date group status", rc);
    if (rc != C2P_BAD_VERSION)
        for (int16_t x : v) Expect(x >= 0 && x <= 255, "date value outside a byte", x);
}

// A load start of either kind; returns its status after checking the load state it left.
int LoadStart(int16_t h, int16_t type, bool ex) {
    int16_t c1 = -9, c2 = -9;
    LoadStartStructure info;
    const int rc = ex ? C2P_Do_Load_StartEx(h, type, &c1, &c2, &info) : C2P_Do_Load_Start(h, type, &c1, &c2);
    Expect(OneOf(rc, {FS_OK, C2P_TYPE_REFUSED, C2P_BAD_VERSION, C2P_BAD_ITEM, FS_ERR_EOF}), "load start status", rc);
    if (rc == FS_OK) {
        const auto &s = strata::g;
        Expect(s.stream.loadFileVersion >= 0 && s.stream.loadFileVersion <= 5, "version", s.stream.loadFileVersion);
        Expect(s.stream.textLayoutMode >= 0 && s.stream.textLayoutMode <= 2, "layout mode", s.stream.textLayoutMode);
        Expect(s.transfer.scaleCoordinates == 0 || s.transfer.scaleCoordinates == 1, "scale", 0);
        if (ex) Expect(info.year == 80 && info.date1 == 1 && info.time1 == 0, "date fields filled", rc);
    }
    return rc;
}

int Mer(int16_t h) {
    MERStructure m;
    std::memset(&m, 0xA5, sizeof m);
    const int rc = C2P_LoadFileOfMER(h, &m);
    Expect(OneOf(rc, {FS_OK, C2P_BREAK_READ, C2P_NO_RECORD, C2P_BAD_ITEM, FS_ERR_EOF}), "MER status", rc);
    Expect(std::memchr(m.text1, 0, sizeof m.text1) != nullptr, "text1 not terminated", rc);
    Expect(std::memchr(m.text2, 0, sizeof m.text2) != nullptr, "text2 not terminated", rc);
    Expect(std::memchr(m.text3, 0, sizeof m.text3) != nullptr, "text3 not terminated", rc);
    Expect(m.bool1 == 0 || m.bool1 == 1 || m.bool1 == 255, "two-state value", m.bool1);
    Expect(m.size == sizeof m, "record size", m.size);
    const int16_t last = strata::g.transfer.lastTextLayout;
    Expect(last >= 0 && last <= 2, "last layout", last);
    return rc;
}

int Track(int16_t h) {
    TrackStructure t;
    std::memset(&t, 0xA5, sizeof t);
    const int rc = C2P_LoadFileOfTrack(h, &t);
    Expect(OneOf(rc, {FS_OK, C2P_NO_RECORD, C2P_BAD_ITEM, FS_ERR_EOF}), "track status", rc);
    Expect(t.size == sizeof t, "record size", t.size);
    return rc;
}

enum class Start { Ex, Plain, DateTime };

// A start of the given kind, then records until the loader stops answering one, and one more.
void Records(Start start, int16_t type, bool mer) {
    const int16_t h = OpenInput();
    if (start == Start::DateTime)
        DateTime(h);
    else
        LoadStart(h, type, start == Start::Ex);
    for (;;) {
        const long before = Offset(h);
        const int rc = mer ? Mer(h) : Track(h);
        if (rc != FS_OK && rc != C2P_BREAK_READ) break;
        Expect(Offset(h) > before, "a record without consuming input", rc);
    }
    mer ? Mer(h) : Track(h);
    FS_CloseR(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A zone with daylight saving, so that the local-time conversions normalise across changes.
    setenv("TZ", "EST5EDT", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Medium medium;
    if (size == 0 || size > 8192) return 0;

    const int16_t w = FS_OpenW(kFile);
    Expect(w == 0 || w == 1, "cannot create the input", w);
    Expect(FS_WriteFileEx(w, data, static_cast<uint32_t>(size)) == FS_OK, "cannot write the input", 0);
    Expect(FS_CloseW(w) == FS_OK, "cannot close the input", 0);

    // Every input starts from the load state of a freshly loaded library.
    strata::g.stream = strata::StreamState{};
    strata::g.transfer = strata::TransferState{};
    // The last byte picks the host's type code (0, 9 and 17 among them: refused, and the
    // loaders then read under the state left before).
    const int16_t type = static_cast<int16_t>(data[size - 1] % 18);
    Records(Start::Ex, type, true);
    Records(Start::Plain, type, false);
    // After the date group reader, which sets only the version and the end bytes.
    Records(Start::DateTime, type, data[0] & 1);

    Expect(FS_Delete(kFile) == FS_OK, "cannot delete the input", 0);
    return 0;
}
