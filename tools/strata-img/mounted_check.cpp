/*
 * Reads the state of a session's mounted volume and stops a write when the check finds it unfit.
 * RequireConsistent runs CheckMounted, which passes the header block from MountedHeader to
 * CheckVolume, and turns a failed report into a thrown Failure.
 */
#include "mounted_check.h"

#include <strata/strata.h>

#include "device_session.h"
#include "errors.h"
#include "file_names.h"
#include "force_flag.h"

namespace strata_img {

// Returns -1 when the volume is not mounted or its directory does not open.
int MountedHeader(const Session &session) {
    FS_Dir dir{};
    if (session.mountStatus() != FS_OK || FS_OpenDir(session.device(), &dir) != FS_OK) return -1;
    const int header = dir.headerBlock;
    FS_CloseDir(&dir);
    return header;
}

CheckReport CheckMounted(const Session &session, FreeBlocks free) {
    return CheckVolume(session.Mounted(), session.kind().geometry, MountedHeader(session), OtherGroups::Errors, free);
}

void RequireConsistent(const Session &session) {
    // With force given, the volume is not examined at all.
    if (ForceGiven()) return;
    const CheckReport r = CheckMounted(session, FreeBlocks::Unread);
    if (r.writable()) return;
    std::string first;
    for (const Finding &f : r.findings) {
        if (!f.writeSafe && first.empty()) {
            first = f.where + ": " + f.message;  // printable: names as ls shows them
        }
    }
    // Three findings that are not write-safe give the first one's text, then "; 2 more error(s)".
    int errors = 0;
    for (const Finding &f : r.findings) errors += f.writeSafe ? 0 : 1;
    throw Failure(session.path() + ": the volume is not consistent (" + first +
                  (errors > 1 ? "; " + std::to_string(errors - 1) + " more error(s)" : "") +
                  "): run strata-img check / repair first, or pass --force to write all the same");
}

}  // namespace strata_img
