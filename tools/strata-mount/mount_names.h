// File names in the mount: a stored file appears under the name strata-img shows it by
// (NAME.NNN, escaped), and only under that name.
#pragma once

#include <optional>
#include <string>

#include "names/file_names.h"

namespace strata_mount {

struct MountName {
    strata_img::StoredName stored;
    std::string shown;  // the name in the folder
    std::string key;    // equal for names the format takes for one file (A-Z and a-z alike)
};

// The mount's name of a stored name: strata-img's shown form, with a slash (which it shows as
// it is) escaped as \x2f as well, since no file name can hold one.
MountName NameOf(const strata_img::StoredName &stored);

// The stored name text is the shown name of, or nullopt when text is not exactly the shown
// name of any stored name ("NOTES.7" is not; "NOTES.007" is).
std::optional<MountName> ParseShown(const std::string &text);

// 0 when text can be the name of a new file (or a rename's new name) and is shown back as it
// is; else the errno that refuses it: ENAMETOOLONG for a name part of more than 8 characters,
// EINVAL for everything else the format or the tool cannot hold (a number outside 1-999,
// characters strata-img refuses in a new name, a name shown otherwise than given, such as
// "NOTES.7" for NOTES.007, or "README" without a number).
int NameRefusal(const std::string &text);

// The library path of a stored name; empty when no path can carry it (a NUL in the name).
std::string PathOf(const strata_img::StoredName &stored);

}  // namespace strata_mount
