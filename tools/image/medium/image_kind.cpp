/*
 * Holds the table of image kinds and finds which row an image file belongs to. Candidate rows are
 * tried by laying their geometry over the image's first bytes through KindMedium and asking
 * strata::check for a volume header there. RecogniseKind weighs those matches against the file
 * size, a kind named in the request and, between equal candidates, the file name. Results are
 * pointers into the constant table, so kinds are compared by address and nobody frees them. An
 * image that cannot be placed ends in a UsageError that says why.
 */
#include "medium/image_kind.h"

#include <algorithm>
#include <cctype>

#include "check/volume_figures.h"
#include "medium/platform.h"
#include "messages/errors.h"

namespace strata_img {
namespace {

constexpr uint32_t kKiB = 1024;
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
    for (char &c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

}  // namespace

const std::vector<ImageKind> &AllKinds() { return kKinds; }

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

namespace {

constexpr uint32_t kSectorBytes = 64 * 1024;  // every flash kind's erase sector

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The block at which a mount of a medium of geometry g finds the current header, as far as bytes
// reach, or -1 (the library's own header search).
long FindHeaderBlock(const Geometry &g, const std::vector<uint8_t> &bytes) {
    KindMedium m(bytes, g);
    return strata::check::FindVolumeHeader(m.view());
}

std::string Describe(const ImageKind &k) { return std::string(k.name) + " (" + k.description + ")"; }

std::string Alternatives(const std::vector<const ImageKind *> &kinds) {
    std::string names;
    for (const ImageKind *k : kinds) {
        names += names.empty() ? "" : " or ";
        names += Describe(*k);
    }
    return names;
}

// The kind of kinds a mount would use for an image at path: a memory card's for USERIMG.BIN.
const ImageKind *Choose(const std::string &path, const std::vector<const ImageKind *> &kinds) {
    // kinds must not be empty, as front() is the fallback. A formatted 1 MiB image matches
    // flash-1m and card-1m alike: dir/userimg.bin takes card-1m, other names take flash-1m because
    // it stands first in the table.
    if (BaseNameUpper(path) == "USERIMG.BIN") {
        for (const ImageKind *k : kinds) {
            if (k->medium == Medium::Card) return k;
        }
    }
    return kinds.front();
}

// holdsVolume: a volume header of kind k lies where its mount looks; only then can repair help.
std::string SizeNote(const std::string &path, uint64_t size, const ImageKind &k, bool holdsVolume) {
    // Both sizes become signed first, since an unsigned subtraction would wrap for a short file.
    // 737000 bytes against floppy-720k give d = -280, worded as 280 bytes missing.
    const int64_t d = static_cast<int64_t>(size) - static_cast<int64_t>(k.bytes);
    return path + " is " + std::to_string(size) + " bytes, but a " + k.name + " image is " + std::to_string(k.bytes) +
           " bytes (" + std::to_string(d < 0 ? -d : d) + (d < 0 ? " bytes missing" : " bytes too many") +
           (holdsVolume ? "); strata-img check tells what it holds and strata-img repair brings it to its size"
                        : ") and it holds no volume of that kind: it is no image of one");
}

}  // namespace

bool HeaderFits(const ImageKind &k, const std::vector<uint8_t> &bytes) {
    KindMedium m(bytes, k.geometry);
    return strata::check::FormattedFor(m.view(), strata::check::FindVolumeHeader(m.view()));
}

bool IsBlank(const std::vector<uint8_t> &bytes) {
    // An empty image counts as blank, which also keeps front() off an empty vector. The first byte
    // fixes the value the rest must repeat, so a mix of 0 and 0xFF is not blank.
    if (bytes.empty()) return true;
    const uint8_t first = bytes.front();
    if (first != 0 && first != 0xFF) return false;
    for (uint8_t b : bytes) {
        if (b != first) return false;
    }
    return true;
}

std::string DescribeForeign(const std::vector<uint8_t> &bytes) {
    if (IsBlank(bytes)) return "";
    for (const ImageKind &k : kKinds) {
        // A header found for any geometry gives an empty answer, even when HeaderFits would refuse
        // it. RecogniseKind relies on that to report a header that fits neither candidate.
        if (FindHeaderBlock(k.geometry, bytes) >= 0) return "";
    }
    const uint8_t *b = bytes.data();
    const bool bootMark = bytes.size() >= 512 && b[510] == 0x55 && b[511] == 0xAA;
    // 0xEB and 0xE9 are the x86 jumps that open a FAT boot sector, and offset 11 holds its bytes
    // per sector. The 55 AA mark or a 512 there confirms the jump; the length test covers both
    // reads.
    if (bytes.size() >= 512 && (b[0] == 0xEB || b[0] == 0xE9) && (bootMark || Le16(b + 11) == 512)) {
        return "a FAT boot sector at byte 0";
    }
    if (bootMark) return "a boot sector or partition table at byte 0";
    if (bytes.size() >= 4 && b[0] == 0xFF && b[2] == 0xFF && b[1] == b[3] && b[3] != 0xFF) {
        return "the signature of another kind of cartridge at byte 0";
    }
    // The loop passes over the leading run of 0 or 0xFF. The image is not blank here, so the run
    // ends before the data does: 0xFF 0xFF 0x12 gives byte 2.
    const uint8_t erased = b[0] == 0 ? 0 : 0xFF;
    size_t at = 0;
    while (at < bytes.size() && bytes[at] == erased) ++at;
    return "bytes that are neither erased nor zero from byte " + std::to_string(at) + ", and no volume header";
}

uint64_t HeaderReach() {
    // Grows to the largest span in the table: the flash rows have 2 header sectors of 65536 bytes,
    // so the result is 131072.
    uint64_t reach = 16;  // a header's fields
    for (const ImageKind &k : kKinds) {
        const Geometry &g = k.geometry;
        reach = std::max<uint64_t>(reach, g.flash() ? uint64_t{kSectorBytes} * static_cast<uint64_t>(g.headerSectors)
                                                    : static_cast<uint64_t>(g.blockSize));
    }
    return reach;
}

Recognition RecogniseKind(const std::string &path, const ImageSample &image, const RecogniseRequest &request) {
    const uint64_t size = image.size;
    const std::vector<uint8_t> &head = image.head;
    Recognition r;
    std::vector<const ImageKind *> sizeKinds, headerKinds;
    for (const ImageKind &k : kKinds) {
        if (k.bytes == size) sizeKinds.push_back(&k);
        // The header test takes no account of the file size, so a cut or padded dump can land in
        // headerKinds alone.
        if (HeaderFits(k, head)) headerKinds.push_back(&k);
    }
    r.headerKinds = headerKinds;
    if (!request.kind.empty()) {
        r.kind = FindKind(request.kind);
        if (r.kind == nullptr) {
            throw UsageError("unknown kind '" + request.kind + "'; the kinds are " + KindNames());
        }
        // An image without a fitting header cannot contradict the named kind, so a blank one
        // passes here and only its size is still tested.
        const bool contradicted = !headerKinds.empty() &&
                                  std::find(headerKinds.begin(), headerKinds.end(), r.kind) == headerKinds.end();
        if (contradicted && !request.force) {
            throw UsageError(path + " holds a volume formatted as " + Alternatives(headerKinds) + ", not " +
                             request.kind + "; leave --kind out, or pass --force to read it as " + request.kind);
        }
        // With force, a contradicted kind gets this far with holdsVolume false, so
        // misSizedVolumeOk does not excuse a wrong size for it; misSizedOk still does.
        const bool holdsVolume = std::find(headerKinds.begin(), headerKinds.end(), r.kind) != headerKinds.end();
        if (size != r.kind->bytes && !request.misSizedOk && !(request.misSizedVolumeOk && holdsVolume)) {
            throw UsageError(SizeNote(path, size, *r.kind, holdsVolume));
        }
        r.sizeDifference = static_cast<int64_t>(size) - static_cast<int64_t>(r.kind->bytes);
        return r;
    }
    std::vector<const ImageKind *> both;
    for (const ImageKind *k : headerKinds) {
        if (k->bytes == size) both.push_back(k);
    }
    // Evidence goes from strong to weak: header and size, header alone, then a size that only one
    // kind has. A 2 MiB file without a header is flash-2m by the last of these.
    if (!both.empty()) {
        r.kind = Choose(path, both);
    } else if (!headerKinds.empty()) {
        // A volume header of another size: a partial read or a padded dump.
        r.kind = Choose(path, headerKinds);
        if (!request.misSizedOk && !request.misSizedVolumeOk) throw UsageError(SizeNote(path, size, *r.kind, true));
    } else if (sizeKinds.size() == 1) {
        r.kind = sizeKinds.front();
    } else if (sizeKinds.empty()) {
        throw UsageError(path + " is " + std::to_string(size) +
                         " bytes, which is the size of no image kind; the kinds are " + KindNames());
    } else {
        // Reached when several kinds share the size and no header fits: 1 MiB (flash-1m, card-1m)
        // or 512 KiB (perom-1f5b, perom-1fa4). Without readAll, the sampled head has to do for the
        // wording.
        const std::vector<uint8_t> all = image.readAll ? image.readAll() : head;
        const std::string foreign = DescribeForeign(all);
        const std::string what = IsBlank(all) ? "is blank" : foreign.empty() ? "holds a volume header that fits neither"
                                                                              : "holds " + foreign;
        throw UsageError(path + " is " + std::to_string(size) + " bytes, which fits " + Alternatives(sizeKinds) +
                         ", and " + what + "; say which with --kind");
    }
    r.sizeDifference = static_cast<int64_t>(size) - static_cast<int64_t>(r.kind->bytes);
    return r;
}

FS_Device KindMedium::Descriptor(const Geometry &g, FS_ChipLayout *layout) {
    FS_Device d{};
    d.blockSize = static_cast<int16_t>(g.blockSize);
    d.blockCount = static_cast<int16_t>(g.blockCount);
    d.mapOffset = static_cast<int16_t>(g.mapOffset);
    d.dataStart = static_cast<int16_t>(g.dataStart);
    // Kinds without flash sectors keep a null layout. The others carry the address of the caller's
    // layout, which must outlive the descriptor.
    if (g.flash()) {
        layout->sectorSize = static_cast<int32_t>(kSectorBytes);
        layout->sectorCount = static_cast<int16_t>(g.sectorCount);
        layout->headerSectors = static_cast<int16_t>(g.headerSectors);
        layout->groupBlocks = static_cast<int16_t>(g.groupBlocks);
        d.layout = layout;
    }
    return d;
}

// Descriptor writes into layout_ while view_ is being built, so layout_ must stay declared before
// view_: members are initialised in declaration order, and its {} would otherwise clear the values
// just filled in.
KindMedium::KindMedium(MediumBytes medium, const Geometry &g)
    : view_(medium.data(), medium.size(), Descriptor(g, &layout_)) {}

}  // namespace strata_img
