/*
 * Turns the command line into MountOptions in two steps: CLI11 fills the bound fields during the
 * parse, then the words collected from -o are sorted into the mount's own settings, words to drop
 * and words for FUSE. A command line that does not parse ends the process here, so the caller gets
 * no partial result.
 */
#include "mount_options.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "medium/image_kind.h"

namespace strata_mount {
namespace {

// Options mount(8) passes on from an fstab line that say nothing FUSE or the mount needs.
bool MountDefault(const std::string &opt) {
    // A word missing from this list is handed to FUSE, which refuses options it does not know.
    // Searching backwards from position 0 matches a prefix only: x-a is dropped, max-a is not.
    return opt == "defaults" || opt == "noauto" || opt == "auto" || opt == "nofail" || opt == "_netdev" ||
           opt == "user" || opt == "users" || opt == "nouser" || opt.rfind("x-", 0) == 0 || opt.rfind("comment=", 0) == 0;
}

}  // namespace

MountOptions ParseCommandLine(int argc, char **argv) {
    MountOptions o;
    CLI::App app{"strata-mount: a Strata image (floppy, cartridge dump or memory card) as a folder.\n"
                 "Unmount with: fusermount3 -u DIR (or umount DIR). A file is stored at its last close or\n"
                 "fsync; one still open for writing when the mount ends is not stored over its old copy.\n"
                 "In /etc/fstab: IMAGE DIR fuse.strata-mount defaults,noauto 0 0 (then: mount DIR)."};
    app.set_version_flag("--version", STRATA_MOUNT_VERSION);
    app.add_option("IMAGE", o.image, "image file")->required();
    // The folder is checked during the parse, so a missing one exits with 2; a missing image is
    // found later, in main, and exits with 1.
    app.add_option("DIR", o.dir, "folder to mount it on")->required()->check(CLI::ExistingDirectory);
    std::vector<std::string> options;
    app.add_option("-o", options,
                   "mount options, comma separated:\n"
                   "  ro            read-only (shares the image with strata-img readers); rw: the default\n"
                   "  quiet         chmod and chown, which the format cannot keep, succeed and are ignored\n"
                   "                (cp -a, rsync -a, tar x)\n"
                   "  uid=N, gid=N  the owner and group files are shown with (default: the mounting user's)\n"
                   "  umask=M       permissions 0777 less M for the files and the folder (default: files\n"
                   "                0644, the folder 0755; 0444 and 0555 read-only)\n"
                   "  allow_other   other users may use the mount (needs user_allow_other in /etc/fuse.conf\n"
                   "                for a user other than root)\n"
                   "  others go to FUSE as they are (see mount.fuse3(8)); a killed daemon's mount is\n"
                   "  unmounted (auto_unmount)")
        ->delimiter(',');
    app.add_option("--kind", o.kind, "image kind when the size does not tell it: " + strata_img::KindNames());
    app.add_flag("-f,--foreground", o.foreground, "stay in the foreground, messages on standard error");
    app.add_flag("--force", o.force,
                 "mount read-write a volume strata-img check calls inconsistent (otherwise it is mounted read-only)");
    app.add_flag("--wait", o.wait, "wait while another strata-img or strata-mount holds the image");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 prints the text and returns a code of its own for each kind of error; these are
        // folded into 2, the status main also gives a usage error.
        std::exit(app.exit(e) == 0 ? 0 : 2);  // --help and --version end the parse with 0
    }
    // Taken in the order given, so the last of ro and rw wins: "ro,rw" mounts read-write, "rw,ro"
    // read-only. Nothing turns quiet off again.
    for (const std::string &opt : options) {
        if (opt == "ro") {
            o.readOnly = true;
        } else if (opt == "rw") {
            o.readOnly = false;
        } else if (opt == "quiet") {
            o.quiet = true;
        } else if (!opt.empty() && !MountDefault(opt)) {
            // Kept whole, as in uid=5, because Serve joins these with commas into FUSE's own list;
            // an empty word would leave a stray comma there.
            o.fuseOptions.push_back(opt);
        }
    }
    return o;
}

}  // namespace strata_mount
