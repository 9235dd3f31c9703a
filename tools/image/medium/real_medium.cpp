/*
 * Puts a medium in a drive or reader behind an FS_Device whose callbacks work on a copy in memory
 * and pass the rest to the library's driver. NamedMedium, or TakeReaderOption with
 * PutImageAfterCommand, settles which slot is meant. The constructor then takes the lock, gets the
 * driver, reads the geometry and, unless a card has no image yet, reads the whole medium and
 * recognises it. memory_ holds the bytes and known_ tells block by block whether they are valid;
 * Known fetches a block that is not. Without write access, block writes and sector erases stay in
 * memory_.
 */
#include "medium/real_medium.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "medium/session_options.h"
#include "messages/errors.h"
#include "messages/status_words.h"

namespace strata_img {
namespace {

// Bytes one raw read of a whole-medium read asks for (the drivers take up to 32767).
constexpr size_t kRawPiece = 16 * 1024;

// Ties one command-line word to its reader and to the wording used in messages. Words must be
// lower case, as ReaderSlot lowers the input before comparing.
struct ReaderWord {
    const char *word;
    Reader reader;
    const char *description;
};
const ReaderWord kReaders[] = {
    {"ppi", Reader::ParallelCartridge, "the parallel-port cartridge reader"},
    {"usb", Reader::UsbCartridge, "the USB cartridge reader"},
    {"mmr", Reader::MediaReader, "the USB media reader"},
    {"dps", Reader::SecondMediaReader, "the second USB media reader"},
};

const char *Describe(Reader r) {
    for (const ReaderWord &w : kReaders) {
        if (w.reader == r) return w.description;
    }
    return "the floppy drive";
}

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The descriptor index of a reader's slot, or -1: cartridge readers have slots 0 and 1, media
// readers a cartridge slot 0 and card slots 1 and 3 (their slot 2 is not used).
int IndexOf(Reader r, int slot) {
    if (r == Reader::ParallelCartridge || r == Reader::UsbCartridge) return slot == 0 || slot == 1 ? slot : -1;
    // The answer is the driver's index, not the slot: slot 3 gives 2. The -1 that ReaderSlot
    // passes for anything but a single digit comes back as -1 too.
    return slot == 0 ? 0 : slot == 1 ? 1 : slot == 3 ? 2 : -1;
}

bool IsDriveName(const std::string &s) {
    return s.size() == 2 && s[1] == ':' && (s[0] == 'A' || s[0] == 'a' || s[0] == 'B' || s[0] == 'b');
}

// The medium class the descriptor's code puts the kinds in.
bool KindFits(const ImageKind &k, const MediumName &n) {
    if (n.reader == Reader::FloppyDrive) return k.medium == Medium::Floppy;
    if (n.card()) return k.medium == Medium::Card;
    return k.medium == Medium::Flash || k.medium == Medium::Perom;
}

// READER:SLOT, or nothing when the word before the colon names no reader.
std::optional<MediumName> ReaderSlot(const std::string &image) {
    // Splits at the first colon. In C:\disk.img the word is "c", no reader matches and the caller
    // gets nothing, so it remains a path.
    const size_t colon = image.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string word = Lower(image.substr(0, colon));
    for (const ReaderWord &w : kReaders) {
        if (word != w.word) continue;
        const std::string slot = image.substr(colon + 1);
        const int n = slot.size() == 1 && std::isdigit(static_cast<unsigned char>(slot[0])) ? slot[0] - '0' : -1;
        const int index = IndexOf(w.reader, n);
        // Once the word names a reader, a bad slot is an error and not a file name: "usb:12" and
        // "mmr:2" both end here.
        if (index < 0) {
            const bool media = w.reader == Reader::MediaReader || w.reader == Reader::SecondMediaReader;
            throw UsageError(image + ": " + w.description + " has slots " +
                             (media ? "0 (cartridge), 1 and 3 (memory cards)" : "0 and 1") + "; say " + w.word + ":" +
                             (media ? "1" : "0"));
        }
        return MediumName{w.reader, n, index, word + ":" + slot};
    }
    return std::nullopt;
}

}  // namespace

std::optional<MediumName> NamedMedium(const std::string &image) {
    if (IsDriveName(image)) {
#ifndef _WIN32
        throw UsageError(image + " names a floppy drive, which strata-img reaches through the library's drivers on "
                                 "Windows only; a file of that name is ./" + image);
#else
        const int drive = std::toupper(static_cast<unsigned char>(image[0])) - 'A';
        return MediumName{Reader::FloppyDrive, drive, drive, std::string(1, static_cast<char>('A' + drive)) + ":"};
#endif
    }
#ifdef _WIN32
    return ReaderSlot(image);
#else
    return std::nullopt;
#endif
}

// Copies args to out without the option and hands out back only on success, so args is unchanged
// when this throws or returns "". args[0] is copied without being looked at.
std::string TakeReaderOption(std::vector<std::string> &args) {
    std::vector<std::string> out;
    std::string slot;
    bool given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && args[i] == "--") {  // everything after it is an argument
            out.insert(out.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (i > 0 && (args[i] == "--reader" || args[i].rfind("--reader=", 0) == 0)) {
            if (given) throw UsageError("--reader is given twice");
            if (args[i] == "--reader") {
                if (i + 1 >= args.size()) throw UsageError("--reader needs a slot: usb:0, mmr:1 ...");
                slot = args[++i];
            } else {
                // Skips the 9 characters of "--reader=", which leaves "usb:0" from
                // "--reader=usb:0".
                slot = args[i].substr(9);
            }
            given = true;
            continue;
        }
        out.push_back(args[i]);
    }
    if (!given) return "";
    // ReaderSlot throws by itself for a bad slot of a known reader; nothing comes back only when
    // the word names no reader.
    if (!ReaderSlot(slot)) {
        throw UsageError("--reader " + slot + ": not a reader's slot; say ppi:N, usb:N (N 0 or 1), mmr:N or dps:N "
                         "(N 0 for the cartridge slot, 1 or 3 for a memory card)");
    }
#ifndef _WIN32
    throw UsageError("--reader " + slot +
                     ": card readers are reached through the library's drivers on Windows only; this build works on "
                     "image files (--via-reader takes one through the emulated readers)");
#else
    args = std::move(out);
    return slot;
#endif
}

void PutImageAfterCommand(std::vector<std::string> &args, const std::string &slot,
                          const std::function<CommandWord(const std::string &word, const std::string &parent)> &lookUp) {
    // Walks past options and group words to the first actual command and inserts the slot behind
    // it: strata-img ls -l with usb:0 becomes strata-img ls usb:0 -l. A group word becomes the
    // parent under which the next word is looked up. The first word that lookUp does not know ends
    // the walk, and finding no command is an error.
    std::string parent;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].empty() || args[i][0] == '-') continue;
        const CommandWord w = lookUp(args[i], parent);
        if (!w.command) break;
        if (w.group) {
            parent = args[i];
            continue;
        }
        args.insert(args.begin() + static_cast<long>(i) + 1, slot);
        return;
    }
    throw UsageError("--reader " + slot + ": name the command too, such as strata-img ls --reader " + slot);
}

