// ls, put, get, rm and mv.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <iostream>
#include <memory>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "commands/command_table.h"
#include "commands/commands_put.h"
#include "commands/file_selection.h"
#include "commands/local_files.h"
#include "commands/write_guard.h"
#include "fs/engine.h"
#include "fs/tool_commits.h"
#include "medium/device_session.h"
#include "medium/force_flag.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/stored_files.h"
#include "volume/volume_facts.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

// The block count an entry records, read as the unsigned 16-bit word it is (a crafted entry may
// hold 0xFFFF: 65535 blocks, never -1).
long EntryBlocks(const FS_DirEntry &entry) { return static_cast<uint16_t>(entry.blockCount); }

// One row of ls. ListFiles fills either bytes with a size of 0 or more, or problem with a status
// text while bytes stays -1; RunLs tells the two apart by the sign of bytes.
struct Listed {
    StoredEntry stored;
    std::string name;     // as shown
    long bytes = -1;      // -1 when the file cannot be read
    std::string problem;  // why not
};

// The files of entries with their size in bytes, which only reading the file tells. Each file
// is opened by the descriptor of its entry, so a damaged entry or a name that cannot be written
// as a path is still listed.
std::vector<Listed> ListFiles(const std::vector<StoredEntry> &entries) {
    std::vector<Listed> out;
    for (const StoredEntry &e : entries) {
        Listed l{e, ShownName(e.name), -1, ""};
        // A copy, because FD_OpenR takes a pointer it may write through and e is const.
        FS_FileDescr fd = e.descr;
        const int16_t h = FD_OpenR(&fd);
        // A negative handle is the status itself, so it is turned into words directly. There is
        // nothing to close on this path.
        if (h < 0) {
            l.problem = StatusText(h);
        } else {
            long n = 0;
            // The bytes are only counted and then dropped. The count is kept apart from l.bytes
            // until the whole chain has been read, so that a file failing after 3000 bytes is not
            // listed as 3000 bytes long.
            const int32_t why = ReadStream(h, [&](const uint8_t *, size_t count) { n += static_cast<long>(count); });
            // Closed before the result is looked at, so that a failed read gives its handle back
            // too; a long listing would otherwise hold one more for each damaged file.
            FS_CloseR(h);
            if (why == FS_OK) {
                l.bytes = n;
            } else {
                l.problem = StatusText(static_cast<int>(why));
            }
        }
        out.push_back(l);
    }
    return out;
}

struct LsArgs {
    ImageOptions image;
    // Empty means every stored file.
    std::vector<std::string> patterns;
    bool bare = false;  // -b: the names only, one a line
};

