#include "commands/file_selection.h"

#include <iostream>

#include "commands/command_table.h"
#include "messages/status_words.h"

namespace strata_img {

FileSelection::FileSelection(const std::vector<std::string> &arguments) : arguments_(arguments) {
    for (const std::string &a : arguments_) {
        patterns_.push_back(IsPattern(a));
        if (IsPattern(a)) {
            MatchesPattern(a, StoredName{"", 1});  // a malformed escape is a usage error now
        } else {
            names_.push_back(ParseStoredName(a, false));
        }
    }
}

std::vector<StoredEntry> FileSelection::Resolve(FS_Device *device) {
    const std::vector<StoredEntry> entries = StoredEntries(device);
    std::vector<bool> chosen(entries.size(), false);
    size_t nameIndex = 0;
    for (size_t a = 0; a < arguments_.size(); ++a) {
        bool found = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            const bool match = patterns_[a] ? MatchesPattern(arguments_[a], entries[i].name)
                                            : entries[i].name == names_[nameIndex];
            if (!match) continue;
            chosen[i] = true;
            found = true;
            if (!patterns_[a]) break;  // the library finds the first of equal names too
        }
        if (!found) {
            ++missing_;
            if (patterns_[a]) {
                Warn("no stored file matches '" + Echoed(arguments_[a]) + "'");
            } else {
                Warn(Echoed(arguments_[a]) + ": " + StatusText(FS_ERR_NOT_FOUND));
            }
        }
        if (!patterns_[a]) ++nameIndex;
    }
    std::vector<StoredEntry> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (chosen[i]) out.push_back(entries[i]);
    }
    return out;
}

}  // namespace strata_img
