// Library statuses as words with their number, for messages: "file not found (-4)".
#pragma once

#include <cstdint>
#include <string>

namespace strata_img {

// The meaning of a status of the file system, record or transfer calls, followed by the number
// in parentheses. Unknown codes read "status N".
std::string StatusText(int status);

// The same for the statuses of the transfer loaders, whose positive values mean something else
// than those of the record loaders (8 is a bad item, 128 the end of the records).
std::string TransferStatusText(int status);

// A count with its unit in the right number: "1 byte", "0 bytes", "2 files".
std::string Counted(uint64_t count, const std::string &unit);

}  // namespace strata_img
