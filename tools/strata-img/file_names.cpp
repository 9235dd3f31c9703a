/*
 * Turns a file name typed on the command line into a library path, and a directory entry back into
 * a display name. LibraryPath splits at the last point, checks the number, then the base, and
 * throws a UsageError at the first rule broken. EntryName leaves the formatting to the library.
 */
#include "file_names.h"

#include <cctype>

#include "errors.h"

namespace strata_img {

std::string LibraryPath(const std::string &name, bool creating) {
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (dot != std::string::npos) {
        const std::string number = name.substr(dot + 1);
        // Three digits at most keep std::stoi below from overflowing, and an empty number, as in
        // "ABC.", fails here.
        bool digits = !number.empty() && number.size() <= 3;
        for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) throw UsageError("'" + name + "': the number after the point must be 1 to 999");
        if (std::stoi(number) == 0) throw UsageError("'" + name + "': file number 0 cannot be used (it marks a free entry)");
    }
    if (base.empty()) throw UsageError("'" + name + "': the name before the point is empty");
    if (base.size() > 8) throw UsageError("'" + name + "': a name has at most 8 characters");
    for (char c : base) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) throw UsageError("'" + name + "': a name cannot hold control characters");
        // Names already on a medium may hold blanks or high bytes, so these are refused only when
        // creating.
        if (creating && (u == ' ' || u > 0x7E)) {
            throw UsageError("'" + name + "': a new name is made of printable characters without blanks");
        }
    }
    // The device letter keeps a name whose second character is a colon from being read as one.
    return "A:" + name;
}

std::string EntryName(const FS_DirEntry &entry) {
    char out[32] = {};
    // The mask drops the top bit, so 0x8005 gives 5 and the int16_t is never negative.
    BuildFileName(out, entry.name, static_cast<int16_t>(entry.number & 0x7FFF));
    return out;
}

}  // namespace strata_img
