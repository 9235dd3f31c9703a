// repair: brings a damaged volume back to one that check calls clean. Every file check finds
// whose chain is whole is read through the library (the map is derived data, built anew), the
// volume is formatted again with its label, and the files are stored anew under their names and
// numbers; damaged files are left out and named, and the readable part of one that ran into
// another's chain is kept in a file of its own. Repair decides first, from the image as it is
// and without writing: a refused repair changes nothing and keeps no copy. Once it has decided
// to write, a copy of the image as it was is kept beside it (IMAGE.before-repair) before
// anything opens the image for writing.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include <strata/strata.h>

#include "fs/tool_commits.h"
#include "medium/platform.h"

#include "commands/command_table.h"
#include "commands/write_guard.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/refused_groups.h"
#include "volume/stored_files.h"
#include "volume/volume_check.h"

namespace strata_img {

void AddRepairCommand(CommandTable &table, Output &output);

namespace {

struct RepairArgs {
    ImageOptions image;
    bool noBackup = false;
    int keepGroup = -1;  // --keep-group: the header group to keep of a volume refused for its groups
};

struct Kept {
    StoredName name;   // the bytes and number it is stored under
    std::vector<uint8_t> data;
    std::string duplicateOf;  // a second entry of a name: the file the library finds by it
    std::string from;         // stored under another name, or salvaged: where its bytes come from
    bool salvaged = false;    // the readable part of a damaged file
};

// The files repair keeps, read by the descriptors of their entries: every file whose chain is
// whole and agrees with its entry, whatever the map says of its blocks and whatever bytes its
// name holds.
std::vector<Kept> ReadKeptFiles(const Session &s, const CheckReport &r, std::vector<std::string> &dropped) {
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
        if (!checked->keep) {
            if (checked->ownBlocks.empty()) dropped.push_back(checked->name);
            continue;
        }
        FS_FileDescr fd{};
        FD_GetCurrFileDescr(&dir, &fd);
        StoredReader reader(checked->name, fd);
        kept.push_back({StoredNameOf(*checked), reader.ReadAll(), checked->duplicateOf, "", false});
    }
    return kept;
}

// Where a file goes on the new volume: wanted when no other file takes that name (unless it must
// move), else the first free number after it; taken gets it. nullopt when every number is taken.
std::optional<StoredName> Place(const StoredName &wanted, bool mustMove, std::vector<StoredName> &taken) {
    if (!mustMove && std::find(taken.begin(), taken.end(), wanted) == taken.end()) {
        taken.push_back(wanted);
        return wanted;
    }
    int number = wanted.number;
    for (int tries = 0; tries < 999; ++tries) {
        number = number % 999 + 1;
        const StoredName candidate{wanted.name, number};
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) {
            taken.push_back(candidate);
            return candidate;
        }
    }
    return std::nullopt;
}

// Files that cannot keep their name and number: a second entry of a name the library finds
// first elsewhere keeps its bytes under the next free number of its name; a file that ran into
// another file's chain keeps the bytes of its own blocks before that, in a file of its own,
// numbered so too. Every other file keeps its name's bytes exactly, NUL bytes included: files are
// stored by their name as stored, never through a path.
void Rename(const CheckReport &r, const strata::check::MediumView &medium, std::vector<Kept> &kept,
            std::vector<std::string> &dropped) {
    std::vector<StoredName> taken;
    for (const CheckedFile &f : r.files) taken.push_back(StoredNameOf(f));
    for (auto k = kept.begin(); k != kept.end();) {
        if (k->duplicateOf.empty()) {
            ++k;
            continue;
        }
        const std::string was = ShownName(k->name);
        const std::string why = "a second file of the name of " + k->duplicateOf;
        const std::optional<StoredName> name = Place(k->name, true, taken);
        if (!name) {
            dropped.push_back(was + " (" + why + ", and no number of that name is free)");
            k = kept.erase(k);
            continue;
        }
        k->from = was + ", " + why;
        k->name = *name;
        ++k;
    }
    for (const CheckedFile &f : r.files) {
        if (f.keep || f.ownBlocks.empty()) continue;
        const std::optional<StoredName> name = Place(StoredNameOf(f), true, taken);
        if (!name) continue;
        kept.push_back({*name, strata::check::OwnBytes(medium, f), "",
                        "the readable part of " + f.name + ", which ran into " + f.ranInto, true});
    }
}

// Stores a kept file on the new volume under its name's bytes.
void StoreKept(FS_Device *device, const Kept &k) {
    StoreFile(device, k.name, false, ShownName(k.name), [&](StoredWriter &w) { w.Write(k.data.data(), k.data.size()); });
}

