// check: the read-only consistency check of an image's volume. repair, which brings a damaged
// volume back to one check calls clean, has its place here beside it.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "commands/command_table.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/next_mount.h"
#include "volume/refused_groups.h"
#include "volume/volume_check.h"

namespace strata_img {

// Declared outside the unnamed namespace below: inside it, the declaration would name a function
// local to this file, and the call in AddCheckCommands would not link.
void AddRepairCommand(CommandTable &table, Output &output);  // commands_repair.cpp

namespace {

using json = nlohmann::ordered_json;

// Whatever is not Error comes out as "note", so a severity added to the enum needs its own word
// here.
const char *SeverityWord(Finding::Severity s) { return s == Finding::Severity::Error ? "error" : "note"; }

// What the check of a reading session found: the volume as the library's mount leaves it, what
// that mount changes, and an image of the wrong size.
// A volume the mount refuses for its header groups has no report of its own: one finding says
// why, and each group that reads current is checked as a candidate to keep.
struct Checked {
    CheckReport report;
    // Filled only for a volume that is not refused. These are no findings, so they add nothing to
    // the error and note counts.
    std::vector<std::string> nextMount;
    // Set when the volume is refused. ReportJson, PrintReport and RunCheck all branch on it,
    // because the volume fields of report are then left unfilled.
    std::optional<RefusedGroups> refused;
};

// Checks the volume in one of two ways, then the image size for both, since a refused volume can
// also sit in a file of the wrong size.
Checked CheckSession(const Session &s) {
    Checked c;
    c.refused = FindRefusedGroups(s);
    if (c.refused) {
        // Makes the JSON say "formatted": true although no label, header or file list is filled
        // in. Output code therefore has to test refused before formatted.
        c.report.formatted = true;
        c.report.findings.push_back({Finding::Severity::Error, "volume", RefusalText(*c.refused), false});
    } else {
        // The same mounted bytes feed the check and the comparison with the bytes before the
        // mount, so that both describe one state.
        const std::vector<uint8_t> now = s.Mounted();
        c.report = CheckVolume(now, s.kind().geometry, MountedHeader(s));
        c.nextMount = DescribeMountChanges(s.before(), now, s.kind().geometry);
    }
    // Negative when the file is too short, positive when it is too long. This has to come after
    // the branches above: the assignment to c.report would replace a finding added earlier.
    const int64_t d = s.recognition().sizeDifference;
    if (d != 0) {
        // The sign only picks the wording: -512 gives "512 bytes" shorter, 1 gives "1 byte"
        // longer.
        const std::string bytes = std::to_string(d < 0 ? -d : d) + (d == 1 || d == -1 ? " byte" : " bytes");
        // Put in front, so that the reader learns of a missing tail before the volume findings
        // that may follow from it.
        c.report.findings.insert(
            c.report.findings.begin(),
            {Finding::Severity::Error, "image",
             d < 0 ? "the file is " + bytes + " shorter than a " + s.kind().name +
                         " image (a partial read?): the missing tail is read as erased; strata-img repair restores its size"
                   : "the file is " + bytes + " longer than a " + s.kind().name +
                         " image: the bytes past its end are not read; strata-img repair cuts them off",
             false});
    }
    return c;
}

// BLOCK stays in the text as a placeholder; the user puts in the block of one of the candidates
// listed.
std::string KeepGroupCommand(const Session &s) { return "strata-img repair " + s.path() + " --keep-group BLOCK"; }

// Used for the volume and for each candidate, which keeps both in one shape. Starting from
// json::array() makes an empty list print as [] and not as null.
json FindingsJson(const CheckReport &r) {
    json findings = json::array();
    for (const Finding &f : r.findings) {
        findings.push_back({{"severity", SeverityWord(f.severity)}, {"where", f.where}, {"message", f.message}});
    }
    return findings;
}

json FilesJson(const CheckReport &r) {
    json files = json::array();
    for (const CheckedFile &f : r.files) {
        // The name as ls shows it; fileText and fileHex carry NAME.NUM's bytes as they are.
        json file;
        char number[8];
        // Pads the number to three digits: 7 gives ".007".
        std::snprintf(number, sizeof number, ".%03d", f.number);
        PutStoredText(file, "file", f.nameBytes + number);
        // Has to follow PutStoredText, which is given the same key: the shown name is then what
        // stays under "file".
        file["file"] = f.name;
        // A negative size becomes null, which keeps a file without a known size apart from an
        // empty one with 0 bytes.
        file.update(json{{"entry", f.entry},
                         {"firstBlock", f.firstBlock},
                         {"entryBlocks", f.entryBlocks},
                         {"chainBlocks", f.chainBlocks},
                         {"bytes", f.bytes >= 0 ? json(f.bytes) : json(nullptr)},
                         {"intact", f.intact},
                         {"keptByRepair", f.keep}});
        files.push_back(file);
    }
    return files;
}

// Starts with the keys every report has, then adds the candidates of a refused volume or the
// details of a formatted one. A volume that is neither gets the common keys alone. The ordered
// json type prints keys in the order they are added here.
json ReportJson(const Session &s, const Checked &checked) {
    const CheckReport &r = checked.report;
    json j = {{"image", s.path()},
              {"kind", s.kind().name},
              {"formatted", r.formatted},
              {"clean", r.clean()},
              {"errors", r.Count(Finding::Severity::Error)},
              {"notes", r.Count(Finding::Severity::Note)},
              {"findings", FindingsJson(r)},
              {"nextMount", checked.nextMount},
              {"refused", checked.refused.has_value()}};
    // Tested before formatted, which CheckSession sets for a refused volume too; the other order
    // would print a label and header block that were never filled.
    if (checked.refused) {
        json candidates = json::array();
        for (const GroupCandidate &c : checked.refused->candidates) {
            json one = {{"headerBlock", c.headerBlock}};
            PutStoredText(one, "label", c.report.label);
            one.update(json{{"clean", c.report.clean()},
                            {"errors", c.report.Count(Finding::Severity::Error)},
                            {"notes", c.report.Count(Finding::Severity::Note)},
                            {"findings", FindingsJson(c.report)},
                            {"files", FilesJson(c.report)}});
            candidates.push_back(one);
        }
        j["candidates"] = candidates;
        j["keepWith"] = KeepGroupCommand(s);
    } else if (r.formatted) {
        PutStoredText(j, "label", r.label);
        j["headerBlock"] = r.headerBlock;
        j["files"] = FilesJson(r);
        // "free" comes from the blocks in use, by the same call PrintReport makes, so JSON and
        // text agree. "markedFree" is a count of the report itself and need not equal it.
        const Space space = SpaceFor(s.kind().geometry, r.blocksInUse);
        j["blocks"] = {{"inFiles", r.blocksInFiles}, {"leaked", r.blocksLeaked}, {"released", r.blocksReleased},
                       {"free", space.freeBlocks}, {"markedFree", r.blocksFree}, {"spared", space.sparedBlocks}};
        // What one new file can get, as df and info say: nothing without a free directory entry.
        const bool entryFree = static_cast<int>(r.files.size()) < FileEntriesFor(s.kind().geometry);
        // Zero here beside a "free" count above zero means that the directory is full, not the
        // blocks.
        j["freeBytes"] = entryFree ? space.freeBytes : 0;
        // The key is left out when there are no sectors, so a reader has to test for it.
        if (!r.sectors.empty()) {
            json sectors = json::array();
            for (const SectorUse &u : r.sectors) {
                sectors.push_back({{"sector", u.sector}, {"used", u.used}, {"released", u.released}, {"free", u.free}});
            }
            j["sectors"] = sectors;
        }
    }
    return j;
}

// Each group a refused volume could be kept with: its volume, its files and what is wrong with it.
void PrintCandidates(const Session &s, const RefusedGroups &refused) {
    for (const GroupCandidate &c : refused.candidates) {
        const CheckReport &r = c.report;
        std::cout << "header group at block " << c.headerBlock << ": ";
        // Only the headline depends on formatted: files and findings are still listed below, so
        // the reason for "no volume" is shown if the check gave one.
        if (!r.formatted) {
            std::cout << "no volume\n";
        } else {
            std::cout << "volume " << (r.label.empty() ? "(no label)" : Escaped(r.label)) << ", " << r.files.size()
                      << " file(s) in " << r.blocksInFiles << " blocks, "
                      << (r.clean() ? std::string("clean") : std::to_string(r.Count(Finding::Severity::Error)) + " error(s)")
                      << "\n";
        }
        for (const CheckedFile &f : r.files) {
            std::cout << "  " << f.name;
            // Size and damage are told independently: a file with bytes = -1 that is not intact
            // shows its name and "damaged" only.
            if (f.bytes >= 0) std::cout << " (" << f.bytes << (f.bytes == 1 ? " byte" : " bytes") << ")";
            std::cout << (f.intact ? "" : " damaged") << "\n";
        }
        for (const Finding &f : r.findings) {
            std::cout << "  " << SeverityWord(f.severity) << ": " << f.where << ": " << f.message << "\n";
        }
    }
    // Two candidates give "the other", three give "the others".
    std::cout << "to keep one of them (and invalidate the other" << (refused.candidates.size() > 2 ? "s" : "")
              << "): " << Echoed(KeepGroupCommand(s)) << "\n";
}

void PrintReport(const Session &s, const Checked &checked) {
    const CheckReport &r = checked.report;
    std::cout << Echoed(s.path()) << " (" << s.kind().name << ")";
    if (checked.refused) {
        std::cout << ": the library refuses the volume: header groups at " << checked.refused->Blocks() << " read current";
    } else if (r.formatted) {
        std::cout << ": volume " << (r.label.empty() ? "(no label)" : Escaped(r.label)) << ", header at block " << r.headerBlock
                  << "\n"
                  << r.files.size() << " file(s) in " << r.blocksInFiles << " blocks, "
                  << SpaceFor(s.kind().geometry, r.blocksInUse).freeBlocks << " blocks free for files";
        // Released blocks are told for flash only and lost ones only above zero; the JSON carries
        // both counts for every formatted volume that is not refused.
        if (s.kind().geometry.flash()) std::cout << ", " << r.blocksReleased << " released";
        if (r.blocksLeaked > 0) std::cout << ", " << r.blocksLeaked << " lost";
    }
    std::cout << "\n";
    for (const std::string &m : checked.nextMount) std::cout << "next mount: " << m << "\n";
    for (const Finding &f : r.findings) std::cout << SeverityWord(f.severity) << ": " << f.where << ": " << f.message << "\n";
    if (checked.refused) PrintCandidates(s, *checked.refused);
    // Counts the volume's own report only. Errors printed under the candidates are not added, so
    // this line can tell fewer errors than are listed above it.
    const int errors = r.Count(Finding::Severity::Error), notes = r.Count(Finding::Severity::Note);
    // Notes do not make a volume unclean: two of them still end in "clean (2 note(s))".
    if (r.clean()) {
        std::cout << "clean" << (notes > 0 ? " (" + std::to_string(notes) + " note(s))" : "") << "\n";
    } else {
        std::cout << errors << " error(s), " << notes << " note(s)\n";
    }
}

void RunCheck(const ImageOptions &a, const Output &out) {
    SessionOptions options(a.image, a.kind, false, false, a.wait);
    // Lets an image of the wrong size open, so that CheckSession can report the difference as a
    // finding. It has to be set before the Session is built from the options.
    options.misSizedOk = true;
    Session s(options);
    const Checked c = CheckSession(s);
    // The report goes out before either throw below, so a damaged volume still yields its full
    // list or a complete JSON document.
    if (out.json) {
        std::cout << Dump(ReportJson(s, c)) << "\n";
    } else {
        PrintReport(s, c);
    }
    // Comes before the clean test, because a refused volume needs the user to choose a group and
    // the general message would not say so.
    if (c.refused) {
        throw Failure(s.path() + ": the library refuses the volume; choose the header group to keep: " + KeepGroupCommand(s));
    }
    if (!c.report.clean()) throw Failure(s.path() + ": the volume is not consistent");
}

}  // namespace

void AddCheckCommands(CommandTable &table, Output &output) {
    // Shared with the callback, which runs after this function has returned; a plain local would
    // be gone by then. output is held by reference and has to outlive the table.
    auto check = std::make_shared<ImageOptions>();
    CLI::App *c = table.Add(table.app(), "check",
                            "check the volume without changing it: header groups, directory, chains and map; "
                            "exit status 0 when it is clean",
                            [check, &output] { RunCheck(*check, output); });
    CommandTable::AddImageOptions(c, *check);
    c->add_flag("--json", output.json, "print JSON");
    // As a file system check run without repairing: 0 no damage, 1 damage left for repair.
    c->footer("Exit status: 0 the volume is consistent. What a cut left that the next mount finishes by the\n"
              "library's own rules (a cut commit, a second current header group, a journal record, a cut\n"
              "compaction) is no damage: it is told as 'next mount: ...'. Space no file holds (what a\n"
              "delete cut on a full floppy or chip leaves) is a note; repair wins it back.\n"
              "1 damage was found (a write is refused until repair, or --force), or the image cannot be\n"
              "read. Header groups reading current as no cut leaves them make the library refuse the\n"
              "volume: check lists each one with its files, and repair --keep-group BLOCK keeps one.\n"
              "2 a usage error.");
    AddRepairCommand(table, output);
}

}  // namespace strata_img
