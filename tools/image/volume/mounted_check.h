// The consistency check of the volume a session mounted, as the library's mount left it.
#pragma once

#include "volume/volume_check.h"

namespace strata_img {

class Session;

// The current header block the library's mount found, or -1 when nothing mounted.
int MountedHeader(const Session &session);
// Throws a Failure unless the session's volume mounted, saying why not: an unformatted or blank
// image, a volume the library refuses for its header groups, foreign data.
void RequireVolume(const Session &session);
// CheckVolume over the medium as the mount left it, with the library's current header group.
CheckReport CheckMounted(const Session &session, FreeBlocks free = FreeBlocks::Scanned);
// A write onto a volume check calls inconsistent can lose files (a commit built on a damaged
// directory, map or header group): refused with a Failure that names the first error and sends
// the user to check and repair, unless --force was given. Free flash blocks are not read: a
// write that finds one not erased fails at that program (the host device's bit rule) and the
// commit it belonged to is never made, so the gate costs what the directory and chains cost,
// whatever the medium's size.
void RequireConsistent(const Session &session);

}  // namespace strata_img
