// Exports of the transfer files: header, save and load starts, MER and track records.
#include <strata/strata.h>

#include "transfer/coords.h"
#include "transfer/header.h"
#include "transfer/mer.h"
#include "transfer/track.h"

using namespace strata;

extern "C" {

STRATA_API HeaderFileStructure *STRATA_CALL P2C_InitHeaderFileStructure(HeaderFileStructure *header) {
    return InitHeaderFileStructure(header);
}
// The load and save starts set the stream state that both slots share, so a start on one handle
// also replaces the settings in force for a file open on the other.
STRATA_API FS_ErrorCode STRATA_CALL P2C_Do_Save_Start(int16_t handle, const HeaderFileStructure *header) {
    return SaveStart(handle, header);
}
// Five neighbouring int16_t arguments are passed on by position, and the compiler cannot notice
// two of them swapped. The order is time1, time2, year, date1, date2, the same as in
// C2P_Get_DateTime.
STRATA_API FS_ErrorCode STRATA_CALL P2C_Do_Save_Start_DateTime(int16_t handle, int16_t time1, int16_t time2,
                                                               int16_t year, int16_t date1, int16_t date2,
                                                               const HeaderFileStructure *header) {
    return SaveStartDateTime(handle, time1, time2, year, date1, date2, header);
}
STRATA_API FS_ErrorCode STRATA_CALL P2C_Create_File_Add_Break(int16_t handle) { return PutBreakRecord(handle); }

// Has one more output than C2P_Do_Load_Start, the info structure; type is an input, while code1
// and code2 are pointers for results.
STRATA_API FS_ErrorCode STRATA_CALL C2P_Do_Load_StartEx(int16_t handle, int16_t type, int16_t *code1,
                                                        int16_t *code2, LoadStartStructure *info) {
    return LoadStartEx(handle, type, code1, code2, info);
}
STRATA_API FS_ErrorCode STRATA_CALL C2P_Do_Load_Start(int16_t handle, int16_t type, int16_t *code1,
                                                      int16_t *code2) {
    return LoadStart(handle, type, code1, code2);
}
STRATA_API FS_ErrorCode STRATA_CALL C2P_Get_DateTime(int16_t handle, int16_t *time1, int16_t *time2,
                                                     int16_t *year, int16_t *date1, int16_t *date2) {
    return GetDateTime(handle, time1, time2, year, date1, date2);
}

STRATA_API void STRATA_CALL P2C_InitMERStructure(MERStructure *rec) { InitMer(rec); }
// The record is not const here, unlike in the track call below, so AddMer is free to change it and
// callers should not count on getting it back untouched.
STRATA_API FS_ErrorCode STRATA_CALL P2C_MER_File_Add_Data(int16_t handle, MERStructure *rec) {
    return AddMer(handle, rec);
}
STRATA_API FS_ErrorCode STRATA_CALL C2P_LoadFileOfMER(int16_t handle, MERStructure *rec) {
    return LoadMer(handle, rec);
}

// Returns a pointer, where P2C_InitMERStructure returns nothing, so the two cannot be used alike
// in an expression.
STRATA_API TrackStructure *STRATA_CALL P2C_InitTrackStructure(TrackStructure *rec) { return InitTrack(rec); }
STRATA_API FS_ErrorCode STRATA_CALL P2C_Track_File_Add_Data(int16_t handle, const TrackStructure *rec) {
    return AddTrack(handle, rec);
}
STRATA_API FS_ErrorCode STRATA_CALL C2P_LoadFileOfTrack(int16_t handle, TrackStructure *rec) {
    return LoadTrack(handle, rec);
}

}  // extern "C"
