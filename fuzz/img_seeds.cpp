// Writes the seed corpus of the strata-img harness (img_tool.h): for each image kind, inputs
// that lay the base image's own written blocks (header, directory, map, the files' data) back
// over it, as it is, with --kind given, and with the file short of its last 512 bytes.
// Usage: img_seeds <directory>
#include <cstdio>
#include <string>
#include <vector>

#include "img_tool.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: img_seeds <directory>\n");
        return 2;
    }
    const auto &kinds = strata_img::AllKinds();
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        const std::vector<uint8_t> &image = img_fuzz::BaseImage(kind);
        const size_t bs = static_cast<size_t>(kinds[kind].geometry.blockSize);
        std::vector<uint8_t> patches;
        for (size_t b = 0; b * bs < image.size(); ++b) {
            const uint8_t *at = image.data() + b * bs;
            bool blank = true;
            for (size_t i = 0; i < bs && blank; ++i) blank = at[i] == at[0] && (at[0] == 0 || at[0] == 0xff);
            if (blank) continue;
            patches.push_back(static_cast<uint8_t>(b));
            patches.push_back(static_cast<uint8_t>(b >> 8));
            patches.insert(patches.end(), at, at + bs);
        }
        const struct {
            const char *suffix;
            uint8_t flags;
        } variants[] = {{"", 0}, {"-kind", 1}, {"-short", 4}};
        for (const auto &v : variants) {
            std::vector<uint8_t> input{static_cast<uint8_t>(kind), v.flags, 0};
            input.insert(input.end(), patches.begin(), patches.end());
            const std::string path = std::string(argv[1]) + "/" + kinds[kind].name + v.suffix;
            img_fuzz::WriteBytes(path, input.data(), input.size());
        }
    }
    return 0;
}
