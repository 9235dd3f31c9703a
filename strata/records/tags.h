// Tag records: a 16-bit id and a value whose width, signedness and range the tag table fixes.
// On file a tag is its id (2 bytes) and its value (4, 2 or 1 bytes), least significant byte
// first, with no separator; a stream ends with the end tag FF FF.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

struct TagRange {
    uint8_t type;      // FS_TAG_U32 ... FS_TAG_S8
    uint32_t minimum;  // signed types: the bit pattern of a signed 32-bit bound
    uint32_t maximum;
    uint16_t scale;
};

extern const TagRange tagRangeTable[FS_TAG_ID_LIMIT];

// Type code of id; the caller has checked id < FS_TAG_ID_LIMIT.
uint8_t GetTagType(uint16_t id);
// Writes id low byte first; -1 or the first failing write's status.
FS_ErrorCode PutTagId(int16_t handle, uint16_t id);

void InitTag(FS_Tag *tag);
FS_ErrorCode GetTagInfo(uint16_t id, FS_TagInfo *info);
int16_t CheckTagRange(uint16_t id, uint32_t value);
FS_ErrorCode ReadTag(int16_t handle, FS_Tag *tag);
FS_ErrorCode SaveTag(int16_t handle, const FS_Tag *tag);
FS_ErrorCode SaveByteTag(int16_t handle, const FS_Tag *tag);
FS_ErrorCode SaveWordTag(int16_t handle, const FS_Tag *tag);
FS_ErrorCode SaveLongTag(int16_t handle, const FS_Tag *tag);
FS_ErrorCode SaveFloatTag(int16_t handle, const FS_Tag *tag);
FS_ErrorCode SaveEndTag(int16_t handle);

}  // namespace strata
