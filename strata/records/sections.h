// Sectioned tag streams: a header section with the stream's kind and version, then numbered
// sections of tags, then the end tag. Each open-file slot keeps whether a section is open and
// its id; the same two members serve writing and reading.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int kStreamKinds = 3;
// Version written, and highest version read, per stream kind.
extern const uint16_t streamVersionTable[kStreamKinds];
// The table entry for kinds 0..2, 0xFFFF for any other kind.
uint16_t GetStreamVersion(int32_t kind);

// Per-slot section state; handles other than 0 and 1 have none (setters do nothing, the
// getters answer 0xFFFF and 0).
void SetSectionId(int16_t handle, uint16_t id);
uint16_t GetSectionId(int16_t handle);
void SetInSection(int16_t handle, bool inside);
bool IsInSection(int16_t handle);

FS_ErrorCode StreamSaveHeader(int16_t handle, int32_t kind);
FS_ErrorCode StreamLoadHeader(int16_t handle, int32_t kind);
FS_ErrorCode StreamToNextSection(int16_t handle, int32_t *sectionId);
FS_ErrorCode StreamReadTag(int16_t handle, FS_Tag *tag);
FS_ErrorCode StreamSectionBegin(int16_t handle, uint16_t sectionId);
FS_ErrorCode StreamSectionEnd(int16_t handle);
FS_ErrorCode StreamWriteTag(int16_t handle, const FS_Tag *tag);

}  // namespace strata
