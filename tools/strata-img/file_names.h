// Stored file names as the command line gives them: NAME[.NUM].
#pragma once

#include <string>

#include <strata/strata.h>

namespace strata_img {

// The library path ("A:NAME.NUM") of a file name from the command line. NAME has 1 to 8
// characters, NUM 1 to 999 (the library takes 999 when it is left out). With creating set
// (a new file or a new name) the name must also be plain: printable, no blanks. Throws a
// UsageError naming the problem, so that nothing out of range reaches the library, which would
// otherwise shorten the name or take 999 for a bad number.
std::string LibraryPath(const std::string &name, bool creating);

// "NAME.NUM" of a directory entry, as the library builds it.
std::string EntryName(const FS_DirEntry &entry);

}  // namespace strata_img
