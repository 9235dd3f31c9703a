// put: one host file under a name of the user's, or several under their own base names (as
// mcopy a b c :: does). A file of known size is read as it is written, never held whole, and
// refused before anything is written when it cannot fit; an input of no known size (a pipe) is
// read whole first, up to the free space, so that one too large is refused with nothing written.
// Each file is one commit of the library, replacing one of its name with -f.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include <strata/strata.h>

#include "commands/commands_put.h"
#include "commands/local_files.h"
#include "commands/write_guard.h"
#include "medium/device_session.h"
#include "medium/force_flag.h"
#include "medium/platform.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/stored_files.h"
#include "volume/volume_facts.h"

namespace strata_img {
namespace {

struct PutArgs {
    ImageOptions image;
    std::vector<std::string> arguments;  // LOCAL... [NAME.NUM]
    std::string name;                    // --name
    bool replace = false;                // -f: replace stored files of those names
};

// One host file and where it goes.
struct Job {
    std::string local;
    StoredName name;  // number 0: the next free number of the name
    std::unique_ptr<LocalReader> reader;
    std::optional<StoredEntry> replaced;  // the stored file it replaces (-f)
    // An input of no known size (a pipe) read whole before anything is written, so that one that
    // does not fit is refused with nothing written; at most the medium's free space.
    std::optional<std::vector<uint8_t>> spooled;
    std::optional<uint64_t> size() const {
        return spooled ? std::optional<uint64_t>(spooled->size()) : reader->size();
    }
};

// The stored name of a host file named by its base name: upper case, at most 8 characters, the
// number from its extension when that is 1 to 999 (otherwise 0: the next free one).
StoredName NameFromLocal(const std::string &local) {
    if (local == "-") throw UsageError("standard input needs a stored name: strata-img put IMAGE - NAME.NUM");
    std::string base = local;
    while (base.size() > 1 && std::strchr(kPathSeparators, base.back()) != nullptr) base.pop_back();
    base = base.substr(base.find_last_of(kPathSeparators) + 1);
    const size_t dot = base.find_last_of('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : base.substr(dot + 1);
    int number = 0;
    if (!extension.empty() && extension.size() <= 3 && extension.find_first_not_of("0123456789") == std::string::npos) {
        number = std::stoi(extension);
    }
    stem = Utf8ToLatin1(stem).value_or(stem);
    for (char &c : stem) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (stem.size() > 8) stem.resize(8);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    try {
        StoredName name = ParseStoredName(Escaped(stem) + ".1", true);
        name.number = number;
        return name;
    } catch (const UsageError &e) {
        throw UsageError(Echoed(local) + ": its base name cannot be a stored name (" + e.what() +
                         "); give one: strata-img put IMAGE " + Echoed(local) + " NAME.NUM");
    }
}

// Blocks a file of bytes takes: its data in blocks of blockBytes bytes (a block less its link
// word), at least one.
uint64_t BlocksFor(uint64_t bytes, int blockBytes) {
    const uint64_t payload = static_cast<uint64_t>(blockBytes);
    return bytes == 0 ? 1 : (bytes + payload - 1) / payload;
}

std::string SpaceText(uint64_t needBytes, uint64_t freeBlocks, int blockBytes) {
    return "needs " + Counted(needBytes, "byte") + ", " + Counted(freeBlocks * static_cast<uint64_t>(blockBytes), "byte") +
           " free";
}

// Writes what job's input gives into w; content, when given, takes account of it for ReadBack.
void Stream(Job &job, StoredWriter &w, WrittenContent *content) {
    Progress bar("writing " + ShownName(job.name), job.size());
    if (job.spooled) {
        w.Write(job.spooled->data(), job.spooled->size(), &bar);
        if (content != nullptr) content->Add(job.spooled->data(), job.spooled->size());
        return;
    }
    uint8_t buffer[65536];
    while (const size_t n = job.reader->Read(buffer, sizeof buffer)) {
        w.Write(buffer, n, &bar);
        if (content != nullptr) content->Add(buffer, n);
    }
}

// Reads job's input of no known size whole, or refuses it (nothing written) when it holds more
// than free bytes.
void Spool(Job &job, uint64_t free) {
    std::vector<uint8_t> data;
    Progress bar("reading " + (job.local == "-" ? std::string("standard input") : Echoed(job.local)), std::nullopt);
    uint8_t buffer[65536];
    while (const size_t n = job.reader->Read(buffer, sizeof buffer)) {
        bar.Add(n);
        if (data.size() + n > free) {
            throw Failure((job.local == "-" ? std::string("standard input") : Echoed(job.local)) + ": more than the " +
                          Counted(free, "byte") + " free; nothing was stored");
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    job.spooled = std::move(data);
}

// Chooses the numbers left open and checks the names against the directory and each other.
void Settle(std::vector<Job> &jobs, const std::vector<StoredEntry> &entries, bool replace) {
    auto taken = [&](const StoredName &n, size_t upTo) {
        for (const StoredEntry &e : entries) {
            if (e.name == n) return true;
        }
        for (size_t k = 0; k < upTo; ++k) {
            if (jobs[k].name == n) return true;
        }
        return false;
    };
    std::string clashes;
    for (size_t i = 0; i < jobs.size(); ++i) {
        StoredName &n = jobs[i].name;
        if (n.number == 0) {
            for (n.number = 1; n.number <= 999 && taken(n, i); ++n.number) {
            }
            if (n.number > 999) throw Failure(Echoed(jobs[i].local) + ": every number of " + Escaped(n.name) + " is taken");
        }
        for (size_t k = 0; k < i; ++k) {
            if (jobs[k].name == n) {
                throw UsageError(Echoed(jobs[k].local) + " and " + Echoed(jobs[i].local) + " would both be stored as " +
                                 ShownName(n));
            }
        }
        for (const StoredEntry &e : entries) {
            if (e.name == n) jobs[i].replaced = e;
        }
        if (jobs[i].replaced && !replace) clashes += (clashes.empty() ? "" : ", ") + ShownName(n);
    }
    if (!clashes.empty()) {
        throw Failure(clashes + ": " + StatusText(FS_ERR_EXISTS) + "; nothing was stored (-f replaces)");
    }
}

// Refuses, before anything is written, new files the directory has no entries for, and files of
// known size that cannot fit all together.
void CheckSpace(const Job *first, size_t count, int blockBytes, const Session &s) {
    const std::vector<const Job *> jobs = [&] {
        std::vector<const Job *> all;
        for (size_t i = 0; i < count; ++i) all.push_back(first + i);
        return all;
    }();
    int newFiles = 0;
    for (const Job *j : jobs) newFiles += j->replaced ? 0 : 1;
    const VolumeFacts facts = ReadVolumeFacts(s);
    const int freeEntries = facts.freeEntries;
    if (newFiles > freeEntries) {
        const std::string need = newFiles == 1 ? "a new file needs a directory entry"
                                               : std::to_string(newFiles) + " new files need as many directory entries";
        throw Failure(need + ", " + std::to_string(freeEntries) + " free: " + StatusText(FS_ERR_DIR_FULL) +
                      "; nothing was stored");
    }
    // A replaced file is released by the commit that stores its new copy: until then both are
    // on the medium, so its blocks are not counted free.
    uint64_t need = 0, needBytes = 0;
    bool replacing = false;
    for (const Job *j : jobs) {
        replacing = replacing || j->replaced;
        if (!j->size()) continue;
        need += BlocksFor(*j->size(), blockBytes);
        needBytes += *j->size();
    }
    const uint64_t available = static_cast<uint64_t>(facts.freeBlocks);
    if (need <= available) return;
    const std::string what =
        jobs.size() > 1 ? "these files" : jobs[0]->local == "-" ? std::string("standard input") : Echoed(jobs[0]->local);
    throw Failure(what + ": " + SpaceText(needBytes, available, blockBytes) +
                  (replacing ? " (a replaced file is released only once its new copy is stored: rm it first to "
                               "make room)"
                             : "") +
                  "; nothing was stored");
}

// The stored name --name PATTERN gives a host file: each * of the name part stands for the name
// the file's base name gives, cut to 8 characters; a number part of * (or none) takes the
// number its base name gives, any other the number written.
StoredName NameFromPattern(const std::string &pattern, const std::string &local) {
    const StoredName base = NameFromLocal(local);
    const size_t dot = pattern.find_last_of('.');
    const std::string numberPart = dot == std::string::npos ? "*" : pattern.substr(dot + 1);
    const std::optional<std::string> namePart = Unescaped(pattern.substr(0, dot));
    if (!namePart || pattern.find('?') != std::string::npos) {
        throw UsageError("--name '" + Echoed(pattern) +
                         "': a pattern of names holds * for the base name of each file");
    }
    std::string name;
    for (char c : *namePart) name += c == '*' ? base.name : std::string(1, c);
    if (name.size() > 8) name.resize(8);
    StoredName out = ParseStoredName(Escaped(name) + "." + (numberPart == "*" ? "1" : numberPart), true);
    if (numberPart == "*") out.number = base.number;
    return out;
}

void RunPut(const PutArgs &a, const Output &out) {
    std::vector<Job> jobs;
    std::vector<std::string> locals = a.arguments;
    std::optional<StoredName> given;
    struct stat st;
    const bool pattern = a.name.find_first_of("*?") != std::string::npos;
    if (!a.name.empty() && !pattern) {
        given = ParseStoredName(a.name, true);
    } else if (pattern) {
        for (const std::string &local : locals) jobs.push_back({local, NameFromPattern(a.name, local), nullptr, {}, {}});
        locals.clear();
    } else if (locals.size() == 2 && ::stat(locals[1].c_str(), &st) != 0) {
        // LOCAL NAME.NUM, as ever: a second argument that is no host file is the stored name.
        try {
            given = ParseStoredName(locals[1], true);
        } catch (const UsageError &e) {
            throw UsageError(std::string(e.what()) + " (and there is no host file " + Echoed(locals[1]) + ")");
        }
        locals.pop_back();
    }
    if (given && locals.size() != 1) throw UsageError("--name names one stored file; give one host file with it");
    for (const std::string &local : locals) jobs.push_back({local, given ? *given : NameFromLocal(local), nullptr, {}, {}});
    for (Job &j : jobs) j.reader = std::make_unique<LocalReader>(j.local);

    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    RequireVolume(s);
    RequireConsistent(s);
    const int blockBytes = SpaceFor(s.kind().geometry, 0).blockBytes;
    Settle(jobs, StoredEntries(s.device()), a.replace);
    CheckSpace(jobs.data(), jobs.size(), blockBytes, s);
    ChangeImage(s, [&] {
        for (Job &j : jobs) {
            const std::string shown = ShownName(j.name);
            if (!j.size()) {
                Spool(j, ReadSpace(s).freeBytes);
                CheckSpace(&j, 1, blockBytes, s);
            }
            // Written onto a volume the check may call inconsistent (--force): read back first.
            std::optional<WrittenContent> content;
            if (ForceGiven()) content.emplace();
            uint64_t bytes = 0;
            StoreFile(s.device(), j.name, j.replaced.has_value(), shown, [&](StoredWriter &w) {
                Stream(j, w, content ? &*content : nullptr);
                bytes = w.written();
            });
            if (content) ReadBack(s.device(), j.name, &*content);
            Say(out, "stored " + (given ? "" : Echoed(j.local) + " as ") + shown + " (" + Counted(bytes, "byte") + ")");
        }
    });
}

}  // namespace

void AddPutCommand(CommandTable &table, Output &output) {
    auto put = std::make_shared<PutArgs>();
    table.Add(table.app(), "put", "copy host files into the image", [put, &output] { RunPut(*put, output); },
              [put](CLI::App *p) {
                  CommandTable::AddImageOptions(p, put->image);
                  p->add_option("LOCAL... [NAME.NUM]", put->arguments,
                                "host files (- for standard input), each stored under its base name (upper case, 8 "
                                "characters, the number from its extension when that is 1 to 999, else the next free "
                                "one); with one host file, a second argument that is not a host file is the stored "
                                "name")
                      ->required();
                  p->add_option("--name", put->name,
                                "the stored name NAME.NUM of the one host file, or a pattern for several where * "
                                "stands for each one's base name ('LOG*.*', 'DAY*.5')");
                  p->add_flag("-f,--replace", put->replace,
                              "replace stored files of those names (never a refusal: only --force writes onto a "
                              "volume check calls inconsistent)");
              });
}

}  // namespace strata_img