// Reads in order of cost: the entries first, then, unless only names are wanted, the volume facts
// and every listed file from start to end. Names that were not found are told last, so the ones
// that were found are still listed.
void RunLs(const LsArgs &a, const Output &out) {
    std::optional<FileSelection> selection;
    if (!a.patterns.empty()) selection.emplace(a.patterns);
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    const std::vector<StoredEntry> entries = selection ? selection->Resolve(s.device()) : StoredEntries(s.device());
    // Finding nothing is a failure only when patterns were given. An empty volume listed without
    // any prints totals of zero.
    if (selection && entries.empty()) throw Failure("no stored file to list");
    if (a.bare) {
        // Names only, as every command takes them back: for scripts. No size is read.
        for (const StoredEntry &e : entries) std::cout << ShownName(e.name) << "\n";
        if (selection && selection->missing() > 0) throw Failure(Counted(selection->missing(), "name") + " not found");
        return;
    }
    const VolumeFacts f = ReadVolumeFacts(s);
    const std::vector<Listed> files = ListFiles(entries);
    long bytes = 0, blocks = 0;
    int damaged = 0;
    for (const Listed &l : files) {
        // Every entry adds its recorded blocks, but only a readable file adds bytes. A file of 100
        // bytes in 1 block and an unreadable one of 3 blocks total 100 bytes and 4 blocks.
        blocks += EntryBlocks(l.stored.entry);
        if (l.bytes >= 0) bytes += l.bytes;
        else ++damaged;
    }
    if (out.json) {
        json list = json::array();
        for (const Listed &l : files) {
            json j = {{"file", l.name}};
            PutStoredText(j, "name", l.stored.name.name);
            // An unreadable file has null here, so that a script cannot take it for an empty one.
            j.update(json{{"number", l.stored.name.number},
                          {"blocks", EntryBlocks(l.stored.entry)},
                          {"firstBlock", l.stored.entry.firstBlock},
                          {"bytes", l.bytes >= 0 ? json(l.bytes) : json(nullptr)}});
            // Present only for a file that could not be read.
            if (!l.problem.empty()) j["problem"] = l.problem;
            list.push_back(j);
        }
        json j = {{"image", s.path()}, {"kind", s.kind().name}};
        PutStoredText(j, "label", f.label);
        j.update(json{{"files", list}, {"totalFiles", files.size()}, {"totalBytes", bytes}, {"fileBlocks", blocks},
                      {"unreadable", damaged}, {"freeBytes", f.freeBytes}, {"freeBlocks", f.freeBlocks},
                      {"freeEntries", f.freeEntries}});
        std::cout << Dump(j) << "\n";
    } else {
        std::cout << " Volume " << (f.label.empty() ? "(no label)" : Escaped(f.label)) << " in " << Echoed(s.path()) << " ("
                  << s.kind().name << ", " << f.blockSize << "-byte blocks)\n\n";
        for (const Listed &l : files) {
            const long n = EntryBlocks(l.stored.entry);
            if (l.bytes >= 0) {
                std::printf("%-13s %10ld %-5s %6ld block%s\n", l.name.c_str(), l.bytes, l.bytes == 1 ? "byte" : "bytes",
                            n, n == 1 ? "" : "s");
            } else {
                // The seven spaces after the "?" stand for the size unit of the row above, its
                // five columns and a space on each side, so that the block counts stay in line.
                std::printf("%-13s %10s       %6ld block%s  unreadable: %s\n", l.name.c_str(), "?", n, n == 1 ? " " : "s",
                            l.problem.c_str());
            }
        }
        // The number of files, the word and the total take 8 + 1 + 4 + 1 + 1 + 10 = 25 columns,
        // which is the width the free bytes get below: both figures end in the same column.
        std::printf("%8zu file%s %10ld %-5s %6ld block%s\n", files.size(), files.size() == 1 ? " " : "s", bytes,
                    bytes == 1 ? "byte" : "bytes", blocks, blocks == 1 ? "" : "s");
        // A negative block count is held at 0 first, since the cast to an unsigned type would turn
        // -1 into a huge number.
        std::printf("%25ld %s free (%s%s)\n", static_cast<long>(f.freeBytes), f.freeBytes == 1 ? "byte" : "bytes",
                    Counted(static_cast<uint64_t>(std::max(f.freeBlocks, 0)), "block").c_str(),
                    f.freeEntries == 0 ? ", but no free directory entry" : "");
    }
    // A warning and no failure: the listing itself is complete, with the unreadable files marked
    // in it.
    if (damaged > 0) {
        Warn(std::to_string(damaged) + " file(s) cannot be read; see strata-img check " + s.path());
    }
    // Thrown only after the listing or the JSON has been printed, so the output is there even when
    // the command fails.
    if (selection && selection->missing() > 0) throw Failure(Counted(selection->missing(), "name") + " not found");
}

