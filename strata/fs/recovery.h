// Recovery of a flash volume after power failed (or the medium was pulled) in the middle of a
// commit or a sector compaction. Nothing here changes the volume format: what recovery finds
// are the traces the commit and the compaction leave on the way, and what it writes is what the
// interrupted operation would have written.
//
// Traces, and how they are found cheaply (the mount reads the first 4 bytes of each group
// position):
//  - A commit programs "DOS" into its new group only once the group is complete, and then
//    invalidates the old group. Two groups that read "DOS" where the commit after the older
//    writes its group are a commit cut before the invalidation: the older is invalidated. Any
//    other set of such groups is left alone and reported (-10; see current_groups.h).
//  - A commit cut earlier leaves the position after the current group partly programmed; the
//    next commit passes over it (see NextHeaderPosition).
//  - A compaction first marks the position after the current group (one byte, the byte the
//    next group's header carries there anyway, so the next commit absorbs it) and keeps, while
//    the live blocks of its sector exist only in the spare, a record in the spare's last block:
//    which sector, which blocks, and checksums of the copies and of the record. The spare is
//    erased when the compaction ends, and the record with it.
// When the position after the current group is not blank, recovery looks in every empty data
// sector for a record, finishes the compaction it describes (the copies are intact: erase the
// sector and copy them back; they are not: the copy back was done and only the spare's erase is
// left), then writes the current group again at the next free position so that the next mount
// reads only blank bytes there.
//
// Without a layout the directory block and the map are rewritten in place, behind a journal:
// see journal.h. A map block that fails its reads is built again from the chains of the directory.
#pragma once

#include <cstdint>

#include <strata/strata.h>

namespace strata {

// Brings a volume into a state every operation can build on. Nothing to do, and a few bytes
// read, when no cut left a trace. Runs at mount and (flash) before a map is loaded for a change,
// never while a file is open for writing (its own compaction marks are expected then). -1, -6
// for an unformatted medium, -10 (nothing written) for inconsistent header groups, or a device
// failure. Without a layout a commit the journal
// describes is finished (RecoverInPlace). header, when given, receives the current header block
// (as FindHeader).
FS_ErrorCode RecoverVolume(FS_Device *dev, int16_t *header = nullptr);

// Without a layout: builds the map from the chains of the directory of the volume at header and
// writes it, for a map block that cannot be read. A chain that leaves the data area or runs
// longer than the data area stops where it goes wrong.
FS_ErrorCode RebuildMap(FS_Device *dev, int16_t header);

// True when dev's compactions keep a record (the record fits in one block).
bool CompactionJournaled(const FS_Device *dev);
// Marks the position after the current group before a compaction starts (see above).
FS_ErrorCode MarkCompaction(FS_Device *dev);
// Builds in block (blockSize bytes) the record of a compaction of src whose copies lie in the
// spare's first blocks in the order of the positions set in live (one bit per block of src, bit
// i of byte i / 8), with crc the checksum of the copies' bytes in that order.
void BuildCompactionRecord(const FS_Device *dev, int16_t src, const uint8_t *live, uint32_t crc, uint8_t *block);

// CRC-32 (the common reflected polynomial 0xEDB88320) of n bytes continuing from crc (start with
// 0); used for the compaction record only.
uint32_t Crc32(uint32_t crc, const uint8_t *bytes, size_t n);

}  // namespace strata
