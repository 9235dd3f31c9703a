// How a command ends when it does not succeed. main() turns these into the exit status:
// UsageError 2 (the command line itself is wrong), Failure 1 (the operation failed).
#pragma once

#include <stdexcept>
#include <string>

namespace strata_img {

// The command line asks for something that cannot be done as asked (a bad name, an unknown kind,
// a file of a size no kind has when the user named none). Exit status 2.
class UsageError : public std::runtime_error {
 public:
    explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

// The operation was tried and failed (a library status, an unreadable host file, a damaged
// image, a lock held by another process). Exit status 1. status() is the library status behind
// it when there is one (0 otherwise), for callers that map failures on (strata-mount: to errno).
class Failure : public std::runtime_error {
 public:
    explicit Failure(const std::string &message, int status = 0) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

 private:
    int status_;
};

}  // namespace strata_img
