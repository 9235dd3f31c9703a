/*
 * Reads counted items and passes each length through Check, which decides whether the loader goes
 * on. Stop keeps the reason in status_ and returns false, so a loader can chain calls and return
 * status() at the first failure. Byte, Word and Long add a width test through Fixed, while Next
 * leaves that to Take.
 */
#include "transfer/item_reader.h"

#include <cstring>

#include "frame/devices.h"
#include "frame/state.h"
#include "frame/status.h"
#include "records/fields.h"

namespace strata {

bool ItemReader::Stop(int16_t status) {
    status_ = status;
    return false;
}

bool ItemReader::Check(int16_t n, bool consultErrors) {
    // Comes first so that a pending failure's own status wins over FS_ERR_EOF. Without it, a
    // length of -1 still stops the loader.
    if (consultErrors) {
        const int32_t err = GetErrno();
        if (failed(err)) return Stop(static_cast<int16_t>(err));
    }
    if (n == -1) return Stop(FS_ERR_EOF);
    // Before the absent test: in version-0 streams the end byte is 0.
    if (n == g.stream.recordEndByte) return Stop(endStatus_);
    return true;
}

bool ItemReader::Next(RawItem *item, int16_t maxLength, bool consultErrors) {
    item->length = ReadField(handle_, item->bytes, maxLength);
    return Check(item->length, consultErrors);
}

bool ItemReader::Length(int16_t *length) {
    *length = FS_Getc(handle_);
    return Check(*length, true);
}

bool ItemReader::Fixed(RawItem *item, int16_t width, bool consultErrors) {
    if (!Next(item, kItemMax, consultErrors)) return false;
    // Length 0 passes as absent, so Long has only 0 or 4 left to tell apart.
    if (item->length != 0 && item->length != width) return Stop(kStatusBadItem);
    return true;
}

bool ItemReader::Take(const RawItem &item, uint8_t *member) {
    if (item.length == 0) return true;
    // Repeats the width test for items that came from Next and never went through Fixed.
    if (item.length != 1) return Stop(kStatusBadItem);
    *member = item.bytes[0];
    return true;
}

bool ItemReader::Take(const RawItem &item, int16_t *member) {
    if (item.length == 0) return true;
    if (item.length != 2) return Stop(kStatusBadItem);
    *member = static_cast<int16_t>(GetLE16(item.bytes));
    return true;
}

bool ItemReader::Byte(uint8_t *member, bool consultErrors) {
    RawItem item;
    return Fixed(&item, 1, consultErrors) && Take(item, member);
}

bool ItemReader::Word(int16_t *member, bool consultErrors) {
    RawItem item;
    return Fixed(&item, 2, consultErrors) && Take(item, member);
}

bool ItemReader::Long(int32_t *member) {
    RawItem item;
    if (!Fixed(&item, 4, true)) return false;
    if (item.length == 4) *member = static_cast<int32_t>(GetLE32(item.bytes));
    return true;
}

bool ItemReader::Text(char *member, int memberSize, int16_t maxLength) {
    RawItem item;
    if (!Next(&item, maxLength, true)) return false;
    // The result is ignored because a rejected text is no error: the item is consumed and loading
    // continues.
    Accept(item, member, memberSize);
    return true;
}

bool ItemReader::Accept(const RawItem &item, char *member, int memberSize) {
    if (item.length <= 0 || HasControlChars(item.bytes, item.length)) return false;
    // Leaves room for the NUL, so memberSize must be at least 1; 42 bytes into a member of 33 keep
    // 32.
    const int keep = item.length < memberSize - 1 ? item.length : memberSize - 1;
    std::memcpy(member, item.bytes, static_cast<size_t>(keep));
    member[keep] = '\0';
    return true;
}

}  // namespace strata
