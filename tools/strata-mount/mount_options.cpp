/*
 * Turns the command line into a MountOptions: CLI11 parses the arguments, and a loop afterwards
 * sorts the collected -o words into the read-only flag and the options handed on to FUSE.
 */
#include "mount_options.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "image_kind.h"

namespace strata_mount {

MountOptions ParseCommandLine(int argc, char **argv) {
    MountOptions o;
    CLI::App app{"strata-mount: a Strata image (floppy, cartridge dump or memory card) as a folder.\n"
                 "Unmount with: fusermount3 -u DIR (files still open are stored first)."};
    app.set_version_flag("--version", STRATA_MOUNT_VERSION);
    app.add_option("IMAGE", o.image, "image file")->required();
    app.add_option("DIR", o.dir, "folder to mount it on")->required()->check(CLI::ExistingDirectory);
    std::vector<std::string> options;
    app.add_option("-o", options, "mount options, comma separated: ro (read-only), rw; others go to FUSE")
        ->delimiter(',');
    app.add_option("--kind", o.kind, "image kind when the size does not tell it: " + strata_img::KindNames());
    app.add_flag("-f,--foreground", o.foreground, "stay in the foreground");
    app.add_flag("--wait", o.wait, "wait while another strata-img or strata-mount holds the image");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Every other parse error ends with 2, whatever code CLI11 gives it. app.exit also prints
        // the help or the error text.
        std::exit(app.exit(e) == 0 ? 0 : 2);  // --help and --version end the parse with 0
    }
    // The words are taken in order, so the later of ro and rw wins: "-o ro,allow_other,rw" leaves
    // readOnly false and fuseOptions holding allow_other.
    for (const std::string &opt : options) {
        if (opt == "ro") {
            o.readOnly = true;
        } else if (opt == "rw") {
            o.readOnly = false;
        } else if (!opt.empty()) {
            o.fuseOptions.push_back(opt);
        }
    }
    return o;
}

}  // namespace strata_mount