// Streams the stored file of e to sink; throws a Failure when a read fails before its end. The
// bar's total is the most the entry's blocks can hold until the chain's last block is read: its
// end offset then makes it the file's length, so that the bar ends at 100 %.
uint64_t CopyOut(const StoredEntry &e, const LocalSink &sink, bool showProgress) {
    StoredReader r(ShownName(e.name), e.descr);
    const FS_Device *d = e.descr.device;
    std::optional<Progress> bar;
    if (showProgress) {
        // Each block gives up kLinkSize bytes, so 3 blocks of 512 bytes hold at most 3 * (512 -
        // kLinkSize) bytes of the file.
        bar.emplace("reading " + ShownName(e.name),
                    static_cast<uint64_t>(r.blocks()) * static_cast<uint64_t>(d->blockSize - strata::kLinkSize));
    }
    // Fetched once, but read through the pointer on each call of the lambda below, so that end and
    // pos are those of the read in progress.
    const FS_OpenFile *slot = FS_FileInfo(r.handle());
    bool lengthKnown = false;
    uint64_t done = 0;
    const int32_t rc = ReadStream(r.handle(), [&](const uint8_t *p, size_t n) {
        // The sink goes first: if it throws, done does not count bytes that were never taken.
        sink(p, n);
        done += n;
        if (!bar) return;
        // lengthKnown makes this happen once; after that the total is final and only the position
        // moves.
        if (!lengthKnown && LastBlockInHand(slot)) {
            // What has been handed on plus what is left in the last block: with done = 1500, end =
            // 300 and pos = 100 the total becomes 1700.
            bar->SetTotal(done + static_cast<uint64_t>(slot->end - slot->pos));
            lengthKnown = true;
        }
        bar->Set(done);
    });
    // The sink has already had done bytes by now. The throw leaves through the WriteLocal call
    // that the callers wrap around this function, so the copy is not reported as written.
    if (rc != FS_OK) {
        throw Failure(ShownName(e.name) + ": reading failed after " + Counted(done, "byte") + ": " +
                      StatusText(static_cast<int>(rc)));
    }
    return done;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist
// gives false, and RunGet then takes it for the name of a file to create.
bool IsDirectory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct GetArgs {
    ImageOptions image;
    // One list for both, since any number of names may come before the destination; RunGet splits
    // it.
    std::vector<std::string> arguments;  // NAME.NUM or patterns, then the destination
    bool all = false;
    bool keepLocal = false;  // -n: never overwrite a local file
};

// Splits names from destination and refuses wrong usage before the image is opened. After that
// each file is copied on its own, so that one failure does not stop the others.
void RunGet(const GetArgs &a, const Output &out) {
    std::vector<std::string> names = a.arguments;
    if (names.empty()) throw UsageError("get: say where to write (a folder, a file or -)");
    // One stored name or pattern alone goes into the current folder, as mcopy ::X . does.
    const std::string destination = names.size() == 1 && !a.all ? "." : names.back();
    // The exact opposite of the condition above: the last element is dropped just when it was the
    // destination.
    if (names.size() > 1 || a.all) names.pop_back();
    // After the split --all must leave no names: --all LOG.001 out still holds LOG.001 and is
    // refused.
    if (a.all != names.empty()) {
        throw UsageError(a.all ? "get --all takes no names: strata-img get IMAGE --all FOLDER"
                               : "get: give the stored files (NAME.NUM, a pattern such as 'LOG*.*', or --all), "
                                 "then where to write them: a host file, - or a folder");
    }
    std::optional<FileSelection> selection;
    if (!a.all) selection.emplace(names);
    const bool intoFolder = IsDirectory(destination);
    // With --all or several names a plain file would be written again for each stored file, so
    // that only the last would remain.
    if (!(selection && selection->single()) && !intoFolder) {
        throw UsageError(Echoed(destination) + ": not a folder; several stored files are copied into a folder");
    }
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    const std::vector<StoredEntry> files = selection ? selection->Resolve(s.device()) : StoredEntries(s.device());
    // Names that matched nothing count as failures from the start, but the files that were found
    // are still copied.
    int failed = selection ? selection->missing() : 0;
    std::set<std::string> written;
    for (const StoredEntry &e : files) {
        const std::string shown = ShownName(e.name);
        std::string local = destination;
        if (intoFolder) {
            const std::string safe = LocalFileName(e.name);
            // A stored name never chooses where the file goes: it becomes one safe name inside
            // the folder, and two stored names that come out the same do not overwrite each other.
            if (safe != Latin1ToUtf8(e.name.name) + shown.substr(shown.find_last_of('.'))) {
                // Said only when the local name differs from the stored one in UTF-8 with its
                // number, so that ordinary names pass without a message.
                Say(out, shown + " is not a safe local file name; writing it as " + safe);
            }
            // The insert fails when the name is taken: the first stored file keeps it, and later
            // ones are counted as failed.
            if (!written.insert(safe).second) {
                Warn(shown + ": not written: " + safe + " was written from another stored file of this command");
                ++failed;
                continue;
            }
            // Adds the slash only when it is missing: "out" and "out/" both give "out/" and the
            // name. The destination is not empty here, since stat fails for an empty path.
            local += (local.back() == '/' ? "" : "/") + safe;
        }
        try {
            uint64_t bytes = 0;
            // WriteLocal returns what became of the local file, so the size has to come out of the
            // callback through bytes.
            const LocalWrite done =
                WriteLocal(local, [&](const LocalSink &sink) { bytes = CopyOut(e, sink, true); }, a.keepLocal);
            const std::string shownLocal = Echoed(local);
            // Keeping a local file is what -n asks for, so it is told but not counted as a
            // failure.
            if (done == LocalWrite::Kept) {
                Say(out, shown + ": not written: " + shownLocal + " exists (-n keeps it)");
            } else if (done == LocalWrite::Replaced) {
                Say(out, "wrote " + shownLocal + " (" + Counted(bytes, "byte") + "), replacing the file that was there");
            } else if (local != "-") {
                Say(out, "wrote " + shownLocal + " (" + Counted(bytes, "byte") + ")");
            }
        } catch (const Failure &f) {
            // With a single file its own message becomes the failure of the command; otherwise it
            // is a warning and the next file follows.
            if (selection && selection->single()) throw;
            Warn(f.what());
            ++failed;
        }
    }
    if (failed > 0) {
        // Missing names are in failed, so they have to be in the total too: 3 files found, 1 name
        // missing and 1 failed copy give "2 of 4".
        const size_t asked = files.size() + static_cast<size_t>(selection ? selection->missing() : 0);
        throw Failure(std::to_string(failed) + " of " + std::to_string(asked) + " file(s) not copied");
    }
}

struct CatArgs {
    ImageOptions image;
    std::vector<std::string> names;
};

void RunCat(const CatArgs &a) {
    FileSelection selection(a.names);
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    const std::vector<StoredEntry> files = selection.Resolve(s.device());
    // Text still waiting in the stream has to go out before the file's bytes, or it could land
    // among or after them if WriteLocal does not write through std::cout.
    std::cout.flush();
    int failed = selection.missing();
    for (const StoredEntry &e : files) {
        try {
            // No progress bar here. Bytes printed before a read fails stay in the output, so only
            // the warning and the failure at the end tell that a file is cut short.
            WriteLocal("-", [&](const LocalSink &sink) { CopyOut(e, sink, false); });
        } catch (const Failure &f) {
            Warn(f.what());
            ++failed;
        }
    }
    if (failed > 0) throw Failure(std::to_string(failed) + " file(s) not printed");
}

struct RmArgs {
    ImageOptions image;
    std::vector<std::string> names;
};

void RunRm(const RmArgs &a, const Output &out) {
    FileSelection selection(a.names);
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    RequireVolume(s);
    RequireConsistent(s);
    int failed = 0;
    size_t asked = 0;
    // Names are resolved and removed inside one change. failed and asked are captured by reference
    // because the result is judged only after the change has ended.
    ChangeImage(s, [&] {
        const std::vector<StoredEntry> files = selection.Resolve(s.device());
        failed = selection.missing();
        asked = files.size() + static_cast<size_t>(failed);
        for (const StoredEntry &e : files) {
            const std::string shown = ShownName(e.name);
            // Found again by its name: a descriptor names an entry by position, which is
            // checked against the name it had.
            const std::optional<StoredEntry> now = FindStored(s.device(), e.name);
            // When the name is not found again the old descriptor is passed on, so that FD_Delete
            // itself gives the status for the warning.
            FS_FileDescr descr = now ? now->descr : e.descr;
            const int rc = FD_Delete(&descr);
            if (rc == FS_OK) {
                Say(out, "removed " + shown);
            } else {
                // The loop goes on, so one file that cannot be removed does not keep the others.
                Warn(shown + ": " + StatusText(rc));
                ++failed;
            }
        }
    });
    // Thrown after ChangeImage has returned, so that it does not cut the change short: the files
    // told as removed stay removed.
    if (failed > 0) throw Failure(std::to_string(failed) + " of " + std::to_string(asked) + " file(s) not removed");
}

struct MvArgs {
    ImageOptions image;
    std::string from;
    std::string to;
    bool replace = false;  // -f: replace a stored file of the new name
};

// Renames the file of entry from to to, in one commit of the library that also releases a file
// of the new name (the caller allows that with -f): a cut leaves the old names or the new ones.
// A name no path can carry (a NUL in it, a number above 999) and a change of case only are
// renamed the same way.
void Rename(const StoredEntry &from, const StoredName &to) {
    char bytes[8];
    // The library gets eight bytes filled up with spaces and no closing NUL: "LOG" becomes the
    // three letters and five spaces.
    std::memset(bytes, ' ', sizeof bytes);
    // The limit keeps a longer name from running past the array; bytes beyond the eighth would be
    // dropped.
    std::memcpy(bytes, to.name.data(), std::min(to.name.size(), sizeof bytes));
    FS_FileDescr descr = from.descr;
    const int rc = strata::RenameReplace(&descr, bytes, static_cast<int16_t>(to.number));
    if (rc != FS_OK) throw Failure(ShownName(from.name) + ": " + StatusText(rc));
}

void RunMv(const MvArgs &a, const Output &out) {
    // Both names are parsed before the image is opened for writing, so a throw here leaves it
    // unopened.
    const StoredName from = ParseStoredName(a.from, false);
    const StoredName to = ParseStoredName(a.to, true);
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    RequireVolume(s);
    RequireConsistent(s);
    ChangeImage(s, [&] {
        const std::optional<StoredEntry> source = FindStored(s.device(), from);
        // This and the two refusals below throw before Rename is called, so the names on the
        // volume are still the old ones.
        if (!source) throw Failure(Echoed(a.from) + ": " + StatusText(FS_ERR_NOT_FOUND));
        // Compares the exact bytes and the number, unlike the == used below: log.001 to LOG.001
        // passes here, while a rename to the very same name is refused.
        if (source->name.name == to.name && source->name.number == to.number) {
            throw Failure(ShownName(to) + ": the file already has that name");
        }
        std::optional<StoredEntry> target;
        // When == holds although the exact test above did not, the two names differ only in case.
        // A lookup would then find the source itself and ask for -f to replace it.
        if (!(source->name == to)) target = FindStored(s.device(), to);
        if (target && !a.replace) throw Failure(ShownName(to) + ": " + StatusText(FS_ERR_EXISTS) + "; -f replaces it");
        Rename(*source, to);
        // target was looked up before the rename and still holds the name the replaced file had.
        if (target) Say(out, "replaced " + ShownName(target->name) + ", which had the new name");
        // Renamed on a volume the check may call inconsistent (--force): read back first.
        if (ForceGiven()) ReadBack(s.device(), to, nullptr);
    });
    // Said only once ChangeImage has returned, so a throw from anywhere in the change leaves it
    // unsaid.
    Say(out, "renamed " + Echoed(a.from) + " to " + Echoed(a.to));
}

}  // namespace

