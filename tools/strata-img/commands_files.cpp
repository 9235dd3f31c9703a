// ls, put, get, rm and mv.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "mounted_check.h"
#include "file_names.h"
#include "local_files.h"
#include "progress.h"
#include "status_words.h"
#include "stored_files.h"
#include "volume_facts.h"
#include "write_guard.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

// Lists, stores, fetches, removes and renames the files of an image's volume. Each Run function
// parses its stored names before it opens a Session, so a bad name fails before the image is
// touched, and then requires a volume. The commands that write also require a consistent one and
// make their library calls inside ChangeImage, which saves the session whether or not the change
// throws. AddFileCommands ties each command to an argument struct that the parser fills before the
// Run function reads it.
struct Listed {
    FS_DirEntry entry;
    std::string name;
    long bytes = -1;      // -1 when the file cannot be read
    std::string problem;  // why not
};

// Every file of the directory with its size in bytes, which only reading the file tells. Each
// file is opened by the descriptor of its entry, so a damaged entry or a name that cannot be
// written as a path is still listed.
std::vector<Listed> ListFiles(const Session &s) {
    std::vector<Listed> out;
    FS_Dir dir{};
    int rc = FS_OpenDir(s.device(), &dir);
    if (rc != FS_OK) throw Failure(s.path() + ": cannot read the directory: " + StatusText(rc));
    while ((rc = FS_ReadDir(&dir)) == FS_OK) {
        Listed l;
        FS_GetDirEntry(&dir, &l.entry);
        // An entry with number 0 is passed over and counts in no total.
        if (l.entry.number == 0) continue;
        l.name = EntryName(l.entry);
        FS_FileDescr fd{};
        FD_GetCurrFileDescr(&dir, &fd);
        // A negative handle is a status code. It is kept as the entry's problem, so one bad file
        // does not end the listing.
        const int16_t h = FD_OpenR(&fd);
        if (h < 0) {
            l.problem = StatusText(h);
        } else {
            long n = 0;
            // The content is thrown away and only its length is added up. When the read breaks
            // off, the partial count is dropped and bytes stays -1.
            const int32_t why = ReadStream(h, [&](const uint8_t *, size_t count) { n += static_cast<long>(count); });
            FS_CloseR(h);
            if (why == FS_OK) {
                l.bytes = n;
            } else {
                l.problem = StatusText(static_cast<int>(why));
            }
        }
        out.push_back(l);
    }
    // FS_ERR_NOT_FOUND is how the directory ends normally. Any other status means the list is cut
    // short, so it is thrown and not shown as complete.
    if (rc != FS_ERR_NOT_FOUND) throw Failure(s.path() + ": cannot read the directory: " + StatusText(rc));
    return out;
}