// The image's bytes as they were, beside it, written before the image is opened.
void WriteBackup(const std::string &backup, const std::vector<uint8_t> &bytes) {
    const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure(backup + ": cannot keep the copy of the image: " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw Failure(backup + ": cannot write the copy of the image: " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed) throw Failure(backup + ": cannot flush the copy of the image");
}

const char *kImageFileOnly =
    "repair works on image files only: it formats the volume again, which is safe only beside the copy of the "
    "image it keeps first (IMAGE.before-repair); check tells what is wrong with this medium";

// What repair will do, decided from the image as it is, before anything writes to it.
struct Plan {
    std::vector<uint8_t> file;  // the image file's bytes as the decision saw them
    bool nothing = false;       // clean, of its size, and the mount changes nothing: no write at all
};

// Decides from a reading session, whose mount changes nothing in the file: an image that holds no
// volume (a FAT image, a text file given --kind), a volume the library refuses for its header
// groups without a valid --keep-group, or --keep-group for a volume that is not refused, is
// refused here, so that nothing is written, cut, padded or copied for it.
Plan Decide(const RepairArgs &a) {
    Plan plan;
    SessionOptions options(a.image.image, a.image.kind, false, false, a.image.wait);
    options.misSizedOk = true;
    options.imageFileOnly = kImageFileOnly;
    options.beforeOpen = [&](const std::vector<uint8_t> &bytes) { plan.file = bytes; };
    Session s(options);
    const std::optional<RefusedGroups> refused = FindRefusedGroups(s);
    const std::string list = "strata-img check " + s.path() + " lists each one with its files";
    if (refused) {
        if (a.keepGroup < 0) {
            throw Failure(s.path() + ": " + RefusalText(*refused) + ". Which group holds your files is yours to "
                          "choose (" + list + "): strata-img repair " + s.path() + " --keep-group BLOCK keeps that one "
                          "and invalidates the other" + (refused->candidates.size() > 2 ? "s" : ""));
        }
        if (refused->Find(a.keepGroup) == nullptr) {
            throw UsageError(s.path() + ": no header group reading current at block " + std::to_string(a.keepGroup) +
                             "; the groups are at " + refused->Blocks() + " (" + list + ")");
        }
        return plan;
    }
    if (a.keepGroup >= 0) {
        throw UsageError(s.path() + ": --keep-group is for a volume the library refuses for its header groups; it "
                         "mounts this one (strata-img check " + s.path() + " tells what it holds)");
    }
    const CheckReport r = CheckMounted(s);
    if (!r.formatted) {
        throw Failure(s.path() + ": no volume to repair (" + r.findings.front().message +
                      "); nothing was written. strata-img format makes a new volume");
    }
    if (s.mountStatus() != FS_OK) throw Failure(s.path() + ": the library does not mount it: " + StatusText(s.mountStatus()));
    const MediumBytes before = s.before(), now = s.Mounted();
    const bool mountChanges = before.size() != now.size() || std::memcmp(before.data(), now.data(), now.size()) != 0;
    plan.nothing = r.clean() && r.blocksLeaked == 0 && s.recognition().sizeDifference == 0 && !mountChanges;
    return plan;
}

// A volume the library refuses for its header groups, with the group the user chose (Decide
// checked it): the others are invalidated, and the library mounts the volume by its own rules.
std::string KeepChosenGroup(Session &s, int keepGroup) {
    const std::optional<RefusedGroups> refused = FindRefusedGroups(s);
    if (!refused || refused->Find(keepGroup) == nullptr) {
        throw Failure(s.path() + ": the volume changed while repair looked at it; run repair again");
    }
    std::string dropped;
    for (const GroupCandidate &c : refused->candidates) {
        if (c.headerBlock != keepGroup) dropped += (dropped.empty() ? "" : ", ") + std::to_string(c.headerBlock);
    }
    ChangeImage(s, [&] { KeepGroup(s, *refused, keepGroup); });
    return "kept the header group at block " + std::to_string(keepGroup) + " and invalidated the one" +
           (refused->candidates.size() > 2 ? "s" : "") + " at block" + (refused->candidates.size() > 2 ? "s " : " ") +
           dropped;
}

void RunRepair(const RepairArgs &a, const Output &out) {
    const Plan plan = Decide(a);
    if (plan.nothing) {
        Say(out, a.image.image + " is clean: nothing to repair");
        return;
    }
    const std::string backup = a.image.image + ".before-repair";
    std::vector<uint8_t> original;
    SessionOptions options(a.image.image, a.image.kind, true, false, a.image.wait);
    options.misSizedOk = true;
    options.imageFileOnly = kImageFileOnly;
    options.beforeOpen = [&](const std::vector<uint8_t> &bytes) {
        // Another process may have written between the decision and this lock.
        if (bytes != plan.file) {
            throw Failure(a.image.image + ": the image changed while repair looked at it; nothing was written: run "
                          "repair again");
        }
        if (!a.noBackup) WriteBackup(backup, bytes);
        original = bytes;
    };
    Session s(options);
    const Geometry &g = s.kind().geometry;
    const int64_t sizeDifference = s.recognition().sizeDifference;
    const std::string chosen = a.keepGroup >= 0 ? KeepChosenGroup(s, a.keepGroup) : "";
    const std::vector<uint8_t> mounted = s.Mounted();
    const CheckReport before = CheckVolume(mounted, g, MountedHeader(s));
    if (before.clean() && before.blocksLeaked == 0) {
        const bool changed = original != mounted;
        if (!changed && !a.noBackup) std::remove(backup.c_str());
        if (!chosen.empty()) {
            Say(out, s.path() + ": " + chosen + "; clean now" + (a.noBackup ? "" : " (the image as it was is in " + backup + ")"));
            return;
        }
        Say(out, s.path() + " is clean: nothing to repair" +
                     (sizeDifference < 0 ? "; its missing " + std::to_string(-sizeDifference) + " bytes were added, erased"
                      : sizeDifference > 0 ? "; the " + std::to_string(sizeDifference) + " bytes past its end were cut off"
                      : changed ? "; the mount finished what a cut left"
                                : "") +
                     (changed && !a.noBackup ? " (the image as it was is in " + backup + ")" : ""));
        return;
    }
    if (!before.formatted || s.mountStatus() != FS_OK) {
        throw Failure(s.path() + ": the volume changed while repair looked at it; run repair again");
    }
    std::vector<std::string> dropped;
    std::vector<Kept> kept = ReadKeptFiles(s, before, dropped);
    KindMedium view(mounted, g);
    Rename(before, view.view(), kept, dropped);

    ChangeImage(s, [&] {
        Progress bar("repairing", kept.size() + 1);
        int rc = FS_Format("A:");
        if (rc != FS_OK) throw Failure(s.path() + ": formatting it again failed: " + StatusText(rc) + "; the copy is kept");
        rc = FS_Init(nullptr);
        if (rc != FS_OK) throw Failure(s.path() + ": the new volume does not mount: " + StatusText(rc));
        // The label's bytes as stored, whatever they hold: no path carries a NUL.
        if (!before.label.empty()) {
            char label[8];
            std::memset(label, ' ', sizeof label);
            std::memcpy(label, before.label.data(), std::min(before.label.size(), sizeof label));
            rc = strata::SetLabel(s.device(), label);
            if (rc != FS_OK) throw Failure(s.path() + ": the label was not given back: " + StatusText(rc) + "; the copy is kept");
        }
        bar.Add(1);
        for (const Kept &k : kept) {
            StoreKept(s.device(), k);
            bar.Add(1);
        }
    });
    const CheckReport after = CheckMounted(s);
    if (!chosen.empty()) std::cout << Echoed(s.path()) << ": " << chosen << "\n";
    std::cout << Echoed(s.path()) << ": " << before.Count(Finding::Severity::Error) << " error(s) found; the volume was formatted again"
              << (before.label.empty() ? "" : " with its label " + Escaped(before.label)) << "\n";
    if (sizeDifference != 0) {
        std::cout << "the image was " << (sizeDifference < 0 ? -sizeDifference : sizeDifference) << " bytes "
                  << (sizeDifference < 0 ? "short" : "long") << "; it has its full size now\n";
    }
    for (const bool salvaged : {false, true}) {
        for (const Kept &k : kept) {
            if (k.salvaged != salvaged) continue;
            std::cout << (salvaged ? "salvaged  " : "kept      ") << ShownName(k.name) << " (" << k.data.size() << " bytes"
                      << (k.from.empty() ? "" : ": " + k.from) << ")\n";
        }
    }
    for (const std::string &d : dropped) std::cout << "left out  " << d << (d.find(" (") == std::string::npos ? " (damaged)" : "") << "\n";
    if (!a.noBackup) std::cout << "the image as it was is in " << Echoed(backup) << "\n";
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
    r->add_option("--keep-group", repair->keepGroup,
                  "a volume the library refuses because several header groups read current: keep the group at "
                  "this block (check lists each one with its files) and invalidate the others")
        ->check(CLI::NonNegativeNumber);
}

}  // namespace strata_img
