/*
 * Turns CSV text into rows of cells and cells back into one line. ParseCsv walks the text once
 * with a single index, building a cell at a time, and counts lines as it goes so that rows and
 * errors can name theirs. CsvLine quotes just the cells that need it.
 */
#include "tables/csv.h"

#include "messages/errors.h"

namespace strata_img {

std::vector<CsvRow> ParseCsv(const std::string &text, const std::string &source) {
    std::vector<CsvRow> rows;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        bool rowDone = false;
        while (!rowDone) {
            std::string cell;
            if (i < text.size() && text[i] == '"') {
                // Line breaks inside the field advance line, so the opening line is kept for the
                // message.
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        throw UsageError(source + ": line " + std::to_string(opened) + ": a quoted field never ends");
                    }
                    const char c = text[i++];
                    if (c == '"') {
                        // A doubled quote is one literal quote: "a""b" reads as a"b. A single one
                        // ends the field.
                        if (i < text.size() && text[i] == '"') {
                            cell += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    cell += c;
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    throw UsageError(source + ": line " + std::to_string(line) + ": text after a closing quote");
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        throw UsageError(source + ": line " + std::to_string(line) +
                                         ": a quote inside a field that is not quoted");
                    }
                    cell += text[i++];
                }
            }
            row.cells.push_back(cell);
            // A comma promises another cell even at the end of the text: "a," gives two cells, the
            // second empty.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // CRLF is taken as one line end, so line grows by one.
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            ++line;
            rowDone = true;
        }
        // A row holding just "" also counts as blank.
        const bool blank = row.cells.size() == 1 && row.cells[0].empty();
        if (!blank) rows.push_back(std::move(row));
    }
    return rows;
}

std::string CsvLine(const std::vector<std::string> &cells) {
    std::string out;
    for (size_t n = 0; n < cells.size(); ++n) {
        const std::string &c = cells[n];
        if (n > 0) out += ',';
        // Blanks at either end are quoted so that they stay visibly part of the cell.
        const bool quote = c.find_first_of(",\"\r\n") != std::string::npos ||
                           (!c.empty() && (c.front() == ' ' || c.back() == ' '));
        if (!quote) {
            out += c;
            continue;
        }
        out += '"';
        for (char ch : c) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    out += '\n';
    return out;
}

}  // namespace strata_img
