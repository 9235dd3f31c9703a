// A small careful CSV reader and writer (RFC 4180): fields separated by commas, quoted with
// double quotes when they hold a comma, a quote, a line break or blanks at either end, a quote
// inside a quoted field written twice; rows end with CRLF or LF.
#pragma once

#include <string>
#include <vector>

namespace strata_img {

struct CsvRow {
    int line = 0;  // line on which the row starts
    std::vector<std::string> cells;
};

// Every row of text (a UTF-8 byte-order mark at its start is skipped). Blank lines are not
// rows. Throws a UsageError for a quote that never closes or text after a closing quote.
std::vector<CsvRow> ParseCsv(const std::string &text, const std::string &source);

// One row, with its line end (LF).
std::string CsvLine(const std::vector<std::string> &cells);

}  // namespace strata_img
