// What the kernel must forget because the daemon changed it on its own. The kernel is given long
// entry and attribute timeouts and keeps file pages between opens: the daemon holds the image's
// lock and every change comes through the mount, so what the kernel was told stays true, but
// for two cases the daemon alone knows of: a pending copy that is dropped unstored (a refused
// write, a failed store), after which the file holds its old bytes again, or, for a file that
// was never stored, is gone.
//
// Notices are sent by a thread of their own, after the request that caused them has been
// answered: the kernel may hold the locks a notice needs while it waits for that answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct fuse;

namespace strata_mount {

class KernelNotices {
 public:
    KernelNotices() = default;
    ~KernelNotices() { Stop(); }
    KernelNotices(const KernelNotices &) = delete;
    KernelNotices &operator=(const KernelNotices &) = delete;

    // Starts sending notices for the mount f; until then (and after Stop) they are dropped.
    void Start(fuse *f);
    void Stop();

    // The file shown as name holds other bytes and attributes than the kernel was told.
    void Changed(const std::string &name);
    // The file shown as name is no longer there.
    void Gone(const std::string &name);

 private:
    struct Notice {
        std::string name;
        bool gone;
    };
    void Send();
    void Queue(const std::string &name, bool gone);

    fuse *fuse_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Notice> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace strata_mount
