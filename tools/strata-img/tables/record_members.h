// The members of the transfer records (MERStructure, TrackStructure) by name, and their
// conversion to and from the cells of a table row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace strata_img {

enum class MemberType {
    Coord,   // 32-bit coordinate, always present
    U8,      // unsigned byte; 255 is no value
    I16,     // 16-bit value; 0xFFFF (-1) is no value
    I32,     // 32-bit value; 0xFFFFFFFF (-1) is no value
    Time,    // MER time stamp in seconds since 1970 (UTC); -1 is none
    Bool,    // MER two-state value: 0 or 1; 255 none
    Text,    // terminated text of at most limit characters
};

struct Member {
    const char *name;
    MemberType type;
    size_t offset;
    size_t limit;  // texts: the most characters that load back
};

// Members of MERStructure and TrackStructure in their order, without size (which no file holds).
const std::vector<Member> &MerMembers();
const std::vector<Member> &TrackMembers();

// A member's value as a cell: a decimal number or the text; nullopt when it holds no value.
std::optional<std::string> ReadMember(const void *record, const Member &m);

// Sets a member from a cell (nullopt: no value, the member's default). Texts are taken as
// bytes; numbers as decimal (16- and 32-bit members also in their unsigned range), the time
// also as YYYY-MM-DDTHH:MM:SSZ. Returns an empty string, or what is wrong with the cell.
std::string WriteMember(void *record, const Member &m, const std::optional<std::string> &cell);

}  // namespace strata_img