void AddFileCommands(CommandTable &table, Output &output) {
    // Held by both lambdas: the parser writes into it through the options, and the run lambda
    // reads it later, when this function has long returned. The argument structs below work the
    // same way.
    auto ls = std::make_shared<LsArgs>();
    table.Add(table.app(), "ls", "list the files: NAME.NUM, bytes, blocks, and the totals",
              [ls, &output] { RunLs(*ls, output); },
              [ls, &output](CLI::App *l) {
                  CommandTable::AddImageOptions(l, ls->image);
                  l->add_option("PATTERN", ls->patterns,
                                "stored files to list: NAME.NUM or a quoted pattern such as 'LOG*.*'");
                  l->add_flag("--json", output.json, "print JSON");
                  l->add_flag("-b,--bare", ls->bare, "print the names only, one a line (for scripts)");
              });

    AddPutCommand(table, output);

    auto get = std::make_shared<GetArgs>();
    table.Add(table.app(), "get", "copy stored files out of the image into host files",
              [get, &output] { RunGet(*get, output); },
              [get](CLI::App *g) {
                  CommandTable::AddImageOptions(g, get->image);
                  // required() makes the parser refuse an empty list, so RunGet can count on at
                  // least one argument.
                  g->add_option("NAME.NUM... DEST", get->arguments,
                                "stored files (NAME.NUM or a quoted pattern such as '*.7'), then a host file, - for "
                                "standard output, or a folder (required for several files); one stored name or "
                                "pattern alone goes into the current folder")
                      ->required();
                  g->add_flag("--all", get->all, "copy every stored file into the folder DEST");
                  g->add_flag("-n,--no-clobber", get->keepLocal,
                              "never overwrite a local file (without it a file replaced is told)");
              });

    auto cat = std::make_shared<CatArgs>();
    // Takes no output, since standard output carries nothing but the bytes of the files.
    table.Add(table.app(), "cat", "print stored files on standard output", [cat] { RunCat(*cat); },
              [cat](CLI::App *c) {
                  CommandTable::AddImageOptions(c, cat->image);
                  c->add_option("NAME.NUM", cat->names, "stored files or quoted patterns")->required();
              });

    auto rm = std::make_shared<RmArgs>();
    table.Add(table.app(), "rm", "remove stored files", [rm, &output] { RunRm(*rm, output); },
              [rm](CLI::App *r) {
                  CommandTable::AddImageOptions(r, rm->image);
                  r->add_option("NAME.NUM", rm->names, "stored files or quoted patterns such as 'LOG*.*'")->required();
              });

    auto mv = std::make_shared<MvArgs>();
    table.Add(table.app(), "mv", "rename a stored file", [mv, &output] { RunMv(*mv, output); },
              [mv](CLI::App *m) {
                  CommandTable::AddImageOptions(m, mv->image);
                  m->add_option("OLD", mv->from, "stored file")->required();
                  m->add_option("NEW", mv->to, "new name and number")->required();
                  m->add_flag("-f,--replace", mv->replace,
                              "replace a stored file that has the new name (never a refusal: only --force writes onto "
                              "a volume check calls inconsistent)");
              });
}

}  // namespace strata_img
