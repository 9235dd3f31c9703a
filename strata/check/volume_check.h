// The read-only consistency check of a volume: its header groups and volume header, every
// directory entry, each chain against its entry, the map against the chains, and on flash the
// state of free and released blocks and the spare sector compaction needs. The volume is read
// through the library's own code (strata/fs: header search, directory, chain walk, map states,
// name comparison) over a view of the medium's bytes; nothing is written. Damage is reported as
// findings, never as a failure, and nothing is read outside the medium.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/medium_view.h"

namespace strata::check {

// How a report shows a stored name: bytes as stored without the trailing blanks (any byte, NUL
// included), and the number. The caller's one form for names; it must give printable text.
using ShowName = std::function<std::string(const std::string &bytes, int number)>;

// where and message are the checker's own text, with names as ShowName gives them.
struct Finding {
    enum class Severity { Error, Note };
    Severity severity;
    std::string where;    // "volume", "map", "image" or a file's name as shown
    std::string message;
    // An error no write can make worse (space lost to no file, a file number out of range): a
    // write onto the volume is not refused for it, so that mv and rm can put it right.
    bool writeSafe;
};

struct CheckedFile {
    std::string nameBytes;  // the stored name without its trailing blanks, every byte kept
    int number = 0;         // without the mark of a file being written
    std::string name;       // as ShowName shows it
    int entry = 0;          // position of its entry counted from the volume header (entry 0)
    int firstBlock = 0;
    int entryBlocks = 0;    // block count the entry records
    int chainBlocks = 0;    // blocks found by following the chain (up to where it broke)
    long bytes = -1;        // -1 when the chain does not end properly
    bool intact = true;     // no error concerns this file
    // Its chain is whole and agrees with its entry, and it is not the one of two crossed chains
    // that ran into the other's blocks: repair keeps it (a map that disagrees is the map's fault;
    // a second entry of a name is kept under another number).
    bool keep = true;
    // A file left out for running into another file's chain: its own blocks before that, whose
    // bytes repair keeps in a file of its own (OwnBytes).
    std::vector<int> ownBlocks;
    std::string ranInto;    // the file whose chain it ran into, as shown
    // A second entry of a name and number, as the library matches names (without regard to
    // case): the file the library finds by that name, as shown.
    std::string duplicateOf;
};

struct SectorUse {
    int sector = 0;
    int used = 0, released = 0, free = 0;
};

struct CheckReport {
    bool formatted = false;
    int headerBlock = -1;      // current header block, -1 when none was found
    std::string label;         // as stored, without the trailing blanks
    std::vector<Finding> findings;
    std::vector<CheckedFile> files;
    int blocksInFiles = 0;     // data blocks some chain holds
    int blocksLeaked = 0;      // marked in use, held by no chain
    int blocksReleased = 0;    // flash: released, waiting for compaction
    int blocksFree = 0;        // marked free
    int blocksInUse = 0;       // data blocks marked in use (held by a file or not)
    std::vector<SectorUse> sectors;  // flash: the data sectors
    int Count(Finding::Severity s) const;
    bool clean() const { return Count(Finding::Severity::Error) == 0; }
    // No error a write could make worse: at most space marked in use that no file holds (what a
    // cut leaves; repair wins it back).
    bool writable() const;
};

// How check tells the groups that read current beside the one it checks: as errors (the mount
// chose header, and any other is a group no commit of this volume wrote), or not at all (header
// is one candidate of a volume the mount refuses for its groups; the caller tells them).
enum class OtherGroups { Errors, Untold };

struct CheckRequest {
    // The current header block the library's mount found; -1 when it found none (the check then
    // looks for one itself to say what is wrong).
    int header = -1;
    OtherGroups others = OtherGroups::Errors;
    ShowName showName;  // required
    // Flash: whether every free block is read to prove it erased (the full check). A gate before
    // a write may pass over it: the library's allocation probes a block before it programs it and
    // passes over one that is not blank, and a program that would set a bit fails, so a block
    // that is not erased loses nothing. Without the scan the report holds no finding of free
    // blocks' contents, and the check reads only the header group, the directory and the chains.
    bool scanFreeBlocks = true;
};

CheckReport CheckVolume(MediumView &medium, const CheckRequest &request);

// The data bytes of a damaged file's own blocks (CheckedFile::ownBlocks), in chain order.
std::vector<uint8_t> OwnBytes(const MediumView &medium, const CheckedFile &file);

}  // namespace strata::check
