// mer export / import and track export / import: transfer files as CSV or JSON tables.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include <strata/strata.h>

#include "commands/command_table.h"
#include "commands/local_files.h"
#include "commands/write_guard.h"
#include "medium/device_session.h"
#include "medium/force_flag.h"
#include "messages/errors.h"
#include "messages/progress.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "tables/record_table.h"
#include "volume/mounted_check.h"
#include "volume/stored_files.h"

namespace strata_img {
namespace {

constexpr int32_t kBreak = 0x7FFFFFFF;  // both coordinates of a break record
constexpr int32_t kOldBreak = 0x7FFF;   // what loaders also take for a break

// How one kind of record is read and written by the library.
struct RecordKind {
    const char *word;  // "MER" or "track"
    const std::vector<Member> &members;
    size_t size;
    void (*init)(void *);
    int (*load)(int16_t, void *);
    int (*save)(int16_t, void *);
};

const RecordKind kMer = {
    "MER", MerMembers(), sizeof(MERStructure),
    [](void *r) { P2C_InitMERStructure(static_cast<MERStructure *>(r)); },
    [](int16_t h, void *r) -> int { return C2P_LoadFileOfMER(h, static_cast<MERStructure *>(r)); },
    [](int16_t h, void *r) -> int { return P2C_MER_File_Add_Data(h, static_cast<MERStructure *>(r)); },
};

const RecordKind kTrack = {
    "track", TrackMembers(), sizeof(TrackStructure),
    [](void *r) { P2C_InitTrackStructure(static_cast<TrackStructure *>(r)); },
    [](int16_t h, void *r) -> int { return C2P_LoadFileOfTrack(h, static_cast<TrackStructure *>(r)); },
    [](int16_t h, void *r) -> int { return P2C_Track_File_Add_Data(h, static_cast<const TrackStructure *>(r)); },
};

std::string ChooseFormat(const std::string &format, const std::string &path, bool required) {
    if (!format.empty()) {
        if (format != "csv" && format != "json") throw UsageError("--format is csv or json, not '" + format + "'");
        return format;
    }
    const std::string ext = Extension(path);
    if (ext == "csv" || ext == "json") return ext;
    if (required) throw UsageError("say --format csv or --format json: the extension of " + Echoed(path) + " does not tell");
    return "csv";
}

struct ExportArgs {
    ImageOptions image;
    std::string name;
    std::string output = "-";
    std::string format;
};

// The cells of a break row: the break coordinates (MER) or byte2 0 (track), nothing else.
Cells BreakCells(const RecordKind &k) {
    Cells c(k.members.size());
    if (&k == &kMer) {
        c[0] = c[1] = std::to_string(kBreak);
    } else {
        c[0] = c[1] = "0";
        c[3] = "0";  // byte2
    }
    return c;
}

void RunExport(const RecordKind &k, const ExportArgs &a) {
    const StoredName name = ParseStoredName(a.name, false);
    const std::string format = ChooseFormat(a.format, a.output, false);
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    StoredReader r(s.device(), name);
    int16_t code1 = 0, code2 = 0;
    LoadStartStructure info{};
    const int start = C2P_Do_Load_StartEx(r.handle(), 1, &code1, &code2, &info);
    if (start != FS_OK) throw Failure(Echoed(a.name) + ": not a transfer file: " + TransferStatusText(start));
    std::vector<Cells> rows;
    std::string failure;
    std::vector<unsigned char> record(k.size);
    for (;;) {
        const int rc = k.load(r.handle(), record.data());
        if (rc == C2P_NO_RECORD) break;
        if (rc == C2P_BREAK_READ) {
            rows.push_back(BreakCells(k));
            continue;
        }
        if (rc != FS_OK) {
            failure = Echoed(a.name) + ": record " + std::to_string(rows.size() + 1) + " cannot be read: " + TransferStatusText(rc);
            break;
        }
        Cells cells;
        for (const Member &m : k.members) cells.push_back(ReadMember(record.data(), m));
        rows.push_back(std::move(cells));
    }
    // A file whose first record cannot be read is no file of this kind (or nothing of it is
    // left): no output is written. Otherwise what could be read is written out, even when a
    // damaged record ends the file early.
    if (!failure.empty() && rows.empty()) {
        throw Failure(failure + ": it is not a " + k.word + " file, or nothing of it can be read; nothing was written");
    }
    const std::string text = format == "json" ? TableToJson(k.members, rows) : TableToCsv(k.members, rows);
    WriteLocal(a.output, [&](const auto &sink) { sink(text.data(), text.size()); });
    if (!failure.empty()) {
        throw Failure(failure + " (" + std::to_string(rows.size()) + " record(s) before it were exported)");
    }
}

struct ImportArgs {
    ImageOptions image;
    std::string input;
    std::string name;
    std::string format;
    bool replace = false;  // -f: replace a stored file of that name
    int flags = -1, headerWord = -1, flagsMask = -1;
    long long headerLong = -1;
    std::vector<int> date;
};

bool OnlyBreakCells(const RecordKind &k, const Cells &c) {
    for (size_t i = 0; i < c.size(); ++i) {
        if (!c[i]) continue;
        if (i < 2) continue;                          // the coordinates
        if (&k == &kTrack && i == 3 && *c[i] == "0") continue;  // byte2 0
        return false;
    }
    return true;
}

// Turns each row into a record; a row that stands for a break is marked by a null record.
std::vector<std::vector<unsigned char>> BuildRecords(const RecordKind &k, const std::vector<TableRow> &rows,
                                                     const std::string &source) {
    std::vector<std::vector<unsigned char>> out;
    for (const TableRow &row : rows) {
        std::vector<unsigned char> rec(k.size);
        k.init(rec.data());
        for (size_t i = 0; i < k.members.size(); ++i) {
            const std::string problem = WriteMember(rec.data(), k.members[i], row.cells[i]);
            if (!problem.empty()) throw UsageError(source + ": " + row.where + ": " + k.members[i].name + ": " + problem);
        }
        // Both coordinates are required: a missing one would be stored as 0. A track break
        // (byte2 0) needs none.
        const bool trackBreakRow = &k == &kTrack && row.cells[3] && *row.cells[3] == "0";
        for (size_t i = 0; i < 2 && !trackBreakRow; ++i) {
            if (!row.cells[i] || row.cells[i]->empty()) {
                throw UsageError(source + ": " + row.where + ": " + k.members[i].name + " is missing (every " + k.word +
                                 " record has both coordinates)");
            }
        }
        int32_t c1, c2;
        std::memcpy(&c1, rec.data() + k.members[0].offset, 4);
        std::memcpy(&c2, rec.data() + k.members[1].offset, 4);
        const bool breakCoords = (c1 == kBreak && c2 == kBreak) || (c1 == kOldBreak && c2 == kOldBreak);
        const bool trackBreak = &k == &kTrack && row.cells[3] && *row.cells[3] == "0";
        if (breakCoords || trackBreak) {
            if (!OnlyBreakCells(k, row.cells) || (trackBreak && (c1 != 0 || c2 != 0))) {
                throw UsageError(source + ": " + row.where + ": " +
                                 (breakCoords ? "these coordinates mark a break" : "byte2 0 marks a break") +
                                 ", and a break row holds no other values");
            }
            out.emplace_back();  // a break
            continue;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

const char kAmbiguous[] =
    "text2 is empty and byte1 has no value: with the default header a loader cannot tell where this record "
    "keeps its second text, and would misread it";

std::string Hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

// Records are written with the second text right after the first. A loader whose header does
// not say so decides each record by the lengths of its second and third items; only a record
// with no second text and no byte1 leaves that open, and it is then read with the layout of
// the record before it (the other layout when there is none). The number (from 1) of the first
// record that would be misread that way, or 0.
size_t FirstAmbiguous(const std::vector<std::vector<unsigned char>> &records) {
    bool lastIsRight = false;  // the layout carried over from the record before is the written one
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].empty()) continue;  // a break decides nothing
        const auto *r = reinterpret_cast<const MERStructure *>(records[i].data());
        if (r->text2[0] != '\0' || r->byte1 != 255) {
            lastIsRight = true;
        } else if (!lastIsRight) {
            return i + 1;
        }
    }
    return 0;
}

void RunImport(const RecordKind &k, const ImportArgs &a, const Output &out) {
    const StoredName stored = ParseStoredName(a.name, true);
    const std::string format = ChooseFormat(a.format, a.input, true);
    // A table for the largest medium (16 MiB of records) is far smaller than this.
    constexpr size_t kLargestTable = 256u << 20;
    const std::vector<uint8_t> bytes = ReadLocal(a.input, kLargestTable);
    const std::string source = Echoed(a.input);  // for messages
    const std::string text(bytes.begin(), bytes.end());
    const std::vector<TableRow> rows =
        format == "json" ? TableFromJson(k.members, text, source) : TableFromCsv(k.members, text, source);
    const auto records = BuildRecords(k, rows, source);

    HeaderFileStructure header;
    P2C_InitHeaderFileStructure(&header);
    if (a.flags >= 0) header.flags = static_cast<uint8_t>(a.flags);
    if (a.headerWord >= 0) header.headerWord = static_cast<int16_t>(static_cast<uint16_t>(a.headerWord));
    if (a.flagsMask >= 0) header.flagsMask = static_cast<uint8_t>(a.flagsMask);
    if (a.headerLong >= 0) header.headerLong = static_cast<int32_t>(static_cast<uint32_t>(a.headerLong));

    if (&k == &kMer && (header.flagsMask & 0x20) == 0 && FirstAmbiguous(records) > 0) {
        const std::string where = rows[FirstAmbiguous(records) - 1].where;
        if (a.flags >= 0 || a.flagsMask >= 0) {
            throw UsageError(source + ": " + where + ": " + kAmbiguous +
                             "; give byte1 a value, or set bit 5 (0x20) of --flags-mask and of --flags");
        }
        // The header then says where the second text is, so that every record loads back.
        header.flags = static_cast<uint8_t>(header.flags | 0x20);
        header.flagsMask = static_cast<uint8_t>(header.flagsMask | 0x20);
        Say(out, source + ": " + where + ": " + kAmbiguous + "; so that every record loads back as it was, the header "
                     "was set to say where each record keeps its second text: bit 5 (0x20) of its flags and of its flags "
                     "mask (flags 0x" + Hex(header.flags) + ", mask 0x" + Hex(header.flagsMask) + ")");
    }

    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    RequireVolume(s);
    RequireConsistent(s);
    ChangeImage(s, [&] {
        StoreFile(s.device(), stored, a.replace, Echoed(a.name), [&](StoredWriter &w) {
            const int16_t h = w.handle();
            const int start = a.date.empty()
                                  ? P2C_Do_Save_Start(h, &header)
                                  : P2C_Do_Save_Start_DateTime(h, static_cast<int16_t>(a.date[0]), static_cast<int16_t>(a.date[1]),
                                                               static_cast<int16_t>(a.date[2]), static_cast<int16_t>(a.date[3]),
                                                               static_cast<int16_t>(a.date[4]), &header);
            w.Expect(start, "writing the transfer header failed");
            Progress bar("importing " + Echoed(a.name), records.size());
            size_t n = 0;
            for (auto rec : records) {
                bar.Set(n);
                ++n;
                const int rc = rec.empty() ? P2C_Create_File_Add_Break(h) : k.save(h, rec.data());
                w.Expect(rc, "writing record " + std::to_string(n) + " failed");
            }
            bar.Set(n);
        });
        // Stored onto a volume the check may call inconsistent (--force): read back first.
        if (ForceGiven()) ReadBack(s.device(), stored, nullptr);
    });
    Say(out, "stored " + Echoed(a.name) + ": " + std::to_string(records.size()) + " " + k.word + " record(s)");
}

void AddKind(CommandTable &table, Output &output, const RecordKind &k, const char *group, const char *what) {
    CLI::App *g = table.Group(group, std::string(what) + " files: export to and import from CSV or JSON");

    auto ex = std::make_shared<ExportArgs>();
    CLI::App *e = table.Add(*g, "export", std::string("write the records of a stored ") + what +
                                              " file as CSV or JSON (one column or key per member, breaks as their own rows)",
                            [ex, &k] { RunExport(k, *ex); });
    CommandTable::AddImageOptions(e, ex->image);
    e->add_option("NAME.NUM", ex->name, "stored transfer file")->required();
    e->add_option("-o,--output", ex->output, "host file to write, - for standard output (the default)");
    e->add_option("--format", ex->format, "csv or json (default: from the output's extension, else csv)");

    auto im = std::make_shared<ImportArgs>();
    CLI::App *i = table.Add(*g, "import", std::string("store a CSV or JSON table as a version-5 ") + what +
                                              " transfer file with the default header",
                            [im, &k, &output] { RunImport(k, *im, output); });
    CommandTable::AddImageOptions(i, im->image);
    i->add_option("FILE", im->input, "CSV or JSON table, - for standard input")->required();
    i->add_option("NAME.NUM", im->name, "stored name")->required();
    i->add_option("--format", im->format, "csv or json (default: from the file's extension)");
    i->add_flag("-f,--replace", im->replace,
                "replace a stored file of that name (never a refusal: only --force writes onto a volume check calls "
                "inconsistent)");
    i->add_option("--flags", im->flags, "header flags byte (default 0xC0)")->check(CLI::Range(0, 255));
    i->add_option("--header-word", im->headerWord, "header 16-bit word (default 0x7FFF)")->check(CLI::Range(0, 65535));
    i->add_option("--flags-mask", im->flagsMask, "header flags mask byte (default 0xC0)")->check(CLI::Range(0, 255));
    i->add_option("--header-long", im->headerLong, "header 32-bit value (default 0)")->check(CLI::Range(0LL, 4294967295LL));
    i->add_option("--date", im->date, "date group TIME1,TIME2,YEAR,DATE1,DATE2 (bytes 0 to 255; default: empty)")
        ->expected(5)
        ->delimiter(',')
        ->check(CLI::Range(0, 255));
}

}  // namespace

void AddRecordCommands(CommandTable &table, Output &output) {
    AddKind(table, output, kMer, "mer", "MER");
    AddKind(table, output, kTrack, "track", "track");
}

}  // namespace strata_img
