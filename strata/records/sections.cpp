/*
 * Frames a tag stream into a header section and numbered sections, on top of the tag reader and
 * savers. Writing goes StreamSaveHeader, StreamSectionBegin, StreamWriteTag and StreamSectionEnd;
 * reading goes StreamLoadHeader, StreamToNextSection and then StreamReadTag until it answers
 * FS_SECTION_END. The slot's inSection and sectionId link these calls, and they change only after
 * the matching tag has been written or read.
 */
#include "records/sections.h"

#include "frame/state.h"
#include "frame/status.h"
#include "records/tags.h"

namespace strata {

const uint16_t streamVersionTable[kStreamKinds] = {1, 1, 0};

uint16_t GetStreamVersion(int32_t kind) {
    return (kind >= 0 && kind < kStreamKinds) ? streamVersionTable[kind] : 0xFFFF;
}

namespace {

// Maps a handle to its slot, or to null when it is out of range, so the accessors below never
// index outside g.slots.
FS_OpenFile *Slot(int16_t handle) {
    return (handle >= 0 && handle < kSlotCount) ? &g.slots[handle] : nullptr;
}

// Meant for ids whose table type is a 16-bit word, such as 99 to 102; SaveWordTag refuses ids of
// other widths.
FS_ErrorCode SaveWord(int16_t handle, uint16_t id, uint16_t value) {
    FS_Tag tag;
    InitTag(&tag);
    tag.id = id;
    tag.value.u16 = value;
    return SaveWordTag(handle, &tag);
}

bool ValidKind(int32_t kind) { return kind >= 0 && kind < kStreamKinds; }

}  // namespace

void SetSectionId(int16_t handle, uint16_t id) {
    if (FS_OpenFile *s = Slot(handle)) s->sectionId = id;
}

uint16_t GetSectionId(int16_t handle) {
    const FS_OpenFile *s = Slot(handle);
    return s ? s->sectionId : 0xFFFF;
}

void SetInSection(int16_t handle, bool inside) {
    if (FS_OpenFile *s = Slot(handle)) s->inSection = inside ? 1 : 0;
}

bool IsInSection(int16_t handle) {
    const FS_OpenFile *s = Slot(handle);
    return s != nullptr && s->inSection != 0;
}

// Writes its section tags directly, so the slot's section state is not changed and
// StreamSectionBegin can follow at once. For kind 1 the values are the header id, 1, version 1 and
// the header id again.
FS_ErrorCode StreamSaveHeader(int16_t handle, int32_t kind) {
    if (!ValidKind(kind)) return FS_ERR_NULL_ARG;
    FS_ErrorCode rc = SaveWord(handle, FS_TAG_SECTION_BEGIN, FS_HEADER_SECTION_ID);
    if (ok(rc)) rc = SaveWord(handle, FS_TAG_STREAM_KIND, static_cast<uint16_t>(kind));
    if (ok(rc)) rc = SaveWord(handle, FS_TAG_STREAM_VERSION, GetStreamVersion(kind));
    if (ok(rc)) rc = SaveWord(handle, FS_TAG_SECTION_END, FS_HEADER_SECTION_ID);
    return rc;
}

// Expects exactly the four tags of StreamSaveHeader in that order. A failure leaves the stream
// after the last tag read, with no step back.
FS_ErrorCode StreamLoadHeader(int16_t handle, int32_t kind) {
    if (!ValidKind(kind)) return FS_ERR_NULL_ARG;
    FS_Tag tag;
    FS_ErrorCode rc = ReadTag(handle, &tag);
    if (failed(rc)) return rc;
    if (tag.id != FS_TAG_SECTION_BEGIN || tag.value.u16 != FS_HEADER_SECTION_ID) return FS_ERR_BAD_TAG;

    rc = ReadTag(handle, &tag);
    if (failed(rc)) return rc;
    if (tag.id != FS_TAG_STREAM_KIND) return FS_ERR_BAD_TAG;
    if (tag.value.u16 != kind) return FS_ERR_STREAM_KIND;

    rc = ReadTag(handle, &tag);
    if (failed(rc)) return rc;
    if (tag.id != FS_TAG_STREAM_VERSION) return FS_ERR_BAD_TAG;
    // Older and equal versions are read; a newer one may hold what this library cannot.
    if (tag.value.u16 > GetStreamVersion(kind)) return FS_ERR_VERSION;

    rc = ReadTag(handle, &tag);
    if (failed(rc)) return rc;
    if (tag.id != FS_TAG_SECTION_END || tag.value.u16 != FS_HEADER_SECTION_ID) return FS_ERR_BAD_TAG;
    return FS_OK;
}

FS_ErrorCode StreamToNextSection(int16_t handle, int32_t *sectionId) {
    FS_Tag tag;
    // Every tag read consumes at least its two id bytes, so a stream that ends stops the loop
    // with the failing read's status.
    for (;;) {
        // Tags before the next section are read and dropped, but still checked: one with an
        // unknown id or a value out of range ends the search with an error.
        const FS_ErrorCode rc = ReadTag(handle, &tag);
        if (failed(rc)) return rc;
        if (tag.id == FS_TAG_SECTION_BEGIN) break;
    }
    SetSectionId(handle, tag.value.u16);
    SetInSection(handle, true);
    // Read back from the slot, so a handle without a slot gives 0xFFFF here.
    if (sectionId != nullptr) *sectionId = GetSectionId(handle);
    return FS_OK;
}

FS_ErrorCode StreamReadTag(int16_t handle, FS_Tag *tag) {
    if (tag == nullptr) return FS_ERR_NULL_ARG;
    // After the end tag, further calls answer FS_SECTION_END without reading, so a caller cannot
    // run on into the next section.
    if (!IsInSection(handle)) return FS_SECTION_END;
    const FS_ErrorCode rc = ReadTag(handle, tag);
    if (failed(rc)) return rc;
    if (tag->id == FS_TAG_SECTION_END) {
        // An end tag with another id is an error and leaves the section marked open.
        if (tag->value.u16 != GetSectionId(handle)) return FS_ERR_BAD_TAG;
        SetInSection(handle, false);
        return FS_SECTION_END;
    }
    // Sections do not nest, so a begin tag inside one is refused; it has been consumed by then.
    if (tag->id == FS_TAG_SECTION_BEGIN) return FS_ERR_BAD_TAG;
    return FS_OK;
}

FS_ErrorCode StreamSectionBegin(int16_t handle, uint16_t sectionId) {
    if (IsInSection(handle)) return FS_ERR_SECTION_OPEN;
    const FS_ErrorCode rc = SaveWord(handle, FS_TAG_SECTION_BEGIN, sectionId);
    if (failed(rc)) return rc;
    // Set after the write succeeds, so a failed begin leaves the slot closed.
    SetInSection(handle, true);
    SetSectionId(handle, sectionId);
    return FS_OK;
}

FS_ErrorCode StreamSectionEnd(int16_t handle) {
    // Ending when nothing is open writes nothing and succeeds, so a second call does no harm.
    if (!IsInSection(handle)) return FS_OK;
    const FS_ErrorCode rc = SaveWord(handle, FS_TAG_SECTION_END, GetSectionId(handle));
    // On a failed write the section stays open and its id is kept.
    if (failed(rc)) return rc;
    SetInSection(handle, false);
    return FS_OK;
}

FS_ErrorCode StreamWriteTag(int16_t handle, const FS_Tag *tag) {
    if (!IsInSection(handle)) return FS_ERR_NO_SECTION;
    return SaveTag(handle, tag);
}

}  // namespace strata
