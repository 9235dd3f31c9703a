// Writing the transfer header.
#include "frame/state.h"
#include "frame/status.h"
#include "transfer/header.h"
#include "transfer/record_writer.h"

namespace strata {

HeaderFileStructure *InitHeaderFileStructure(HeaderFileStructure *header) {
    if (!header) return nullptr;
    header->size = sizeof(HeaderFileStructure);
    header->flags = 0xC0;
    header->headerWord = 0x7FFF;
    header->flagsMask = 0xC0;
    header->headerLong = 0;
    return header;
}

FS_ErrorCode PutHeaderOptions(int16_t handle, const HeaderFileStructure *header) {
    // The second MER text goes late only when the header says so; everywhere else the records
    // that follow carry it right after the first text.
    const bool late = (header->flagsMask & 0x20) && !(header->flags & 0x20);
    g.stream.textLayoutMode = late ? 0 : 1;
    RecordWriter w(handle);
    // flags and flagsMask are always present, also when they are 0xFF.
    w.Raw(0x01).Raw(header->flags).Word(header->headerWord).Raw(0x01).Raw(header->flagsMask).Long(header->headerLong);
    return w.status();
}

namespace {

// Version byte, the given date group, the options and the record-end byte.
FS_ErrorCode WriteStart(int16_t handle, const uint8_t *dateGroup, int groupLength, const HeaderFileStructure *header) {
    if (!header) return FS_ERR_NULL_ARG;
    RecordWriter w(handle);
    w.Raw(static_cast<uint8_t>(kTransferVersion));
    for (int i = 0; i < groupLength; ++i) w.Raw(dateGroup[i]);
    if (!w.ok()) return w.status();
    const FS_ErrorCode rc = PutHeaderOptions(handle, header);
    return failed(rc) ? rc : w.Raw(0xFF).status();
}

uint8_t Low(int16_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

FS_ErrorCode SaveStart(int16_t handle, const HeaderFileStructure *header) {
    static constexpr uint8_t kEmptyGroup[3] = {0, 0, 0};
    return WriteStart(handle, kEmptyGroup, 3, header);
}

FS_ErrorCode SaveStartDateTime(int16_t handle, int16_t time1, int16_t time2, int16_t year, int16_t date1,
                               int16_t date2, const HeaderFileStructure *header) {
    const uint8_t group[8] = {2, Low(time1), Low(time2), 1, Low(year), 2, Low(date1), Low(date2)};
    return WriteStart(handle, group, 8, header);
}

}  // namespace strata
