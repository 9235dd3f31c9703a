#include "transfer/track.h"

#include <cstring>

#include "frame/devices.h"
#include "frame/state.h"
#include "frame/status.h"
#include "records/fields.h"
#include "transfer/coords.h"
#include "transfer/item_reader.h"
#include "transfer/record_writer.h"

namespace strata {

TrackStructure *InitTrack(TrackStructure *rec) {
    if (!rec) return nullptr;
    std::memset(rec, 0, sizeof *rec);
    rec->size = sizeof(TrackStructure);
    rec->byte1 = rec->byte2 = rec->byte3 = rec->byte4 = 255;
    rec->word1 = rec->word2 = rec->word3 = rec->word4 = rec->word5 = rec->word6 = -1;
    rec->long1 = rec->long2 = -1;
    return rec;
}

FS_ErrorCode AddTrack(int16_t handle, const TrackStructure *rec) {
    if (!rec) return FS_ERR_NULL_ARG;
    if (rec->byte2 == 0) return PutBreakRecord(handle);
    RecordWriter w(handle);
    w.Coords(rec->coord1, rec->coord2).Byte(rec->byte1).Byte(rec->byte2).Byte(rec->byte3).Byte(rec->byte4);
    w.Word(rec->word1).Long(rec->long1).Word(rec->word2).Long(rec->long2);
    w.Word(rec->word3).Word(rec->word4).Word(rec->word5).Word(rec->word6);
    return w.Raw(0xFF).status();
}

FS_ErrorCode LoadTrack(int16_t handle, TrackStructure *rec) {
    if (!rec) return FS_ERR_NULL_ARG;
    InitTrack(rec);
    int32_t a, b;
    if (!ReadCoord(handle, &a) || !ReadCoord(handle, &b)) return kStatusNoRecord;
    const int32_t err = GetErrno();
    if (failed(err)) return static_cast<FS_ErrorCode>(err);

    // The break test comes before scaling, so a break stays recognisable in scaled files.
    if (IsBreakPosition(b, a)) {
        rec->byte2 = 0;
    } else {
        if (g.transfer.scaleCoordinates) {
            a = ScaleCoord(a);
            b = ScaleCoord(b);
        }
        rec->coord1 = a;
        rec->coord2 = b;
        // A record that ends early ends with -1; the members not reached keep their defaults.
        FieldReader r(handle, kItemMax);
        if (!r.Byte(&rec->byte1) || !r.Byte(&rec->byte2) || !r.Byte(&rec->byte3) || !r.Byte(&rec->byte4) ||
            !r.Word(&rec->word1) || !r.Long(&rec->long1) || !r.Word(&rec->word2) || !r.Long(&rec->long2) ||
            !r.Word(&rec->word3) || !r.Word(&rec->word4) || !r.Word(&rec->word5) || !r.Word(&rec->word6))
            return r.Result();
    }
    // Files of version 1 and later are read on to the record-end byte; one that ends first
    // leaves no record.
    if (g.stream.loadFileVersion > 0 && SkipToRecordEnd(handle) == -1) return kStatusNoRecord;
    return FS_OK;
}

}  // namespace strata
