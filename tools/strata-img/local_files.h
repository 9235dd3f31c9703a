// Host files on the other side of put, get, export and import.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace strata_img {

// The whole of a host file, or of standard input for "-". Throws a Failure when it cannot be read.
std::vector<uint8_t> ReadLocal(const std::string &path);

// Writes a host file, or standard output for "-", from what produce hands to its sink. A file
// that is missing or a plain file is written under a temporary name beside it and renamed into
// place only when produce returns:
// a failed command leaves no partial file (and an earlier file of that name stays).
void WriteLocal(const std::string &path, const std::function<void(const std::function<void(const void *, size_t)> &)> &produce);

// The extension of a path in lower case, without the point ("" when none).
std::string Extension(const std::string &path);

}  // namespace strata_img
