// The media the mount harness starts from: a floppy, a 1 MiB flash cartridge and a PEROM
// cartridge, each formatted and holding a few files (one spanning several blocks, one empty),
// with the flash header group moved on by the commits.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "sim_device.h"

namespace mount_media {

constexpr int kKinds = 3;

inline strata::emu::Medium KindOf(int kind) {
    using strata::emu::Medium;
    return kind == 0 ? Medium::Floppy1440 : kind == 1 ? Medium::Flash1M : Medium::Perom1F5B;
}

// Null when a step fails. Leaves the library with the medium's table registered.
inline std::unique_ptr<strata::emu::SimDevice> MakeFormatted(int kind) {
    auto sim = std::make_unique<strata::emu::SimDevice>(KindOf(kind));
    static FS_Device *table[2];
    table[0] = sim->Device();
    table[1] = nullptr;
    FS_SetDeviceTable(table);
    FS_Init(nullptr);
    if (FS_Format("A:MEDIUM") != FS_OK || FS_Init(nullptr) != FS_OK) return nullptr;
    const int bs = sim->Geo().blockSize;
    struct File { const char *path; size_t size; } files[] = {
        {"A:LONG.1", static_cast<size_t>(bs) * 3 + 17}, {"A:ONE.300", 40}, {"A:EMPTY.999", 0}, {"A:TWO.2", static_cast<size_t>(bs) + 1}};
    for (const File &f : files) {
        const int16_t h = FS_OpenW(f.path);
        if (h < 0) return nullptr;
        std::vector<uint8_t> bytes(f.size);
        for (size_t i = 0; i < f.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + f.size);
        if (!bytes.empty() && FS_WriteFileEx(h, bytes.data(), static_cast<uint32_t>(bytes.size())) != FS_OK) return nullptr;
        if (FS_CloseW(h) != FS_OK) return nullptr;
    }
    if (FS_Delete("A:TWO.2") != FS_OK) return nullptr;
    return sim;
}

// Blocks of the current header group (header, directory, map), found on the medium's bytes.
inline std::vector<int> StructureBlocks(strata::emu::SimDevice &sim) {
    const strata::emu::Geometry g = sim.Geo();
    std::vector<int> blocks;
    int header = g.headerBlock;
    if (g.flash) {
        const int bps = 65536 / g.blockSize;
        for (int s = 0; s < g.headerSectors; ++s)
            for (int k = 0; (k + 1) * g.groupBlocks < bps; ++k) {
                const int b = s * bps + k * g.groupBlocks;
                if (std::memcmp(sim.Raw() + static_cast<size_t>(b) * g.blockSize + 1, "DOS", 3) == 0) header = b;
            }
    }
    const int count = g.flash ? g.groupBlocks : g.mapOffset + 1;
    for (int i = 0; i < count; ++i) blocks.push_back(header + i);
    return blocks;
}

}  // namespace mount_media
