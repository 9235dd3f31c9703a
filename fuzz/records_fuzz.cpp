// Feeds arbitrary bytes, stored as a file on a simulated floppy, to every record loader: tags,
// sectioned tag streams, line and area headers and data, raw headers; each under the initial
// load state and under the state of a versioned transfer file. Beyond the sanitizers' checks it
// aborts when a loader returns a status outside its contract, leaves a loaded name without a
// terminator inside its member, or answers success without consuming input (which would let a
// caller loop forever on a stream that ends).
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

constexpr const char *kFile = "A:INPUT.1";

using fuzz::Expect;
using fuzz::Fail;
using fuzz::Medium;
using fuzz::Offset;
using fuzz::OneOf;

int16_t OpenInput() { return fuzz::OpenInput(kFile); }

// One record loader call; returns its status after checking it against the loader's contract.
using Loader = int (*)(int16_t h);

int LineHeader(int16_t h) {
    FS_LineHeader x;
    std::memset(&x, 0xA5, sizeof x);
    const int rc = FS_LoadLineHeader(h, &x);
    Expect(std::memchr(x.name, 0, sizeof x.name) != nullptr, "line name not terminated", rc);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_REC_BAD_FIELD, FS_REC_END}), "line header status", rc);
    return rc;
}

int AreaHeader(int16_t h) {
    FS_AreaHeader x;
    std::memset(&x, 0xA5, sizeof x);
    const int rc = FS_LoadAreaHeader(h, &x);
    Expect(std::memchr(x.name, 0, sizeof x.name) != nullptr, "area name not terminated", rc);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_REC_BAD_FIELD, FS_REC_END}), "area header status", rc);
    return rc;
}

int LineData(int16_t h) {
    FS_LineData x;
    const int rc = FS_LoadLineData(h, &x);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_REC_BAD_FIELD, FS_REC_END}), "line data status", rc);
    return rc;
}

int RawHeader(int16_t h) {
    FS_RawHeader x;
    FS_InitRawHeader(&x);
    const int rc = FS_RawReadHeader(h, &x);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_REC_BAD_FIELD, FS_REC_END}), "raw header status", rc);
    return rc;
}

int Tag(int16_t h) {
    FS_Tag t;
    const int rc = FS_ReadTag(h, &t);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_ERR_BAD_TAG, FS_REC_END}), "tag status", rc);
    if (rc == FS_OK) {
        // A tag read successfully is one the table admits, and nothing lies beyond its width.
        FS_TagInfo info;
        Expect(FS_GetTagInfo(t.id, &info) == FS_OK, "tag id beyond the table", t.id);
        const int width = (info.type & 0x7F) == FS_TAG_U8 ? 1 : (info.type & 0x7F) == FS_TAG_U16 ? 2 : 4;
        const bool sign = info.type & FS_TAG_SIGNED;
        const uint32_t widened = width == 4 ? t.value.u32
                                 : width == 2 ? (sign ? static_cast<uint32_t>(int32_t{t.value.s16}) : t.value.u16)
                                              : (sign ? static_cast<uint32_t>(int32_t{t.value.s8}) : t.value.u8);
        Expect(FS_CheckTagRange(t.id, widened) == 1, "tag value out of range", t.id);
        Expect(width == 4 || (t.value.u32 >> (8 * width)) == 0, "tag slot bytes beyond the value", t.id);
    }
    return rc;
}

// Calls one loader until it stops succeeding; every success must have consumed input.
void Repeat(Loader load) {
    const int16_t h = OpenInput();
    for (;;) {
        const long before = Offset(h);
        const int rc = load(h);
        if (rc != FS_OK) break;
        Expect(Offset(h) > before, "success without consuming input", rc);
    }
    FS_CloseR(h);
}

// The loaders in turn on one stream, as a host reading objects of several kinds would: every
// call but one at the end of the file consumes input, whatever it returns.
void Mixed(const uint8_t *data, size_t size) {
    const Loader loaders[] = {LineHeader, LineData, AreaHeader, RawHeader, Tag};
    const int16_t h = OpenInput();
    for (size_t i = 0;; ++i) {
        const long before = Offset(h);
        const int rc = loaders[(data[i % size] + i) % 5](h);
        if (rc == FS_ERR_EOF) break;
        Expect(Offset(h) > before, "a load consumed nothing", rc);
    }
    FS_CloseR(h);
}

// A host reading a sectioned stream: the header, then section after section, tag after tag.
void Sectioned(int32_t kind) {
    const int16_t h = OpenInput();
    int rc = FS_STTAG_LoadHeader(h, kind);
    Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_ERR_BAD_TAG, FS_ERR_STREAM_KIND, FS_ERR_VERSION, FS_REC_END}),
           "sectioned header status", rc);
    for (;;) {
        const long before = Offset(h);
        int32_t id = -1;
        rc = FS_STTAG_ToNextSection(h, &id);
        Expect(OneOf(rc, {FS_OK, FS_ERR_EOF, FS_ERR_BAD_TAG, FS_REC_END}), "next section status", rc);
        if (rc == FS_ERR_EOF || rc == FS_REC_END) break;
        Expect(Offset(h) > before, "section search consumed nothing", rc);
        if (rc == FS_OK) Expect(id >= 0 && id <= 0xFFFF, "section id", id);
        for (;;) {
            const long at = Offset(h);
            FS_Tag t;
            rc = FS_STTAG_ReadTag(h, &t);
            Expect(OneOf(rc, {FS_OK, FS_SECTION_END, FS_ERR_EOF, FS_ERR_BAD_TAG, FS_REC_END}),
                   "section tag status", rc);
            if (rc != FS_OK && rc != FS_ERR_BAD_TAG) break;
            Expect(Offset(h) > at, "section tag consumed nothing", rc);
        }
        if (rc == FS_ERR_EOF || rc == FS_REC_END) break;
    }
    FS_CloseR(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Medium medium;
    if (size == 0 || size > 8192) return 0;

    const int16_t w = FS_OpenW(kFile);
    Expect(w == 0 || w == 1, "cannot create the input", w);
    Expect(FS_WriteFileEx(w, data, static_cast<uint32_t>(size)) == FS_OK, "cannot write the input", 0);
    Expect(FS_CloseW(w) == FS_OK, "cannot close the input", 0);

    const struct { int16_t endByte, version; } states[] = {
        {0, 0},                                          // no load start yet
        {255, static_cast<int16_t>(1 + data[0] % 5)},    // after a load start of a version 1..5 file
    };
    for (const auto &s : states) {
        strata::g.stream.recordEndByte = s.endByte;
        strata::g.stream.loadFileVersion = s.version;
        for (Loader load : {LineHeader, AreaHeader, LineData, RawHeader, Tag}) Repeat(load);
        Mixed(data, size);
        Sectioned(data[size - 1] % 3);
    }
    strata::g.stream.recordEndByte = 0;
    strata::g.stream.loadFileVersion = 0;
    Expect(FS_Delete(kFile) == FS_OK, "cannot delete the input", 0);
    return 0;
}
