// A flash volume the library's mount refuses for its header groups: two or more read current,
// and not as a cut commit leaves them (see the library's mount recovery), so nothing tells which
// is newer and a commit built on either could hand out blocks the other's files hold. The mount
// answers -10 and writes nothing. Whether the volume is refused is the mount's answer, never a
// rule of the tool's own; the tool names the groups the header search finds and checks the
// volume each one describes, so that the user can choose the one to keep.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "volume/volume_check.h"

namespace strata_img {

class Session;

struct GroupCandidate {
    int headerBlock = 0;
    CheckReport report;  // the volume as this group describes it (other groups untold)
};

struct RefusedGroups {
    std::vector<GroupCandidate> candidates;  // in the header search's order
    // "blocks 0 and 109", "blocks 0, 9 and 109"
    std::string Blocks() const;
    const GroupCandidate *Find(int headerBlock) const;
};

// Set when the session's mount refused a flash volume (-10) on which two or more header groups
// read current.
std::optional<RefusedGroups> FindRefusedGroups(const Session &session);

// The sentence that says why the library refuses the volume.
std::string RefusalText(const RefusedGroups &refused);

// Keeps the group at headerBlock, one of the candidates: every other one is invalidated as a
// commit invalidates the group it replaces (strata::check::InvalidateGroup), then the library mounts the volume again by its own rules. Throws a
// Failure when a write fails or the volume still does not mount.
void KeepGroup(Session &session, const RefusedGroups &refused, int headerBlock);

}  // namespace strata_img
