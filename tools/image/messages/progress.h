// A progress bar on standard error for long work, shown only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace strata_img {

class Progress {
 public:
    // total: units of work (bytes, blocks, steps); nullopt for bytes of a length not known
    // before the end (a pipe), which are counted instead of shown as a share. Nothing is drawn
    // when standard error is not a terminal, when total is 0, or when the work finishes within
    // half a second.
    Progress(std::string label, std::optional<uint64_t> total);
    ~Progress();  // clears the bar
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Set(uint64_t done);
    // The work turned out to be total units (a length known only part way through); 0 is ignored.
    void SetTotal(uint64_t total) {
        if (total > 0 && total_) total_ = total;
    }
    void Add(uint64_t units) { Set(done_ + units); }

 private:
    void Draw(const std::string &text);
    std::string label_;
    std::optional<uint64_t> total_;
    uint64_t done_ = 0;
    bool enabled_;
    size_t drawnWidth_ = 0;  // characters of the last line drawn, 0 before the first
    int64_t lastStep_ = -1;  // the share (per cent) or byte count step last drawn
    std::chrono::steady_clock::time_point start_;
};

}  // namespace strata_img
