// put: host files into the image.
#pragma once

#include "commands/command_table.h"

namespace strata_img {

void AddPutCommand(CommandTable &table, Output &output);

}  // namespace strata_img
