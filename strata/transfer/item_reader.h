// Reads the counted items of an MER record with the loaders' checks. Each call returns true
// when the loader goes on with the next item, false when it must return status() at once: a
// failure pending in lastError (read through GetErrno, which resets it), -57 when a read failed
// without one, 8 for an item whose length its member does not accept, or the record's own end
// status when the record-end byte came first (a break record ends with 512; the members not
// reached keep their defaults). An absent item (length 0) leaves its member unchanged.
// Beyond the records' FieldReader it reads items without storing them (the two candidates of
// the second-text layout), leaves a text member as it was when its item is empty or rejected
// (a late second text replaces an early one only when there is one), and can read an item
// without consulting lastError.
#pragma once

#include <cstdint>

#include <strata/strata.h>

#include "transfer/transfer_status.h"

namespace strata {

constexpr int16_t kItemMax = 42;      // value bytes kept of one item

// An item read but not yet stored: its value bytes and their number (0: absent).
struct RawItem {
    uint8_t bytes[kItemMax + 2];
    int16_t length;
};

class ItemReader {
public:
    // endStatus: what the loader returns when a record ends early.
    ItemReader(int16_t handle, int16_t endStatus) : handle_(handle), endStatus_(endStatus) {}

    // consultErrors false: a pending failure is not looked at for this item (the next one that
    // consults sees it).
    bool Byte(uint8_t *member, bool consultErrors = true);
    bool Word(int16_t *member, bool consultErrors = true);
    bool Long(int32_t *member);
    // A text of up to maxLength bytes, stored by Accept (an empty or rejected text leaves the
    // member as it was).
    bool Text(char *member, int memberSize, int16_t maxLength = kItemMax);
    // Reads an item without storing it.
    bool Next(RawItem *item, int16_t maxLength = kItemMax, bool consultErrors = true);
    // Reads a bare length byte with the same checks; *length is it (0: absent).
    bool Length(int16_t *length);
    // Stores an item read by Next into a member of the given width; 8 for another length.
    bool Take(const RawItem &item, uint8_t *member);
    bool Take(const RawItem &item, int16_t *member);

    // Text acceptance: a text that is not empty and holds no control character is copied into
    // member, at most memberSize - 1 bytes, and terminated. Returns whether it was stored.
    static bool Accept(const RawItem &item, char *member, int memberSize);

    int16_t handle() const { return handle_; }
    int16_t status() const { return status_; }
    int16_t endStatus() const { return endStatus_; }

private:
    bool Check(int16_t n, bool consultErrors);
    bool Fixed(RawItem *item, int16_t width, bool consultErrors);
    bool Stop(int16_t status);

    int16_t handle_;
    int16_t endStatus_;
    int16_t status_ = FS_OK;
};

}  // namespace strata
