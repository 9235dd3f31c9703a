// Exports of the record encodings: tags, sectioned tag streams, line and area objects, raw
// headers. The area data calls are the line data functions exported under a second name
// (records.exports), so they have no definition of their own here.
#include <strata/strata.h>

#include "records/lines.h"
#include "records/raw.h"
#include "records/sections.h"
#include "records/tags.h"

using namespace strata;

extern "C" {

// Returns nothing, so an initialisation has no status to test, unlike the read and save calls
// below.
STRATA_API void STRATA_CALL FS_InitTag(FS_Tag *tag) { InitTag(tag); }
STRATA_API FS_ErrorCode STRATA_CALL FS_GetTagInfo(uint16_t id, FS_TagInfo *info) { return GetTagInfo(id, info); }
// The value arrives unsigned, so a negative number from a caller is seen as its 32-bit
// wrap-around: -1 becomes 4294967295.
STRATA_API int16_t STRATA_CALL FS_CheckTagRange(uint16_t id, uint32_t value) { return CheckTagRange(id, value); }
STRATA_API FS_ErrorCode STRATA_CALL FS_ReadTag(int16_t handle, FS_Tag *tag) { return ReadTag(handle, tag); }
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveTag(int16_t handle, const FS_Tag *tag) { return SaveTag(handle, tag); }
// This export and the next three each lead to a saver of one fixed width. The wrappers do not
// compare the tag with that width, so picking the matching export is up to the caller.
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveByteTag(int16_t handle, const FS_Tag *tag) {
    return SaveByteTag(handle, tag);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveWordTag(int16_t handle, const FS_Tag *tag) {
    return SaveWordTag(handle, tag);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLongTag(int16_t handle, const FS_Tag *tag) {
    return SaveLongTag(handle, tag);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveFloatTag(int16_t handle, const FS_Tag *tag) {
    return SaveFloatTag(handle, tag);
}
// Takes only the handle: the caller has no tag to fill in for the end mark.
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveEndTag(int16_t handle) { return SaveEndTag(handle); }

// The kind is passed by value here and in the load below, so a load cannot hand back a kind
// through this argument; the caller supplies one in both directions.
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SaveHeader(int16_t handle, int32_t kind) {
    return StreamSaveHeader(handle, kind);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_LoadHeader(int16_t handle, int32_t kind) {
    return StreamLoadHeader(handle, kind);
}
// The id comes back through a 32-bit signed integer, while FS_STTAG_SectionBegin takes 16 unsigned
// bits. An id handed on from here to there is narrowed, so 65537 would begin section 1.
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_ToNextSection(int16_t handle, int32_t *sectionId) {
    return StreamToNextSection(handle, sectionId);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_ReadTag(int16_t handle, FS_Tag *tag) {
    return StreamReadTag(handle, tag);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SectionBegin(int16_t handle, uint16_t sectionId) {
    return StreamSectionBegin(handle, sectionId);
}
// Names no section, so the caller cannot choose which one to end; only the handle is given.
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_SectionEnd(int16_t handle) { return StreamSectionEnd(handle); }
STRATA_API FS_ErrorCode STRATA_CALL FS_STTAG_WriteTag(int16_t handle, const FS_Tag *tag) {
    return StreamWriteTag(handle, tag);
}

STRATA_API void STRATA_CALL FS_InitLineHeader(FS_LineHeader *header) { InitLineHeader(header); }
STRATA_API void STRATA_CALL FS_InitAreaHeader(FS_AreaHeader *header) { InitAreaHeader(header); }
STRATA_API void STRATA_CALL FS_InitLineData(FS_LineData *data) { InitLineData(data); }
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLineHeader(int16_t handle, const FS_LineHeader *header) {
    return SaveLineHeader(handle, header);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveAreaHeader(int16_t handle, const FS_AreaHeader *header) {
    return SaveAreaHeader(handle, header);
}
// The area data export is this same function under a second name, so a change made here for lines
// changes areas too. The same holds for FS_InitLineData and FS_LoadLineData.
STRATA_API FS_ErrorCode STRATA_CALL FS_SaveLineData(int16_t handle, const FS_LineData *data) {
    return SaveLineData(handle, data);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadLineHeader(int16_t handle, FS_LineHeader *header) {
    return LoadLineHeader(handle, header);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadAreaHeader(int16_t handle, FS_AreaHeader *header) {
    return LoadAreaHeader(handle, header);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_LoadLineData(int16_t handle, FS_LineData *data) {
    return LoadLineData(handle, data);
}

STRATA_API void STRATA_CALL FS_InitRawHeader(FS_RawHeader *header) { InitRawHeader(header); }
STRATA_API FS_ErrorCode STRATA_CALL FS_RawWriteHeader(int16_t handle, const FS_RawHeader *header) {
    return RawWriteHeader(handle, header);
}
STRATA_API FS_ErrorCode STRATA_CALL FS_RawReadHeader(int16_t handle, FS_RawHeader *header) {
    return RawReadHeader(handle, header);
}
// The count is 32 bits and reaches RawWrite whole, without the 32767 limit that the int16_t count
// of FS_WriteFile has.
STRATA_API FS_ErrorCode STRATA_CALL FS_RawWrite(int16_t handle, const void *data, uint32_t count) {
    return RawWrite(handle, data, count);
}
// The buffer must have room for count bytes, as its size is not passed separately.
STRATA_API FS_ErrorCode STRATA_CALL FS_RawRead(int16_t handle, void *buffer, uint32_t count) {
    return RawRead(handle, buffer, count);
}

}  // extern "C"
