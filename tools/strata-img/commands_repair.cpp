// repair: brings a damaged volume back to one that check calls clean. Every file check finds
// whose chain is whole is read through the library (the map is derived data, built anew), the
// volume is formatted again with its label, and the files are stored anew under their names and
// numbers; damaged files are left out and named, and the readable part of one that ran into
// another's chain is kept in a file of its own. A copy of the image as it was is kept beside it
// (IMAGE.before-repair) before anything opens the image.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include <strata/strata.h>

#include "platform.h"

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "file_names.h"
#include "mounted_check.h"
#include "progress.h"
#include "refused_groups.h"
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
    int keepGroup = -1;  // --keep-group: the header group to keep of a volume refused for its groups
};

struct Kept {
    std::string name;  // NAME.NUM
    std::vector<uint8_t> data;
    std::string from;  // salvaged: the damaged file whose readable part it is
};

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The files repair keeps, read by the descriptors of their entries: every file whose chain is
// whole and agrees with its entry, whatever the map says of its blocks.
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
        if (std::memchr(e.name, 0, 8) != nullptr) {
            dropped.push_back(checked->name + " (its name cannot be given back)");
            continue;
        }
        FS_FileDescr fd{};
        FD_GetCurrFileDescr(&dir, &fd);
        StoredReader reader(checked->name, fd);
        kept.push_back({checked->name, reader.ReadAll(), ""});
    }
    return kept;
}

