// strata-img: format, list, copy in and out, check and convert the files of cartridge dumps,
// memory-card images and floppy images, through the Strata library.
#include <cstdlib>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "platform.h"

#ifndef STRATA_IMG_VERSION
#define STRATA_IMG_VERSION "0"
#endif

int main(int argc, char **argv) {
    using namespace strata_img;
    // MER time stamps are written as their UTC breakdown and loaded as local time: the tool runs
    // in UTC so that a time exported is the time that was imported.
    setenv("TZ", "UTC0", 1);
    UseBinaryStandardStreams();

    CLI::App app{"strata-img: work with Strata cartridge dumps, memory-card images and floppy images", "strata-img"};
    // Options are written as on Linux everywhere: /path is a path, never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("strata-img ") + STRATA_IMG_VERSION);
    app.require_subcommand(1);
    app.footer("Exit status: 0 success, 1 the operation failed, 2 a usage error.\n"
               "Messages go to standard error, data to standard output.");
    Output output;
    app.add_flag("-q,--quiet", output.quiet, "no confirmation messages");
    bool viaReader = false;
    app.add_flag("--via-reader", viaReader,
                 "reach the image through the emulated card reader or floppy drive and the library's drivers "
                 "instead of directly (slower; for checking the drivers by hand)");

    CommandTable table(app);
    AddVolumeCommands(table, output);
    AddFileCommands(table, output);
    AddCheckCommands(table, output);
    AddRecordCommands(table, output);
    AddTagCommands(table, output);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end the parse as "errors" with exit code 0.
        return app.exit(e) == 0 ? 0 : 2;
    }
#ifdef _WIN32
    // The emulated readers are a test harness of the native build; a Windows program reaches
    // real hardware through the library's drivers instead.
    if (viaReader) {
        std::cerr << "strata-img: --via-reader is not available on Windows\n";
        return 2;
    }
#endif
    if (viaReader) SetDefaultAccess(Access::ViaReader);
    try {
        table.RunChosen();
        return 0;
    } catch (const UsageError &e) {
        std::cerr << "strata-img: " << e.what() << "\n";
        return 2;
    } catch (const Failure &e) {
        std::cerr << "strata-img: " << e.what() << "\n";
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "strata-img: " << e.what() << "\n";
        return 1;
    }
}
