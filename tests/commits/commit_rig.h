// A formatted medium for the tools' one-commit changes: the files rig with replacing writes,
// descriptors by name, block counts read off the medium and ways to fill the directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_rig.h"

namespace strata::test {

using Bytes = std::vector<uint8_t>;

class CommitRig : public FileRig {
public:
    explicit CommitRig(emu::Medium medium) : FileRig(medium) {}

    // Writes name.number with OpenReplace (name as stored, padded here); the first failure.
    FS_ErrorCode Replace(const std::string &name, int16_t number, const Bytes &bytes);
    // The descriptor of the stored file name.number (the test fails when there is none).
    FS_FileDescr Descr(const std::string &name, int16_t number);
    // Data blocks the map on the medium holds in use, and holds free (on flash: blank or released).
    int UsedBlocks();
    int FreeBlocks();
    Bytes Image() { return Bytes(Sim().Raw(), Sim().Raw() + Sim().RawSize()); }
    void SetImage(const Bytes &image);
    // Stores empty files F.1, F.2, ... until the next new entry lies past the header block, or
    // until the directory is full.
    void FillFirstDirectoryBlock();
    void FillDirectory();
    // A fresh library and a mount, as after a power cut.
    void PowerUp();
};

}  // namespace strata::test
