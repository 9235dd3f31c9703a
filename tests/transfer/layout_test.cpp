// The host records have one layout for C and C++ hosts, on 32-bit and 64-bit builds alike.
#include <cstddef>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <strata/strata.h>

#include "layout_c.h"

namespace {

// Compares two views of the host record layout, one measured by C++ and one reported by a C
// translation unit, with fixed numbers. AT builds an entry keyed "Type.member", so
// AT(TrackStructure, word1, 16) becomes "TrackStructure.word1" with its measured offset and 16;
// sizes are keyed by the type name alone. The test walks the C rows and uses those names to find
// the matching entry, so the keys must be spelled alike on both sides.
#define AT(type, member, expected) {#type "." #member, {offsetof(type, member), expected}}

// name -> {C++ value, the value hosts rely on}
const std::map<std::string, std::pair<size_t, size_t>> kExpected = {
    {"HeaderFileStructure", {sizeof(HeaderFileStructure), 12}},
    AT(HeaderFileStructure, flags, 1), AT(HeaderFileStructure, headerWord, 2),
    AT(HeaderFileStructure, flagsMask, 4), AT(HeaderFileStructure, headerLong, 8),
    {"LoadStartStructure", {sizeof(LoadStartStructure), 16}},
    AT(LoadStartStructure, headerLong, 0), AT(LoadStartStructure, time1, 4), AT(LoadStartStructure, time2, 6),
    AT(LoadStartStructure, year, 8), AT(LoadStartStructure, date1, 10), AT(LoadStartStructure, date2, 12),
    {"MERStructure", {sizeof(MERStructure), 160}},
    AT(MERStructure, coord1, 4), AT(MERStructure, coord2, 8), AT(MERStructure, text1, 12),
    AT(MERStructure, text2, 52), AT(MERStructure, byte1, 92), AT(MERStructure, word1, 94),
    AT(MERStructure, byte2, 96), AT(MERStructure, byte3, 97), AT(MERStructure, byte4, 98),
    AT(MERStructure, time, 100), AT(MERStructure, byte5, 104), AT(MERStructure, word2, 106),
    AT(MERStructure, byte6, 108), AT(MERStructure, long1, 112), AT(MERStructure, byte7, 116),
    AT(MERStructure, word3, 118), AT(MERStructure, year, 120), AT(MERStructure, bool1, 122),
    AT(MERStructure, word4, 124), AT(MERStructure, seconds, 126), AT(MERStructure, text3, 127),
    {"TrackStructure", {sizeof(TrackStructure), 40}},
    AT(TrackStructure, coord1, 4), AT(TrackStructure, coord2, 8), AT(TrackStructure, byte1, 12),
    AT(TrackStructure, byte2, 13), AT(TrackStructure, byte3, 14), AT(TrackStructure, byte4, 15),
    AT(TrackStructure, word1, 16), AT(TrackStructure, long1, 20), AT(TrackStructure, word2, 24),
    AT(TrackStructure, long2, 28), AT(TrackStructure, word3, 32), AT(TrackStructure, word4, 34),
    AT(TrackStructure, word5, 36), AT(TrackStructure, word6, 38),
};

#undef AT

TEST(HostRecordLayout, CAndCppAgreeWithTheFixedLayout) {
    size_t count = 0;
    const StrataLayoutRow *rows = StrataCLayout(&count);
    // An entry present in one table but absent from the other makes the counts differ, and the
    // test stops before comparing values.
    ASSERT_EQ(count, kExpected.size());
    for (size_t i = 0; i < count; ++i) {
        const auto it = kExpected.find(rows[i].name);
        // This check is fatal because the next lines dereference the iterator, which must not be
        // the end.
        ASSERT_NE(it, kExpected.end()) << rows[i].name;
        EXPECT_EQ(rows[i].value, it->second.second) << rows[i].name << " (C)";
        // Comparing both languages with the fixed number, not with each other, also catches a
        // change that moves both together.
        EXPECT_EQ(it->second.first, it->second.second) << rows[i].name << " (C++)";
    }
}

}  // namespace
