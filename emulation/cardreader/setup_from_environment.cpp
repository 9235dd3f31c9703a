// The set-up a test hands to another process through the environment (LODE_EMU_SETUP, see
// strata/emulator.h): the stand-in keeps its state in the process that loaded it, so a program
// started by a test finds its readers and media this way. Cartridges are backed by files and
// cards by directories, so what the program writes outlives it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <strata/emulator.h>

#include "rig.h"

namespace lode_detail {
namespace {

std::vector<std::string> Split(const std::string &s, char by, size_t most) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (parts.size() + 1 < most) {
        const size_t at = s.find(by, from);
        if (at == std::string::npos) break;
        parts.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(s.substr(from));
    return parts;
}

int ReaderNamed(const std::string &word) {
    if (word == "ppi") return LODE_EMU_PPI;
    if (word == "usb") return LODE_EMU_USB;
    if (word == "mmr") return LODE_EMU_MMR;
    if (word == "dps") return LODE_EMU_DPS;
    return -1;
}

// One item: READER[,SLOT,MEDIUM,...]. LODE_EMU_OK, or the failing set-up call's code.
int Apply(const std::string &item) {
    const std::vector<std::string> f = Split(item, ',', 5);
    const int reader = ReaderNamed(f[0]);
    if (reader < 0) return LODE_EMU_E_READER;
    int rc = lodeEmu_Attach(reader);
    if (rc != LODE_EMU_OK || f.size() == 1) return rc;
    if (f.size() < 4) return LODE_EMU_E_ARG;
    const int slot = std::atoi(f[1].c_str());
    const std::string &medium = f[2];
    if (medium == "card") {
        // The directory is the rest of the item, commas and all.
        const std::string directory = item.substr(f[0].size() + f[1].size() + f[2].size() + 3);
        return lodeEmu_InsertCardDirectory(reader, slot, directory.c_str(), 0);
    }
    if (f.size() < 5) return LODE_EMU_E_ARG;
    if (medium == "flash") {
        rc = lodeEmu_InsertFlash(reader, slot, std::atoi(f[3].c_str()));
    } else if (medium == "perom") {
        rc = lodeEmu_InsertPerom(reader, slot, static_cast<uint16_t>(std::strtoul(f[3].c_str(), nullptr, 16)));
    } else {
        return LODE_EMU_E_ARG;
    }
    return rc == LODE_EMU_OK ? lodeEmu_BackCartridgeByFile(reader, slot, f[4].c_str()) : rc;
}

}  // namespace

void ApplySetupFromEnvironment() {
    const char *setup = std::getenv("LODE_EMU_SETUP");
    if (setup == nullptr || *setup == '\0') return;
    for (const std::string &item : Split(setup, ';', static_cast<size_t>(-1))) {
        if (item.empty()) continue;
        const int rc = Apply(item);
        if (rc != LODE_EMU_OK) std::fprintf(stderr, "lodeWin32 stand-in: LODE_EMU_SETUP item '%s' failed (%d)\n", item.c_str(), rc);
    }
}

}  // namespace lode_detail