RealMedium::RealMedium(const MediumName &name, const SessionOptions &options)
    : name_(name), writable_(options.write) {
    if (!options.imageFileOnly.empty()) throw UsageError(name_.text + ": " + options.imageFileOnly);
    // The same lock as an image file's, on a file of the medium's own, so that two strata-img
    // processes never change one medium at once.
    std::string token = name_.text;
    // A colon cannot stand in a Windows file name, so usb:0 locks strata-img-usb-0.lock.
    std::replace(token.begin(), token.end(), ':', '-');
    const std::string lockPath = (std::filesystem::temp_directory_path() / ("strata-img-" + token + ".lock")).string();
    try {
        lock_ = std::make_unique<ImageLock>(lockPath, options.write, true, options.wait);
    } catch (const Failure &e) {
        std::string message = e.what();
        // The Failure begins with the path it was given; putting the medium's name there keeps the
        // lock file out of the message.
        if (message.rfind(lockPath, 0) == 0) message = name_.text + message.substr(lockPath.size());
        throw Failure(message);
    }

    driver_ = Driver(options);
    if (driver_ == nullptr) throw Failure(What() + ": the library has no driver for it");
    FS_Device &d = bound_.device;
    // The static callbacks get nothing but the device pointer; owner is how Of leads them back to
    // this object.
    bound_.owner = this;
    d.open = Open;
    d.prepare = Prepare;
    d.readBlock = ReadBlock;
    d.writeBlock = WriteBlock;
    OpenDriver();

    if (!options.kind.empty()) {
        const ImageKind *asked = FindKind(options.kind);
        if (asked == nullptr) throw UsageError("unknown kind '" + options.kind + "'; the kinds are " + KindNames());
        // Both pointers lead into the same table, so comparing addresses compares kinds. The
        // medium's geometry has decided by now, and --kind can only agree with it.
        if (asked != kind_) {
            throw UsageError(name_.text + " holds " + (fresh_ ? "no image yet, which is made as " : "") +
                             kind_->name + " (" + What() + " tells its geometry), not " + options.kind +
                             "; leave --kind out");
        }
    }
    if (fresh_) {
        if (!options.create) {
            throw Failure(name_.text + ": the memory card holds no USERIMG.BIN; make one with: strata-img format " +
                          name_.text + " --kind " + kind_->name);
        }
        // Nothing is read for a card without an image, so before_ stays empty and beforeOpen gets
        // an empty vector.
        recognition_.kind = kind_;
    } else {
        // A copy of the contents before any change: memory_ moves on with writes, before_ does
        // not.
        before_ = Medium();
        const size_t head = std::min<size_t>(before_.size(), static_cast<size_t>(HeaderReach()));
        const ImageSample sample{before_.size(), std::vector<uint8_t>(before_.begin(), before_.begin() + static_cast<long>(head)),
                                 [this] { return before_; }};
        // The kind found from the geometry is passed as if asked for, so a header of another kind
        // throws unless force is set. The size cannot disagree: before_ has blockSize * blockCount
        // bytes, which is the size of each kind in the table.
        recognition_ = RecogniseKind(name_.text, sample, {kind_->name, options.force, false});
    }
    if (options.beforeOpen) options.beforeOpen(before_);
}

