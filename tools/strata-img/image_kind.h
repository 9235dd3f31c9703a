// The kinds of image file strata-img works on, what each one holds and how it is recognised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace strata_img {

// Which stand-in presents the image to the library, and through which driver.
enum class Medium {
    Floppy,   // a floppy disk image in drive A: (floppy driver)
    Flash,    // a flash cartridge dump in slot 0 of the USB cartridge reader (cartridge driver)
    Perom,    // a page-programmable cartridge dump, the same reader and driver
    Card,     // a memory card's USERIMG.BIN in card slot 1 of the media reader (media reader driver)
};

// The volume geometry the driver gives a medium of this kind. sectorCount 0: no flash layout.
struct Geometry {
    int blockSize;
    int blockCount;
    int mapOffset;
    int dataStart;
    int sectorCount;   // erase sectors of 64 KiB
    int headerSectors; // sectors in which the header groups rotate
    int groupBlocks;   // blocks of one header group
    bool flash() const { return sectorCount > 0; }
};

struct ImageKind {
    const char *name;        // as given to --kind
    const char *description; // for messages and info
    Medium medium;
    uint32_t bytes;          // exact size of an image file of this kind
    Geometry geometry;
    uint16_t chipIdentity;   // PEROM identity; 0 for the others
    int flashMebibytes;      // flash cartridges: 1 to 4
};

// Every kind, in the order of the help text.
const std::vector<ImageKind> &AllKinds();
// The kind of that name, or null.
const ImageKind *FindKind(const std::string &name);
// "floppy-720k, floppy-1440k, ..." for messages.
std::string KindNames();

// The kind of an existing image file of size bytes at path, with the user's --kind (empty when
// not given). Throws UsageError when the kind is unknown, does not fit the size, or the size
// fits several kinds and nothing tells them apart (the message names the candidates).
const ImageKind &RecogniseKind(const std::string &path, uint64_t size, const std::string &requested);

}  // namespace strata_img
