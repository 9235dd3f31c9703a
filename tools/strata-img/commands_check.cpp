// check: the read-only consistency check of an image's volume. repair, which brings a damaged
// volume back to one check calls clean, has its place here beside it.
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "file_names.h"
#include "mounted_check.h"
#include "next_mount.h"
#include "volume_check.h"

namespace strata_img {

// Examines an image's volume and tells the result as text or JSON without writing the image.
// RunCheck opens a reading session, CheckSession gathers its findings into a Checked, and
// ReportJson or PrintReport puts that out. Only after the report is printed does a volume that is
// not clean become a Failure, so the user sees the findings and still gets a failing exit.
// AddCheckCommands registers the command and ends by passing the same table and output on to
// AddRepairCommand.
void AddRepairCommand(CommandTable &table, Output &output);  // commands_repair.cpp

namespace {

using json = nlohmann::ordered_json;

const char *SeverityWord(Finding::Severity s) { return s == Finding::Severity::Error ? "error" : "note"; }

// What the check of a reading session found: the volume as the library's mount leaves it, what
// that mount changes, and an image of the wrong size.
struct Checked {
    CheckReport report;
    // Kept apart from the report's findings, so what a mount finishes by itself does not make the
    // check fail.
    std::vector<std::string> nextMount;
};

Checked CheckSession(const Session &s) {
    // The check runs on the bytes as the mount left them. The same bytes are compared with
    // before(), so whatever the mount changed is told as a next mount line.
    const std::vector<uint8_t> now = s.Mounted();
    Checked c{CheckVolume(now, s.kind().geometry, MountedHeader(s)), DescribeMountChanges(s.before(), now, s.kind().geometry)};
    // Negative when the file is shorter than its kind, positive when it is longer: -512 gives "512
    // bytes shorter", 1 gives "1 byte longer", and 0 adds no finding.
    const int64_t d = s.recognition().sizeDifference;
    if (d != 0) {
        const std::string bytes = std::to_string(d < 0 ? -d : d) + (d == 1 || d == -1 ? " byte" : " bytes");
        // Goes in front of the volume's findings, because a missing tail that is read as erased
        // may be what causes the ones after it.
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

json ReportJson(const Session &s, const Checked &checked) {
    const CheckReport &r = checked.report;
    json findings = json::array();
    for (const Finding &f : r.findings) {
        findings.push_back({{"severity", SeverityWord(f.severity)}, {"where", Escaped(f.where)}, {"message", Escaped(f.message)}});
    }
    json files = json::array();
    for (const CheckedFile &f : r.files) {
        json file;
        PutStoredText(file, "file", f.name);
        // A negative byte count means the size is not known and becomes null, so that a reader of
        // the JSON cannot add it up as a number.
        file.update(json{{"entry", f.entry},
                         {"firstBlock", f.firstBlock},
                         {"entryBlocks", f.entryBlocks},
                         {"chainBlocks", f.chainBlocks},
                         {"bytes", f.bytes >= 0 ? json(f.bytes) : json(nullptr)},
                         {"intact", f.intact},
                         {"keptByRepair", f.keep}});
        files.push_back(file);
    }
    json j = {{"image", s.path()},
              {"kind", s.kind().name},
              {"formatted", r.formatted},
              {"clean", r.clean()},
              {"errors", r.Count(Finding::Severity::Error)},
              {"notes", r.Count(Finding::Severity::Note)},
              {"findings", findings},
              {"nextMount", checked.nextMount}};
    // The keys below exist only for a formatted volume, so a reader has to look at "formatted"
    // before asking for the label, files or blocks.
    if (r.formatted) {
        PutStoredText(j, "label", r.label);
        j["headerBlock"] = r.headerBlock;
        j["files"] = files;
        // SpaceFor works from the blocks in use, so "free" is what it leaves for files, while
        // "markedFree" is the report's own count. The two need not be equal.
        const Space space = SpaceFor(s.kind().geometry, r.blocksInUse);
        j["blocks"] = {{"inFiles", r.blocksInFiles}, {"leaked", r.blocksLeaked}, {"released", r.blocksReleased},
                       {"free", space.freeBlocks}, {"markedFree", r.blocksFree}, {"spared", space.sparedBlocks}};
        j["freeBytes"] = space.freeBytes;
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

void PrintReport(const Session &s, const Checked &checked) {
    const CheckReport &r = checked.report;
    std::cout << s.path() << " (" << s.kind().name << ")";
    if (r.formatted) {
        std::cout << ": volume " << (r.label.empty() ? "(no label)" : Escaped(r.label)) << ", header at block " << r.headerBlock
                  << "\n"
                  << r.files.size() << " file(s) in " << r.blocksInFiles << " blocks, "
                  << SpaceFor(s.kind().geometry, r.blocksInUse).freeBlocks << " blocks free for files";
        // Released blocks are told here for flash geometries only; the JSON form gives the number
        // for every formatted volume.
        if (s.kind().geometry.flash()) std::cout << ", " << r.blocksReleased << " released";
        if (r.blocksLeaked > 0) std::cout << ", " << r.blocksLeaked << " lost";
    }
    std::cout << "\n";
    for (const std::string &m : checked.nextMount) std::cout << "next mount: " << m << "\n";
    for (const Finding &f : r.findings) std::cout << SeverityWord(f.severity) << ": " << Escaped(f.where) << ": " << Escaped(f.message) << "\n";
    const int errors = r.Count(Finding::Severity::Error), notes = r.Count(Finding::Severity::Note);
    // Notes alone do not spoil the verdict: no errors and two notes print "clean (2 note(s))" when
    // the report calls itself clean. Otherwise both counts are printed, as in "1 error(s), 2
    // note(s)".
    if (r.clean()) {
        std::cout << "clean" << (notes > 0 ? " (" + std::to_string(notes) + " note(s))" : "") << "\n";
    } else {
        std::cout << errors << " error(s), " << notes << " note(s)\n";
    }
}

void RunCheck(const ImageOptions &a, const Output &out) {
    SessionOptions options(a.image, a.kind, false, false, a.wait);
    // Needed for an image of the wrong size to get as far as CheckSession, which reports the
    // difference as a finding.
    options.misSizedOk = true;
    Session s(options);
    const Checked c = CheckSession(s);
    if (out.json) {
        std::cout << Dump(ReportJson(s, c)) << "\n";
    } else {
        PrintReport(s, c);
    }
    // Thrown last, so that the full report is on standard output before the command fails.
    if (!c.report.clean()) throw Failure(s.path() + ": the volume is not consistent");
}

}  // namespace

void AddCheckCommands(CommandTable &table, Output &output) {
    // The parser fills these options after this function has returned, so the callback shares
    // their ownership. The output is captured by reference and has to outlive the table.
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
              "read. 2 a usage error.");
    AddRepairCommand(table, output);
}

}  // namespace strata_img