FS_Device *RealMedium::Driver(const SessionOptions &options) {
    const auto i = static_cast<int16_t>(name_.index);
    switch (name_.reader) {
        case Reader::FloppyDrive: return W32_DISK_GetDevicePtr(i);
        case Reader::ParallelCartridge:
        case Reader::UsbCartridge:
            // Both cartridge readers share W32_USER_GetDevicePtr, so the type has to be set before
            // the pointer is asked for.
            W32_Set_USER_DeviceType(name_.reader == Reader::UsbCartridge ? 1 : 0);
            return W32_USER_GetDevicePtr(i);
        case Reader::MediaReader:
        case Reader::SecondMediaReader: {
            // A card without its image gets one of the size --kind asks for when it is formatted.
            const ImageKind *asked = options.create ? FindKind(options.kind) : nullptr;
            if (name_.card() && asked != nullptr && asked->medium == Medium::Card) {
                if (name_.reader == Reader::MediaReader) {
                    W32_MMR_SetDefaultImageFileSize(asked->bytes);
                } else {
                    W32_DPS2_SetDefaultImageFileSize(asked->bytes);
                }
            }
            return name_.reader == Reader::MediaReader ? W32_MMR_GetDevicePtr(i) : W32_DPS2_GetDevicePtr(i);
        }
    }
    return nullptr;
}

std::string RealMedium::What() const {
    if (name_.reader == Reader::FloppyDrive) return "drive " + name_.text;
    return std::string(name_.card() ? "memory-card" : "cartridge") + " slot " + std::to_string(name_.slot) + " of " +
           Describe(name_.reader);
}

