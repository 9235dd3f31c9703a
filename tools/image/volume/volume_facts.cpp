#include "volume/volume_facts.h"

#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"

namespace strata_img {
namespace {

void Must(int rc, const Session &s, const char *what) {
    if (rc != FS_OK) throw Failure(s.path() + ": cannot read the " + std::string(what) + ": " + StatusText(rc));
}

// The current header block as the library finds it now (after this command's own commits too).
int CurrentHeader(const Session &s) {
    FS_Dir dir{};
    Must(FS_OpenDir(s.device(), &dir), s, "directory");
    const int header = dir.headerBlock;
    FS_CloseDir(&dir);
    return header;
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
        if (e.number != 0) out.push_back(e);
    }
    FS_CloseDir(&dir);
    if (rc != FS_ERR_NOT_FOUND) Must(rc, session, "directory");
    return out;
}

Space ReadSpace(const Session &session) {
    KindMedium m(session.Mounted(), session.kind().geometry);
    return strata::check::SpaceOf(m.view().device(), strata::check::BlocksInUse(m.view(), MountedHeader(session)));
}

VolumeFacts ReadVolumeFacts(const Session &session) {
    VolumeFacts f;
    const int header = CurrentHeader(session);
    KindMedium m(session.Mounted(), session.kind().geometry);
    const strata::check::HeaderFields h = strata::check::ReadHeaderFields(m.view(), header);
    f.label = h.label;
    f.storedBlocks = h.storedBlocks;
    f.version = h.version;
    f.capacityUnits = h.capacityUnits;
    f.headerBlock = header;

    f.entries = strata::check::FileEntries(m.view().device());
    f.files = static_cast<int>(ListEntries(session).size());
    f.blockSize = FS_BlockSize();
    // The figures are those of the map as the mount left it, counted the way put can use the
    // space, so that every command shows the same ones.
    const Space space = strata::check::SpaceOf(m.view().device(), strata::check::BlocksInUse(m.view(), header));
    f.totalBlocks = space.totalBlocks;
    f.sparedBlocks = space.sparedBlocks;
    f.usedBlocks = space.usedBlocks;
    f.freeBlocks = space.freeBlocks;
    f.freeEntries = f.entries > f.files ? f.entries - f.files : 0;
    f.freeBytes = f.freeEntries > 0 ? static_cast<int32_t>(space.freeBytes) : 0;
    f.deviceKiB = FS_DeviceSize();
    return f;
}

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
