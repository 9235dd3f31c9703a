// repair: brings a damaged volume back to one that check calls clean. Every file check finds
// intact is read through the library, the volume is formatted again with its label, and the
// files are stored anew under their names and numbers; damaged files are left out and named.
// A copy of the image as it was is kept beside it first (IMAGE.before-repair).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include <strata/strata.h>

#include "platform.h"

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "local_files.h"
#include "status_words.h"
#include "stored_files.h"
#include "volume_check.h"
#include "write_guard.h"

namespace strata_img {

void AddRepairCommand(CommandTable &table, Output &output);

namespace {

struct RepairArgs {
    ImageOptions image;
    bool noBackup = false;
};

struct Kept {
    std::string name;  // NAME.NUM
    std::vector<uint8_t> data;
};

// The intact files' bytes, read by the descriptors of their entries.
std::vector<Kept> ReadIntactFiles(const Session &s, const CheckReport &r, std::vector<std::string> &dropped) {
    std::vector<Kept> kept;
    FS_Dir dir{};
    if (FS_OpenDir(s.device(), &dir) != FS_OK) throw Failure(s.path() + ": the directory cannot be read");
    int index = 0;
    while (FS_ReadDir(&dir) == FS_OK) {
        ++index;
        FS_DirEntry e{};
        FS_GetDirEntry(&dir, &e);
        if (e.number == 0) continue;
        const CheckedFile *checked = nullptr;
        for (const CheckedFile &f : r.files) {
            if (f.entry == index) checked = &f;
        }
        if (checked == nullptr) continue;
        if (!checked->intact) {
            dropped.push_back(checked->name);
            continue;
        }
        if (std::memchr(e.name, 0, 8) != nullptr) {
            dropped.push_back(checked->name + " (its name cannot be given back)");
            continue;
        }
        FS_FileDescr fd{};
        FD_GetCurrFileDescr(&dir, &fd);
        StoredReader reader(checked->name, fd);
        kept.push_back({checked->name, reader.ReadAll()});
    }
    return kept;
}

void Backup(const Session &s) {
    const std::vector<uint8_t> bytes = s.ReadImage();
    const std::string backup = s.path() + ".before-repair";
    WriteLocal(backup, [&](const auto &sink) { sink(bytes.data(), bytes.size()); });
}

void RunRepair(const RepairArgs &a, const Output &out) {
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    const CheckReport before = CheckVolume(s.ReadImage(), s.kind().geometry);
    if (before.clean()) {
        Say(out, s.path() + " is clean: nothing to repair");
        return;
    }
    if (!before.formatted) {
        throw Failure(s.path() + ": no volume to repair (" + before.findings.front().message +
                      "); format it to make a new one");
    }
    if (s.mountStatus() != FS_OK) throw Failure(s.path() + ": the library does not mount it: " + StatusText(s.mountStatus()));
    std::vector<std::string> dropped;
    const std::vector<Kept> kept = ReadIntactFiles(s, before, dropped);
    if (!a.noBackup) Backup(s);

    ChangeImage(s, [&] {
        const std::string label = "A:" + before.label;
        int rc = FS_Format(label.c_str());
        if (rc != FS_OK) throw Failure(s.path() + ": formatting it again failed: " + StatusText(rc) + "; the copy is kept");
        rc = FS_Init(nullptr);
        if (rc != FS_OK) throw Failure(s.path() + ": the new volume does not mount: " + StatusText(rc));
        for (const Kept &k : kept) {
            StoreFile(k.name, "A:" + k.name, false, [&](StoredWriter &w) { w.Write(k.data.data(), k.data.size()); });
        }
    });
    const CheckReport after = CheckVolume(s.ReadImage(), s.kind().geometry);
    std::cout << s.path() << ": " << before.Count(Finding::Severity::Error) << " error(s) found; the volume was formatted again"
              << (before.label.empty() ? "" : " with its label " + before.label) << "\n";
    for (const Kept &k : kept) std::cout << "kept      " << k.name << " (" << k.data.size() << " bytes)\n";
    for (const std::string &d : dropped) std::cout << "left out  " << d << " (damaged)\n";
    if (!a.noBackup) std::cout << "the image as it was is in " << s.path() << ".before-repair\n";
    std::cout << (after.clean() ? "clean now\n" : "still not clean\n");
    if (!after.clean()) throw Failure(s.path() + ": the repaired volume is still not consistent");
}

}  // namespace

void AddRepairCommand(CommandTable &table, Output &output) {
    auto repair = std::make_shared<RepairArgs>();
    CLI::App *r = table.Add(table.app(), "repair",
                            "make a damaged volume consistent again: keep every intact file, leave out damaged ones, "
                            "and report what was done",
                            [repair, &output] { RunRepair(*repair, output); });
    CommandTable::AddImageOptions(r, repair->image);
    r->add_flag("--no-backup", repair->noBackup, "do not keep a copy of the image as it was (IMAGE.before-repair)");
}

}  // namespace strata_img
