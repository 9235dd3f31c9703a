// strata-mount: a Strata image mounted as a folder (FUSE), so that every program can use its
// files. The library does all of the format's work; this program maps POSIX onto it.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostics.h"
#include "fuse_bridge.h"
#include "image_watch.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "mount_options.h"
#include "startup_check.h"
#include "volume.h"
#include "volume/mounted_check.h"

namespace strata_mount {
namespace {

std::string Absolute(const std::string &path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        throw strata_img::Failure(path + ": " + std::strerror(errno));
    }
    return resolved;
}

// A value inside FUSE's comma-separated -o list.
std::string Escaped(const std::string &value) {
    std::string out;
    for (char c : value) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The session the mount serves: read-write unless asked otherwise or unless the volume is one
// strata-img check calls inconsistent, since a commit built on a damaged directory, map or header
// group can lose files that read back fine (-o rw does not override that; --force does). The
// volume the library refuses is refused with strata-img's words. whole: the files the check found
// whole (none without a check).
std::unique_ptr<strata_img::Session> OpenSession(const MountOptions &o, const std::string &image, bool &readOnly,
                                                 std::vector<CheckedLength> &whole) {
    readOnly = o.readOnly;
    auto session = std::make_unique<strata_img::Session>(strata_img::SessionOptions{image, o.kind, !readOnly, false, o.wait});
    strata_img::RequireVolume(*session);
    if (readOnly || o.force) return session;
    const std::string refusal = CheckForWriting(*session, whole);
    if (refusal.empty()) return session;
    Log(refusal + "; mounted read-only");
    readOnly = true;
    session.reset();  // gives the lock back before it is taken again, shared
    session = std::make_unique<strata_img::Session>(strata_img::SessionOptions{image, o.kind, false, false, o.wait});
    strata_img::RequireVolume(*session);
    return session;
}

// Mounts and serves requests until unmounted or told to stop (SIGTERM, SIGINT, SIGHUP). Exit
// status 0 when every file written through the mount was finished and stored.
int Serve(const MountOptions &o, const std::string &dir, Volume &volume, const std::string &image) {
    // auto_unmount: a daemon that dies leaves no dead folder behind; the type in /proc/mounts is
    // fuse.strata-mount, as an fstab line names it.
    std::string fuseOptions = "fsname=" + Escaped(image) + ",subtype=strata-mount,default_permissions,auto_unmount";
    if (volume.readOnly()) fuseOptions += ",ro";
    for (const std::string &extra : o.fuseOptions) fuseOptions += "," + extra;
    std::vector<std::string> args = {"strata-mount", "-o", fuseOptions};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    fuse_args fa = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

    fuse *f = fuse_new(&fa, &Operations(), sizeof(fuse_operations), &volume);
    fuse_opt_free_args(&fa);  // fuse_new may have copied the arguments
    if (f == nullptr) {
        Log("FUSE refused the options");
        return 1;
    }
    if (fuse_mount(f, dir.c_str()) != 0) {
        fuse_destroy(f);
        Log("cannot mount on " + dir);
        return 1;
    }
    if (!o.foreground) PrepareBackground();
    if (fuse_daemonize(o.foreground ? 1 : 0) != 0) {
        fuse_unmount(f);
        fuse_destroy(f);
        return 1;
    }
    if (!o.foreground) EnterBackground();
    ImageWatch::GuardMapping(image);
    fuse_session *session = fuse_get_session(f);
    fuse_set_signal_handlers(session);
    volume.notices().Start(f);
    const int served = fuse_loop(f);
    volume.notices().Stop();
    const int unfinished = volume.Unfinished();
    fuse_remove_signal_handlers(session);
    fuse_unmount(f);
    fuse_destroy(f);
    return served < 0 || unfinished > 0 ? 1 : 0;
}

}  // namespace
}  // namespace strata_mount

int main(int argc, char **argv) {
    using namespace strata_mount;
    const MountOptions o = ParseCommandLine(argc, argv);
    try {
        const std::string image = Absolute(o.image);
        const std::string dir = Absolute(o.dir);
        bool readOnly = false;
        // Opened by the name the user gave, which its messages show, as strata-img's do: the
        // session keeps its descriptor, so the daemon leaving the working folder changes nothing.
        std::vector<CheckedLength> whole;
        std::unique_ptr<strata_img::Session> session = OpenSession(o, o.image, readOnly, whole);
        Volume volume(*session, readOnly);
        if (!o.force) volume.KnowWhole(std::move(whole));  // checked, or read-only
        volume.SetQuiet(o.quiet);
        return Serve(o, dir, volume, image);
    } catch (const strata_img::UsageError &e) {
        Log(e.what());
        return 2;
    } catch (const std::exception &e) {
        Log(e.what());
        if (!o.readOnly && access(o.image.c_str(), R_OK) == 0 && access(o.image.c_str(), W_OK) != 0) {
            Log("the image cannot be written; -o ro mounts it read-only");
        }
        return 1;
    }
}
