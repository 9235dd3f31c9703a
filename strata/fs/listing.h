// Directory listing: the caller-owned iterator over the directory blocks of the current header.
#pragma once

#include <strata/strata.h>

namespace strata {

FS_ErrorCode OpenDir(FS_Device *dev, FS_Dir *dir);
FS_ErrorCode ReadDir(FS_Dir *dir);
// ReadDir for an iterator the same call opened with OpenDir: nothing has committed since, so the
// group it was opened on is still current and is not searched again at each block.
FS_ErrorCode NextEntry(FS_Dir *dir);
FS_ErrorCode GetDirEntry(FS_Dir *dir, FS_DirEntry *out);
FS_ErrorCode CloseDir(FS_Dir *dir);
int16_t FilesPresent(FS_Dir *dir);

// Convert the entries of the iterator's block between stored and host order.
void DecodeDirBlock(FS_Dir *dir);
void EncodeDirBlock(FS_Dir *dir);

}  // namespace strata
