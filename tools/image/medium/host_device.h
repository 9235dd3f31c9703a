// An image file handed to the library as a device of its own: the tool is a host of the library
// like any other, and its FS_Device reads and writes the image file directly, without the
// emulated readers and drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <strata/strata.h>

#include "medium/bound_device.h"
#include "medium/image_kind.h"
#include "medium/medium_bytes.h"

namespace strata_img {

// The medium is the image file's bytes in memory: the file mapped where the system can (only
// the pages a command touches are read, and none is copied), else read once. Every write the
// library makes is seen by the next read at once and goes on to the file with pwrite, in the
// order the library made them: a write that continues the one before it joins it into one
// pending run (up to kMaxRun bytes), and any other write sends the run to the file first. A
// process killed between two writes therefore leaves the file as a power cut there leaves the
// medium (a kill within one long pwrite stops it at a page, which is a cut part way through the
// run). Flush() passes the run on and syncs the file once.
//
// The device keeps the medium's rules. On flash kinds (flash cartridges, memory cards) a program
// may only clear bits and an erase sets its 64 KiB sector to 0xFF; a program that would set a bit
// is a fault of the library: it is refused (-44) and reported at once on standard error, and
// Flush() throws. PEROM chips and floppies take any bytes.
//
// A device opened read-only takes the library's writes (a mount finishing what a cut left) in
// memory only, keeping what each block held first: the reading command sees the volume as the
// next mount would, Original() tells what the file holds, and the file is never changed.
//
// The file must stay at least the kind's size while the device lives (the image lock keeps
// other strata-img processes out); a mapping of a file cut short by some other program ends
// the process with a message rather than reading past the file's end.
class HostDevice {
 public:
    // A run this long goes to the file: the buffer stays small and its pages warm.
    static constexpr size_t kMaxRun = 64 * 1024;

    // How the medium is held: the file mapped (a copy where it cannot be), or always a copy.
    // Padded: a copy of a read-only device whose file may be shorter than the kind (check of a
    // cut image); the missing tail reads blank and is never written.
    enum class Memory { Mapped, Copied, Padded };

    // fd: the image file, open read-write when writable, at least kind.bytes long unless fresh;
    // it stays owned by the caller and open for the life of the device. A fresh device makes the
    // file a blank medium of its kind first (erased flash or chip, a zeroed floppy). Throws a
    // Failure when the file cannot be read or made.
    HostDevice(int fd, const std::string &path, const ImageKind &kind, bool writable, bool fresh,
               Memory memory = Memory::Mapped);
    // Passes the pending run on (a kill would not lose it either); never throws.
    ~HostDevice();
    HostDevice(const HostDevice &) = delete;
    HostDevice &operator=(const HostDevice &) = delete;

    // The descriptor to put in the library's device table; valid for the life of this object.
    FS_Device *device() { return &bound_.device; }
    size_t size() const { return size_; }
    // The medium's bytes as the library left them, valid until its next write. A writer's
    // pending run goes to the file first (where the file is mapped the view is the file's).
    MediumBytes bytes();
    // True when the medium is a mapping of the file rather than a copy.
    bool mapped() const { return mapped_; }
    // A read-only device the library wrote to: its bytes are no longer the file's.
    bool diverged() const { return !original_.empty(); }
    // The file's bytes: bytes() with what a read-only device's writes replaced put back.
    std::vector<uint8_t> Original() const;
    // Passes the pending run on and syncs the file (when anything was written since the last
    // flush). Throws a Failure when a write did not reach the file or the library broke a flash
    // rule. Safe to call more than once.
    void Flush();
    // A mapping: gives the pages it holds back to the system (they stay in the page cache and
    // come back at the next read), so that a long-lived process does not grow by what it has
    // read. Nothing for a copy, or for a reader's private mapping once the library wrote to it:
    // their pages may hold the only copy of what the library wrote.
    void DropResident();
    // The first broken medium rule, or empty.
    const std::string &violation() const { return violation_; }

 private:
    using Bound = BoundDevice<HostDevice>;  // the descriptor the library sees, and the way back
    static HostDevice &Of(FS_Device *dev);
    static FS_ErrorCode ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer);
    static FS_ErrorCode WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data);
    static FS_ErrorCode ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer);
    static FS_ErrorCode EraseSector(FS_Device *dev, int16_t index);
    static FS_ErrorCode Prepare(FS_Device *dev);
    static FS_ErrorCode Open(FS_Device *dev);

    bool InRange(uint64_t offset, uint64_t length) const;
    // Maps the file, or reads it into memory (Memory::Copied, or where it cannot be mapped).
    void Load(Memory memory);
    // Copies length bytes at offset (the range checked) as the library last wrote them.
    void Read(uint64_t offset, uint64_t length, uint8_t *out) const;
    // Makes the empty file a blank medium of the kind.
    void MakeBlank();
    // Programs length bytes at offset (the range checked): the medium's rules, then on its way
    // to the file. erase: data replaces what is there whatever it holds.
    FS_ErrorCode Program(uint64_t offset, const uint8_t *data, uint64_t length, bool erase, int16_t block);
    // Writes the pending run into the file; false (with failure_ set) when it did not get there.
    bool WritePending();

    int fd_;
    std::string path_;
    const ImageKind &kind_;
    bool writable_;
    size_t size_;
    // The medium: a mapping of the file or a copy. A writer's mapping is the file's own pages
    // (read-only: the bytes change through pwrite), with the pending run's bytes in pending_;
    // a reader's mapping is private, its writes stay in it. A copy takes every write at once.
    uint8_t *image_ = nullptr;
    bool mapped_ = false;
    std::vector<uint8_t> copy_;
    std::vector<uint8_t> pending_;
    Bound bound_{};
    FS_ChipLayout layout_{};
    uint64_t pendingStart_ = 0, pendingEnd_ = 0;  // the run not yet in the file
    bool unsynced_ = false;                        // written since the last fsync
    std::map<uint64_t, std::vector<uint8_t>> original_;  // read-only: each written block's first bytes
    std::string failure_;    // why the file no longer follows the library's writes
    std::string violation_;
};

}  // namespace strata_img
