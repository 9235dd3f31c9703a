// Real media on Windows: a floppy drive ("A:", "B:") or a slot of a card reader ("usb:0",
// "--reader mmr:1"), reached through the library's own drivers, presented to the library as the
// tool's image files are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "medium/bound_device.h"
#include "medium/image_kind.h"
#include "medium/image_lock.h"

namespace strata_img {

struct SessionOptions;

// The driver a medium name chooses.
enum class Reader {
    FloppyDrive,        // W32_DISK_GetDevicePtr: drive A: (0) or B: (1)
    ParallelCartridge,  // W32_USER_GetDevicePtr, reader type 0: slots 0 and 1
    UsbCartridge,       // W32_USER_GetDevicePtr, reader type 1: slots 0 and 1
    MediaReader,        // W32_MMR_GetDevicePtr: cartridge slot 0, card slots 1 and 3
    SecondMediaReader,  // W32_DPS2_GetDevicePtr: the same slots
};

struct MediumName {
    Reader reader;
    int slot;         // the drive number, or the reader's slot
    int index;        // the driver's descriptor
    std::string text; // as written: "A:", "usb:0"
    bool card() const { return (reader == Reader::MediaReader || reader == Reader::SecondMediaReader) && slot != 0; }
};

// The medium an IMAGE argument names, or nothing for an image file. On Windows "A:" and "B:"
// (any case) are the floppy drives and READER:SLOT (ppi, usb, mmr, dps) a card reader's slot;
// a malformed slot of a known reader is a UsageError. Elsewhere a drive name is a UsageError
// (the drivers reach real hardware on Windows only); a reader's slot is an image file's name.
std::optional<MediumName> NamedMedium(const std::string &image);

// Takes --reader SLOT (or --reader=SLOT) out of the command line and returns SLOT (empty when
// not given). UsageError when it lacks its slot, names no reader's slot, or on a build that has
// no drivers for real media.
std::string TakeReaderOption(std::vector<std::string> &args);

// Puts slot in as the image, right after the command's words ("ls", "mer export"): lookUp(word,
// parent) tells whether word names a command of parent ("" for the application's own) and
// whether that command is a group of subcommands. UsageError when the line names no command.
struct CommandWord {
    bool command = false;
    bool group = false;
};
void PutImageAfterCommand(std::vector<std::string> &args, const std::string &slot,
                          const std::function<CommandWord(const std::string &word, const std::string &parent)> &lookUp);

// One medium through its driver, as the library sees it: a descriptor of the tool's own that
// passes every call on to the driver's and keeps what was read in memory, so that the whole
// medium, which the commands look at before and after the library works on it, is read from
// the hardware once. A writer's writes and erases go to the driver, and what they touched is read
// from the medium again when it is next needed; a reader's, which only a mount finishing a cut
// operation makes, stay in memory as with image files, so a reading command never changes the
// medium.
class RealMedium {
 public:
    // Opens the medium and reads it whole. Throws a Failure naming the drive or slot when there
    // is no such drive, reader or medium, a UsageError when --kind contradicts the medium.
    RealMedium(const MediumName &name, const SessionOptions &options);
    RealMedium(const RealMedium &) = delete;
    RealMedium &operator=(const RealMedium &) = delete;

    FS_Device *device() { return &bound_.device; }
    const ImageKind &kind() const { return *kind_; }
    const Recognition &recognition() const { return recognition_; }
    // A memory card without its USERIMG.BIN (a format creates it).
    bool fresh() const { return fresh_; }
    // The medium as it was before the mount.
    const std::vector<uint8_t> &before() const { return before_; }
    // The medium as the library left it; blocks not read yet are read now. Throws a Failure
    // when one cannot be read.
    const std::vector<uint8_t> &Medium();
    // What the medium itself holds now (a reader's in-memory changes left out).
    const std::vector<uint8_t> &Held();

 private:
    using Bound = BoundDevice<RealMedium>;  // the descriptor the library sees, and the way back
    static RealMedium &Of(FS_Device *dev);
    static FS_ErrorCode Open(FS_Device *dev);
    static FS_ErrorCode Prepare(FS_Device *dev);
    static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index);

    FS_Device *Driver(const SessionOptions &options);
    void OpenDriver();
    // Takes the driver's geometry; a new one drops what was read.
    void TakeGeometry();
    const ImageKind *KindOfGeometry() const;
    // Reads the block from the driver unless memory holds it already.
    FS_ErrorCode Known(int block);
    std::string What() const;

    MediumName name_;
    bool writable_;
    std::unique_ptr<ImageLock> lock_;
    FS_Device *driver_ = nullptr;
    Bound bound_{};
    FS_ChipLayout layout_{};
    const ImageKind *kind_ = nullptr;
    Recognition recognition_;
    bool fresh_ = false;
    std::vector<uint8_t> memory_;  // the medium as far as known
    std::vector<bool> known_;      // per block
    std::vector<uint8_t> before_;
};

}  // namespace strata_img
