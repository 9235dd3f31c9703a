/*
 * Keeps the files of an emulated memory card, with one layer of rules over two kinds of storage.
 * The counted calls ask the fault plan, check the capacity and add to the counters, then hand the
 * work to Do methods that use either a map in memory or the files of a host directory. Both stores
 * expect keys in the form CardKey makes, so a caller turns a name into a key first and passes that
 * on. A file has to be created before it can be written, since a write to an absent key fails.
 */
#include "card.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace lode_emu {

namespace fs = std::filesystem;
using strata::emu::Op;

namespace {

// A std::tm counts years from 1900 and months from 0, while a stamp holds the full year and months
// from 1: tm_year 124 with tm_mon 0 becomes year 2024, month 1. DirectoryCard::DoSetStamp undoes
// the same offsets.
Stamp StampOf(const std::tm &t) {
    Stamp s;
    s.time.minute = static_cast<uint8_t>(t.tm_min);
    s.time.hour = static_cast<uint8_t>(t.tm_hour);
    s.time.zero = 0;
    s.time.second = static_cast<uint8_t>(t.tm_sec);
    s.date.year = static_cast<uint16_t>(t.tm_year + 1900);
    s.date.day = static_cast<uint8_t>(t.tm_mday);
    s.date.month = static_cast<uint8_t>(t.tm_mon + 1);
    return s;
}

std::string Upper(std::string s) {
    // std::toupper is undefined for negative values, which a plain char above 0x7F can give, hence
    // the cast to unsigned char.
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

Stamp LocalStampNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm *t = std::localtime(&now);
    return t != nullptr ? StampOf(*t) : Stamp{};
}

std::string CardKey(const char *name) {
    if (name == nullptr) return {};
    // Only one separator is dropped, so a name that starts with two still holds one and is refused
    // by the loop below.
    if (*name == '\\' || *name == '/') ++name;
    const size_t n = std::strlen(name);
    if (n == 0 || n > 255) return {};
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return {};
    }
    // These two pass the character checks but would name directories once DirectoryCard joins the
    // key to its path.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return {};
    return Upper(name);
}

// ---- counted operations ----

bool Card::Create(const std::string &key, const Stamp &stamp) {
    if (faults_.PowerCut()) return false;
    // An existing file of that key is emptied, not refused. A stamp that cannot be set does not
    // undo the creation.
    if (!DoCreate(key)) return false;
    ++creates_;
    DoSetStamp(key, stamp);
    return true;
}

bool Card::Delete(const std::string &key) {
    if (faults_.PowerCut() || !Allows(Op::Delete) || !DoDelete(key)) return false;
    ++deletes_;
    return true;
}

uint32_t Card::Read(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) {
    if (out == nullptr || faults_.Admit(Op::Read) != -1) return 0;
    // Counted once the plan admits the call, even when the file is absent or the offset is past
    // its end; such a read adds 0 bytes.
    ++reads_;
    const uint32_t got = DoRead(key, offset, out, length);
    bytesRead_ += got;
    return got;
}

bool Card::Write(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) {
    const long size = DoSize(key);
    if (data == nullptr || size < 0) return false;
    // The size after the write, in 64 bits so that offset plus length cannot wrap. With a 100-byte
    // file, 20 bytes at offset 90 give 110, while 20 bytes at offset 10 leave it at 100.
    const uint64_t end = std::max<uint64_t>(static_cast<uint64_t>(size), uint64_t{offset} + length);
    if (!Fits(key, end)) return false;
    // Asked last, so a write refused for a missing file or lack of room never reaches the fault
    // plan.
    if (faults_.Admit(Op::Program) != -1) return false;
    if (!DoWrite(key, offset, data, length)) return false;
    ++writes_;
    bytesWritten_ += length;
    return true;
}

bool Card::SetStamp(const std::string &key, const Stamp &stamp) {
    return !faults_.PowerCut() && DoSetStamp(key, stamp);
}

bool Card::Fits(const std::string &key, uint64_t size) {
    if (capacity_ == 0) return true;
    const long now = DoSize(key);
    // The file's present size is taken out of the total because the new size replaces it. With
    // capacity 1000, 700 used and 200 of that in this file, the others hold 500, so up to 500
    // fits.
    const uint64_t others = DoUsed() - static_cast<uint64_t>(now < 0 ? 0 : now);
    return others + size <= capacity_;
}

// Replaces the whole file without asking the fault plan or touching the counters. Room is checked
// before DoCreate empties the file, so data that does not fit leaves the old contents in place.
bool Card::Put(const std::string &key, const uint8_t *data, uint32_t size) {
    if (key.empty() || (size > 0 && data == nullptr) || !Fits(key, size)) return false;
    if (!DoCreate(key)) return false;
    DoSetStamp(key, LocalStampNow());
    return size == 0 || DoWrite(key, 0, data, size);
}

// Sets only the file fields; Cartridge::Counters sets the chip fields of the same structure.
void Card::Counters(lodeEmu_Counters *out) const {
    out->fileOpens = opens_;
    out->fileCreates = creates_;
    out->fileDeletes = deletes_;
    out->fileReads = reads_;
    out->fileBytesRead = bytesRead_;
    out->fileWrites = writes_;
    out->fileBytesWritten = bytesWritten_;
}

void Card::ResetCounters() { opens_ = creates_ = deletes_ = reads_ = bytesRead_ = writes_ = bytesWritten_ = 0; }

// ---- in memory ----

long MemoryCard::DoSize(const std::string &key) {
    auto it = files_.find(key);
    return it == files_.end() ? -1 : static_cast<long>(it->second.bytes.size());
}

bool MemoryCard::DoCreate(const std::string &key) {
    // Indexing the map adds a missing entry. An existing one keeps its old stamp here; Create and
    // Put set a new one straight after.
    files_[key].bytes.clear();
    return true;
}

