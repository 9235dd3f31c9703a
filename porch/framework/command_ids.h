// Command ids the framework itself knows about. They live in a range that
// dialog templates do not use for their controls.
#pragma once

namespace fw {

// Opens the application's help file.
constexpr unsigned kCommandHelp = 0xE146;

} // namespace fw
