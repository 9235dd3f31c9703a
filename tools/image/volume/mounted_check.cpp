/*
 * Decides whether a session's volume can be used and written to, and words the refusal when it
 * cannot. One gate tells apart the reasons a mount failed; the other runs the volume check over
 * the mounted medium, with the header block taken from a directory the library opens. Both refuse
 * by throwing Failure.
 */
#include "volume/mounted_check.h"

#include <strata/strata.h>

#include "medium/device_session.h"
#include "medium/force_flag.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/refused_groups.h"

namespace strata_img {

int MountedHeader(const Session &session) {
    FS_Dir dir{};
    // The mount status is tested first, so no directory is opened on a volume that did not mount;
    // -1 also covers a directory that fails to open.
    if (session.mountStatus() != FS_OK || FS_OpenDir(session.device(), &dir) != FS_OK) return -1;
    const int header = dir.headerBlock;
    FS_CloseDir(&dir);
    return header;
}

void RequireVolume(const Session &s) {
    const int mount = s.mountStatus();
    if (mount == FS_OK) return;
    const std::string &path = s.path();
    // What the file holds tells the message.
    const std::vector<uint8_t> file = s.FileBytes();
    // The tests run from the specific to the general: a blank medium, rival header groups, foreign
    // data, then the bare status.
    if (mount == FS_ERR_NOT_FORMATTED && IsBlank(file)) {
        throw Failure(path + ": " + StatusText(mount) + "; format it with: strata-img format " + path + " --kind " +
                      s.kind().name);
    }
    if (const std::optional<RefusedGroups> refused = FindRefusedGroups(s)) {
        throw Failure(path + ": the library refuses the volume: the header groups at " + refused->Blocks() +
                      " read current; strata-img check " + path + " lists them, and strata-img repair " + path +
                      " --keep-group BLOCK keeps one");
    }
    const std::string foreign = DescribeForeign(file);
    if (!foreign.empty()) throw Failure(path + " holds data that is not a Strata volume (" + foreign + ")");
    throw Failure(path + ": cannot mount the volume: " + StatusText(mount) + "; strata-img check " + path +
                  " tells what it holds");
}

CheckReport CheckMounted(const Session &session, FreeBlocks free) {
    return CheckVolume(session.Mounted(), session.kind().geometry, MountedHeader(session), OtherGroups::Errors, free);
}

void RequireConsistent(const Session &session) {
    // Force skips the check itself, not just its refusal, so no finding is reported then.
    if (ForceGiven()) return;
    const CheckReport r = CheckMounted(session, FreeBlocks::Unread);
    if (r.writable()) return;
    std::string first;
    for (const Finding &f : r.findings) {
        if (!f.writeSafe && first.empty()) {
            first = f.where + ": " + f.message;  // printable: names as ls shows them
        }
    }
    int errors = 0;
    for (const Finding &f : r.findings) errors += f.writeSafe ? 0 : 1;
    // The first error is quoted in full, so the rest are counted without it: three errors give "2
    // more error(s)".
    throw Failure(session.path() + ": the volume is not consistent (" + first +
                  (errors > 1 ? "; " + std::to_string(errors - 1) + " more error(s)" : "") +
                  "): run strata-img check / repair first, or pass --force to write all the same");
}

}  // namespace strata_img
