// The consistency check of a volume over the bytes of a medium of one of the tool's kinds: the
// library's checker (strata/check), with every name shown as ls shows it. The tool only prints
// what it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/header_groups.h"
#include "check/medium_view.h"
#include "check/volume_check.h"
#include "check/volume_figures.h"
#include "medium/image_kind.h"
#include "medium/medium_bytes.h"
#include "names/file_names.h"

namespace strata_img {

using strata::check::CheckedFile;
using strata::check::CheckReport;
using strata::check::Finding;
using strata::check::HeaderGroups;
using strata::check::OtherGroups;
using strata::check::SectorUse;
using strata::check::Space;

// The stored name of a checked file (its bytes, whatever they hold, and its number).
inline StoredName StoredNameOf(const CheckedFile &f) { return {f.nameBytes, f.number}; }

// Space for files on a volume of geometry g whose map marks inUse data blocks in use (see
// strata::check::SpaceOf).
Space SpaceFor(const Geometry &g, int inUse);

// Directory entries a volume of geometry g holds for files (see strata::check::FileEntries).
int FileEntriesFor(const Geometry &g);

// Flash: the header groups that read current (see strata::check::FindHeaderGroups).
HeaderGroups FindHeaderGroups(MediumBytes medium, const Geometry &g);

// How far a check reads a flash medium: every free block proven erased (check, repair), or not
// (the gate before a write; see strata::check::CheckRequest::scanFreeBlocks).
enum class FreeBlocks { Scanned, Unread };

// Checks the volume on medium of geometry g, whose current header block the library's mount
// found at header (-1: it found none); see strata::check::CheckVolume.
CheckReport CheckVolume(MediumBytes medium, const Geometry &g, int header = -1, OtherGroups others = OtherGroups::Errors,
                        FreeBlocks free = FreeBlocks::Scanned);

}  // namespace strata_img
