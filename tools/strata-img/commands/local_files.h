// Host files on the other side of put, get, export and import.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace strata_img {

// A host file, or standard input for "-", read in runs as it comes, so that no input of any
// size is held whole.
class LocalReader {
 public:
    // Throws a Failure when the file cannot be opened.
    explicit LocalReader(const std::string &path);
    ~LocalReader();
    LocalReader(const LocalReader &) = delete;
    LocalReader &operator=(const LocalReader &) = delete;

    // The size of a regular file; nullopt for standard input, pipes and devices, whose size is
    // only known at their end.
    std::optional<uint64_t> size() const { return size_; }
    // Up to capacity bytes into buffer; 0 at the end. Throws a Failure when reading fails.
    size_t Read(uint8_t *buffer, size_t capacity);

 private:
    std::string path_;
    int fd_ = -1;
    std::optional<uint64_t> size_;
};

// The whole of a host file, or of standard input for "-", up to limit bytes. Throws a Failure
// when it cannot be read or holds more (an endless device is not read until memory runs out).
std::vector<uint8_t> ReadLocal(const std::string &path, size_t limit);

using LocalSink = std::function<void(const void *, size_t)>;

// What WriteLocal did with the path.
enum class LocalWrite {
    Created,   // nothing was there (or it is standard output, or a device written as it is)
    Replaced,  // a file was there and now holds the new content
    Kept,      // a file was there and keepExisting was set: nothing was written
};

// Writes a host file, or standard output for "-", from what produce hands to its sink.
//  - A missing file or a plain file is written under a temporary name beside it
//    (NAME.strata-img-PID) and renamed into place only when produce returns: a failed or
//    interrupted command (Ctrl-C, SIGTERM, SIGHUP) leaves no partial file and no temporary one,
//    and an earlier file of that name stays as it was. A file that existed keeps its
//    permissions and, as far as the user may set them, its owner and group.
//  - A plain file with more than one hard link is written in place once the new content is
//    complete, so that every link sees it.
//  - Anything else (a device such as /dev/null, a pipe, a symbolic link) is written as it is:
//    renaming a new file over it would replace it.
//  - With keepExisting set a path that exists is never written (produce is not called), even
//    when a file appears there while the new one is being written.
LocalWrite WriteLocal(const std::string &path, const std::function<void(const LocalSink &)> &produce,
                      bool keepExisting = false);

// The extension of a path in lower case, without the point ("" when none).
std::string Extension(const std::string &path);

}  // namespace strata_img
