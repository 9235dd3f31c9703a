/* The host records as a C99 compiler lays them out, for comparison with the library's view. */
#include <strata/strata.h>

#include "layout_c.h"

/* Builds a table of record sizes and member offsets as the C compiler sees them and hands it out
   with its row count. The other side can then compare it with its own view and notice a difference
   in padding or alignment. The macro makes the row's name and its offset from the same member, so
   the two cannot drift apart. */
#define ROW(type, member) {#type "." #member, offsetof(type, member)}

/* A bare type name carries the size of the record, a name with a dot the offset of a member:
   ROW(MERStructure, time) gives "MERStructure.time". */
static const StrataLayoutRow rows[] = {
    {"HeaderFileStructure", sizeof(HeaderFileStructure)},
    ROW(HeaderFileStructure, flags), ROW(HeaderFileStructure, headerWord),
    ROW(HeaderFileStructure, flagsMask), ROW(HeaderFileStructure, headerLong),
    {"LoadStartStructure", sizeof(LoadStartStructure)},
    ROW(LoadStartStructure, headerLong), ROW(LoadStartStructure, time1), ROW(LoadStartStructure, time2),
    ROW(LoadStartStructure, year), ROW(LoadStartStructure, date1), ROW(LoadStartStructure, date2),
    {"MERStructure", sizeof(MERStructure)},
    ROW(MERStructure, coord1), ROW(MERStructure, coord2), ROW(MERStructure, text1), ROW(MERStructure, text2),
    ROW(MERStructure, byte1), ROW(MERStructure, word1), ROW(MERStructure, byte2), ROW(MERStructure, byte3),
    ROW(MERStructure, byte4), ROW(MERStructure, time), ROW(MERStructure, byte5), ROW(MERStructure, word2),
    ROW(MERStructure, byte6), ROW(MERStructure, long1), ROW(MERStructure, byte7), ROW(MERStructure, word3),
    ROW(MERStructure, year), ROW(MERStructure, bool1), ROW(MERStructure, word4), ROW(MERStructure, seconds),
    ROW(MERStructure, text3),
    {"TrackStructure", sizeof(TrackStructure)},
    ROW(TrackStructure, coord1), ROW(TrackStructure, coord2), ROW(TrackStructure, byte1),
    ROW(TrackStructure, byte2), ROW(TrackStructure, byte3), ROW(TrackStructure, byte4),
    ROW(TrackStructure, word1), ROW(TrackStructure, long1), ROW(TrackStructure, word2),
    ROW(TrackStructure, long2), ROW(TrackStructure, word3), ROW(TrackStructure, word4),
    ROW(TrackStructure, word5), ROW(TrackStructure, word6),
};

/* The rows are static, so the pointer stays valid and must not be freed. count is written without
   a check and must not be null. */
const StrataLayoutRow *StrataCLayout(size_t *count) {
    *count = sizeof rows / sizeof rows[0];
    return rows;
}
