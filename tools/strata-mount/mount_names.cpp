/*
 * Converts between stored names and names in the folder, with NameOf as the one place that builds
 * the shown form. ParseShown and NameRefusal convert text to a stored name and back, and accept it
 * only if it returns unchanged.
 */
#include "mount_names.h"

#include <cerrno>

#include "messages/errors.h"

namespace strata_mount {

MountName NameOf(const strata_img::StoredName &stored) {
    MountName m{stored, {}, {}};
    for (char c : strata_img::ShownName(stored)) {
        if (c == '/') {
            m.shown += "\\x2f";
        } else {
            m.shown += c;
        }
    }
    // Padding and upper case make equal names compare equal: "ab" with number 7 gives "AB
    // .7", as does "AB" followed by a blank.
    std::string padded = stored.name;
    padded.resize(8, ' ');
    for (char &c : padded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    m.key = padded + "." + std::to_string(stored.number);
    return m;
}

std::optional<MountName> ParseShown(const std::string &text) {
    try {
        MountName m = NameOf(strata_img::ParseStoredName(text, false));
        if (m.shown == text) return m;
    } catch (const strata_img::UsageError &) {
    }
    return std::nullopt;
}

int NameRefusal(const std::string &text) {
    // Measured before parsing, whose failures all become EINVAL. LONGFILENAME.001 has 12
    // characters before the last dot, so it gets ENAMETOOLONG; without a dot the whole text is
    // measured.
    const std::optional<std::string> base = strata_img::Unescaped(text.substr(0, text.find_last_of('.')));
    if (base && base->size() > 8) return ENAMETOOLONG;
    try {
        const MountName m = NameOf(strata_img::ParseStoredName(text, true));
        return m.shown == text ? 0 : EINVAL;
    } catch (const strata_img::UsageError &) {
        return EINVAL;
    }
}

std::string PathOf(const strata_img::StoredName &stored) {
    if (stored.name.find('\0') != std::string::npos) return {};
    return strata_img::LibraryPath(stored);
}

}  // namespace strata_mount
