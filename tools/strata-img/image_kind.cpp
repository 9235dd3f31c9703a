/*
 * Decides which kind of medium an image file holds, using a fixed table of geometries as the only
 * source. An explicitly requested kind is looked up by name and must match the file size exactly.
 * Otherwise the size selects the candidates, and the file name is consulted only when several
 * remain. Lookups hand out pointers and references into the table, so callers never own or free an
 * ImageKind.
 */
#include "image_kind.h"

#include <algorithm>
#include <cctype>

#include "errors.h"
#include "platform.h"

namespace strata_img {
namespace {

constexpr uint32_t kKiB = 1024;
// In each row below, bytes equals blockSize times blockCount, and with a flash layout also
// sectorCount times 64 KiB: flash-3m has 1024 * 3072 = 48 * 65536 = 3145728. A new row must keep
// this, and a blockCount within int16_t, to which HostDevice narrows it.
constexpr uint32_t kMiB = 1024 * 1024;

// Geometries as the drivers set them: blockSize, blockCount, mapOffset, dataStart, then the
// flash layout (sectors, header sectors, blocks per header group).
const std::vector<ImageKind> kKinds = {
    {"floppy-720k", "720 KB floppy disk image", Medium::Floppy, 737280, {512, 1440, 2, 3, 0, 0, 0}, 0, 0},
    {"floppy-1440k", "1.44 MB floppy disk image", Medium::Floppy, 1474560, {512, 2880, 2, 3, 0, 0, 0}, 0, 0},
    {"flash-1m", "1 MiB flash cartridge dump", Medium::Flash, 1 * kMiB, {512, 2048, 16, 256, 16, 2, 17}, 0, 1},
    {"flash-2m", "2 MiB flash cartridge dump", Medium::Flash, 2 * kMiB, {1024, 2048, 8, 128, 32, 2, 9}, 0, 2},
    {"flash-3m", "3 MiB flash cartridge dump", Medium::Flash, 3 * kMiB, {1024, 3072, 8, 128, 48, 2, 9}, 0, 3},
    {"flash-4m", "4 MiB flash cartridge dump", Medium::Flash, 4 * kMiB, {1024, 4096, 8, 128, 64, 2, 9}, 0, 4},
    {"perom-1f5b", "PEROM cartridge dump, chip 0x1F5B (512 KiB)", Medium::Perom, 512 * kKiB, {512, 1024, 4, 5, 0, 0, 0}, 0x1F5B, 0},
    {"perom-1fa4", "PEROM cartridge dump, chip 0x1FA4 (512 KiB)", Medium::Perom, 512 * kKiB, {256, 2048, 8, 9, 0, 0, 0}, 0x1FA4, 0},
    {"perom-1fd5", "PEROM cartridge dump, chip 0x1FD5 (128 KiB)", Medium::Perom, 128 * kKiB, {128, 1024, 16, 17, 0, 0, 0}, 0x1FD5, 0},
    {"perom-1fda", "PEROM cartridge dump, chip 0x1FDA (256 KiB)", Medium::Perom, 256 * kKiB, {256, 1024, 16, 17, 0, 0, 0}, 0x1FDA, 0},
    {"card-1m", "1 MiB memory-card image (USERIMG.BIN)", Medium::Card, 1 * kMiB, {512, 2048, 16, 256, 16, 2, 17}, 0, 0},
    {"card-16m", "16 MiB memory-card image (USERIMG.BIN)", Medium::Card, 16 * kMiB, {1024, 16384, 8, 128, 256, 2, 12}, 0, 0},
};

std::string BaseNameUpper(const std::string &path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // toupper is undefined for negative values, which a plain char above 0x7F can have, hence the
    // cast through unsigned char.
    for (char &c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

}  // namespace

const std::vector<ImageKind> &AllKinds() { return kKinds; }

// The comparison is exact, so "Flash-1m" finds nothing.
const ImageKind *FindKind(const std::string &name) {
    for (const ImageKind &k : kKinds) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

std::string KindNames() {
    std::string out;
    for (const ImageKind &k : kKinds) {
        if (!out.empty()) out += ", ";
        out += k.name;
    }
    return out;
}

const ImageKind &RecogniseKind(const std::string &path, uint64_t size, const std::string &requested) {
    if (!requested.empty()) {
        const ImageKind *k = FindKind(requested);
        if (k == nullptr) {
            throw UsageError("unknown kind '" + requested + "'; the kinds are " + KindNames());
        }
        // A request never overrides the size: a file one byte too long is refused as well.
        if (size != k->bytes) {
            throw UsageError(path + " is " + std::to_string(size) + " bytes, but a " + k->name +
                             " image is " + std::to_string(k->bytes) + " bytes");
        }
        return *k;
    }
    // Two sizes fit more than one row: 1 MiB (flash-1m, card-1m) and 512 KiB (perom-1f5b,
    // perom-1fa4).
    std::vector<const ImageKind *> fits;
    for (const ImageKind &k : kKinds) {
        if (k.bytes == size) fits.push_back(&k);
    }
    if (fits.empty()) {
        throw UsageError(path + " is " + std::to_string(size) +
                         " bytes, which is the size of no image kind; the kinds are " + KindNames());
    }
    if (fits.size() == 1) return *fits.front();
    // A memory card keeps its image as USERIMG.BIN: that name settles a 1 MiB image.
    if (BaseNameUpper(path) == "USERIMG.BIN") {
        // Only a card among the candidates is accepted, so a 512 KiB file of that name still ends
        // in the error below.
        for (const ImageKind *k : fits) {
            if (k->medium == Medium::Card) return *k;
        }
    }
    std::string names;
    for (const ImageKind *k : fits) {
        names += names.empty() ? "" : " or ";
        names += std::string(k->name) + " (" + k->description + ")";
    }
    throw UsageError(path + " is " + std::to_string(size) + " bytes, which fits " + names +
                     "; say which with --kind");
}

}  // namespace strata_img