// A file that ran into another file's chain keeps the bytes of its own blocks before that, in a
// file of its own: its name with the next number no file of that name uses.
void Salvage(const CheckReport &r, const std::vector<uint8_t> &medium, int blockSize, std::vector<Kept> &kept) {
    std::set<std::string> taken;
    for (const CheckedFile &f : r.files) taken.insert(Lower(f.name));
    for (const CheckedFile &f : r.files) {
        if (f.keep || f.ownBlocks.empty()) continue;
        const std::string base = f.name.substr(0, f.name.find_last_of('.'));
        if (base.find('\0') != std::string::npos) continue;
        int number = std::atoi(f.name.c_str() + f.name.find_last_of('.') + 1);
        std::string name;
        for (int tries = 0; tries < 999; ++tries) {
            number = number % 999 + 1;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s.%03d", base.c_str(), number);
            if (taken.count(Lower(buf)) == 0) {
                name = buf;
                break;
            }
        }
        if (name.empty()) continue;
        taken.insert(Lower(name));
        Kept k{name, {}, f.name + ", which ran into " + f.ranInto};
        for (int b : f.ownBlocks) {
            const uint8_t *p = medium.data() + static_cast<size_t>(b) * static_cast<size_t>(blockSize);
            k.data.insert(k.data.end(), p + 2, p + blockSize);
        }
        kept.push_back(std::move(k));
    }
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

// A volume the library refuses for its header groups is repaired only with the group the user
// chose (--keep-group), which check lists with its files: the others are invalidated, and the
// library mounts the volume by its own rules. Nothing is written otherwise. Returns what was done,
// for the report ("" when the volume was not refused).
std::string ChooseGroup(Session &s, const RepairArgs &a, const std::function<void()> &unchanged) {
    const std::optional<RefusedGroups> refused = FindRefusedGroups(s);
    if (!refused) {
        if (a.keepGroup < 0) return "";
        unchanged();
        throw UsageError(s.path() + ": --keep-group is for a volume the library refuses for its header groups; it "
                         "mounts this one (strata-img check " + s.path() + " tells what it holds)");
    }
    const std::string list = "strata-img check " + s.path() + " lists each one with its files";
    if (a.keepGroup < 0) {
        unchanged();
        throw Failure(s.path() + ": " + RefusalText(*refused) + ". Which group holds your files is yours to "
                      "choose (" + list + "): strata-img repair " + s.path() + " --keep-group BLOCK keeps that one "
                      "and invalidates the other" + (refused->candidates.size() > 2 ? "s" : ""));
    }
    if (refused->Find(a.keepGroup) == nullptr) {
        unchanged();
        throw UsageError(s.path() + ": no header group reading current at block " + std::to_string(a.keepGroup) +
                         "; the groups are at " + refused->Blocks() + " (" + list + ")");
    }
    std::string dropped;
    for (const GroupCandidate &c : refused->candidates) {
        if (c.headerBlock != a.keepGroup) dropped += (dropped.empty() ? "" : ", ") + std::to_string(c.headerBlock);
    }
    ChangeImage(s, [&] { KeepGroup(s, *refused, a.keepGroup); });
    return "kept the header group at block " + std::to_string(a.keepGroup) + " and invalidated the one" +
           (refused->candidates.size() > 2 ? "s" : "") + " at block" + (refused->candidates.size() > 2 ? "s " : " ") +
           dropped;
}

void RunRepair(const RepairArgs &a, const Output &out) {
    const std::string backup = a.image.image + ".before-repair";
    std::vector<uint8_t> original;
    SessionOptions options(a.image.image, a.image.kind, true, false, a.image.wait);
    options.misSizedOk = true;
    options.imageFileOnly = "repair works on image files only: it formats the volume again, which is safe only "
                            "beside the copy of the image it keeps first (IMAGE.before-repair); check tells what "
                            "is wrong with this medium";
    options.beforeOpen = [&](const std::vector<uint8_t> &bytes) {
        if (!a.noBackup) WriteBackup(backup, bytes);
        original = bytes;
    };
    Session s(options);
    const Geometry &g = s.kind().geometry;
    const int64_t sizeDifference = s.recognition().sizeDifference;
    // Refused before anything was written: the copy is not kept.
    const std::string chosen = ChooseGroup(s, a, [&] {
        if (!a.noBackup && sizeDifference == 0) std::remove(backup.c_str());
    });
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
    if (!before.formatted) {
        throw Failure(s.path() + ": no volume to repair (" + before.findings.front().message +
                      "); format it to make a new one");
    }
    if (s.mountStatus() != FS_OK) throw Failure(s.path() + ": the library does not mount it: " + StatusText(s.mountStatus()));
    std::vector<std::string> dropped;
    std::vector<Kept> kept = ReadKeptFiles(s, before, dropped);
    Salvage(before, mounted, g.blockSize, kept);

    ChangeImage(s, [&] {
        Progress bar("repairing", kept.size() + 1);
        const std::string label = "A:" + before.label;
        int rc = FS_Format(label.c_str());
        if (rc != FS_OK) throw Failure(s.path() + ": formatting it again failed: " + StatusText(rc) + "; the copy is kept");
        rc = FS_Init(nullptr);
        if (rc != FS_OK) throw Failure(s.path() + ": the new volume does not mount: " + StatusText(rc));
        bar.Add(1);
        for (const Kept &k : kept) {
            StoreFile(k.name, "A:" + k.name, false, [&](StoredWriter &w) { w.Write(k.data.data(), k.data.size()); });
            bar.Add(1);
        }
    });
    const CheckReport after = CheckMounted(s);
    if (!chosen.empty()) std::cout << s.path() << ": " << chosen << "\n";
    std::cout << s.path() << ": " << before.Count(Finding::Severity::Error) << " error(s) found; the volume was formatted again"
              << (before.label.empty() ? "" : " with its label " + Escaped(before.label)) << "\n";
    if (sizeDifference != 0) {
        std::cout << "the image was " << (sizeDifference < 0 ? -sizeDifference : sizeDifference) << " bytes "
                  << (sizeDifference < 0 ? "short" : "long") << "; it has its full size now\n";
    }
    for (const Kept &k : kept) {
        if (k.from.empty()) std::cout << "kept      " << Escaped(k.name) << " (" << k.data.size() << " bytes)\n";
    }
    for (const Kept &k : kept) {
        if (!k.from.empty()) {
            std::cout << "salvaged  " << Escaped(k.name) << " (" << k.data.size() << " bytes: the readable part of " << Escaped(k.from)
                      << ")\n";
        }
    }
    for (const std::string &d : dropped) std::cout << "left out  " << Escaped(d) << " (damaged)\n";
    if (!a.noBackup) std::cout << "the image as it was is in " << backup << "\n";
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
