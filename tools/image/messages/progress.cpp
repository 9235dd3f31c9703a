#include "messages/progress.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include "medium/platform.h"

namespace strata_img {
namespace {

constexpr size_t kWidth = 30;    // the bar, on a terminal wide enough
constexpr size_t kMinWidth = 5;  // the narrowest bar before the label is cut
constexpr uint64_t kCountStep = 64 * 1024;  // a byte count is drawn again every 64 KiB

// Half a second. STRATA_IMG_PROGRESS_AFTER_MS sets another delay: the tests set 0, so that the
// bar of work that is quick on their small images is drawn (and seen) without slowing the tool.
std::chrono::milliseconds Delay() {
    const char *set = std::getenv("STRATA_IMG_PROGRESS_AFTER_MS");
    if (set == nullptr || *set == '\0') return std::chrono::milliseconds(500);
    return std::chrono::milliseconds(std::strtol(set, nullptr, 10));
}

std::string Bytes(uint64_t n) {
    char text[32];
    if (n < 1024) {
        std::snprintf(text, sizeof text, "%llu byte%s", static_cast<unsigned long long>(n), n == 1 ? "" : "s");
    } else if (n < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1024 * 1024));
    }
    return text;
}

}  // namespace

Progress::Progress(std::string label, std::optional<uint64_t> total)
    : label_(std::move(label)), total_(total), enabled_(total != uint64_t{0} && StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    if (drawnWidth_ > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
        std::fflush(stderr);
    }
}

void Progress::Set(uint64_t done) {
    done_ = total_ && done > *total_ ? *total_ : done;
    if (!enabled_) return;
    if (drawnWidth_ == 0 && std::chrono::steady_clock::now() - start_ < Delay()) return;
    const int64_t step = static_cast<int64_t>(total_ ? done_ * 100 / *total_ : done_ / kCountStep);
    if (step == lastStep_) return;
    lastStep_ = step;
    // The line fits the terminal (its last column left free, where a terminal would wrap): the
    // bar narrows first, down to a few characters, then the label is cut.
    const int columns = StandardErrorColumns();
    const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : SIZE_MAX;
    const auto fitted = [&](size_t rest) { return label_.substr(0, room > rest ? room - rest : 0); };
    if (!total_) {
        const std::string count = Bytes(done_);
        Draw(fitted(count.size() + 1) + " " + count);
        return;
    }
    constexpr size_t kFixed = 8;  // " [", "] " and "100%"
    size_t width = kWidth;
    if (label_.size() + kFixed + width > room) {
        width = room > label_.size() + kFixed + kMinWidth ? room - label_.size() - kFixed : kMinWidth;
    }
    const size_t filled = static_cast<size_t>(step) * width / 100;
    std::string bar(filled, '#');
    bar.append(width - filled, ' ');
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(step));
    Draw(fitted(width + kFixed) + " [" + bar + "] " + percent);
}

void Progress::Draw(const std::string &text) {
    // A shorter line is padded over the longer one before it.
    const size_t pad = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
    std::fflush(stderr);
    drawnWidth_ = text.size() + pad;
}

}  // namespace strata_img
