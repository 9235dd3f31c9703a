// Library statuses as the errno a program on the mount sees.
#pragma once

namespace strata_mount {

// The errno (positive) for a library status that is a failure: a full medium or directory is
// ENOSPC, a damaged file EIO, a write-protected medium EROFS, a missing file ENOENT. Anything
// without a closer meaning, also 0 (a failure that did not come from the library, such as the
// image file's own I/O), is EIO: never success.
int StatusErrno(int status);

}  // namespace strata_mount
