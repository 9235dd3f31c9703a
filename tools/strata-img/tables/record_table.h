// Tables of transfer records as CSV and JSON: one column (CSV) or key (JSON) per member under
// its member name, a record per row or object, no value as an empty cell or null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tables/record_members.h"

namespace strata_img {

using Cells = std::vector<std::optional<std::string>>;  // one per member, in member order

struct TableRow {
    std::string where;  // "line 4" or "record 3", for messages
    Cells cells;
};

// CSV: a header row of the member names, then a row per record.
std::string TableToCsv(const std::vector<Member> &members, const std::vector<Cells> &rows);
// JSON: an array of objects; numbers as numbers, texts as strings (their bytes taken as
// Latin-1, since JSON text is Unicode), no value as null.
std::string TableToJson(const std::vector<Member> &members, const std::vector<Cells> &rows);

// The rows of a CSV table whose header row names members (in any order; a member left out has
// no value). Throws a UsageError for an unknown or repeated column or a row of another width.
std::vector<TableRow> TableFromCsv(const std::vector<Member> &members, const std::string &text, const std::string &source);
// The rows of a JSON array of objects keyed by member names. Throws a UsageError for anything else.
std::vector<TableRow> TableFromJson(const std::vector<Member> &members, const std::string &text, const std::string &source);

}  // namespace strata_img
