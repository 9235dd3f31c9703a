// What became of the image file while it is mounted. The mount holds the image's lock, so no
// strata-img changes it, but any program may delete it or cut it short: a deleted image takes
// every later change with it when the mount ends, and a cut one no longer holds the volume the
// library reads through its mapping. Both are noticed before each request and told once.
#pragma once

#include <cstdint>
#include <string>

namespace strata_mount {

class ImageWatch {
 public:
    // path: the image the session holds; bytes: its kind's size.
    ImageWatch(const std::string &path, uint64_t bytes);
    ~ImageWatch();
    ImageWatch(const ImageWatch &) = delete;
    ImageWatch &operator=(const ImageWatch &) = delete;

    // 0 while the volume can be changed; -EIO once the image lost its last name (reads go on)
    // or was cut short.
    int Writable();
    // 0 while the volume can be read; -EIO once the image was cut short.
    int Readable();

    // Makes a fault of the mapping (SIGBUS: the file cut between the check and the read) end the
    // daemon with a message naming it; the kernel then unmounts the folder (auto_unmount).
    static void GuardMapping(const std::string &path);

 private:
    void Look();

    std::string path_;
    uint64_t bytes_;
    int fd_ = -1;  // the image's file itself, whatever names it has
    bool deleted_ = false, cut_ = false;
};

}  // namespace strata_mount