// The driver recognises the medium and sets its geometry. A floppy disk without a volume (or of
// a newer format) gets its geometry from prepare, which only looks at the disk.
void RealMedium::OpenDriver() {
    int rc = driver_->open(driver_);
    if (name_.reader == Reader::FloppyDrive && (rc == FS_ERR_NOT_FORMATTED || rc == FS_ERR_VERSION)) {
        driver_->prepare(driver_);
        // The result of prepare is not looked at; a block count above 0 is the sign that it
        // recognised the disk.
        if (driver_->blockCount <= 0) {
            throw Failure(What() + " holds no disk the floppy driver knows (720 KB or 1.44 MB, 512-byte sectors)");
        }
        rc = FS_OK;
    }
    if (name_.card() && rc == FS_ERR_NOT_FORMATTED) {
        // Not an error yet: the constructor decides by options.create whether a card without an
        // image will do.
        fresh_ = true;
        rc = FS_OK;
    }
    if (rc == FS_ERR_NO_DEVICE) {
        if (name_.reader == Reader::FloppyDrive) {
            throw Failure(What() + " cannot be opened: there is no such drive, no disk in it, or it is not ready");
        }
        throw Failure(What() + (name_.card() ? " holds no memory card"
                                             : " holds no cartridge, or one whose chip the driver does not know"));
    }
    if (rc == FS_ERR_DEVICE_IO && name_.reader != Reader::FloppyDrive) {
#ifdef _WIN32
        // strata.dll binds the card-reader library when a reader is first asked for: it is not
        // loaded now when it could not be found.
        if (GetModuleHandleW(L"lodeWin32.dll") == nullptr) {
            throw Failure(What() + ": the card-reader library lodeWin32.dll is not installed (the reader maker's; "
                                   "the Strata setup's emulated card reader stands in for testing)");
        }
#endif
        throw Failure(What() + ": no such reader is connected (the card-reader library has none)");
    }
    if (rc != FS_OK) throw Failure(What() + ": the driver cannot open it: " + StatusText(rc));
    TakeGeometry();
    kind_ = KindOfGeometry();
    if (kind_ == nullptr) {
        throw Failure(What() + " has a geometry of no kind strata-img knows (" + std::to_string(driver_->blockCount) +
                      " blocks of " + std::to_string(driver_->blockSize) + " bytes)");
    }
}

void RealMedium::TakeGeometry() {
    FS_Device &d = bound_.device;
    const FS_ChipLayout *l = driver_->layout;
    // Compared before the fields below are overwritten, since it tells whether the buffers still
    // fit.
    const bool same = d.blockSize == driver_->blockSize && d.blockCount == driver_->blockCount &&
                      (d.layout != nullptr) == (l != nullptr) && (l == nullptr || l->sectorCount == layout_.sectorCount);
    d.blockSize = driver_->blockSize;
    d.blockCount = driver_->blockCount;
    d.headerBlock = driver_->headerBlock;
    d.mapOffset = driver_->mapOffset;
    d.dataStart = driver_->dataStart;
    d.code = driver_->code;
    d.layout = nullptr;
    if (l != nullptr) {
        layout_.sectorSize = l->sectorSize;
        layout_.sectorCount = l->sectorCount;
        layout_.headerSectors = l->headerSectors;
        layout_.groupBlocks = l->groupBlocks;
        // The geometry is the driver's, but these two point at this class, so raw reads and erases
        // through our device go by way of memory_ and known_ as well.
        layout_.readBytes = ReadBytes;
        layout_.eraseSector = EraseSector;
        d.layout = &layout_;
    }
    // Reopening the same geometry keeps what was read and, without write access, the changes that
    // exist in memory alone.
    if (same && !memory_.empty()) return;
    // Values of 0 or less give 0, as the cast to size_t would make negative ones huge. A card-16m
    // has 1024 * 16384 = 16777216 bytes and 16384 flags, each false until its block is read.
    const size_t bytes = d.blockSize > 0 && d.blockCount > 0 ? static_cast<size_t>(d.blockSize) * static_cast<size_t>(d.blockCount) : 0;
    memory_.assign(bytes, 0xFF);
    known_.assign(d.blockCount > 0 ? static_cast<size_t>(d.blockCount) : 0, false);
}

