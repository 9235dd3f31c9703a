/*
 * Walks the three items of a date group in file order, storing their bytes or merely consuming
 * them when out is null. Length bytes are judged against two values in g, so SetEndBytes must have
 * run for the file's version.
 */
#include "transfer/date_group.h"

#include <strata/strata.h>

#include "frame/state.h"

namespace strata {

namespace {

void Take(int16_t handle, int16_t *member) {
    const int16_t c = FS_Getc(handle);
    // The byte is consumed even without a member, which keeps a skip aligned with the stream.
    if (member && c >= 0) *member = c;
}

bool IsEmpty(int16_t length) { return length == -1 || length == g.transfer.emptyItemByte; }

}  // namespace

bool ReadDateGroup(int16_t handle, DateGroup *out) {
    const int16_t timeLength = FS_Getc(handle);
    if (!IsEmpty(timeLength)) {
        // Accepted only here; in a later item the record-end byte counts as a wrong length.
        if (timeLength == g.stream.recordEndByte) return true;
        if (timeLength != 2) return false;
        Take(handle, out ? &out->time1 : nullptr);
        Take(handle, out ? &out->time2 : nullptr);
    }
    const int16_t yearLength = FS_Getc(handle);
    if (!IsEmpty(yearLength)) {
        if (yearLength != 1) return false;
        Take(handle, out ? &out->year : nullptr);
    }
    const int16_t dateLength = FS_Getc(handle);
    if (!IsEmpty(dateLength)) {
        if (dateLength != 2) return false;
        Take(handle, out ? &out->date1 : nullptr);
        Take(handle, out ? &out->date2 : nullptr);
    }
    return true;
}

void SetEndBytes(int16_t version) {
    g.stream.recordEndByte = version == 0 ? 0 : 255;
    g.transfer.emptyItemByte = version == 0 ? 255 : 0;
}

}  // namespace strata