void RunLs(const ImageOptions &a, const Output &out) {
    Session s({a.image, a.kind, false, false, a.wait});
    s.RequireVolume();
    const VolumeFacts f = ReadVolumeFacts(s);
    const std::vector<Listed> files = ListFiles(s);
    long bytes = 0, blocks = 0;
    int damaged = 0;
    // Blocks count for every file, bytes only for the readable ones. A file of 1000 bytes in 4
    // blocks beside an unreadable one of 3 blocks gives 7 blocks, 1000 bytes and 1 damaged.
    for (const Listed &l : files) {
        blocks += l.entry.blockCount;
        if (l.bytes >= 0) bytes += l.bytes;
        else ++damaged;
    }
    if (out.json) {
        json list = json::array();
        for (const Listed &l : files) {
            json j = {{"file", l.name}};
            PutStoredText(j, "name", Unpadded(l.entry.name, sizeof l.entry.name));
            // The top bit of the 16-bit number is masked off, so 0x8005 is shown as 5.
            j.update(json{{"number", l.entry.number & 0x7FFF},
                      {"blocks", l.entry.blockCount},
                      {"firstBlock", l.entry.firstBlock},
                      {"bytes", l.bytes >= 0 ? json(l.bytes) : json(nullptr)}});
            if (!l.problem.empty()) j["problem"] = l.problem;
            list.push_back(j);
        }
        json j = {{"image", s.path()}, {"kind", s.kind().name}};
        PutStoredText(j, "label", f.label);
        j.update(json{{"files", list}, {"totalFiles", files.size()}, {"totalBytes", bytes}, {"totalBlocks", blocks},
                      {"unreadable", damaged}, {"freeBytes", f.freeBytes}, {"freeBlocks", f.freeBlocks}});
        std::cout << Dump(j) << "\n";
        // The JSON carries the damaged files as "unreadable" and a "problem" for each, so the
        // warning on standard error below belongs to the text form only.
        return;
    }
    std::cout << " Volume " << (f.label.empty() ? "(no label)" : Escaped(f.label)) << " in " << s.path() << " ("
              << s.kind().name << ", " << f.blockSize << "-byte blocks)\n\n";
    for (const Listed &l : files) {
        if (l.bytes >= 0) {
            std::printf("%-13s %10ld bytes %6d block%s\n", l.name.c_str(), l.bytes, l.entry.blockCount,
                        l.entry.blockCount == 1 ? "" : "s");
        } else {
            // The singular "block" is padded with a space here because the reason follows it and
            // has to stay in its column.
            std::printf("%-13s %10s       %6d block%s  unreadable: %s\n", l.name.c_str(), "?", l.entry.blockCount,
                        l.entry.blockCount == 1 ? " " : "s", l.problem.c_str());
        }
    }
    std::printf("%8zu file%s %10ld bytes %6ld block%s\n", files.size(), files.size() == 1 ? " " : "s", bytes, blocks,
                blocks == 1 ? "" : "s");
    std::printf("%25ld bytes free (%d blocks)\n", static_cast<long>(f.freeBytes), f.freeBlocks);
    if (damaged > 0) {
        // Unreadable files are only warned about; they do not make the listing fail.
        std::cerr << "strata-img: " << damaged << " file(s) cannot be read; see strata-img check " << s.path() << "\n";
    }
}

struct PutArgs {
    ImageOptions image;
    std::string local;
    std::string name;
    bool force = false;
};

void RunPut(const PutArgs &a, const Output &out) {
    // The name is parsed with true where a file is to get that name (here and for the new name in
    // mv), and with false where it names a stored file.
    const std::string path = LibraryPath(ParseStoredName(a.name, true));
    // The host file is read whole before the image is opened, so a missing or unreadable one fails
    // with the image untouched.
    const std::vector<uint8_t> data = ReadLocal(a.local);
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    s.RequireVolume();
    // Has to come before ChangeImage, which saves the session even when the change throws. A
    // refusal here leaves without that save.
    RequireConsistent(s);
    ChangeImage(s, [&] {
        StoreFile(a.name, path, a.force, [&](StoredWriter &w) {
            Progress bar("writing " + a.name, data.size());
            w.Write(data.data(), data.size(), &bar);
        });
    });
    Say(out, "stored " + a.name + " (" + std::to_string(data.size()) + " bytes)");
}

struct GetArgs {
    ImageOptions image;
    std::string name;
    std::string local;
};

void RunGet(const GetArgs &a, const Output &out) {
    const StoredName name = ParseStoredName(a.name, false);
    Session s({a.image.image, a.image.kind, false, false, a.image.wait});
    s.RequireVolume();
    StoredReader r(s.device(), name);
    const FS_Device *d = s.device();
    // The exact size is known only once the file is read, so the bar's total is an estimate from
    // its blocks, less 2 bytes each: 10 blocks of 256 bytes give 2540.
    Progress bar("reading " + a.name, static_cast<uint64_t>(r.blocks()) * static_cast<uint64_t>(d->blockSize - 2));
    // The stored file is read to its end before WriteLocal is called, so a failure while reading
    // leaves the host file as it was.
    const std::vector<uint8_t> data = r.ReadAll(&bar);
    std::string local = a.local;
    struct stat st;
    // A directory gets the stored file's host name appended. A path that does not exist fails the
    // stat and is taken as the name of the file to create.
    if (local != "-" && ::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) local += "/" + LocalFileName(name);
    // An existing host file is replaced without asking, since keepExisting is left at false.
    WriteLocal(local, [&](const auto &sink) { sink(data.data(), data.size()); });
    // With "-" standard output carries the file itself, so nothing is confirmed.
    if (local != "-") Say(out, "wrote " + local + " (" + std::to_string(data.size()) + " bytes)");
}