const ImageKind *RealMedium::KindOfGeometry() const {
    const FS_Device &d = bound_.device;
    for (const ImageKind &k : AllKinds()) {
        const Geometry &g = k.geometry;
        // flash-1m and card-1m have one geometry; KindFits separates them by the slot the medium
        // is in.
        if (!KindFits(k, name_) || g.blockSize != d.blockSize || g.blockCount != d.blockCount ||
            g.mapOffset != d.mapOffset || g.dataStart != d.dataStart || g.flash() != (d.layout != nullptr)) {
            continue;
        }
        if (g.flash() && g.sectorCount != d.layout->sectorCount) continue;
        return &k;
    }
    return nullptr;
}

RealMedium &RealMedium::Of(FS_Device *dev) { return Bound::OwnerOf(dev); }

FS_ErrorCode RealMedium::Known(int block) {
    if (block < 0 || static_cast<size_t>(block) >= known_.size()) return FS_ERR_NULL_ARG;
    if (known_[static_cast<size_t>(block)]) return FS_OK;
    uint8_t *at = memory_.data() + static_cast<size_t>(block) * static_cast<size_t>(bound_.device.blockSize);
    // A card image shorter than its geometry leaves the buffer as it was: missing bytes read erased.
    std::memset(at, 0xFF, static_cast<size_t>(bound_.device.blockSize));
    const FS_ErrorCode rc = driver_->readBlock(driver_, static_cast<int16_t>(block), at);
    // A failed read leaves the block unknown, so the next call tries again.
    if (rc == FS_OK) known_[static_cast<size_t>(block)] = true;
    return rc;
}

const std::vector<uint8_t> &RealMedium::Medium() {
    // Runs of blocks not read yet go in large pieces where the driver reads raw bytes: a card's
    // driver opens and closes the image file for every call.
    const FS_ChipLayout *raw = driver_->layout;
    const size_t block = static_cast<size_t>(bound_.device.blockSize);
    // With 512-byte blocks a piece is 16384 / 512 = 32 blocks. Its length stays at or below 16384,
    // which fits the int16_t that readBytes takes.
    const size_t perPiece = block > 0 ? kRawPiece / block : 0;
    for (size_t b = 0; raw != nullptr && raw->readBytes != nullptr && perPiece > 0 && b < known_.size();) {
        // A run stops at a block already known, which keeps writes that exist only in memory_ from
        // being read over.
        size_t n = 0;
        while (b + n < known_.size() && n < perPiece && !known_[b + n]) ++n;
        if (n == 0) {
            ++b;
            continue;
        }
        uint8_t *at = memory_.data() + b * block;
        std::memset(at, 0xFF, n * block);  // a card image shorter than its geometry: missing bytes read erased
        if (raw->readBytes(driver_, static_cast<uint32_t>(b * block), static_cast<int16_t>(n * block), at) == FS_OK) {
            std::fill(known_.begin() + static_cast<long>(b), known_.begin() + static_cast<long>(b + n), true);
        }
        b += n;  // what a piece could not read is read block by block below
    }
    // Picks up whatever the pieces left and names the block that fails; known blocks cost only a
    // test of their flag.
    for (size_t b = 0; b < known_.size(); ++b) {
        const FS_ErrorCode rc = Known(static_cast<int>(b));
        if (rc != FS_OK) throw Failure(What() + ": cannot read block " + std::to_string(b) + ": " + StatusText(rc));
    }
    return memory_;
}

// With write access the medium is the truth, so blocks that writes made unknown are read again.
// Without it memory_ may carry changes the medium does not have, and before_ is what was read from
// it.
const std::vector<uint8_t> &RealMedium::Held() { return writable_ ? Medium() : before_; }

FS_ErrorCode RealMedium::Open(FS_Device *dev) {
    if (dev == nullptr) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    const FS_ErrorCode rc = m.driver_->open(m.driver_);
    if (rc == FS_OK || rc == FS_ERR_NOT_FORMATTED || rc == FS_ERR_VERSION) m.TakeGeometry();
    return rc;
}