bool MemoryCard::DoDelete(const std::string &key) { return files_.erase(key) == 1; }

uint32_t MemoryCard::DoRead(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) {
    auto it = files_.find(key);
    // The offset is checked first so that the subtraction below cannot wrap. In a 10-byte file, 5
    // bytes asked at offset 8 give 2.
    if (it == files_.end() || offset >= it->second.bytes.size()) return 0;
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(it->second.bytes.size() - offset));
    std::memcpy(out, it->second.bytes.data() + offset, n);
    return n;
}

bool MemoryCard::DoWrite(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) {
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    std::vector<uint8_t> &b = it->second.bytes;
    // Grows the file but never shrinks it, filling the gap with zeros: 2 bytes written at offset 6
    // of a 4-byte file make it 8 long, with bytes 4 and 5 zero.
    if (b.size() < uint64_t{offset} + length) b.resize(uint64_t{offset} + length, 0);
    std::memcpy(b.data() + offset, data, length);
    return true;
}

bool MemoryCard::DoGetStamp(const std::string &key, Stamp *out) {
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    *out = it->second.stamp;
    return true;
}

bool MemoryCard::DoSetStamp(const std::string &key, const Stamp &stamp) {
    auto it = files_.find(key);
    if (it == files_.end()) return false;
    it->second.stamp = stamp;
    return true;
}

uint64_t MemoryCard::DoUsed() {
    uint64_t used = 0;
    for (const auto &f : files_) used += f.second.bytes.size();
    return used;
}

// ---- in a host directory ----

std::string DirectoryCard::PathOf(const std::string &key) {
    std::error_code ec;
    // The directory is scanned on each call, so a host file "Save.dat" is found under "SAVE.DAT".
    // If several names differ only in case, the first one listed is used.
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        if (Upper(it->path().filename().string()) == key) return it->path().string();
    }
    return (fs::path(dir_) / key).string();
}

std::string DirectoryCard::DoDisplayName(const std::string &key) {
    return fs::path(PathOf(key)).filename().string();
}

long DirectoryCard::DoSize(const std::string &key) {
    std::error_code ec;
    const fs::path p = PathOf(key);
    // A directory whose name matches the key counts as absent, and so do the calls that test
    // DoSize first.
    if (!fs::is_regular_file(p, ec)) return -1;
    const auto size = fs::file_size(p, ec);
    return ec ? -1 : static_cast<long>(size);
}

bool DirectoryCard::DoCreate(const std::string &key) {
    std::FILE *f = std::fopen(PathOf(key).c_str(), "wb");
    if (f == nullptr) return false;
    return std::fclose(f) == 0;
}

bool DirectoryCard::DoDelete(const std::string &key) {
    // The size test keeps std::remove, which can also remove an empty directory on some hosts, to
    // regular files.
    return DoSize(key) >= 0 && std::remove(PathOf(key).c_str()) == 0;
}

uint32_t DirectoryCard::DoRead(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) {
    const long size = DoSize(key);
    if (size < 0 || offset >= static_cast<uint64_t>(size)) return 0;
    std::FILE *f = std::fopen(PathOf(key).c_str(), "rb");
    if (f == nullptr) return 0;
    size_t got = 0;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) got = std::fread(out, 1, length, f);
    std::fclose(f);
    return static_cast<uint32_t>(got);
}

bool DirectoryCard::DoWrite(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) {
    const long size = DoSize(key);
    if (size < 0) return false;
    // "r+b" keeps the existing contents, where "wb" would empty the file.
    std::FILE *f = std::fopen(PathOf(key).c_str(), "r+b");
    if (f == nullptr) return false;
    bool okay = std::fseek(f, 0, SEEK_END) == 0;
    // Writing past the end lengthens the file; the gap reads as zero.
    for (long pos = size; okay && pos < static_cast<long>(offset); ++pos) okay = std::fputc(0, f) != EOF;
    okay = okay && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fwrite(data, 1, length, f) == length;
    // fclose comes first so that the file is closed even after a failure. It also flushes buffered
    // bytes, so its own result counts towards success.
    return std::fclose(f) == 0 && okay;
}

bool DirectoryCard::DoGetStamp(const std::string &key, Stamp *out) {
    struct stat st;
    if (DoSize(key) < 0 || stat(PathOf(key).c_str(), &st) != 0) return false;
    const std::time_t mtime = st.st_mtime;
    const std::tm *t = std::localtime(&mtime);
    if (t == nullptr) return false;
    *out = StampOf(*t);
    return true;
}

bool DirectoryCard::DoSetStamp(const std::string &key, const Stamp &stamp) {
    if (DoSize(key) < 0) return false;
    std::tm t{};
    t.tm_year = stamp.date.year - 1900;
    t.tm_mon = stamp.date.month - 1;
    t.tm_mday = stamp.date.day;
    t.tm_hour = stamp.time.hour;
    t.tm_min = stamp.time.minute;
    t.tm_sec = stamp.time.second;
    // A stamp does not say whether daylight saving applies; -1 makes mktime work it out for that
    // date.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return false;
#if defined(_WIN32)
    struct _utimbuf times = {when, when};
    return _utime(PathOf(key).c_str(), &times) == 0;
#else
    // Sets the access and modification times alike; DoGetStamp reads back the modification time.
    struct utimbuf times = {when, when};
    return utime(PathOf(key).c_str(), &times) == 0;
#endif
}

// Adds up the regular files directly in the directory; subdirectories are not entered, so their
// contents take no capacity.
uint64_t DirectoryCard::DoUsed() {
    uint64_t used = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) used += it->file_size(e2);
    }
    return used;
}

}  // namespace lode_emu
