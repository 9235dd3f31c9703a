// mv of a file to its own name in another case (X.1 to x.1), which the library refuses as a
// rename onto an existing name: one ordinary commit that stores the name in its new case (see
// shown_commit.h), so that a cut leaves the file under its old name or its new one.
#pragma once

#include "stored_files.h"

namespace strata_img {

class Session;

// Renames the file of entry from to to, a name that differs from its own in case only. False,
// with nothing written, when no single commit can carry it: without a free directory entry and
// block for the commit's scratch file, or on a medium rewritten in place (floppy, PEROM) when the
// entry that commit takes lies in another directory block than the file's (that commit rewrites
// only its own block). Throws a Failure when the commit failed.
bool RenameCaseInOneCommit(const Session &session, const StoredEntry &from, const StoredName &to);

}  // namespace strata_img
