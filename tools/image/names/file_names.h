// Stored file names and labels: as the command line gives them, as the tool shows them, and as
// JSON carries them.
//
// A stored name is 8 bytes, blank padded, and a crafted image may put any byte there. The tool
// shows it in one escaped form, plain ASCII that cannot drive a terminal: printable characters
// as they are, and a backslash, a control character, a byte above 0x7E and a leading blank as
// \xNN. Every name the tool shows is accepted back by the commands that find a stored file.
// Command-line text is read as UTF-8: characters up to U+00FF are stored as their Latin-1 byte,
// the encoding JSON output and the MER transfer files use for stored text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

namespace strata_img {

// ---- text of stored bytes ------------------------------------------------------------------

// UTF-8 of Latin-1 bytes.
std::string Latin1ToUtf8(std::string_view bytes);
// Latin-1 bytes of UTF-8 text, or nullopt when it holds a character beyond U+00FF or is not
// UTF-8.
std::optional<std::string> Utf8ToLatin1(std::string_view text);
// Two lower-case hex digits a byte.
std::string HexBytes(std::string_view bytes);
// The bytes of a blank-padded field without the padding (trailing blanks).
std::string Unpadded(const char *field, size_t size);

// The escaped form described above ("" stays "").
std::string Escaped(std::string_view bytes);
// A host path or a typed argument as messages show it: echoed as typed (UTF-8 text and
// backslashes as they are, so that an escape the user wrote is shown once), but a byte that is no
// printable text (a C0 or C1 control character, DEL, a byte of no UTF-8 sequence) as \xNN, so
// that no name, typed or found, reaches a terminal raw.
// keepNewlines: a line break stays one (a message of several lines).
std::string Echoed(std::string_view text, bool keepNewlines = false);
// The bytes text stands for: \xNN (two hex digits) and \\ are escapes, UTF-8 characters up to
// U+00FF become their Latin-1 byte, other bytes are kept. nullopt when a backslash starts no
// escape or a character lies beyond U+00FF.
std::optional<std::string> Unescaped(std::string_view text);

// Sets key to the escaped form of bytes, key + "Text" to its Latin-1 reading and key + "Hex" to
// the raw bytes. Print such JSON with Dump() so that it is ASCII, whatever it holds.
void PutStoredText(nlohmann::ordered_json &j, const std::string &key, std::string_view bytes);
// JSON as text, indented by 2, every character beyond ASCII as a \u escape.
std::string Dump(const nlohmann::ordered_json &j);

// ---- stored file names ---------------------------------------------------------------------

// A stored file as a command names it: the name bytes without padding (1 to 8) and its number.
struct StoredName {
    std::string name;
    int number = 0;
    bool operator==(const StoredName &o) const;  // as the format compares: A-Z and a-z alike
};

// Reads NAME.NUM from the command line (the escaped form is understood). The number is required:
// 1 to 999, or up to 32767 to find a file a crafted image numbers so. With creating set (a new
// file or a new name) the number is 1 to 999 and the name must be one a file can carry on any
// system: no path separator (/ \), no wildcard or character Windows or POSIX file names cannot
// hold (: * ? " < > |), no control character (C0, DEL or C1), no blank at its start or end.
// Throws a UsageError naming the problem.
StoredName ParseStoredName(const std::string &text, bool creating);

// Throws a UsageError that says to drop it when text begins with mtools' "::" (a drive of its
// own, which a stored name never needs: the image is named first). ParseStoredName and
// MatchesPattern refuse it so.
void RefuseDrivePrefix(const std::string &text);

// The library path ("A:NAME.NUM") of a name ParseStoredName accepted with creating set (its
// bytes are then all a path can carry).
std::string LibraryPath(const StoredName &name);

// The stored name of a directory entry (number without its in-progress bit).
StoredName EntryStoredName(const FS_DirEntry &entry);
// "NAME.NUM" as the tool shows it: escaped, the number with three digits.
std::string ShownName(const StoredName &name);
// ShownName of a directory entry.
std::string EntryName(const FS_DirEntry &entry);
// A local file name for a stored one: "NAME.NUM" in UTF-8, with every character that is not safe
// in a file name on any system (see ParseStoredName) replaced by '_', a blank at either end or an
// empty name made visible by one, and a device name Windows reserves (NUL, CON, COM1, ...: the
// device whatever the number after the point) followed by one ("NUL_.001").
std::string LocalFileName(const StoredName &name);

// ---- patterns ------------------------------------------------------------------------------

// A shell-style pattern (it holds * or ?) rather than one name.
bool IsPattern(const std::string &text);
// Whether name matches pattern: * is any run of characters, ? one character, A-Z and a-z alike,
// escapes as in names. With a point the part after the last one matches the number, written
// with or without leading zeros ('*.7' matches X.007); without one the pattern matches the whole
// NAME.NUM. Throws a UsageError for a malformed escape.
bool MatchesPattern(const std::string &pattern, const StoredName &name);

}  // namespace strata_img