struct RmArgs {
    ImageOptions image;
    std::vector<std::string> names;
};

void RunRm(const RmArgs &a, const Output &out) {
    std::vector<std::string> paths;
    // Every name is parsed before the first delete, so one bad name among several removes nothing.
    // Positions match a.names, which supplies the spelling used in messages.
    for (const std::string &n : a.names) paths.push_back(LibraryPath(ParseStoredName(n, false)));
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    s.RequireVolume();
    RequireConsistent(s);
    int failed = 0;
    ChangeImage(s, [&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            const int rc = FS_Delete(paths[i].c_str());
            if (rc == FS_OK) {
                // Said inside the change, so it is held back until the image has been saved.
                Say(out, "removed " + a.names[i]);
            } else {
                std::cerr << "strata-img: " << a.names[i] << ": " << StatusText(rc) << "\n";
                // A failed delete is counted and the loop goes on to the remaining names.
                ++failed;
            }
        }
    });
    // Thrown outside ChangeImage, after the save, so the removals that worked are kept. With three
    // names and one failure it says "1 of 3 file(s) not removed".
    if (failed > 0) throw Failure(std::to_string(failed) + " of " + std::to_string(paths.size()) + " file(s) not removed");
}

struct MvArgs {
    ImageOptions image;
    std::string from;
    std::string to;
};

void RunMv(const MvArgs &a, const Output &out) {
    const std::string from = LibraryPath(ParseStoredName(a.from, false));
    const std::string to = LibraryPath(ParseStoredName(a.to, true));
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    s.RequireVolume();
    RequireConsistent(s);
    ChangeImage(s, [&] {
        const int rc = FS_Rename(from.c_str(), to.c_str());
        // The message names the argument at fault: the new name when it is already taken, the old
        // one for any other status.
        if (rc == FS_ERR_EXISTS) throw Failure(a.to + ": " + StatusText(rc));
        if (rc != FS_OK) throw Failure(a.from + ": " + StatusText(rc));
    });
    Say(out, "renamed " + a.from + " to " + a.to);
}

}  // namespace

void AddFileCommands(CommandTable &table, Output &output) {
    // Each command's arguments live in a shared_ptr that its callback also holds, because parsing
    // and running happen after this function has returned.
    auto ls = std::make_shared<ImageOptions>();
    CLI::App *l = table.Add(table.app(), "ls", "list the files: NAME.NUM, bytes, blocks, and the totals",
                            [ls, &output] { RunLs(*ls, output); });
    CommandTable::AddImageOptions(l, *ls);
    l->add_flag("--json", output.json, "print JSON");

    auto put = std::make_shared<PutArgs>();
    CLI::App *p = table.Add(table.app(), "put", "copy a host file into the image as NAME.NUM",
                            [put, &output] { RunPut(*put, output); });
    CommandTable::AddImageOptions(p, put->image);
    p->add_option("LOCAL", put->local, "host file, - for standard input")->required();
    p->add_option("NAME.NUM", put->name, "stored name: up to 8 characters, number 1 to 999")->required();
    p->add_flag("-f,--force", put->force, "replace a stored file of that name");

    auto get = std::make_shared<GetArgs>();
    CLI::App *g = table.Add(table.app(), "get", "copy NAME.NUM out of the image into a host file",
                            [get, &output] { RunGet(*get, output); });
    CommandTable::AddImageOptions(g, get->image);
    g->add_option("NAME.NUM", get->name, "stored file")->required();
    g->add_option("LOCAL", get->local, "host file or directory, - for standard output")->required();

    auto rm = std::make_shared<RmArgs>();
    CLI::App *r = table.Add(table.app(), "rm", "remove stored files", [rm, &output] { RunRm(*rm, output); });
    CommandTable::AddImageOptions(r, rm->image);
    r->add_option("NAME.NUM", rm->names, "stored files")->required();

    auto mv = std::make_shared<MvArgs>();
    CLI::App *m = table.Add(table.app(), "mv", "rename a stored file", [mv, &output] { RunMv(*mv, output); });
    CommandTable::AddImageOptions(m, mv->image);
    m->add_option("OLD", mv->from, "stored file")->required();
    m->add_option("NEW", mv->to, "new name and number")->required();
}

}  // namespace strata_img
