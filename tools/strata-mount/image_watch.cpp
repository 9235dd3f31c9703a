/*
 * Compares the image's size and link count, read through a descriptor held from construction, with
 * what a whole image has. Writable and Readable both refresh the flags through Look and differ
 * only in which flags they heed. The flags are never cleared, so an image that grows back still
 * fails.
 */
#include "image_watch.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "diagnostics.h"

namespace strata_mount {
namespace {

char busMessage[512];

void OnBusError(int) {
    // Only calls that are safe in a signal handler; the message was made beforehand.
    if (LoggingToSystemLog()) {
        syslog(LOG_ERR, "%s", busMessage);
    } else {
        const ssize_t ignored = ::write(2, busMessage, std::strlen(busMessage));
        (void)ignored;
    }
    ::_exit(1);
}

}  // namespace

ImageWatch::ImageWatch(const std::string &path, uint64_t bytes)
    : path_(path), bytes_(bytes), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ImageWatch::~ImageWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void ImageWatch::Look() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    // Exactly bytes_ or more counts as whole: with bytes_ 1000, a size of 999 sets the flag.
    if (!cut_ && static_cast<uint64_t>(st.st_size) < bytes_) {
        cut_ = true;
        Log(path_ + ": the image file was cut short while mounted (another program changed it); "
            "every request now fails (EIO); unmount and check the image");
    }
    // A rename leaves the link count at 1 or more, so only losing the last name counts.
    if (!deleted_ && st.st_nlink == 0) {
        deleted_ = true;
        Log(path_ + ": the image file was deleted while mounted; nothing more can be stored in it, "
            "so every change now fails (EIO); files still read");
    }
}

int ImageWatch::Writable() {
    Look();
    return deleted_ || cut_ ? -EIO : 0;
}

int ImageWatch::Readable() {
    Look();
    return cut_ ? -EIO : 0;
}

void ImageWatch::GuardMapping(const std::string &path) {
    // The prefix is chosen now but the destination when the signal comes, so EnterBackground has
    // to run first.
    std::snprintf(busMessage, sizeof busMessage,
                  "%s%s: the image file became shorter while mounted (another program cut it); stopped\n",
                  LoggingToSystemLog() ? "" : "strata-mount: ", path.c_str());
    struct sigaction action {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace strata_mount
