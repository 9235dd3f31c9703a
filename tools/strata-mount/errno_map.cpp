#include "errno_map.h"

#include <cerrno>

#include <strata/strata.h>

namespace strata_mount {

int StatusErrno(int status) {
    switch (status) {
        case FS_ERR_DIR_FULL:
        case FS_ERR_MEDIUM_FULL: return ENOSPC;
        case FS_ERR_NOT_FOUND: return ENOENT;
        case FS_ERR_EXISTS: return EEXIST;
        case FS_ERR_BAD_NAME: return EINVAL;
        case FS_ERR_WRITE_PROTECTED: return EROFS;
        case FS_ERR_NO_SLOT:
        case FS_ERR_WRITER_OPEN: return EBUSY;
        default: return EIO;  // damage (-10, an early end), the device and its transfers, anything unknown
    }
}

}  // namespace strata_mount
