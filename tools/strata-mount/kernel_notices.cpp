/*
 * Passes notices from the request threads to one sending thread through queue_, with mutex_
 * guarding the queue and stop_. Notices go out in the order queued, and Stop drops those still
 * waiting.
 */
#include "kernel_notices.h"

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <fuse_lowlevel.h>

namespace strata_mount {

void KernelNotices::Start(fuse *f) {
    std::lock_guard<std::mutex> lock(mutex_);
    fuse_ = f;
    stop_ = false;
    thread_ = std::thread([this] { Send(); });
}

void KernelNotices::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes a second Stop, or one without a Start, do nothing.
        if (!thread_.joinable()) return;
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    fuse_ = nullptr;
}

void KernelNotices::Queue(const std::string &name, bool gone) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fuse_ == nullptr || stop_) return;
        queue_.push_back({name, gone});
    }
    wake_.notify_one();
}

void KernelNotices::Changed(const std::string &name) { Queue(name, false); }
void KernelNotices::Gone(const std::string &name) { Queue(name, true); }

void KernelNotices::Send() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        const Notice n = queue_.front();
        queue_.pop_front();
        // Sent unlocked: a request blocked in Queue could not be answered, while the kernel call
        // may be waiting for that answer.
        lock.unlock();
        // A name the kernel never looked up is not in its caches: nothing to forget (-ENOENT).
        if (n.gone) {
            fuse_lowlevel_notify_inval_entry(fuse_get_session(fuse_), FUSE_ROOT_ID, n.name.c_str(), n.name.size());
        } else {
            // This call takes a path, so NOTES.007 becomes /NOTES.007; the entry call above takes
            // the bare name.
            fuse_invalidate_path(fuse_, ("/" + n.name).c_str());
        }
        lock.lock();
    }
}

}  // namespace strata_mount
