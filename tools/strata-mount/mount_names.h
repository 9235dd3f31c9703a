// File names in the mount: exactly the names strata-img ls shows (NAME.NNN), nothing else.
#pragma once

#include <string>

#include <strata/strata.h>

namespace strata_mount {

// 0 when name can be given to a new file (or as a rename's new name) and is shown back
// unchanged; else the errno that refuses it: ENAMETOOLONG for a name part of more than 8
// characters, EINVAL for everything else the format or the tool cannot hold (a number outside
// 1-999, blanks or control characters, a name the library would store differently, such as
// "NOTES.7" for NOTES.007 or "README" for README.999).
int NameRefusal(const std::string &name);

// The name entry is shown under: NAME.NNN when that name, given back to the library, finds this
// entry; empty when it would not (control bytes or a slash in the name, bytes after a blank or a
// NUL, a number outside 1-999, the mark of a file being written), so that no shown name ever
// leads to another file.
std::string ShownName(const FS_DirEntry &entry);

// The library path of a shown or accepted name.
std::string PathOf(const std::string &name);

}  // namespace strata_mount
