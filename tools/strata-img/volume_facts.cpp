/*
 * Reads the label, directory and space figures of a mounted volume for display, and vets a new
 * label. Directory data comes through the FS_ calls, where Must turns a failing code into a
 * Failure naming the image. Used space is counted straight from the map bytes of the mounted
 * medium and passed to SpaceFor. ReadVolumeFacts combines both, opening the directory once for the
 * header and again through ListEntries for the file count.
 */
#include "volume_facts.h"

#include "device_session.h"
#include "errors.h"
#include "file_names.h"
#include "mounted_check.h"
#include "status_words.h"

namespace strata_img {
namespace {

void Must(int rc, const Session &s, const char *what) {
    if (rc != FS_OK) throw Failure(s.path() + ": cannot read the " + std::string(what) + ": " + StatusText(rc));
}

}  // namespace

std::vector<FS_DirEntry> ListEntries(const Session &session) {
    FS_Dir dir{};
    Must(FS_OpenDir(session.device(), &dir), session, "directory");
    std::vector<FS_DirEntry> out;
    int rc;
    while ((rc = FS_ReadDir(&dir)) == FS_OK) {
        FS_DirEntry e{};
        FS_GetDirEntry(&dir, &e);
        // Slots with number 0 hold no file and are dropped.
        if (e.number != 0) out.push_back(e);
    }
    // Closed before the result is judged, because Must may throw. FS_ERR_NOT_FOUND is the normal
    // end of the directory; any other code is a real failure.
    FS_CloseDir(&dir);
    if (rc != FS_ERR_NOT_FOUND) Must(rc, session, "directory");
    return out;
}

Space ReadSpace(const Session &session) {
    const Geometry &g = session.kind().geometry;
    const int header = MountedHeader(session);
    const MediumBytes m = session.Mounted();
    int inUse = 0;
    if (header >= 0) {
        const size_t map = static_cast<size_t>(header + g.mapOffset) * static_cast<size_t>(g.blockSize);
        for (int b = g.dataStart; b < g.blockCount; ++b) {
            // The map has 2 bits per block on flash and 1 bit elsewhere. Block 1001 is in byte
            // 250, bits 2 and 3, on flash, and in byte 125, bit 1, otherwise.
            const size_t at = map + static_cast<size_t>(b) / (g.flash() ? 4 : 8);
            if (at >= m.size()) break;
            // On flash only state 3 counts as in use; released blocks do not, since compaction can
            // win them back.
            inUse += g.flash() ? ((m[at] >> (2 * (b % 4))) & 3) == 3 : (m[at] >> (b % 8)) & 1;
        }
    }
    return SpaceFor(g, inUse);
}

VolumeFacts ReadVolumeFacts(const Session &session) {
    VolumeFacts f;
    FS_Dir dir{};
    Must(FS_OpenDir(session.device(), &dir), session, "directory");
    FS_DirEntry header{};
    FS_GetDirEntry(&dir, &header);  // right after opening: the volume header
    f.label.assign(header.name, 8);
    while (!f.label.empty() && f.label.back() == ' ') f.label.pop_back();
    f.storedBlocks = static_cast<uint16_t>(header.blockCount);
    // The reserved word of the header entry packs two values: the format version in the low byte
    // and the capacity in the high byte.
    f.version = header.reserved & 0xFF;
    f.capacityUnits = (header.reserved >> 8) & 0xFF;
    f.headerBlock = dir.headerBlock;
    FS_CloseDir(&dir);

    const FS_Device *d = session.device();
    // One 16-byte slot is the volume header itself, hence the - 1: a map offset of 8 with 256-byte
    // blocks leaves 127 entries.
    f.entries = d->mapOffset * (d->blockSize / 16) - 1;
    f.files = static_cast<int>(ListEntries(session).size());
    f.blockSize = FS_BlockSize();
    // The figures are those of the map as the mount left it, counted the way put can use the
    // space, so that every command shows the same ones.
    const Space space = ReadSpace(session);
    f.totalBlocks = space.totalBlocks;
    f.sparedBlocks = space.sparedBlocks;
    f.usedBlocks = space.usedBlocks;
    f.freeBlocks = space.freeBlocks;
    f.freeEntries = f.entries > f.files ? f.entries - f.files : 0;
    // A new file needs a directory entry, so with none free the volume can take no more bytes,
    // however many blocks remain.
    f.freeBytes = f.freeEntries > 0 ? static_cast<int32_t>(space.freeBytes) : 0;
    f.deviceKiB = FS_DeviceSize();
    return f;
}

// Throws UsageError at the first rule broken and returns quietly otherwise; an empty label passes.
// The length is in bytes, and the message uses the escaped form because the label may hold
// unprintable characters.
void CheckLabel(const std::string &label) {
    const std::string shown = "the label '" + Escaped(label) + "'";
    if (label.size() > 8) throw UsageError(shown + " is longer than 8 characters");
    for (char c : label) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) throw UsageError(shown + " has a character that is not printable");
        if (c == '.') throw UsageError(shown + " cannot hold a point");
    }
}

}  // namespace strata_img