FS_ErrorCode RealMedium::Prepare(FS_Device *dev) {
    if (dev == nullptr) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    // Unlike a block write, this has no form that stays in memory, so it is refused without write
    // access.
    if (!m.writable_) return FS_ERR_WRITE_PROTECTED;
    const FS_ErrorCode rc = m.driver_->prepare(m.driver_);
    m.TakeGeometry();
    std::fill(m.known_.begin(), m.known_.end(), false);  // a card's image is made anew, a cartridge erased
    m.fresh_ = false;
    return rc;
}

FS_ErrorCode RealMedium::ReadBlock(FS_Device *dev, int16_t block, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    const FS_ErrorCode rc = m.Known(block);
    if (rc != FS_OK) return rc;
    const size_t size = static_cast<size_t>(dev->blockSize);
    std::memcpy(buffer, m.memory_.data() + static_cast<size_t>(block) * size, size);
    return FS_OK;
}

FS_ErrorCode RealMedium::ReadBytes(FS_Device *dev, uint32_t address, int16_t length, uint8_t *buffer) {
    if (dev == nullptr || buffer == nullptr || length < 0) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    // Subtracting after the first test cannot wrap, as address + length might.
    if (address > m.memory_.size() || static_cast<size_t>(length) > m.memory_.size() - address) return FS_ERR_NULL_ARG;
    const uint32_t size = static_cast<uint32_t>(dev->blockSize);
    // Visits each block the range touches: with 512-byte blocks, address 1000 and length 100 need
    // blocks 1 and 2. A length of 0 ends the loop before the - 1 can wrap at address 0.
    for (uint32_t b = address / size; length > 0 && b <= (address + static_cast<uint32_t>(length) - 1) / size; ++b) {
        const FS_ErrorCode rc = m.Known(static_cast<int>(b));
        if (rc != FS_OK) return rc;
    }
    std::memcpy(buffer, m.memory_.data() + address, static_cast<size_t>(length));
    return FS_OK;
}

FS_ErrorCode RealMedium::WriteBlock(FS_Device *dev, int16_t block, const uint8_t *data) {
    if (dev == nullptr || data == nullptr) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    if (block < 0 || static_cast<size_t>(block) >= m.known_.size()) return FS_ERR_NULL_ARG;
    const size_t size = static_cast<size_t>(dev->blockSize);
    // The change stays in memory_. Marked as known, the block is then served from there and not
    // fetched over the change.
    if (!m.writable_) {
        std::memcpy(m.memory_.data() + static_cast<size_t>(block) * size, data, size);
        m.known_[static_cast<size_t>(block)] = true;
        return FS_OK;
    }
    // What the medium holds after a write is read from it when it is next needed, so that a
    // read after a write (the write test's above all) sees the medium, not this memory.
    m.known_[static_cast<size_t>(block)] = false;
    return m.driver_->writeBlock(m.driver_, block, data);
}

FS_ErrorCode RealMedium::EraseSector(FS_Device *dev, int16_t index) {
    if (dev == nullptr || dev->layout == nullptr) return FS_ERR_NULL_ARG;
    RealMedium &m = Of(dev);
    const size_t sector = static_cast<size_t>(dev->layout->sectorSize);
    const size_t at = static_cast<size_t>(index) * sector;
    if (index < 0 || at + sector > m.memory_.size()) return FS_ERR_NULL_ARG;
    const size_t size = static_cast<size_t>(dev->blockSize);
    // With 512-byte blocks, sector 1 covers blocks 128 to 255. They are unknown after a real
    // erase, to be read back, and known when only memory_ is set to 0xFF.
    for (size_t b = at / size; b < (at + sector) / size; ++b) m.known_[b] = !m.writable_;
    if (!m.writable_) {
        std::memset(m.memory_.data() + at, 0xFF, sector);
        return FS_OK;
    }
    // Goes through the driver's layout; the one in dev points back to this function.
    return m.driver_->layout->eraseSector(m.driver_, index);
}

}  // namespace strata_img
