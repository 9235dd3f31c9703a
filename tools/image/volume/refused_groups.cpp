/*
 * Handles a flash volume on which several header groups read current. The search builds one
 * candidate per group, each with its own check report; the text functions name them for the user,
 * and keeping one invalidates the others and remounts. The session must have tried its mount
 * first, since the search starts from that status.
 */
#include "volume/refused_groups.h"

#include <strata/strata.h>

#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/status_words.h"

namespace strata_img {

std::string RefusedGroups::Blocks() const {
    std::string out = candidates.size() == 1 ? "block " : "blocks ";
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) out += i + 1 == candidates.size() ? " and " : ", ";
        out += std::to_string(candidates[i].headerBlock);
    }
    return out;
}

// The pointer refers into candidates and holds while that vector is unchanged; it is null when no
// candidate has the block.
const GroupCandidate *RefusedGroups::Find(int headerBlock) const {
    for (const GroupCandidate &c : candidates) {
        if (c.headerBlock == headerBlock) return &c;
    }
    return nullptr;
}

std::optional<RefusedGroups> FindRefusedGroups(const Session &session) {
    const Geometry &g = session.kind().geometry;
    if (session.mountStatus() != FS_ERR_DAMAGED || !g.flash()) return std::nullopt;
    // The mount wrote nothing: the medium is as the file holds it.
    const MediumBytes medium = session.Mounted();
    const HeaderGroups groups = FindHeaderGroups(medium, g);
    // The damaged status alone does not prove rival groups; there is a choice to offer from two
    // current ones on.
    if (groups.current.size() < 2) return std::nullopt;
    RefusedGroups refused;
    for (int b : groups.current) refused.candidates.push_back({b, CheckVolume(medium, g, b, OtherGroups::Untold)});
    return refused;
}

std::string RefusalText(const RefusedGroups &refused) {
    return "the header groups at " + refused.Blocks() + (refused.candidates.size() == 2 ? " both" : " all") +
           " read current, which no cut commit leaves: nothing tells which one is newer, and a write "
           "built on either could give away blocks the other's files hold, so the library refuses the "
           "volume (" + std::to_string(FS_ERR_DAMAGED) + ") and writes nothing to it";
}

void KeepGroup(Session &session, const RefusedGroups &refused, int headerBlock) {
    for (const GroupCandidate &c : refused.candidates) {
        // The block must be one of the candidates: this test spares just the match, so another
        // number would have each group invalidated. A failed write stops the loop with earlier
        // groups already invalidated.
        if (c.headerBlock == headerBlock) continue;
        const int rc = strata::check::InvalidateGroup(session.device(), static_cast<int16_t>(c.headerBlock));
        if (rc != FS_OK) {
            throw Failure(session.path() + ": cannot invalidate the header group at block " +
                          std::to_string(c.headerBlock) + ": " + StatusText(rc));
        }
    }
    const int rc = session.Remount();
    if (rc != FS_OK) {
        throw Failure(session.path() + ": with only the header group at block " + std::to_string(headerBlock) +
                      " current the volume still does not mount: " + StatusText(rc));
    }
}

}  // namespace strata_img
