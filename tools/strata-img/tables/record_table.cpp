/*
 * Carries rows of optional cells between memory and the two text formats, with the member table
 * fixing the order of the cells. Writing walks the members in order. Reading accepts columns or
 * keys in any order and places each cell at its member's index, so what comes out has one cell per
 * member. Structure and names are checked here with the source and row in the message; number
 * ranges and text lengths are not, as those checks are in WriteMember.
 */
#include "tables/record_table.h"

#include <map>

#include <nlohmann/json.hpp>

#include "messages/errors.h"
#include "names/file_names.h"
#include "tables/csv.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

size_t MemberIndex(const std::vector<Member> &members, const std::string &name) {
    for (size_t i = 0; i < members.size(); ++i) {
        if (name == members[i].name) return i;
    }
    // The size of the table stands for "not found"; callers must test for it before indexing.
    return members.size();
}

std::string MemberList(const std::vector<Member> &members) {
    std::string out;
    for (const Member &m : members) out += (out.empty() ? "" : ", ") + std::string(m.name);
    return out;
}

}  // namespace

std::string TableToCsv(const std::vector<Member> &members, const std::vector<Cells> &rows) {
    std::vector<std::string> header;
    for (const Member &m : members) header.push_back(m.name);
    std::string out = CsvLine(header);
    for (const Cells &r : rows) {
        std::vector<std::string> cells;
        // Both nullopt and an empty text become an empty cell, and TableFromCsv reads either back
        // as no value.
        for (const auto &c : r) cells.push_back(c.value_or(""));
        out += CsvLine(cells);
    }
    return out;
}

std::string TableToJson(const std::vector<Member> &members, const std::vector<Cells> &rows) {
    json all = json::array();
    for (const Cells &r : rows) {
        json o = json::object();
        for (size_t i = 0; i < members.size(); ++i) {
            // Each row must hold at least as many cells as there are members.
            const auto &c = r[i];
            if (!c) {
                o[members[i].name] = nullptr;
            } else if (members[i].type == MemberType::Text) {
                // The JSON library's dump throws on strings that are not valid UTF-8, so a raw
                // Latin-1 byte such as 0xE9 has to be converted first.
                o[members[i].name] = Latin1ToUtf8(*c);
            } else {
                // Relies on the decimal text that ReadMember produces. A time spelled as a date
                // would be cut to its year, since stoll stops at the hyphen.
                o[members[i].name] = std::stoll(*c);
            }
        }
        all.push_back(o);
    }
    return all.dump(2) + "\n";
}

std::vector<TableRow> TableFromCsv(const std::vector<Member> &members, const std::string &text, const std::string &source) {
    const std::vector<CsvRow> rows = ParseCsv(text, source);
    if (rows.empty()) throw UsageError(source + ": no header row; the columns are " + MemberList(members));
    // Maps a column's position in the file to a member index: a header naming the third member and
    // then the first gives {2, 0}.
    std::vector<size_t> column;
    std::vector<bool> taken(members.size(), false);
    for (const std::string &name : rows[0].cells) {
        const size_t i = MemberIndex(members, name);
        if (i == members.size()) {
            throw UsageError(source + ": unknown column '" + name + "'; the columns are " + MemberList(members));
        }
        if (taken[i]) throw UsageError(source + ": column '" + name + "' appears twice");
        taken[i] = true;
        column.push_back(i);
    }
    std::vector<TableRow> out;
    for (size_t r = 1; r < rows.size(); ++r) {
        const CsvRow &row = rows[r];
        // Equal widths make the indexing of column below valid for each cell of the row.
        if (row.cells.size() != column.size()) {
            throw UsageError(source + ": line " + std::to_string(row.line) + ": " + std::to_string(row.cells.size()) +
                             " cells, the header has " + std::to_string(column.size()));
        }
        // Starts with nullopt for all members, so those the header leaves out stay without a
        // value.
        TableRow t{"line " + std::to_string(row.line), Cells(members.size())};
        for (size_t c = 0; c < column.size(); ++c) {
            if (!row.cells[c].empty()) t.cells[column[c]] = row.cells[c];
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<TableRow> TableFromJson(const std::vector<Member> &members, const std::string &text, const std::string &source) {
    json all;
    try {
        all = json::parse(text);
    } catch (const json::parse_error &e) {
        throw UsageError(source + ": not JSON: " + e.what());
    }
    if (!all.is_array()) throw UsageError(source + ": expected an array of records");
    std::vector<TableRow> out;
    size_t n = 0;
    for (const json &o : all) {
        // Counted before the checks, so records are numbered from 1 in messages.
        ++n;
        const std::string where = "record " + std::to_string(n);
        if (!o.is_object()) throw UsageError(source + ": " + where + " is not an object");
        TableRow t{where, Cells(members.size())};
        for (const auto &[key, value] : o.items()) {
            const size_t i = MemberIndex(members, key);
            if (i == members.size()) {
                throw UsageError(source + ": " + where + ": unknown key '" + key + "'; the keys are " + MemberList(members));
            }
            const Member &m = members[i];
            // A null leaves the cell as nullopt, the same as a key that is absent.
            if (value.is_null()) continue;
            if (m.type == MemberType::Text) {
                if (!value.is_string()) throw UsageError(source + ": " + where + ": " + key + " must be a string");
                const auto bytes = Utf8ToLatin1(value.get<std::string>());
                if (!bytes) throw UsageError(source + ": " + where + ": " + key + " holds a character beyond Latin-1");
                t.cells[i] = *bytes;
            } else if (value.is_boolean() && m.type == MemberType::Bool) {
                t.cells[i] = value.get<bool>() ? "1" : "0";
            } else if (value.is_number_integer()) {
                // The digits are passed on as text whatever their size; 70000 for a 16-bit member
                // gets through here and is refused by WriteMember.
                t.cells[i] = value.dump();
            } else if (value.is_string() && m.type == MemberType::Time) {
                t.cells[i] = value.get<std::string>();
            } else {
                // Also reached by fractions, even 1.0, by true or false for a member that is not
                // Bool, and by numbers written as strings, except for times.
                throw UsageError(source + ": " + where + ": " + key + " must be a whole number or null");
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace strata_img
