// Writing MER records.
#include <cstring>

#include "frame/state.h"
#include "frame/status.h"
#include "transfer/mer.h"
#include "transfer/packed_time.h"
#include "transfer/record_writer.h"

namespace strata {

namespace {

// text3's length without trailing blanks; the first of them becomes a NUL in the record. A text
// that is empty or all blanks is left as it is and written empty.
size_t TrimText3(MERStructure *rec) {
    const size_t length = BoundedLength(rec->text3, sizeof rec->text3);
    size_t kept = length;
    while (kept > 0 && rec->text3[kept - 1] == ' ') --kept;
    if (kept > 0 && kept < length) rec->text3[kept] = '\0';
    return kept;
}

// 01 02 for 0, 01 03 for any other value, absent for 255.
int16_t Bool1Value(uint8_t v) { return v == 255 ? -1 : v == 0 ? 2 : 3; }

}  // namespace

void InitMer(MERStructure *rec) {
    if (!rec) return;
    std::memset(rec, 0, sizeof *rec);
    rec->size = sizeof(MERStructure);
    rec->byte1 = rec->byte2 = rec->byte3 = rec->byte4 = 255;
    rec->byte5 = rec->byte6 = rec->byte7 = 255;
    rec->word1 = rec->word2 = rec->word3 = rec->word4 = -1;
    rec->time = -1;
    rec->long1 = -1;
    rec->year = -1;
    rec->bool1 = 255;
    rec->seconds = 255;
}

FS_ErrorCode AddMer(int16_t handle, MERStructure *rec) {
    if (!rec) return FS_ERR_NULL_ARG;
    const int16_t mode = g.stream.textLayoutMode;
    RecordWriter w(handle);
    w.Coords(rec->coord2, rec->coord1).Text(rec->text1, sizeof rec->text1);
    if (mode == 1) w.Text(rec->text2, sizeof rec->text2);
    w.Byte(rec->byte1).Word(rec->word1).Byte(rec->byte2).Byte(rec->byte3).Byte(rec->byte4);
    if (!w.ok()) return w.status();

    // A time of -1 is none; one below that has no breakdown either and is written as none.
    if (rec->time < 0) {
        w.Raw(0);
    } else {
        const UtcTime t = BreakDownUtc(rec->time);
        rec->year = static_cast<int16_t>(t.year);
        rec->seconds = static_cast<uint8_t>(t.second);
        uint8_t packed[4];
        PackTime(t, packed);
        w.Raw(4).Raw(packed[0]).Raw(packed[1]).Raw(packed[2]).Raw(packed[3]);
    }

    w.Byte(rec->byte5).Word(rec->word2).Byte(rec->byte6).Long(rec->long1).Byte(rec->byte7).Word(rec->word3);
    w.Word(rec->year);
    if (mode == 0) {
        w.Text(rec->text2, sizeof rec->text2);
    } else {
        w.Raw(0);  // early or no second text: the late place stays empty
    }
    w.Byte(static_cast<uint8_t>(Bool1Value(rec->bool1) & 0xFF)).Word(rec->word4).Byte(rec->seconds);
    if (!w.ok()) return w.status();
    w.Text(rec->text3, TrimText3(rec), sizeof rec->text3);
    return w.Raw(0xFF).status();
}

}  // namespace strata
