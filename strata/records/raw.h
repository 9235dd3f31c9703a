// Raw objects: a header record of four counted fields, then a block of bytes that the library
// does not interpret and whose length the host keeps.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

void InitRawHeader(FS_RawHeader *header);
FS_ErrorCode RawWriteHeader(int16_t handle, const FS_RawHeader *header);
FS_ErrorCode RawReadHeader(int16_t handle, FS_RawHeader *header);
FS_ErrorCode RawWrite(int16_t handle, const void *data, uint32_t count);
FS_ErrorCode RawRead(int16_t handle, void *buffer, uint32_t count);

}  // namespace strata
