// What a host does with a medium it is handed, run over media that may hold anything: mount,
// list, open and read every file (checked and unchecked), write a file, delete one, rename one,
// ask for the space, mount again and list. Every loop is bounded by what the medium can hold, so
// a call that would go on for ever (or answer outside its contract) is reported through fail.
// Shared by the mount fuzz harness and the bit-flip sweep.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <strata/strata.h>

namespace mount_exercise {

using Fail = void (*)(const char *what, int rc);

struct Seen {
    int16_t mount = 0;            // FS_Init's status
    std::vector<FS_DirEntry> entries;  // the files listed after the mount
    std::vector<int16_t> opened;  // FS_OpenR's result per listed file (by the entry's name)
};

inline std::string PathOf(const FS_DirEntry &e) {
    std::string name(e.name, 8);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return "A:" + name + "." + std::to_string(e.number);
}

// Lists the current device; the directory holds at most 1024 entries.
inline void List(FS_Device *dev, std::vector<FS_DirEntry> *out, std::vector<FS_FileDescr> *descrs, Fail fail) {
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    if (FS_OpenDir(dev, &dir) != FS_OK) return;
    for (int i = 0;; ++i) {
        if (i > 1100) fail("the directory does not end", i);
        const FS_ErrorCode rc = FS_ReadDir(&dir);
        if (rc != FS_OK) break;
        if (dir.entry->number == 0) continue;
        out->push_back(*dir.entry);
        FS_FileDescr fd;
        if (descrs && FD_GetCurrFileDescr(&dir, &fd) == FS_OK) descrs->push_back(fd);
    }
}

// Reads an open file to its end; no file is longer than the medium.
inline FS_ErrorCode ReadToEnd(int16_t h, long limit, Fail fail) {
    uint8_t buffer[1024];
    long total = 0;
    for (;;) {
        const FS_ErrorCode rc = FS_ReadFileEx(h, buffer, sizeof buffer);
        if (rc != FS_OK) return rc;
        total += static_cast<long>(sizeof buffer);
        if (total > limit) fail("a file reads longer than the medium", static_cast<int>(total / 1024));
    }
}

inline Seen Exercise(FS_Device **table, Fail fail) {
    Seen seen;
    FS_SetDeviceTable(table);
    seen.mount = FS_Init(nullptr);
    FS_Device *dev = table[0];
    if (seen.mount != FS_OK) return seen;
    const long limit = static_cast<long>(dev->blockCount) * dev->blockSize + 2048;

    std::vector<FS_FileDescr> descrs;
    List(nullptr, &seen.entries, &descrs, fail);
    for (size_t i = 0; i < seen.entries.size() && i < 64; ++i) {
        const int16_t h = FS_OpenR(PathOf(seen.entries[i]).c_str());
        seen.opened.push_back(h);
        if (h >= 0) {
            if (h > 1) fail("FS_OpenR handle", h);
            const int c = FS_Getc(h);
            if (c < -1 || c > 255) fail("FS_Getc outside -1..255", c);
            const FS_ErrorCode rc = ReadToEnd(h, limit, fail);
            if (rc == FS_OK) fail("a read past the end succeeded", rc);
            FS_CloseR(h);
        }
    }
    for (size_t i = 0; i < descrs.size() && i < 64; ++i) {
        const int16_t h = FD_OpenR_NoIntegrityTest(&descrs[i]);
        if (h >= 0) {
            ReadToEnd(h, limit, fail);
            FD_CloseR(h);
        }
    }

    const int16_t w = FS_OpenW("A:FZNEW.7");
    if (w >= 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(dev->blockSize) * 3, 0x5A);
        FS_WriteFileEx(w, bytes.data(), static_cast<uint32_t>(bytes.size()));
        FS_CloseW(w);
    }
    if (!descrs.empty()) FD_Delete(&descrs[0]);
    if (seen.entries.size() > 1) FS_Rename(PathOf(seen.entries[1]).c_str(), "A:FZMOVED.8");
    FS_BlocksUsed();
    FS_BlocksFree();

    if (FS_Init(nullptr) == FS_OK) {
        std::vector<FS_DirEntry> again;
        List(nullptr, &again, nullptr, fail);
    }
    return seen;
}

}  // namespace mount_exercise
