// Writes the seed corpus of the mount harness: for each medium kind one input that lays the
// medium's own header, directory and map blocks back over it (so the fuzzer starts from a sound
// volume), and one that lays them over the data area's first block as well.
// Usage: mount_seeds <directory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mount_media.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mount_seeds <directory>\n");
        return 2;
    }
    for (int kind = 0; kind < mount_media::kKinds; ++kind) {
        auto sim = mount_media::MakeFormatted(kind);
        if (!sim) return 1;
        const int bs = sim->Geo().blockSize;
        std::vector<uint8_t> input{static_cast<uint8_t>(kind)};
        for (int b : mount_media::StructureBlocks(*sim)) {
            input.push_back(static_cast<uint8_t>(b));
            input.push_back(static_cast<uint8_t>(b >> 8));
            const uint8_t *at = sim->Raw() + static_cast<size_t>(b) * bs;
            input.insert(input.end(), at, at + bs);
        }
        const std::string path = std::string(argv[1]) + "/" + strata::emu::NameOf(mount_media::KindOf(kind));
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
        std::fclose(f);
    }
    return 0;
}
