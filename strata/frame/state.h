// The library's one process-wide state object. Nothing else in the library keeps mutable state
// (drivers keep their own). Hosts call from one thread at a time, so nothing here is guarded.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

constexpr int kBlockBufferSize = 1024;  // largest block size the buffers hold
constexpr int kMapSize = 4096;          // bytes of the in-memory allocation map
constexpr int kMaxSectors = 256;        // erase sectors the counters can describe
constexpr int kSlotCount = 2;

// Allocation map of the device being changed, with the per-sector bookkeeping of flash media.
struct MapState {
    uint8_t map[kMapSize];
    int16_t counters[kMaxSectors];  // blocks of each sector whose map state is not free
    int16_t emptySectors;           // data sectors whose counter is 0
    int16_t cursor;                 // sector of the last allocation; kept across calls and devices
    // Without a layout: the first two data blocks the map held free when it was loaded (the
    // journal of the next commit), the block allocation passes over while anything else is free
    // (-1 for none), and the checksum of the map block as it was loaded.
    int16_t journal[2];
    int16_t keptFree;
    uint32_t loadedCrc;
    // Flash: a compaction whose source sector was changed and whose copy back the device did not
    // let finish (device null when none); see alloc_map.h.
    struct {
        FS_Device *device;
        int16_t source, spare;
        uint8_t copiedBack;  // the live blocks are back: only the spare's erase is left
    } pending;
};

// Counted-field stream state, shared by both slots; set by the transfer load and save starts.
struct StreamState {
    int16_t recordEndByte;
    int16_t loadFileVersion;
    int16_t textLayoutMode;
};

// Transfer-file state beside the stream state.
struct TransferState {
    int16_t scaleCoordinates;
    int16_t lastTextLayout;
    int16_t emptyItemByte;
};

// The file open for writing (meaningful while writersOpen is 1): its slot, and whether a write
// to it failed with no later successful write to it and no GetErrno since. FS_CloseW discards
// the file only for such a failure, never for one another call left in lastError.
// FS_OpenW's pass over the directory also notes which directory blocks held nothing but zero
// bytes (bit i: block header + i, for the first 32), so that the commit of the same file writes
// those blocks of the new group from zeros instead of reading them again. Nothing else changes
// the directory while a file is open for writing.
// A replacing write (the tools' OpenReplace) keeps the stored file it replaces: its entry, in
// whose place the new one goes, and whose chain the commit releases.
struct WriterState {
    int16_t slot;
    uint8_t writeFailed;
    int16_t zeroDirHeader;   // header block of the group that pass read
    uint32_t zeroDirBlocks;  // its all-zero directory blocks
    uint8_t replacing;       // 1: the entry below is replaced by the file being written
    FS_DirEntry replaced;    // host order, as stored
};

struct LibraryState {
    FS_Device **table;
    FS_Device *current;
    int32_t lastError;
    int16_t writersOpen;
    WriterState writer;
    FS_OpenFile slots[kSlotCount];
    // Per slot: the last block of a chain the open check found to be one run of consecutive
    // blocks (so it is read several blocks per device call), 0 otherwise.
    int16_t straightLast[kSlotCount];
    MapState alloc;
    uint8_t scratch[kBlockBufferSize];  // shared work block; no two operations use it at once
    StreamState stream;
    TransferState transfer;
};

extern LibraryState g;

// Back to the state the library has when it is loaded (tests use this between cases).
void ResetLibraryState();

// Stores rc in lastError and returns it: the common "failure is stored and returned" step.
inline int16_t Store(int rc) {
    g.lastError = rc;
    return static_cast<int16_t>(rc);
}

}  // namespace strata
