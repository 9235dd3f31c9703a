/*
 * Draws a one-line bar that overwrites itself through carriage returns. Set clamps and stores the
 * count, then calls Draw only when the permille has changed; the destructor blanks the line if
 * anything was drawn.
 */
#include "progress.h"

#include <cstdio>

#include "platform.h"

namespace strata_img {
namespace {
constexpr int kWidth = 30;
constexpr auto kDelay = std::chrono::milliseconds(500);
}  // namespace

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), enabled_(total > 0 && StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    if (drawn_) {
        // The 12 covers the brackets, spaces and percentage around the bar.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kWidth + 12, "");
        std::fflush(stderr);
    }
}

void Progress::Set(uint64_t done) {
    done_ = done > total_ ? total_ : done;
    // A total of 0 also leaves here, before the division below.
    if (!enabled_) return;
    if (!drawn_ && std::chrono::steady_clock::now() - start_ < kDelay) return;
    const int permille = static_cast<int>(done_ * 1000 / total_);
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    Draw();
}

void Progress::Draw() {
    // Permille 455 fills 13 of 30 places and shows 45%.
    const int filled = lastPermille_ * kWidth / 1000;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), lastPermille_ / 10);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace strata_img
