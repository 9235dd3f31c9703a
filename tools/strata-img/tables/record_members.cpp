/*
 * Converts single members of the transfer records to and from text, driven by tables of name,
 * type, offset and limit. ReadMember and WriteMember switch on the member's type and reach its
 * bytes through Get and Put, so neither needs to know which record it was handed. The caller must
 * pair the record with a member from the matching table, since the offset is applied to an untyped
 * pointer. Each "no value" marker is read as nullopt and is refused as an explicit number, so an
 * empty cell is the way to write it.
 */
#include "tables/record_members.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <strata/strata.h>

#include "medium/platform.h"

namespace strata_img {
namespace {

// Takes the name and the offset from the same token, so a column name cannot drift from the field
// it stands for. The limit matters for Text alone; the other types pass 0.
#define MEMBER(S, name, type, limit) {#name, MemberType::type, offsetof(S, name), limit}

const std::vector<Member> kMer = {
    MEMBER(MERStructure, coord1, Coord, 0), MEMBER(MERStructure, coord2, Coord, 0),
    MEMBER(MERStructure, text1, Text, 39),  MEMBER(MERStructure, text2, Text, 39),
    MEMBER(MERStructure, byte1, U8, 0),     MEMBER(MERStructure, word1, I16, 0),
    MEMBER(MERStructure, byte2, U8, 0),     MEMBER(MERStructure, byte3, U8, 0),
    MEMBER(MERStructure, byte4, U8, 0),     MEMBER(MERStructure, time, Time, 0),
    MEMBER(MERStructure, byte5, U8, 0),     MEMBER(MERStructure, word2, I16, 0),
    MEMBER(MERStructure, byte6, U8, 0),     MEMBER(MERStructure, long1, I32, 0),
    MEMBER(MERStructure, byte7, U8, 0),     MEMBER(MERStructure, word3, I16, 0),
    MEMBER(MERStructure, year, I16, 0),     MEMBER(MERStructure, bool1, Bool, 0),
    MEMBER(MERStructure, word4, I16, 0),    MEMBER(MERStructure, seconds, U8, 0),
    MEMBER(MERStructure, text3, Text, 32),
};

const std::vector<Member> kTrack = {
    MEMBER(TrackStructure, coord1, Coord, 0), MEMBER(TrackStructure, coord2, Coord, 0),
    MEMBER(TrackStructure, byte1, U8, 0),     MEMBER(TrackStructure, byte2, U8, 0),
    MEMBER(TrackStructure, byte3, U8, 0),     MEMBER(TrackStructure, byte4, U8, 0),
    MEMBER(TrackStructure, word1, I16, 0),    MEMBER(TrackStructure, long1, I32, 0),
    MEMBER(TrackStructure, word2, I16, 0),    MEMBER(TrackStructure, long2, I32, 0),
    MEMBER(TrackStructure, word3, I16, 0),    MEMBER(TrackStructure, word4, I16, 0),
    MEMBER(TrackStructure, word5, I16, 0),    MEMBER(TrackStructure, word6, I16, 0),
};

#undef MEMBER

// Copying with memcpy works at any offset, aligned or not. T must have the width of the field, as
// the offset is all that locates it.
template <typename T>
T Get(const void *record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const char *>(record) + offset, sizeof v);
    return v;
}

template <typename T>
void Put(void *record, size_t offset, T v) {
    std::memcpy(static_cast<char *>(record) + offset, &v, sizeof v);
}

// A whole decimal number in [low, high], or nullopt.
std::optional<long long> Number(const std::string &s, long long low, long long high) {
    if (s.empty()) return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The test of end refuses trailing text: "12x" stops at the x and gives nullopt.
    if (errno != 0 || *end != '\0' || v < low || v > high) return std::nullopt;
    return v;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970, or nullopt.
std::optional<long long> IsoTime(const std::string &s) {
    int y, mo, d, h, mi, se;
    char z = 0;
    // Seven conversions mean that the closing letter was read too; the length of 20 rules out
    // anything after the Z and shortened fields.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &z) != 7 || z != 'Z' ||
        s.size() != 20) {
        return std::nullopt;
    }
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 2024-01 becomes 124 and 0.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = se;
    // timegm takes the fields as UTC; mktime would shift them by the local time zone.
    const time_t v = timegm(&t);
    // -1 is also the second before 1970, which WriteMember refuses in any case.
    if (v == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<long long>(v);
}

}  // namespace

const std::vector<Member> &MerMembers() { return kMer; }
const std::vector<Member> &TrackMembers() { return kTrack; }

std::optional<std::string> ReadMember(const void *record, const Member &m) {
    switch (m.type) {
        // A coordinate has no marker for a missing value, so 0 and -1 are returned as ordinary
        // numbers.
        case MemberType::Coord: return std::to_string(Get<int32_t>(record, m.offset));
        case MemberType::U8:
        case MemberType::Bool: {
            const uint8_t v = Get<uint8_t>(record, m.offset);
            if (v == 255) return std::nullopt;
            return std::to_string(v);
        }
        case MemberType::I16: {
            const int16_t v = Get<int16_t>(record, m.offset);
            if (v == -1) return std::nullopt;
            return std::to_string(v);
        }
        case MemberType::I32:
        case MemberType::Time: {
            const int32_t v = Get<int32_t>(record, m.offset);
            // Any negative time counts as no value, while an I32 has only -1 for that.
            if (v == -1 || (m.type == MemberType::Time && v < 0)) return std::nullopt;
            return std::to_string(v);
        }
        case MemberType::Text: {
            const char *p = static_cast<const char *>(record) + m.offset;
            // The bound stops the scan after limit + 1 bytes even if the field holds no
            // terminator.
            const std::string text(p, strnlen(p, m.limit + 1));
            if (text.empty()) return std::nullopt;
            return text;
        }
    }
    return std::nullopt;
}

std::string WriteMember(void *record, const Member &m, const std::optional<std::string> &cell) {
    // An empty Text cell is not treated as missing here, but its branch stores the same zero bytes
    // for both.
    const bool empty = !cell.has_value() || (m.type != MemberType::Text && cell->empty());
    switch (m.type) {
        case MemberType::Coord: {
            if (empty) {
                // A missing coordinate is stored as 0 and therefore reads back as "0", not as
                // nullopt.
                Put<int32_t>(record, m.offset, 0);
                return "";
            }
            const auto v = Number(*cell, INT32_MIN, INT32_MAX);
            if (!v) return "'" + *cell + "' is not a 32-bit coordinate";
            Put<int32_t>(record, m.offset, static_cast<int32_t>(*v));
            return "";
        }
        case MemberType::U8: {
            if (empty) {
                Put<uint8_t>(record, m.offset, 255);
                return "";
            }
            const auto v = Number(*cell, 0, 254);
            if (!v) return "'" + *cell + "' is not a byte value 0 to 254 (255 means no value: leave it empty)";
            Put<uint8_t>(record, m.offset, static_cast<uint8_t>(*v));
            return "";
        }
        case MemberType::Bool: {
            if (empty) {
                Put<uint8_t>(record, m.offset, 255);
                return "";
            }
            const std::string &c = *cell;
            if (c != "0" && c != "1" && c != "true" && c != "false") return "'" + c + "' is not 0 or 1";
            Put<uint8_t>(record, m.offset, static_cast<uint8_t>(c == "1" || c == "true" ? 1 : 0));
            return "";
        }
        case MemberType::I16: {
            if (empty) {
                Put<int16_t>(record, m.offset, -1);
                return "";
            }
            // The range spans the signed and the unsigned reading of 16 bits; both spellings of
            // the marker, -1 and 65535, are then refused.
            const auto v = Number(*cell, INT16_MIN, UINT16_MAX);
            if (!v || *v == -1 || *v == UINT16_MAX) {
                return "'" + *cell + "' is not a 16-bit value (-1 and 65535 mean no value: leave it empty)";
            }
            // Values above 32767 keep their bits: 40000 is stored as -25536, which is how
            // ReadMember shows it. Negative values come through unchanged.
            Put<int16_t>(record, m.offset, static_cast<int16_t>(static_cast<uint16_t>(*v)));
            return "";
        }
        case MemberType::I32: {
            if (empty) {
                Put<int32_t>(record, m.offset, -1);
                return "";
            }
            const auto v = Number(*cell, INT32_MIN, UINT32_MAX);
            if (!v || *v == -1 || *v == UINT32_MAX) {
                return "'" + *cell + "' is not a 32-bit value (-1 and 4294967295 mean no value: leave it empty)";
            }
            // As for 16 bits: 3000000000 is stored as -1294967296.
            Put<int32_t>(record, m.offset, static_cast<int32_t>(static_cast<uint32_t>(*v)));
            return "";
        }
        case MemberType::Time: {
            if (empty) {
                Put<int32_t>(record, m.offset, -1);
                return "";
            }
            // Plain seconds are tried first. "2024-01-01T00:00:00Z" fails there at its first
            // hyphen, and IsoTime then gives 1704067200.
            auto v = Number(*cell, 0, INT32_MAX);
            if (!v) v = IsoTime(*cell);
            if (!v || *v < 0 || *v > INT32_MAX) {
                return "'" + *cell + "' is not a time: seconds since 1970 or YYYY-MM-DDTHH:MM:SSZ, up to 2038";
            }
            Put<int32_t>(record, m.offset, static_cast<int32_t>(*v));
            return "";
        }
        case MemberType::Text: {
            char *p = static_cast<char *>(record) + m.offset;
            // The field is limit + 1 bytes, 40 for a limit of 39. Clearing all of it supplies the
            // terminator and leaves no remains of a longer old text. It happens before the checks,
            // so a refused text leaves the member empty, whereas a refused number leaves the old
            // value.
            std::memset(p, 0, m.limit + 1);
            if (!cell.has_value()) return "";
            if (cell->size() > m.limit) return "'" + *cell + "' is longer than " + std::to_string(m.limit) + " characters";
            for (char c : *cell) {
                // Without the unsigned cast, bytes from 0x80 up would be negative where char is
                // signed and would be refused as control characters.
                const unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x20 || u == 0x7F) return "the text holds a control character, which would not load back";
            }
            std::memcpy(p, cell->data(), cell->size());
            return "";
        }
    }
    return "";
}

}  // namespace strata_img
