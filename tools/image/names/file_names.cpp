/*
 * Converts stored name bytes to and from the forms a user, a terminal, JSON and the local file
 * system take. Typed names and patterns pass the drive-prefix check, are split at their last point
 * and have their escapes decoded into raw bytes; names are held unescaped from there and escaped
 * again when shown. Matching and comparison work on the raw bytes, folding ASCII letters alone.
 * Names for local files take another path, which replaces characters instead of escaping them. The
 * functions share no state, and bad command-line input is reported by throwing UsageError.
 */
#include "names/file_names.h"

#include <cstdio>
#include <cstring>

#include "fs/engine.h"
#include "messages/errors.h"

namespace strata_img {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // Latin-1 code points equal their byte values, so a byte from 0x80 up needs two UTF-8
            // bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // C2 and C3 are the lead bytes of U+0080 to U+00FF; the lead's low two bits become the
            // top two of the result: C3 A9 gives 0xC0 | 0x29 = 0xE9. The ++i consumes the
            // continuation byte.
            out += static_cast<char>(((u & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string HexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += digits[u >> 4];
        out += digits[u & 0x0F];
    }
    return out;
}

// Blanks inside or in front stay, and a field of blanks only gives an empty string. The size is
// passed rather than found, so a zero byte is kept like any other.
std::string Unpadded(const char *field, size_t size) {
    std::string out(field, size);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Escaped(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped as well, so that Unescaped can tell a literal one from the
        // start of an escape. A blank is escaped at index 0 alone: a blank followed by AB gives
        // \x20AB.
        if (u < 0x20 || u > 0x7E || u == '\\' || (u == ' ' && i == 0)) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else {
            out += static_cast<char>(u);
        }
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
size_t Utf8Length(unsigned char lead) {
    // C0 and C1 could only start overlong forms, and F5 and above would lie beyond U+10FFFF, so
    // neither range counts as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsUtf8Sequence(std::string_view text, size_t at, size_t length) {
    // A length of 0 from Utf8Length fails here, so callers need not test for a bad lead first; the
    // size test keeps the reads inside the text.
    if (length == 0 || at + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    return true;
}

}  // namespace

std::string Echoed(std::string_view text, bool keepNewlines) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        const size_t length = u < 0x80 ? 1 : Utf8Length(u);
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
        const bool c1 = u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // A backslash passes unchanged here, unlike in Escaped. A C1 control is a valid sequence
        // but fails this test, and since one byte is escaped per turn, C2 85 comes out as
        // \xc2\x85.
        if ((u >= 0x20 && u < 0x7F) || (keepNewlines && u == '\n') || (length > 1 && IsUtf8Sequence(text, i, length) && !c1)) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", u);
        out += escape;
        ++i;
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
            // The size test comes before the digit reads: an escape cut short at the end of the
            // text falls through to nullopt.
            if (i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && HexDigit(text[i + 2]) >= 0 &&
                HexDigit(text[i + 3]) >= 0) {
                out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
                i += 4;
                continue;
            }
            return std::nullopt;
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
            ++i;
            continue;
        }
        const size_t length = Utf8Length(u);
        if (!IsUtf8Sequence(text, i, length)) {  // not UTF-8: the byte as it is
            out += static_cast<char>(u);
            ++i;
            continue;
        }
        const std::optional<std::string> latin1 = Utf8ToLatin1(text.substr(i, length));
        // A well-formed sequence such as E2 82 AC (U+20AC) has no Latin-1 byte, so the whole text
        // is refused rather than stored altered.
        if (!latin1) return std::nullopt;
        out += *latin1;
        i += length;
    }
    return out;
}

void PutStoredText(nlohmann::ordered_json &j, const std::string &key, std::string_view bytes) {
    j[key] = Escaped(bytes);
    j[key + "Text"] = Latin1ToUtf8(bytes);
    j[key + "Hex"] = HexBytes(bytes);
}

// A host path that is no UTF-8 (an image's name) is shown with U+FFFD for what it cannot carry.
std::string Dump(const nlohmann::ordered_json &j) {
    return j.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Why byte c cannot stand in a file name on some system, or null when it can.
const char *UnsafeInFileName(unsigned char c) {
    // Zero is caught as a control character here, before the strchr below, which would find it as
    // the end of its string.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "a control character";
    if (c == '/' || c == '\\') return "a path separator";
    if (c == '*' || c == '?') return "a wildcard";
    if (std::strchr(":\"<>|", c) != nullptr) return "a character file names cannot hold";
    return nullptr;
}

}  // namespace

bool StoredName::operator==(const StoredName &o) const {
    if (number != o.number) return false;
    // Compared as the stored, blank-padded 8 bytes are.
    std::string a = name, b = o.name;
    // Names that differ only in trailing blanks compare equal: an empty name and a single blank
    // are both eight blanks here. Bytes above 0x7F must match exactly, as LowerAscii folds A to Z
    // alone.
    a.resize(8, ' ');
    b.resize(8, ' ');
    for (size_t i = 0; i < 8; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

void RefuseDrivePrefix(const std::string &text) {
    if (text.rfind("::", 0) == 0) {
        throw UsageError("'" + Echoed(text) + "': a stored name is written without mtools' '::' (the image is named "
                         "first): " + Echoed(text.substr(2)));
    }
}

StoredName ParseStoredName(const std::string &text, bool creating) {
    RefuseDrivePrefix(text);
    const std::string quoted = "'" + Echoed(text) + "'";
    // The last point splits, since a stored name may hold points itself: A.B.7 is the name A.B
    // with number 7.
    const size_t dot = text.find_last_of('.');
    if (dot == std::string::npos) {
        throw UsageError(quoted + ": give the file number too, as in " + Echoed(text) + ".1 (NAME.NUM)");
    }
    const std::string number = text.substr(dot + 1);
    // The digit limit keeps std::stoi within int: five digits reach at most 99999, which the range
    // test below then refuses. Leading zeros are accepted, so 7 and 007 give the same number.
    bool digits = !number.empty() && number.size() <= (creating ? 3U : 5U);
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    const int value = digits ? std::stoi(number) : -1;
    if (!digits || value > (creating ? 999 : 32767)) {
        throw UsageError(quoted + ": the number after the point must be 1 to 999");
    }
    // A crafted entry can show number 0 (its number field the writing mark alone): such a name is
    // still found.
    if (value == 0 && creating) throw UsageError(quoted + ": file number 0 cannot be used (it marks a free entry)");
    // Escapes are decoded before the length is measured, so the limit of 8 counts stored bytes:
    // \x41 is one.
    const std::optional<std::string> bytes = Unescaped(text.substr(0, dot));
    if (!bytes) {
        throw UsageError(quoted + ": a backslash starts \\xNN (two hex digits) or \\\\, and only characters up to "
                                  "U+00FF can be stored");
    }
    StoredName out{*bytes, value};
    if (out.name.empty()) throw UsageError(quoted + ": the name before the point is empty");
    if (out.name.size() > 8) throw UsageError(quoted + ": a name has at most 8 characters");
    // These limits hold for new names alone; a lookup must still reach a file whose stored name
    // breaks them.
    if (creating) {
        for (char c : out.name) {
            if (const char *why = UnsafeInFileName(static_cast<unsigned char>(c))) {
                throw UsageError(quoted + ": a stored name cannot hold " + why +
                                 " (/ \\ : * ? \" < > | and control characters are refused)");
            }
        }
        if (out.name.front() == ' ' || out.name.back() == ' ') {
            throw UsageError(quoted + ": a stored name cannot start or end with a blank");
        }
    }
    return out;
}

std::string LibraryPath(const StoredName &name) {
    // The device letter keeps a name whose second character is a colon from being read as one.
    return "A:" + name.name + "." + std::to_string(name.number);
}

StoredName EntryStoredName(const FS_DirEntry &entry) {
    // The cast comes before the mask so that a negative number is not carried sign-extended into
    // the int result.
    return {Unpadded(entry.name, sizeof entry.name), static_cast<uint16_t>(entry.number) & ~strata::kWritingMark};
}

std::string ShownName(const StoredName &name) {
    char number[8];
    std::snprintf(number, sizeof number, ".%03d", name.number);
    // A name of blanks only would show as nothing: its first blank is escaped. A wildcard in a
    // crafted name is escaped too, so that the name shown is that one name and not a pattern.
    std::string shown;
    // Name A* with number 7 is shown as A\x2a.007, which IsPattern does not take for a pattern and
    // ParseStoredName decodes back to the same bytes.
    for (char c : name.name.empty() ? std::string("\\x20") : Escaped(name.name)) {
        shown += c == '*' ? "\\x2a" : c == '?' ? "\\x3f" : std::string(1, c);
    }
    return shown + number;
}

std::string EntryName(const FS_DirEntry &entry) { return ShownName(EntryStoredName(entry)); }

namespace {

// The length of the device name Windows reserves that local (UTF-8) begins with as a whole file
// name would (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9, COM and LPT
// with a superscript digit, in any case, alone or before a point or blanks), or 0. Such a file is
// the device whatever follows the point: NUL.001 writes to nothing.
size_t ReservedDeviceName(const std::string &local) {
    // The first point ends the base here, while a stored number is split off at the last one:
    // NUL.A is reserved through its NUL.
    size_t end = local.find('.');
    if (end == std::string::npos) end = local.size();
    while (end > 0 && local[end - 1] == ' ') --end;
    std::string base = local.substr(0, end);
    for (char &c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base == device) return end;
    }
    const std::string prefix = base.substr(0, 3);
    if (prefix != "COM" && prefix != "LPT") return 0;
    const std::string digit = base.substr(3);
    const bool plain = digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9';
    // The superscript digits are two bytes each in UTF-8, so the whole rest of the base is
    // compared, not one character.
    const bool superscript = digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3";
    return plain || superscript ? end : 0;
}

}  // namespace

std::string LocalFileName(const StoredName &name) {
    std::string local;
    for (char c : name.name) {
        if (UnsafeInFileName(static_cast<unsigned char>(c)) != nullptr) {
            local += '_';
        } else {
            local += Latin1ToUtf8(std::string_view(&c, 1));
        }
    }
    if (local.empty()) local = "_";
    if (local.front() == ' ') local.front() = '_';
    if (local.back() == ' ') local.back() = '_';
    // Runs after the replacements, on the name without its number, and the position returned lies
    // before any point: NUL.A with number 1 becomes NUL_.A.001.
    if (const size_t device = ReservedDeviceName(local)) local.insert(device, "_");
    char number[8];
    std::snprintf(number, sizeof number, ".%03d", name.number);
    return local + number;
}

bool IsPattern(const std::string &text) { return text.find_first_of("*?") != std::string::npos; }

namespace {

bool Glob(std::string_view pattern, std::string_view text) {
    // Iterative matching with one point to return to: the last star and where its run ends.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For *ab against aab, the star first takes nothing, b fails on the second a, and
            // the retry with one a taken succeeds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string PatternBytes(const std::string &pattern, std::string_view part) {
    const std::optional<std::string> bytes = Unescaped(part);
    if (!bytes) throw UsageError("'" + Echoed(pattern) + "': a backslash starts \\xNN (two hex digits) or \\\\");
    return *bytes;
}

}  // namespace

bool MatchesPattern(const std::string &pattern, const StoredName &name) {
    RefuseDrivePrefix(pattern);
    char padded[8];
    std::snprintf(padded, sizeof padded, "%03d", name.number);
    // Both spellings of the number are tried: for 7, the pattern *.7 matches the plain form and
    // *.00? the padded one.
    const std::string plain = std::to_string(name.number);
    const size_t dot = pattern.find_last_of('.');
    if (dot == std::string::npos) {
        const std::string p = PatternBytes(pattern, pattern);
        return Glob(p, name.name + "." + padded) || Glob(p, name.name + "." + plain);
    }
    const std::string numberPattern = pattern.substr(dot + 1);
    // The name part is decoded first, so a malformed escape in it throws even when the number
    // would not match.
    return Glob(PatternBytes(pattern, std::string_view(pattern).substr(0, dot)), name.name) &&
           (Glob(numberPattern, padded) || Glob(numberPattern, plain));
}

}  // namespace strata_img
