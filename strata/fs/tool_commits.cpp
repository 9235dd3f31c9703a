// The tools' one-commit changes: a replacing write (its commit in write.cpp), a rename onto an
// existing name and a label. Each loads the map (finishing what a cut commit left), decides
// everything before it writes, and then writes exactly one commit.
#include "fs/tool_commits.h"

#include <cstring>

#include "frame/naming.h"
#include "frame/state.h"
#include "frame/status.h"
#include "fs/alloc_map.h"
#include "fs/engine.h"
#include "fs/files.h"
#include "fs/journal.h"
#include "fs/layout.h"
#include "fs/listing.h"

namespace strata {

namespace {

// True when number may name a stored file: 0 marks a free entry, bit 15 a file being written.
bool UsableNumber(int16_t number) { return number > 0; }

// Finds the stored file name.number other than the entry at skip (block, index) in the directory
// of dev; -1 with the iterator on it, -4 when there is none, or a device failure.
FS_ErrorCode FindOther(FS_Device *dev, const char name[8], int16_t number, const FS_Dir &skip, FS_Dir *dir) {
    FS_ErrorCode rc = OpenDir(dev, dir);
    while (ok(rc) && ok(rc = NextEntry(dir))) {
        const FS_DirEntry *e = dir->entry;
        if (dir->block == skip.block && dir->index == skip.index) continue;
        if (e->number != 0 && e->number == number && NameEquals(e->name, name, kNameLength) == 0) return FS_OK;
    }
    return rc;
}

EntryEdit EditOf(const FS_Dir &dir) {
    EntryEdit e;
    e.block = dir.block;
    e.index = dir.index;
    e.entry = *dir.entry;
    return e;
}

}  // namespace

int16_t OpenReplace(FS_Device *dev, const char name[8], int16_t number) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    if (dev == nullptr || name == nullptr) return Store(dev == nullptr ? FS_ERR_NO_DEVICE : FS_ERR_NULL_ARG);
    if (!UsableNumber(number)) return Store(FS_ERR_BAD_NAME);
    const int16_t h = TakeSlot();
    if (h < 0) return h;
    return OpenWriter(h, dev, name, number, true);
}

FS_ErrorCode RenameReplace(FS_FileDescr *from, const char toName[8], int16_t toNumber) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    if (from == nullptr || toName == nullptr) return Store(FS_ERR_NULL_ARG);
    if (from->device == nullptr) return Store(FS_ERR_NO_DEVICE);
    if (!UsableNumber(toNumber)) return Store(FS_ERR_BAD_NAME);
    FS_Device *dev = from->device;
    // What a cut commit left is finished before the directory is searched.
    FS_ErrorCode rc = LoadMap(dev);
    FS_Dir source;
    if (ok(rc)) rc = PositionByDescr(from, &source);
    if (failed(rc)) return Store(rc);
    FS_DirEntry *moved = source.entry;
    if (moved->number == toNumber && std::memcmp(moved->name, toName, kNameLength) == 0) return Store(FS_OK);

    Commit c;
    c.dev = dev;
    FS_Dir target;
    rc = FindOther(dev, toName, toNumber, source, &target);
    if (rc != FS_OK && rc != FS_ERR_NOT_FOUND) return Store(rc);
    const bool over = rc == FS_OK;
    if (!JournalRoom(dev, over && target.block != source.block ? 2 : 1)) return Store(FS_ERR_MEDIUM_FULL);
    uint8_t mid[kBlockBufferSize];
    if (over) {
        // The file under the new name is deleted in the same commit, its chain released as
        // FS_Delete releases it (nothing is written when that cannot be done).
        c.midMap = KeepMidMap(dev, mid);
        rc = ReleaseChain(&target, *target.entry, g.scratch);
        if (failed(rc)) return Store(rc);
        target.entry->number = 0;
        c.edits[c.count++] = EditOf(target);
    }
    std::memcpy(moved->name, toName, kNameLength);
    moved->number = toNumber;
    c.edits[c.count++] = EditOf(source);
    int16_t next = 0;
    return Store(CommitEdits(c, &next));
}

FS_ErrorCode SetLabel(FS_Device *dev, const char label[8]) {
    if (g.writersOpen > 0) return Store(FS_ERR_WRITER_OPEN);
    if (dev == nullptr || label == nullptr) return Store(dev == nullptr ? FS_ERR_NO_DEVICE : FS_ERR_NULL_ARG);
    FS_ErrorCode rc = LoadMap(dev);
    FS_Dir dir;
    if (ok(rc)) rc = OpenDir(dev, &dir);  // on the header block, at the volume header
    if (failed(rc)) return Store(rc);
    if (!JournalRoom(dev, 1)) return Store(FS_ERR_MEDIUM_FULL);
    Commit c;
    c.dev = dev;
    c.count = 1;
    c.edits[0].block = dir.block;
    c.edits[0].index = 0;
    std::memcpy(&c.edits[0].entry, dir.buffer, kEntrySize);
    std::memcpy(reinterpret_cast<uint8_t *>(&c.edits[0].entry) + kLabelOffset, label, kLabelLength);
    int16_t next = 0;
    return Store(CommitEdits(c, &next));
}

}  // namespace strata
