// Library statuses as words with their number, for messages: "file not found (-4)".
#pragma once

#include <string>

namespace strata_img {

// The meaning of a status of the file system, record or transfer calls, followed by the number
// in parentheses. Unknown codes read "status N".
std::string StatusText(int status);

// The same for the statuses of the transfer loaders, whose positive values mean something else
// than those of the record loaders (8 is a bad item, 128 the end of the records).
std::string TransferStatusText(int status);

}  // namespace strata_img
