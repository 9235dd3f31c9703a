/*
 * Replaces files, looks up descriptors and remounts through the library, while block counts come
 * from the map on the medium itself. Raw images are copied beneath the library, so a test calls
 * SetImage and then PowerUp to have the new contents mounted.
 */
#include "commit_rig.h"

#include <cstring>

#include "frame/state.h"
#include "fs/tool_commits.h"

namespace strata::test {

FS_ErrorCode CommitRig::Replace(const std::string &name, int16_t number, const Bytes &bytes) {
    const int16_t h = OpenReplace(Dev(), Name8(name).c_str(), number);
    if (h < 0) return h;
    const FS_ErrorCode rc = FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const FS_ErrorCode close = FS_CloseW(h);
    // The handle is closed even after a failed write, whose error wins: a write that ran out of
    // blocks can still close with FS_OK.
    return rc != FS_OK ? rc : close;
}

FS_FileDescr CommitRig::Descr(const std::string &name, int16_t number) {
    FS_FileDescr fd;
    std::memset(&fd, 0, sizeof fd);
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    EXPECT_EQ(FS_OpenDir(Dev(), &dir), FS_OK);
    const std::string name8 = Name8(name);
    while (FS_ReadDir(&dir) == FS_OK) {
        // All eight stored bytes must match, so case and padding count.
        if (dir.entry->number == number && std::memcmp(dir.entry->name, name8.data(), 8) == 0) {
            EXPECT_EQ(FD_GetCurrFileDescr(&dir, &fd), FS_OK);
            return fd;
        }
    }
    ADD_FAILURE() << "no file " << name << "." << number;
    return fd;
}

int CommitRig::UsedBlocks() {
    MediumView view = View();
    int used = 0;
    for (int b = Sim().Geo().dataStart; b < Sim().Geo().blockCount; ++b) used += view.InUse(b);
    return used;
}

int CommitRig::FreeBlocks() { return Sim().Geo().blockCount - Sim().Geo().dataStart - UsedBlocks(); }

void CommitRig::SetImage(const Bytes &image) { std::memcpy(Sim().Raw(), image.data(), image.size()); }

void CommitRig::FillFirstDirectoryBlock() {
    const int perBlock = BlockSize() / 16;
    int used = static_cast<int>(View().Files().size());
    // The volume header takes one 16-byte slot: a 512-byte block would have 32 slots and be full
    // at 31 files.
    for (int i = 1; used < perBlock - 1; ++i, ++used) ASSERT_EQ(Store("F." + std::to_string(i), {}), FS_OK);
}

void CommitRig::FillDirectory() {
    for (int i = 1; i < 1000; ++i) {
        const FS_ErrorCode rc = Store("F." + std::to_string(i), {});
        if (rc == FS_ERR_DIR_FULL) return;
        ASSERT_EQ(rc, FS_OK);
    }
}

void CommitRig::PowerUp() {
    ResetLibraryState();
    ASSERT_EQ(Base().Init(), FS_OK);
}

}  // namespace strata::test
