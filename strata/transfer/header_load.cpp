// Reading the transfer header and setting the library's load state.
#include "frame/devices.h"
#include "frame/state.h"
#include "frame/status.h"
#include "records/fields.h"
#include "transfer/date_group.h"
#include "transfer/header.h"
#include "transfer/item_reader.h"

namespace strata {

namespace {

struct LoadTypeRow {
    int16_t code1, code2;
};

// Indexed by the type code; rows 0 and 9 are refused types.
constexpr LoadTypeRow kLoadTypeTable[17] = {
    {0, 0}, {0, 1}, {3, 6}, {0, 4}, {1, 0},  {0, 2},  {0, 3},  {0, 5},  {2, 0},
    {0, 0}, {1, 10}, {0, 11}, {2, 12}, {4, 13}, {5, 14}, {6, 15}, {7, 16},
};

// Reads the version byte into loadFileVersion (kept even when refused) and sets the end bytes.
bool ReadVersion(int16_t handle, int16_t *version) {
    *version = FS_Getc(handle);
    g.stream.loadFileVersion = *version;
    if (*version == -1 || *version > kTransferVersion) return false;
    SetEndBytes(*version);
    return true;
}

// The header block of a version-5 file: flags, headerWord, flagsMask, headerLong, then any
// further items up to the record-end byte. A block that ends early is complete (-1).
FS_ErrorCode ReadOptions(int16_t handle, LoadStartStructure *info) {
    FieldReader r(handle, kItemMax);
    uint8_t flags = 0;
    if (!r.Byte(&flags)) return r.Result();
    if (r.Stored()) g.transfer.scaleCoordinates = (flags & 0x80) ? 0 : 1;
    int16_t headerWord = 0;  // stored for the host only
    if (!r.Word(&headerWord)) return r.Result();
    uint8_t mask = 0;
    if (!r.Byte(&mask)) return r.Result();
    if (r.Stored() && (mask & 0x20)) g.stream.textLayoutMode = (flags & 0x20) ? 1 : 0;
    if (!r.Long(&info->headerLong)) return r.Result();
    return SkipToRecordEnd(handle) == -1 ? FS_ERR_EOF : FS_OK;
}

}  // namespace

bool LoadTypeCodes(int16_t type, int16_t *code1, int16_t *code2) {
    if (type < 1 || type > 16 || type == 9) return false;
    *code1 = kLoadTypeTable[type].code1;
    *code2 = kLoadTypeTable[type].code2;
    return true;
}

FS_ErrorCode LoadStartEx(int16_t handle, int16_t type, int16_t *code1, int16_t *code2, LoadStartStructure *info) {
    if (!code1 || !code2 || !info) return FS_ERR_NULL_ARG;
    *info = LoadStartStructure{0, 0, 0, 80, 1, 1};
    if (!LoadTypeCodes(type, code1, code2)) return kStatusTypeRefused;
    int16_t version;
    if (!ReadVersion(handle, &version)) return kStatusBadVersion;
    const int32_t err = GetErrno();
    if (failed(err)) return static_cast<FS_ErrorCode>(err);
    if (version >= 1 && !SkipDateGroup(handle)) return kStatusBadItem;

    g.transfer.lastTextLayout = 0;
    g.transfer.scaleCoordinates = 0;
    g.stream.textLayoutMode = 2;  // no layout given: the MER loader decides record by record
    if (version < kTransferVersion) {
        // One byte, then uninterpreted items up to the record-end byte.
        if (FS_Getc(handle) == g.stream.recordEndByte) return FS_OK;
        return SkipToRecordEnd(handle) == -1 ? FS_ERR_EOF : FS_OK;
    }
    return ReadOptions(handle, info);
}

FS_ErrorCode LoadStart(int16_t handle, int16_t type, int16_t *code1, int16_t *code2) {
    LoadStartStructure info;
    return LoadStartEx(handle, type, code1, code2, &info);
}

FS_ErrorCode GetDateTime(int16_t handle, int16_t *time1, int16_t *time2, int16_t *year, int16_t *date1,
                         int16_t *date2) {
    if (!time1 || !time2 || !year || !date1 || !date2) return FS_ERR_NULL_ARG;
    int16_t version;
    if (!ReadVersion(handle, &version)) return kStatusBadVersion;
    DateGroup group{0, 0, 80, 1, 1};
    // Read whatever the version, version 0 included; a malformed item only stops the reading.
    ReadDateGroup(handle, &group);
    *time1 = group.time1;
    *time2 = group.time2;
    *year = group.year;
    *date1 = group.date1;
    *date2 = group.date2;
    return static_cast<FS_ErrorCode>(GetErrno());
}

}  // namespace strata
