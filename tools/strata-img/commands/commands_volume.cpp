// format, info and df.
#include <algorithm>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "commands/command_table.h"
#include "commands/write_guard.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/volume_facts.h"

namespace strata_img {

void AddLabelCommand(CommandTable &table, Output &output);  // commands_label.cpp

namespace {

using json = nlohmann::ordered_json;

struct FormatArgs {
    ImageOptions image;
    std::string label;
    bool test = false;
    bool force = false;
};

// The blocks the library's write test writes and reads back on a medium of count blocks: 0, 1,
// and every power of two below count.
std::string TestedBlocks(int count) {
    int tested = count > 0 ? 1 : 0, last = 0;
    for (int b = 1; b < count; b *= 2) {
        ++tested;
        last = b;
    }
    return "blocks 0, 1, 2, 4 ... " + std::to_string(last) + " (" + std::to_string(tested) + " of " +
           std::to_string(count) + ")";
}

void RunFormat(const FormatArgs &a, const Output &out) {
    CheckLabel(a.label);
    SessionOptions options(a.image.image, a.image.kind, true, true, a.image.wait);
    // Only blank bytes, zero bytes or a Strata volume are formatted without --force: the check
    // comes before anything opens the image.
    options.beforeOpen = [&](const std::vector<uint8_t> &bytes) {
        const std::string foreign = DescribeForeign(bytes);
        if (!foreign.empty() && !a.force) {
            throw Failure(a.image.image + " holds data that is not a Strata volume (" + foreign +
                          "); pass --force to format it all the same");
        }
    };
    Session s(options);
    if (!s.fresh() && s.mountStatus() == FS_OK && !a.force) {
        FS_Dir dir{};
        const int files = FS_FilesPresent(&dir);
        if (files > 0) {
            throw Failure(s.path() + " holds a volume with " + std::to_string(files) +
                          " file(s); pass --force to format it all the same");
        }
    }
    const std::string path = "A:" + a.label;
    ChangeImage(s, [&] {
        Progress bar(a.test ? "testing and formatting" : "formatting", 1);
        const int rc = a.test ? FS_Test(path.c_str()) : FS_Format(path.c_str());
        bar.Set(1);
        if (rc != FS_OK) {
            // The library answers a failed write test with the status it uses for a damaged file.
            const std::string why = a.test && rc == FS_ERR_DAMAGED
                                        ? "the write test ran and found a block that does not read back what was "
                                          "written (" + std::to_string(rc) + "); the medium was not formatted"
                                        : StatusText(rc);
            throw Failure(s.path() + ": " + (a.test ? "write test and format" : "format") + " failed: " + why +
                          "; the image is left as the library left it");
        }
    });
    if (a.test) Say(out, "write test passed: " + TestedBlocks(s.device()->blockCount) + " written and read back");
    // Mount the new volume to report its space.
    if (FS_Init(nullptr) == FS_OK) {
        Say(out, "formatted " + s.path() + " as " + s.kind().name + (a.label.empty() ? "" : " (label " + a.label + ")") +
                     ": " + std::to_string(ReadVolumeFacts(s).freeBytes) + " bytes free");
    }
}

json GeometryJson(const FS_Device *d) {
    json g = {{"blockSize", d->blockSize},   {"blockCount", d->blockCount}, {"headerBlock", d->headerBlock},
              {"mapOffset", d->mapOffset},   {"dataStart", d->dataStart},   {"flash", d->layout != nullptr}};
    if (d->layout != nullptr) {
        g["sectorSize"] = d->layout->sectorSize;
        g["sectorCount"] = d->layout->sectorCount;
        g["headerSectors"] = d->layout->headerSectors;
        g["groupBlocks"] = d->layout->groupBlocks;
    }
    return g;
}

void RunInfo(const ImageOptions &a, const Output &out) {
    Session s(ReadingOptions(a.image, a.kind, a.wait));
    const FS_Device *d = s.device();
    const bool mounted = s.mountStatus() == FS_OK;
    const bool knownGeometry = d->blockSize > 0;
    VolumeFacts f;
    if (mounted) f = ReadVolumeFacts(s);
    if (out.json) {
        json kinds = json::array();
        for (const ImageKind *k : s.recognition().headerKinds) kinds.push_back(k->name);
        json j = {{"image", s.path()}, {"kind", s.kind().name}, {"description", s.kind().description}, {"kinds", kinds},
                  {"bytes", s.kind().bytes}, {"mounted", mounted}, {"status", s.mountStatus()},
                  {"statusText", StatusText(s.mountStatus())}};
        if (knownGeometry) j["geometry"] = GeometryJson(d);
        if (mounted) {
            json volume;
            PutStoredText(volume, "label", f.label);
            volume.update(json{{"formatVersion", f.version},     {"storedBlockCount", f.storedBlocks},
                               {"capacityUnits", f.capacityUnits}, {"headerBlock", f.headerBlock},
                               {"files", f.files},                {"entries", f.entries}});
            j["volume"] = volume;
            j["space"] = {{"blockSize", f.blockSize}, {"totalBlocks", f.totalBlocks}, {"usedBlocks", f.usedBlocks},
                          {"freeBlocks", f.freeBlocks}, {"freeBytes", f.freeBytes}, {"freeEntries", f.freeEntries},
                          {"sparedBlocks", f.sparedBlocks},
                          {"deviceKiB", f.deviceKiB}};
        }
        std::cout << Dump(j) << "\n";
        return;
    }
    std::cout << "image          " << Echoed(s.path()) << "\n"
              << "kind           " << s.kind().name << ": " << s.kind().description << "\n";
    if (s.recognition().headerKinds.size() > 1) {
        std::cout << "               its volume's geometry fits";
        const char *sep = " ";
        for (const ImageKind *k : s.recognition().headerKinds) {
            std::cout << sep << k->name;
            sep = ", ";
        }
        std::cout << ": it can be any of them (--kind chooses)\n";
    }
    if (knownGeometry) {
        std::cout << "geometry       " << d->blockCount << " blocks of " << d->blockSize << " bytes; header at block "
                  << d->headerBlock << ", map " << d->mapOffset << " blocks after it, data from block " << d->dataStart
                  << "\n";
        if (d->layout != nullptr) {
            std::cout << "flash layout   " << d->layout->sectorCount << " erase sectors of " << d->layout->sectorSize / 1024
                      << " KiB; header groups of " << d->layout->groupBlocks << " blocks rotate through "
                      << d->layout->headerSectors << " sectors\n";
        }
    }
    if (!mounted) {
        std::cout << "volume         none: " << StatusText(s.mountStatus()) << "\n";
        return;
    }
    std::cout << "label          " << (f.label.empty() ? "(none)" : Escaped(f.label)) << "\n"
              << "format version " << f.version << "\n"
              << "header group   at block " << f.headerBlock << "\n"
              << "files          " << f.files << " of " << f.entries << " directory entries (" << f.freeEntries
              << " free)\n"
              << "space          " << f.totalBlocks << " blocks for files: " << f.usedBlocks << " used, " << f.freeBlocks
              << " free (" << f.freeBytes << " bytes free: what one new file can hold"
              << (f.freeEntries == 0 ? ", none without a free directory entry" : "") << ")\n";
    if (f.sparedBlocks > 0) {
        std::cout << "               " << f.sparedBlocks << " more blocks, one erase sector, are kept empty for "
                  << "compaction and are not counted\n";
    }
}

void RunDf(const ImageOptions &a, const Output &out) {
    Session s(ReadingOptions(a.image, a.kind, a.wait));
    RequireVolume(s);
    const VolumeFacts f = ReadVolumeFacts(s);
    if (out.json) {
        const json j = {{"image", s.path()},          {"kind", s.kind().name},        {"blockSize", f.blockSize},
                        {"totalBlocks", f.totalBlocks}, {"usedBlocks", f.usedBlocks}, {"freeBlocks", f.freeBlocks},
                        {"freeBytes", f.freeBytes},     {"deviceKiB", f.deviceKiB},   {"files", f.files},
                        {"entries", f.entries},         {"freeEntries", f.freeEntries}};
        std::cout << Dump(j) << "\n";
        return;
    }
    const int percent = f.totalBlocks > 0 ? std::min(100, (f.usedBlocks * 100 + f.totalBlocks - 1) / f.totalBlocks) : 0;
    // Free bytes are what one new file can hold: none without a free entry, whatever blocks are free.
    std::printf("%-20s %-12s %6s %7s %7s %7s %10s %4s %9s %12s\n", "Image", "Kind", "Block", "Blocks", "Used", "Free",
                "Free bytes", "Use%", "Files", "Free entries");
    std::printf("%-20s %-12s %6d %7d %7d %7d %10ld %3d%% %5d/%-3d %12d\n", Echoed(s.path()).c_str(), s.kind().name,
                f.blockSize, f.totalBlocks, f.usedBlocks, f.freeBlocks, static_cast<long>(f.freeBytes), percent, f.files,
                f.entries, f.freeEntries);
}

}  // namespace

void AddVolumeCommands(CommandTable &table, Output &output) {
    auto format = std::make_shared<FormatArgs>();
    table.Add(table.app(), "format", "create or format an image (creates it erased when it does not exist)",
              [format, &output] { RunFormat(*format, output); },
              [format](CLI::App *f) {
                  CommandTable::AddImageOptions(f, format->image);
                  f->add_option("--label", format->label, "volume label, up to 8 characters");
                  f->add_flag("--test", format->test,
                              "run the destructive write test first, and format only when it passes");
                  f->add_flag("--force", format->force, "format a volume that holds files");
              });

    auto info = std::make_shared<ImageOptions>();
    table.Add(table.app(), "info", "kind, geometry, label, format version, header group and space",
              [info, &output] { RunInfo(*info, output); },
              [info, &output](CLI::App *i) {
                  CommandTable::AddImageOptions(i, *info);
                  i->add_flag("--json", output.json, "print JSON");
              });

    auto df = std::make_shared<ImageOptions>();
    table.Add(table.app(), "df", "space in use and free", [df, &output] { RunDf(*df, output); },
              [df, &output](CLI::App *d) {
                  CommandTable::AddImageOptions(d, *df);
                  d->add_flag("--json", output.json, "print JSON");
              });

    AddLabelCommand(table, output);
}

}  // namespace strata_img
