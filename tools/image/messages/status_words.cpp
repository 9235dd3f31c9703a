/*
 * Turns the numeric results of library calls into text for messages, with the number kept beside
 * the words. Two lookups supply the words: a general one, and one for the transfer loaders that
 * tries its own codes first and hands the rest to the general one. A code without words comes back
 * as null, and the shared composer then prints the bare number. A small helper puts a count before
 * its unit.
 */
#include "messages/status_words.h"

#include <strata/strata.h>

namespace strata_img {
namespace {

const char *Word(int status) {
    switch (status) {
        case FS_OK: return "success";
        case FS_ERR_DIR_FULL: return "directory full";
        case FS_ERR_MEDIUM_FULL: return "medium full";
        case FS_ERR_NOT_FOUND: return "file not found";
        case FS_ERR_EXISTS: return "file exists";
        case FS_ERR_NOT_FORMATTED: return "medium not formatted";
        case FS_ERR_VERSION: return "volume format version not supported";
        case FS_ERR_DAMAGED: return "file damaged";
        case FS_ERR_REFUSED: return "medium refused: it carries the signature of another kind of cartridge";
        case FS_ERR_NO_DEVICE: return "device not found";
        case FS_ERR_BAD_NAME: return "bad file name";
        case FS_ERR_WRITE_PROTECTED: return "medium write-protected";
        case FS_ERR_PROGRAM: return "block cannot be programmed";
        case FS_ERR_NO_SLOT: return "no free open-file slot";
        case FS_ERR_CROSS_DEVICE: return "names on different devices";
        case FS_ERR_NO_PATH_DEVICE: return "no device";
        case FS_ERR_NOT_OPEN: return "file not open";
        case FS_ERR_EOF: return "end of file";
        case FS_ERR_NO_TABLE: return "no device table";
        case FS_ERR_WRITER_OPEN: return "a file is open for writing";
        case FS_ERR_DIR_NOT_OPEN: return "directory not open";
        case FS_ERR_DEVICE_IO: return "device transfer failed";
        case FS_ERR_NO_MEDIUM_KIND: return "no medium recognised";
        case FS_ERR_MEDIUM_CHANGED: return "medium changed";
        // Two causes share this status, so the text names both.
        case FS_ERR_NULL_ARG: return "missing argument, or block outside the medium";
        case FS_ERR_BAD_TAG: return "bad tag";
        case FS_ERR_STREAM_KIND: return "stream of another kind";
        case FS_SECTION_END: return "end of section";
        case FS_ERR_SECTION_OPEN: return "a section is open";
        case FS_ERR_NO_SECTION: return "no section is open";
        case FS_REC_BAD_FIELD: return "field of a bad length";
        case FS_REC_END: return "end of the records";
        // Null, not a text, marks an unknown code: Compose tests for it, and TransferWord passes
        // it on.
        default: return nullptr;
    }
}

// A number that both families use must get its transfer meaning here, so these cases come before
// the fallback; one merged switch could not hold the same value twice.
const char *TransferWord(int status) {
    switch (status) {
        case C2P_TYPE_REFUSED: return "type code refused";
        case C2P_BAD_VERSION: return "not a transfer file: version byte unreadable or above 5";
        case C2P_BAD_ITEM: return "an item of a length its member does not accept";
        case C2P_NO_RECORD: return "no record left";
        case C2P_BREAK_READ: return "break record";
        default: return Word(status);
    }
}

std::string Compose(const char *word, int status) {
    // Tested first because building a std::string from a null pointer is undefined.
    if (word == nullptr) return "status " + std::to_string(status);
    return std::string(word) + " (" + std::to_string(status) + ")";
}

}  // namespace

std::string StatusText(int status) { return Compose(Word(status), status); }

std::string TransferStatusText(int status) { return Compose(TransferWord(status), status); }

// The plural is the unit plus an s, so pass a regular singular noun; zero takes the plural.
std::string Counted(uint64_t count, const std::string &unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace strata_img
