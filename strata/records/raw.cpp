/*
 * Writes and reads a four-field header record, and passes the data block after it straight to the
 * file calls. The header read fills the caller's record in place, so InitRawHeader should run
 * first if absent fields are to have known values. The block carries no length of its own, so the
 * caller must give RawRead the count.
 */
#include "records/raw.h"

#include "frame/status.h"
#include "records/fields.h"

namespace strata {

namespace {

// One more than the widest field, so a field longer than 4 bytes still shows up as a wrong length
// after clipping.
constexpr int16_t kRawFieldMax = 5;

}  // namespace

void InitRawHeader(FS_RawHeader *header) {
    if (header == nullptr) return;
    header->selector = -1;
    header->value32 = -1;
    header->value16 = 1;
}

FS_ErrorCode RawWriteHeader(int16_t handle, const FS_RawHeader *header) {
    if (header == nullptr) return FS_ERR_NULL_ARG;
    FS_ErrorCode rc = PutWordField(handle, FS_RAW_HEADER_MARK);
    // value16 is stored only when selector is 1; with any other selector the field holds 1,
    // whatever the member contains.
    if (ok(rc)) rc = PutWordField(handle, header->selector == 1 ? header->value16 : int16_t{1});
    if (ok(rc)) rc = PutWordField(handle, static_cast<int16_t>(header->selector));
    if (ok(rc)) rc = PutLongField(handle, header->value32);
    if (ok(rc)) rc = FS_Putc(0xFF, handle);
    return rc;
}

FS_ErrorCode RawReadHeader(int16_t handle, FS_RawHeader *header) {
    if (header == nullptr) return FS_ERR_NULL_ARG;
    // Absent fields keep what the caller's record holds, so the record is not cleared.
    FieldReader reader(handle, kRawFieldMax, /*endsRecord=*/false);
    int16_t mark = 0;  // read and not checked: any mark is accepted
    int16_t selector = 0;
    if (!reader.Word(&mark) || !reader.Word(&header->value16) || !reader.Word(&selector))
        return reader.Result();
    // Stored() describes the latest numeric call, so this test must come before the next read. An
    // absent selector keeps the caller's value, not the local 0.
    if (reader.Stored()) header->selector = selector;  // sign-extended from its 16 stored bits
    if (!reader.Long(&header->value32)) return reader.Result();
    return SkipToRecordEnd(handle) == -1 ? FS_REC_END : FS_OK;
}

FS_ErrorCode RawWrite(int16_t handle, const void *data, uint32_t count) {
    if (data == nullptr) return FS_ERR_NULL_ARG;
    return FS_WriteFileEx(handle, data, count);
}

FS_ErrorCode RawRead(int16_t handle, void *buffer, uint32_t count) {
    if (buffer == nullptr) return FS_ERR_NULL_ARG;
    return FS_ReadFileEx(handle, buffer, count);
}

}  // namespace strata
