// Loading MER records.
#include <ctime>

#include "frame/devices.h"
#include "frame/state.h"
#include "frame/status.h"
#include "records/fields.h"
#include "transfer/coords.h"
#include "transfer/item_reader.h"
#include "transfer/mer.h"
#include "transfer/packed_time.h"
#include "transfer/text_layout.h"

namespace strata {

namespace {

constexpr int16_t kText3Max = 32;

// bool1 on file: 2 is 0, 3 is 1; 0xFF and bytes without bit 1 are "none".
uint8_t Bool1Of(uint8_t stored) {
    if (stored == 0xFF || !(stored & 0x02)) return 255;
    return stored & 0x01;
}

// Reads the four bytes of a packed time item into tm and rec->time; present tells whether the
// item carried a time. False when a byte could not be read (status in *status).
bool ReadPackedTime(int16_t handle, std::tm *tm, MERStructure *rec, bool *present, int16_t *status) {
    uint8_t bytes[4];
    for (uint8_t &b : bytes) {
        const int16_t c = FS_Getc(handle);
        if (c == -1) {
            const int32_t err = GetErrno();
            *status = failed(err) ? static_cast<int16_t>(err) : FS_ERR_EOF;
            return false;
        }
        b = static_cast<uint8_t>(c);
    }
    *present = UnpackTime(bytes, tm);
    rec->time = *present ? LocalTimeOf(tm) : 0;
    return true;
}

}  // namespace

FS_ErrorCode LoadMer(int16_t handle, MERStructure *rec) {
    if (!rec) return FS_ERR_NULL_ARG;
    InitMer(rec);
    int32_t a, b;
    if (!ReadCoord(handle, &a) || !ReadCoord(handle, &b)) return kStatusNoRecord;
    const int32_t err = GetErrno();
    if (failed(err)) return static_cast<FS_ErrorCode>(err);

    // A record that ends early ends with the status of its kind.
    ItemReader r(handle, IsBreakPosition(b, a) ? kStatusBreakRead : FS_OK);
    if (g.transfer.scaleCoordinates) {
        a = ScaleCoord(a);
        b = ScaleCoord(b);
    }
    rec->coord2 = a;
    rec->coord1 = b;

    if (!r.Text(rec->text1, sizeof rec->text1)) return r.status();

    RawItem x, y;
    if (!r.Next(&x) || !r.Next(&y)) return r.status();
    const int16_t layout =
        DecideTextLayout(g.stream.textLayoutMode, x.length, y.length, x.bytes[0], g.transfer.lastTextLayout);
    if (layout == 0) return kStatusBadItem;
    g.transfer.lastTextLayout = layout;
    if (layout == kLayoutEarly) {
        ItemReader::Accept(x, rec->text2, sizeof rec->text2);
        if (!r.Take(y, &rec->byte1) || !r.Word(&rec->word1)) return r.status();
    } else {
        if (!r.Take(x, &rec->byte1) || !r.Take(y, &rec->word1)) return r.status();
    }
    if (!r.Byte(&rec->byte2) || !r.Byte(&rec->byte3) || !r.Byte(&rec->byte4)) return r.status();

    std::tm tm{};  // the broken-down time, kept until the record's time is final
    bool timePresent = false;
    int16_t timeLength;
    if (!r.Length(&timeLength)) return r.status();
    if (timeLength == 4) {
        int16_t status;
        if (!ReadPackedTime(handle, &tm, rec, &timePresent, &status)) return status;
    } else if (timeLength != 0) {
        return kStatusBadItem;
    }

    if (!r.Byte(&rec->byte5) || !r.Word(&rec->word2) || !r.Byte(&rec->byte6) || !r.Long(&rec->long1) ||
        !r.Byte(&rec->byte7) || !r.Word(&rec->word3))
        return r.status();
    if (!r.Word(&rec->year, false)) return r.status();

    RawItem late;  // an accepted late text replaces an early one
    if (!r.Next(&late)) return r.status();
    ItemReader::Accept(late, rec->text2, sizeof rec->text2);

    uint8_t bool1 = 0xFF;
    if (!r.Byte(&bool1)) return r.status();
    rec->bool1 = Bool1Of(bool1);
    if (!r.Word(&rec->word4) || !r.Byte(&rec->seconds, false)) return r.status();
    if (!r.Text(rec->text3, sizeof rec->text3, kText3Max)) return r.status();

    if (timePresent) rec->time = ApplyYearAndSeconds(&tm, rec->year, rec->seconds);

    // Whatever the version: pass over further items and the record-end byte.
    SkipToRecordEnd(handle);
    const int32_t after = GetErrno();
    return failed(after) ? static_cast<FS_ErrorCode>(after) : r.endStatus();
}

}  // namespace strata
