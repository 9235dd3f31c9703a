// A progress bar on standard error for long work, shown only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace strata_img {

class Progress {
 public:
    // total: units of work (bytes, blocks, steps). Nothing is drawn when standard error is not a
    // terminal, when total is 0, or when the work finishes within half a second.
    Progress(std::string label, uint64_t total);
    ~Progress();  // clears the bar
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Set(uint64_t done);
    void Add(uint64_t units) { Set(done_ + units); }

 private:
    void Draw();
    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    int lastPermille_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace strata_img
