#include "mount_names.h"

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "file_names.h"

namespace strata_mount {
namespace {

constexpr size_t kNameChars = 8;

// The 8 stored name bytes of base, blank padded, as the library stores a path's name part.
std::string Padded(const std::string &base) {
    std::string out = base.substr(0, kNameChars);
    out.resize(kNameChars, ' ');
    return out;
}

}  // namespace

int NameRefusal(const std::string &name) {
    const size_t dot = name.find_last_of('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (base.size() > kNameChars) return ENAMETOOLONG;
    try {
        strata_img::LibraryPath(name, true);
    } catch (const strata_img::UsageError &) {
        return EINVAL;
    }
    if (dot == std::string::npos) return EINVAL;  // stored as NAME.999
    FS_DirEntry entry{};
    std::memcpy(entry.name, Padded(base).data(), kNameChars);
    entry.number = static_cast<int16_t>(std::stoi(name.substr(dot + 1)));
    return strata_img::EntryName(entry) == name ? 0 : EINVAL;
}

std::string ShownName(const FS_DirEntry &entry) {
    if (entry.number < 1 || entry.number > 999) return {};
    const std::string shown = strata_img::EntryName(entry);
    const std::string base = shown.substr(0, shown.find_last_of('.'));
    if (base.empty() || Padded(base) != std::string(entry.name, kNameChars)) return {};
    for (char c : base) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/') return {};
    }
    return shown;
}

std::string PathOf(const std::string &name) { return "A:" + name; }

}  // namespace strata_mount
