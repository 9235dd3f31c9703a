// The changes the mount makes to the volume, each one commit of the library (its interface for
// tools, fs/tool_commits.h), so that a cut at any write leaves the volume as it was before the
// change or as it is after it: no scratch name, no second commit.
#pragma once

#include <functional>

#include <strata/strata.h>

#include "mount_names.h"
#include "pending_copy.h"

namespace strata_mount {

// Stores copy as the file name on dev: a new file, or in the same commit in place of the stored
// file of that name and number (which stays unless the new one is committed). True with the
// descriptor of the entry it took; false with the library status (logged) that refused it.
// settle is called after every mebibyte written (see Volume::Settle).
bool StoreCopy(FS_Device *dev, const MountName &name, const PendingCopy &copy, FS_FileDescr &stored, int &status,
               const std::function<void()> &settle);

// Renames the stored file from (named fromName) to to, in the same commit removing the stored
// file that name held, if any; to may differ from fromName in case only. True with the
// descriptor of the renamed entry, or false with a status, as above.
bool RenameStored(FS_Device *dev, FS_FileDescr from, const MountName &fromName, const MountName &to,
                  FS_FileDescr &renamed, int &status);

}  // namespace strata_mount
