/*
 * Renames a file by changing the name bytes of its directory entry during the commit of a scratch
 * file. The entry is looked up first to get its address on the medium; then ~MVTMP~ is opened, the
 * device is armed with that address and the new name, and the commit carries it out. When false is
 * returned, nothing has been armed or committed.
 */
#include "case_rename.h"

#include <algorithm>
#include <cstring>

#include <strata/strata.h>

#include "device_session.h"
#include "errors.h"
#include "shown_commit.h"

namespace strata_img {
namespace {

constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kNameOffset = 4;  // bytes 4..11 of an entry

}  // namespace

bool RenameCaseInOneCommit(const Session &session, const StoredEntry &from, const StoredName &to) {
    ShownCommit commit(session);
    FS_Device *dev = commit.device().device();
    // Where the entry lies, as the library's listing finds it by the descriptor's position.
    FS_Dir dir{};
    int rc = FS_OpenDir(dev, &dir);
    int16_t block = -1;
    uint32_t address = 0;
    while (rc == FS_OK && (rc = FS_ReadDir(&dir)) == FS_OK) {
        FS_FileDescr d{};
        if (dir.entry->number == 0 || FD_GetCurrFileDescr(&dir, &d) != FS_OK || d.index != from.descr.index) continue;
        if (!(EntryStoredName(*dir.entry) == to)) break;  // not the file it was: the two-step rename decides
        block = dir.block;
        // With 512-byte blocks, index 3 of block 2 gives 1024 + 48 + 4 = 1076.
        address = static_cast<uint32_t>(dir.block) * static_cast<uint32_t>(dev->blockSize) +
                  static_cast<uint32_t>(dir.index) * kEntrySize + kNameOffset;
        break;
    }
    FS_CloseDir(&dir);
    if (block < 0 || commit.Open("~MVTMP~") < 0) return false;
    if (dev->layout == nullptr && commit.slot()->dir.block != block) {
        commit.Abandon();
        return false;
    }
    uint8_t name[8];
    // A shorter name is padded with blanks to fill the whole field.
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, to.name.data(), std::min(to.name.size(), sizeof name));
    // Must come before Commit, whose writes carry the name.
    commit.device().ArmAt(address, name);
    commit.Commit(session.path() + ": " + ShownName(from.name) + " was not renamed");
    return true;
}

}  // namespace strata_img
