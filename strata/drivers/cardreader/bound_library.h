// The card-reader library as the shared library reaches it: bound by name when a driver first
// asks for a reader, not linked at load time, so that the library loads and serves floppies,
// image files and a host's own devices on a PC without the card-reader library.
//
// Until the library is bound, every reader request answers "absent" and the drivers report
// their status for a missing reader. Binding is all or nothing: a library lacking any entry
// the drivers call is not used at all. Once bound, the library stays loaded for the life of
// the process (its reader objects are never released); while unbound, each request tries again.
#pragma once

#include "drivers/cardreader/bound_entries.h"

namespace strata::drivers {

using BoundFunction = void (*)();

enum class BoundEntry {
#define LODE_ENTRY_ENUM(entry, symbol) entry,
    LODE_BOUND_ENTRIES(LODE_ENTRY_ENUM)
#undef LODE_ENTRY_ENUM
    Count
};

// Binds the library at the first call that finds it; true once it is bound.
bool BindReaderLibrary();

// A bound entry, as the library exports it. Only valid once BindReaderLibrary answered true.
BoundFunction EntryOf(BoundEntry entry);

}  // namespace strata::drivers
