// The kinds of image file strata-img works on, what each one holds and how it is recognised.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "check/medium_view.h"
#include "medium/medium_bytes.h"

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

// What recognising an existing image found.
struct Recognition {
    const ImageKind *kind = nullptr;
    // Kinds whose volume geometry the image's header matches, kind among them (1 MiB flash
    // cartridges and memory cards share theirs); empty when no header matches any kind.
    std::vector<const ImageKind *> headerKinds;
    int64_t sizeDifference = 0;  // file size minus the kind's size (negative: bytes missing)
};

// How far into an image any kind's volume header can lie (the header sectors of the flash
// kinds): recognition reads no further.
uint64_t HeaderReach();

// An existing image file as recognition reads it.
struct ImageSample {
    uint64_t size = 0;          // the file's size
    std::vector<uint8_t> head;  // its first min(size, HeaderReach()) bytes
    // The whole file; read only for a message that says what an unrecognised image holds.
    std::function<std::vector<uint8_t>()> readAll;
};

struct RecogniseRequest {
    std::string kind;          // --kind, empty when not given
    bool force = false;        // --force: take --kind even where the volume header contradicts it
    bool misSizedOk = false;   // a shorter or longer file is taken (check and repair)
    // A shorter or longer file that holds a volume header of the kind is taken (the reading
    // commands: a dump a failing reader cut short or padded).
    bool misSizedVolumeOk = false;
};

// The kind of the existing image file at path, from its name, size and content: a formatted
// volume's header (signature, block count and capacity byte at the places a mount looks for
// them) tells the geometries apart where the sizes collide; a memory card's own file name
// (USERIMG.BIN) settles the 1 MiB kinds, which have one geometry. Throws a UsageError when
// --kind is unknown, does not fit the size, or contradicts the header (unless forced); when the
// size fits no kind; and when several kinds fit and nothing tells them apart (the message names
// the candidates and what the image holds).
Recognition RecogniseKind(const std::string &path, const ImageSample &image, const RecogniseRequest &request);

// True when the volume header of kind k is found in bytes (an image's first bytes, at least as
// far as HeaderReach() when it is that long) where the library looks for it.
bool HeaderFits(const ImageKind &k, const std::vector<uint8_t> &bytes);
// True when every byte is 0xFF, or every byte is 0.
bool IsBlank(const std::vector<uint8_t> &bytes);
// What bytes hold when they are not a Strata volume ("a FAT boot sector at byte 0"); empty when
// they are blank or carry a Strata volume signature.
std::string DescribeForeign(const std::vector<uint8_t> &bytes);

// The bytes of a medium of geometry g (block b at b * blockSize) as the checker reads them: a
// device of that geometry over them, valid while medium is.
class KindMedium {
 public:
    KindMedium(MediumBytes medium, const Geometry &g);
    strata::check::MediumView &view() { return view_; }

 private:
    static FS_Device Descriptor(const Geometry &g, FS_ChipLayout *layout);
    FS_ChipLayout layout_{};
    strata::check::MediumView view_;
};

}  // namespace strata_img
