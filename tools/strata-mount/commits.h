// The changes the mount makes to the volume, each through the library's commits, so that a cut
// at any write leaves the volume as before the change or as after it.
#pragma once

#include <strata/strata.h>

#include "mount_names.h"
#include "pending_copy.h"

namespace strata_mount {

// Stores copy as the file name on dev, replacing the stored file of that name and number when
// replace is set (the old one stays unless the new one is committed). The descriptor of the
// entry it took, or a library status (a Failure's, logged) through status.
bool StoreCopy(FS_Device *dev, const MountName &name, bool replace, const PendingCopy &copy, FS_FileDescr &stored,
               int &status);

// Renames the stored file from (named fromName) to to, replacing the stored file of that name,
// replaced, when there is one. The descriptor of the renamed entry, or a status, as above.
bool RenameStored(FS_Device *dev, FS_FileDescr from, const MountName &fromName, const MountName &to,
                  const FS_FileDescr *replaced, FS_FileDescr &renamed, int &status);

}  // namespace strata_mount
