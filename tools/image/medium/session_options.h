// What a command asks of the session that opens its image (device_session.h), apart from the
// session itself, so that the pieces a session is made of (a drive or reader slot) take them too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "medium/force_flag.h"

namespace strata_img {

// How an image reaches the library.
enum class Access {
    HostFile,   // the tool's host device reads and writes the image file directly
    ViaReader,  // the emulated card reader or floppy drive and the library's drivers, for
                // checking the drivers by hand (strata-img --via-reader)
};

// The access sessions take unless their options say otherwise; HostFile until changed.
Access DefaultAccess();
void SetDefaultAccess(Access access);

struct SessionOptions {
    SessionOptions(std::string path_, std::string kind_, bool write_, bool create_, bool wait_)
        : path(std::move(path_)), kind(std::move(kind_)), write(write_), create(create_), wait(wait_) {}
    std::string path;
    std::string kind;    // --kind; empty: recognised from the file's name, size and content
    bool write = false;  // the command changes the image
    bool create = false; // the image may be missing or empty (format): --kind is then required
    bool wait = false;   // wait for another process's lock instead of failing
    Access access = DefaultAccess();
    bool force = ForceGiven();  // --force: see force_flag.h
    // check and repair: an image shorter or longer than its kind is taken; its missing tail reads
    // erased. A writer (repair) brings the file to its kind's size after beforeOpen.
    bool misSizedOk = false;
    // A reading command: an image shorter or longer than its kind that holds its volume header
    // is read as check reads it, and one line on standard error says what is missing or extra.
    bool tellMisSized = false;
    // Called with the image's bytes as they were, under the lock, before anything opens or
    // writes the image (repair keeps its copy so; format refuses foreign data).
    std::function<void(const std::vector<uint8_t> &)> beforeOpen;
    // Not empty: the command works on image files only, and this tells a drive or reader slot why.
    std::string imageFileOnly;
};

// The options of a command that only reads the image (ls, get, cat, df, info and the like): a
// dump a few blocks short or padded is read, never written (tellMisSized).
SessionOptions ReadingOptions(const std::string &path, const std::string &kind, bool wait);

}  // namespace strata_img
