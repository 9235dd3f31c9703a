// What the library tells about a mounted volume: its header, directory and space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "volume/volume_check.h"

namespace strata_img {

class Session;

struct VolumeFacts {
    std::string label;        // trailing blanks removed
    int version = 0;          // format version byte
    int capacityUnits = 0;    // capacity byte: size in 16 KiB units, modulo 256
    int storedBlocks = 0;     // block count recorded at format time
    int headerBlock = 0;      // current header block (moves on flash media)
    int files = 0;
    int entries = 0;          // directory entries a volume of this geometry holds
    int freeEntries = 0;      // entries no file holds: a new file takes one
    int blockSize = 0;
    int totalBlocks = 0;      // blocks files may use (strata::check::SpaceOf)
    int sparedBlocks = 0;     // flash: one erase sector kept empty for compaction
    int usedBlocks = 0;
    int freeBlocks = 0;
    int32_t freeBytes = 0;    // what one new file can hold: 0 without a free directory entry
    int32_t deviceKiB = 0;
};

// Reads the facts of the mounted volume of session (RequireVolume first). Throws a
// Failure with the library's status when the directory or the map cannot be read.
VolumeFacts ReadVolumeFacts(const Session &session);

// The space of the mounted volume as every command shows it (SpaceFor over the map of the
// current header group as the library left it).
Space ReadSpace(const Session &session);

// Entries of the directory in order, free ones left out.
std::vector<FS_DirEntry> ListEntries(const Session &session);

// The label as it may be given to format: up to 8 printable characters, no point. Throws a
// UsageError otherwise.
void CheckLabel(const std::string &label);

}  // namespace strata_img
