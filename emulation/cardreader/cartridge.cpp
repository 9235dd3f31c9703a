/*
 * Emulates a cartridge's chip as one run of bytes, held in flash sectors, in fixed-size pages, or
 * not at all. The Make functions choose the storage, and the data methods test which storage
 * exists rather than the kind, because an unknown chip may have either. Page writes need the paged
 * storage, while programming and erasing need the flash one. After BackByFile attaches a host
 * file, successful changes are copied to it by WriteThrough.
 */
#include "cartridge.h"

#include <algorithm>
#include <cstring>

#include "lode/lode.h"

namespace lode_emu {

using strata::emu::BlockArray;
using strata::emu::FaultPlan;
using strata::emu::FlashArray;
using strata::emu::Op;

namespace {

struct PeromPart {
    uint16_t identity;
    uint32_t pageSize;
    uint32_t pages;
};
// Page size times page count gives the capacity: the first entry has 512 * 1024 = 524288 bytes.
// MakePerom refuses an identity that is not listed here.
constexpr PeromPart kPeromParts[] = {
    {0x1F5B, 512, 1024},
    {0x1FA4, 256, 2048},
    {0x1FD5, 128, 1024},
    {0x1FDA, 256, 1024},
};

// Anything other than kFlashChip1M counts as 0x200000 bytes, so MakeFlash checks each identity
// before asking.
uint32_t ChipBytes(uint16_t identity) { return identity == kFlashChip1M ? 0x100000u : 0x200000u; }

// Compares by subtraction because address + length could wrap in 32 bits. With size 0x1000 and
// address 0xFFF, length 1 passes and length 2 does not. An empty range starting exactly at the end
// passes.
bool InRange(uint32_t address, uint32_t length, uint32_t size) {
    return address <= size && length <= size - address;
}

// A fault plan answers -1 to go on; the library answers 0 for success.
int Answer(int16_t admitted) { return admitted == -1 ? 0 : admitted; }

}  // namespace

Cartridge::Cartridge(Kind kind, uint16_t identity) : kind_(kind), identity_(identity) {}

Cartridge::~Cartridge() {
    if (backing_ != nullptr) std::fclose(backing_);
}

std::unique_ptr<Cartridge> Cartridge::MakePerom(uint16_t identity) {
    for (const PeromPart &p : kPeromParts) {
        if (p.identity != identity) continue;
        std::unique_ptr<Cartridge> c(new Cartridge(Kind::Perom, identity));
        c->pages_ = std::make_unique<BlockArray>(p.pageSize, p.pages, 0xFF);
        return c;
    }
    return nullptr;
}

std::unique_ptr<Cartridge> Cartridge::MakeFlash(const uint16_t *chips, int count) {
    if (chips == nullptr || count < 1 || count > 4) return nullptr;
    uint32_t size = 0;
    for (int i = 0; i < count; ++i) {
        if (chips[i] != kFlashChip1M && chips[i] != kFlashChip2M) return nullptr;
        // The chips lie one after another in a single array. Four of the larger ones make 0x800000
        // bytes, well within 32 bits.
        size += ChipBytes(chips[i]);
    }
    std::unique_ptr<Cartridge> c(new Cartridge(Kind::Flash, chips[0]));
    c->chips_.assign(chips, chips + count);
    c->flash_ = std::make_unique<FlashArray>(size, kSectorSize);
    return c;
}

std::unique_ptr<Cartridge> Cartridge::MakeUnknown(uint16_t identity, uint32_t size, uint32_t pageSize) {
    std::unique_ptr<Cartridge> c(new Cartridge(Kind::Unknown, identity));
    // Without storage, Size is 0, reads give 0xFF, and writes, programs and erases are refused.
    if (size == 0) return c;
    if (size > kMaxUnknownSize) return nullptr;
    if (pageSize == 0) {
        if (size % kSectorSize != 0) return nullptr;
        c->flash_ = std::make_unique<FlashArray>(size, kSectorSize);
    } else {
        // Only whole pages are allowed: size 1024 with page size 256 gives 4 pages, while size
        // 1000 is refused.
        if (pageSize > size || size % pageSize != 0) return nullptr;
        c->pages_ = std::make_unique<BlockArray>(pageSize, size / pageSize, 0xFF);
    }
    return c;
}

uint32_t Cartridge::Size() const {
    if (flash_) return flash_->Size();
    if (pages_) return static_cast<uint32_t>(pages_->Bytes().size());
    return 0;
}

uint8_t *Cartridge::Bytes() {
    if (flash_) return flash_->Bytes().data();
    if (pages_) return pages_->Bytes().data();
    return nullptr;
}
const uint8_t *Cartridge::Bytes() const { return const_cast<Cartridge *>(this)->Bytes(); }

uint16_t Cartridge::PeromIdentity() const {
    // A flash chip does not understand the PEROM identity sequence.
    return kind_ == Kind::Flash ? kNoAnswer : identity_;
}

uint16_t Cartridge::FlashIdentityAt(uint32_t address) const {
    // An unknown chip gives its identity at any address, and to the PEROM sequence as well.
    if (kind_ == Kind::Unknown) return identity_;
    if (kind_ == Kind::Perom) return kNoAnswer;
    uint32_t start = 0;
    for (uint16_t chip : chips_) {
        // Each chip covers its start up to but not including its end. With a 0x100000-byte chip
        // followed by a 0x200000-byte one, address 0x100000 belongs to the second, and 0x300000
        // gets no answer.
        const uint32_t end = start + ChipBytes(chip);
        if (address >= start && address < end) return chip;
        start = end;
    }
    return kNoAnswer;
}

int Cartridge::Read(uint32_t address, uint8_t *out, uint32_t length) {
    if (out == nullptr) return LODE_E_RANGE;
    if (flash_) return Answer(flash_->Read(address, out, length));
    if (pages_) {
        // Checked before the fault plan is asked, so an out-of-range read never reaches the plan.
        if (!InRange(address, length, Size())) return LODE_E_RANGE;
        const int rc = Answer(pages_->Faults().Admit(Op::Read));
        if (rc != 0) return rc;
        // The bytes are copied straight from the array, so paged reads are counted here and not by
        // the block array.
        ++peromReads_;
        peromBytesRead_ += length;
        std::memcpy(out, Bytes() + address, length);
        return 0;
    }
    std::memset(out, 0xFF, length);  // an unknown chip without bytes
    return 0;
}

int Cartridge::WritePages(uint32_t address, const uint8_t *data, uint32_t length) {
    if (!pages_ || data == nullptr) return LODE_E_REFUSED;
    const uint32_t page = pages_->BlockSize();
    if (!InRange(address, length, Size())) return LODE_E_RANGE;
    // Only whole, aligned pages are written. With 128-byte pages, address 256 and length 256 write
    // blocks 2 and 3.
    if (address % page != 0 || length % page != 0) return LODE_E_REFUSED;
    for (uint32_t done = 0; done < length; done += page) {
        const int rc = Answer(pages_->WriteBlock((address + done) / page, data + done));
        if (rc != 0) {
            // Pages finished before the failure stay written, so the backing file must receive
            // them too; done is their length in bytes.
            WriteThrough(address, done);
            return rc;
        }
    }
    WriteThrough(address, length);
    return 0;
}

int Cartridge::Program(uint32_t address, const uint8_t *data, uint32_t length, bool verify) {
    if (!flash_ || data == nullptr) return LODE_E_REFUSED;
    // Violations are a running total, so only a change across this call shows that this program
    // caused one.
    const long before = flash_->Counters().violations;
    const int rc = Answer(flash_->Program(address, data, length));
    if (rc != 0) return rc;
    WriteThrough(address, length);
    // A verify failure is reported after the bytes have been programmed and copied to the backing
    // file; nothing is rolled back.
    return verify && flash_->Counters().violations != before ? LODE_E_VERIFY : 0;
}

int Cartridge::EraseSectorAt(uint32_t address) {
    int rc = LODE_E_REFUSED;
    if (flash_ && address >= Size()) rc = LODE_E_RANGE;
    if (flash_ && address < Size()) {
        // Any address inside a sector erases the whole sector, so the copy to the backing file
        // starts at the sector's first byte, not at the address given.
        const uint32_t sector = address / kSectorSize;
        rc = Answer(flash_->EraseSector(sector));
        if (rc == 0) WriteThrough(sector * kSectorSize, kSectorSize);
    }
    // Refused and failed erases are logged too, with the address as given and the result. Once the
    // log is full, further entries are dropped.
    if (eraseLog_.size() < kMaxLogEntries) eraseLog_.push_back(lodeEmu_Erase{address, rc});
    return rc;
}

bool Cartridge::Peek(uint32_t address, uint8_t *out, uint32_t length) const {
    if (out == nullptr || !InRange(address, length, Size())) return false;
    // A chip without bytes has a null array, and an empty range at address 0 still passes the
    // check above, so memcpy must be skipped.
    if (length > 0) std::memcpy(out, Bytes() + address, length);
    return true;
}

// Changes bytes without the fault plan, the counters or the flash programming rules, but still
// updates the backing file.
bool Cartridge::Poke(uint32_t address, const uint8_t *data, uint32_t length) {
    if (data == nullptr || !InRange(address, length, Size())) return false;
    if (length > 0) std::memcpy(Bytes() + address, data, length);
    WriteThrough(address, length);
    return true;
}

int Cartridge::BackByFile(const std::string &path) {
    if (Size() == 0) return LODE_EMU_E_EMPTY;  // an unknown chip without bytes
    // The old file is let go before the new one is tried, so a failure below leaves the chip with
    // no backing file.
    if (backing_ != nullptr) {
        std::fclose(backing_);
        backing_ = nullptr;
    }
    const uint32_t size = Size();
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    if (f != nullptr) {
        // One byte more than the chip holds, so that a file that is too long shows up as well as
        // one that is too short. The chip's bytes change only after the length matches exactly.
        std::vector<uint8_t> image(size + 1);
        const size_t got = std::fread(image.data(), 1, image.size(), f);
        if (got != size) {
            std::fclose(f);
            return LODE_EMU_E_HOST;
        }
        std::memcpy(Bytes(), image.data(), size);
    } else {
        // A newly created file starts with the chip's present contents, whereas an existing one
        // replaces them.
        f = std::fopen(path.c_str(), "w+b");
        if (f == nullptr) return LODE_EMU_E_HOST;
        if (std::fwrite(Bytes(), 1, size, f) != size || std::fflush(f) != 0) {
            std::fclose(f);
            return LODE_EMU_E_HOST;
        }
    }
    backing_ = f;
    return LODE_EMU_OK;
}

// Copies from the chip's array and not from the caller's buffer, so the file shows what the chip
// really holds. The seek is also what allows writing after the read in BackByFile, and the flush
// hands each change to the host at once.
void Cartridge::WriteThrough(uint32_t address, uint32_t length) {
    if (backing_ == nullptr || length == 0) return;
    // Best effort: the chip is the truth; a host that cannot keep up loses only its copy.
    if (std::fseek(backing_, static_cast<long>(address), SEEK_SET) == 0) {
        std::fwrite(Bytes() + address, 1, length, backing_);
        std::fflush(backing_);
    }
}

FaultPlan &Cartridge::Faults() {
    if (flash_) return flash_->Faults();
    if (pages_) return pages_->Faults();
    return unknownFaults_;
}

// Fields with no matching count are left as the caller had them: a paged chip does not set erases
// or violations, and a chip without bytes sets nothing.
void Cartridge::Counters(lodeEmu_Counters *out) const {
    if (flash_) {
        const auto &c = flash_->Counters();
        out->reads = c.readCalls;
        out->bytesRead = c.bytesRead;
        out->programs = c.programCalls;
        out->bytesProgrammed = c.bytesProgrammed;
        out->erases = c.erases;
        out->violations = c.violations;
    } else if (pages_) {
        const auto &c = pages_->Counters();
        out->reads = peromReads_;
        out->bytesRead = peromBytesRead_;
        out->programs = c.writeCalls;
        out->bytesProgrammed = c.bytesWritten;
    }
}

void Cartridge::ResetCounters() {
    if (flash_) flash_->ResetCounters();
    if (pages_) pages_->ResetCounters();
    peromReads_ = peromBytesRead_ = 0;
}

// Gives LODE_EMU_E_ARG instead of a count when the chip has no flash storage or the sector is past
// the last one.
long Cartridge::SectorErases(uint32_t sector) const {
    if (!flash_ || sector >= flash_->SectorCount()) return LODE_EMU_E_ARG;
    return flash_->Counters().erasesPerSector[sector];
}

}  // namespace lode_emu
