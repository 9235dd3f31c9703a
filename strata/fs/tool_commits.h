// The library's internal interface for its own tools (strata-img, strata-mount): the changes
// the exports have no call for, each made as exactly one commit of the volume, so that a power
// cut, a pull or a failed read or write at any point leaves the volume as it was before the call
// or as it is after it, on every kind of medium. On flash the commit is one header group; on
// media rewritten in place it is one journal record that carries every entry it changes (up to
// two, in one or two directory blocks) and the label. The volume format does not change.
//
// Not exported: libstrata.so and strata.dll keep their export list, and the exports keep their
// behaviour (FS_OpenW and FS_Rename onto an existing name still answer -5).
//
// Names are given as stored: 8 bytes, padded with spaces, matched without regard to case (as the
// library matches a path), so that a name no path can carry (one holding a NUL byte) is reached
// as well. Statuses as in strata.h, stored in lastError.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

// Opens name.number on dev for writing as OpenW does, except that a stored file of that name and
// number may exist. Bytes go in with WriteRun (FS_WriteFileEx) and CloseW commits them: when a
// file of that name and number existed, that one commit points its entry at the new chain (with
// the name as given here, so the case may change) and releases the old chain; otherwise it
// commits a new entry as for OpenW. A write that failed (the file discarded at CloseW) leaves
// the old file as it was. The new chain is written into free blocks only, so the old and the new
// copy must both fit: the caller that knows the size checks it first (-3 comes at the write that
// finds no block). On floppies and PEROM chips the blocks the commit's journal needs are kept
// free as well (-3 once only those are left), so the commit never goes without one. When the
// old file's chain cannot be released as FS_Delete would release it, CloseW commits nothing and
// answers -10 (or the read failure): the old file stays. The handle, or -2, -3, -19, -51, -59
// or a device failure.
int16_t OpenReplace(FS_Device *dev, const char name[8], int16_t number);

// Renames the file from names (as FD_Delete takes it) to toName.toNumber on the same device, as
// one commit: when another file holds the new name and number it is deleted in that commit (its
// entry freed, its chain released; -10 and nothing written when its chain cannot be released as
// FS_Delete would). A new name that differs from the file's own in case only is a rename too.
// Renaming a file to its own name and number writes nothing and answers -1. -4 when from no
// longer names a file, -19 for number 0, -59 while a file is open for writing, -3 (nothing
// written) on a floppy or PEROM chip with no free block for the commit's journal.
FS_ErrorCode RenameReplace(FS_FileDescr *from, const char toName[8], int16_t toNumber);

// Sets the volume label of dev (8 bytes as stored; eight spaces for none) as one commit, whatever
// directory block has a free entry. -59 while a file is open for writing, -3 (nothing written)
// on a floppy or PEROM chip with no free block for the commit's journal, -6 unformatted.
FS_ErrorCode SetLabel(FS_Device *dev, const char label[8]);

}  // namespace strata
