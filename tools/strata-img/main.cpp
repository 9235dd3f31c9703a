// strata-img: format, list, copy in and out, check and convert the files of cartridge dumps,
// memory-card images and floppy images, through the Strata library.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_table.h"
#include "medium/device_session.h"
#include "medium/platform.h"
#include "medium/real_medium.h"
#include "messages/errors.h"
#include "names/file_names.h"

#ifndef STRATA_IMG_VERSION
#define STRATA_IMG_VERSION "0"
#endif

namespace {

CLI::App *FindCommand(CLI::App &parent, const std::string &name) {
    for (CLI::App *sub : parent.get_subcommands([](CLI::App *) { return true; })) {
        if (sub->get_name() == name) return sub;
    }
    return nullptr;
}

// strata-img help [COMMAND [SUBCOMMAND]]: the help text of the application or of that command.
void PrintHelp(CLI::App &app, const strata_img::CommandTable &table, const std::vector<std::string> &topic) {
    CLI::App *at = &app;
    std::string usageName = app.get_name();  // as --help shows it: "strata-img put"
    for (const std::string &word : topic) {
        CLI::App *sub = FindCommand(*at, word);
        if (sub == nullptr) {
            throw strata_img::UsageError("unknown command '" + word + "'; the commands are " +
                                         (at == &app ? table.CommandNames() : "those of strata-img help " + at->get_name()));
        }
        at = sub;
        usageName += " " + sub->get_name();
    }
    // App::help() of an app whose subcommand (help itself) was parsed shows that subcommand's
    // text; the formatter shows the app's own.
    std::cout << at->get_formatter()->make_help(at, usageName, CLI::AppFormatMode::Normal);
}

}  // namespace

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

    // --reader SLOT stands for the image argument (a card reader's slot on Windows): taken out
    // here, put back as the image once the commands are known.
    std::vector<std::string> args(argv, argv + argc);
    std::string readerSlot;
    std::vector<char *> words;
    const auto useArgs = [&] {
        words.clear();
        for (std::string &a : args) words.push_back(a.data());
        words.push_back(nullptr);
        argc = static_cast<int>(args.size());
        argv = words.data();
    };
    try {
        readerSlot = TakeReaderOption(args);
    } catch (const UsageError &e) {
        Warn(e.what());
        return 2;
    }
    useArgs();

    // The first word that is not a switch names the command (the switches before it take no
    // value). Building a parser for every command is a good part of what starting costs, so the
    // families are built in the order of the help text only up to the one that holds the command,
    // and only that command gets its options; help, a line without a command and an unknown
    // command get every family.
    std::string named;
    for (int i = 1; i < argc && named.empty(); ++i) {
        if (argv[i][0] != '-') named = argv[i];
    }
    CommandTable table(app);
    table.BuildOnly(named == "help" ? "" : named);
    for (void (*add)(CommandTable &, Output &) :
         {AddVolumeCommands, AddFileCommands, AddCheckCommands, AddRecordCommands, AddTagCommands}) {
        add(table, output);
        if (!named.empty() && FindCommand(app, named) != nullptr) break;
    }
    std::vector<std::string> helpTopic;
    table.Add(app, "help", "this text, or a command's: strata-img help [COMMAND [SUBCOMMAND]]",
              [&] { PrintHelp(app, table, helpTopic); })
        ->add_option("COMMAND", helpTopic, "command");
    table.Finish(output);

    if (!readerSlot.empty() && FindCommand(app, named) != nullptr) {
        try {
            PutImageAfterCommand(args, readerSlot, [&](const std::string &word, const std::string &parent) {
                CLI::App *command = FindCommand(parent.empty() ? app : *FindCommand(app, parent), word);
                CommandWord w;
                w.command = command != nullptr;
                w.group = command != nullptr && !command->get_subcommands([](CLI::App *) { return true; }).empty();
                return w;
            });
        } catch (const UsageError &e) {
            Warn(e.what());
            return 2;
        }
        useArgs();
    }
    // A word that names no command is told as such rather than as an unexpected argument.
    if (!named.empty() && FindCommand(app, named) == nullptr) {
        Warn("unknown command '" + Echoed(named) + "'; the commands are " + table.CommandNames() +
             " (strata-img help COMMAND tells more)");
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end the parse as "errors" with exit code 0.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string see = "see strata-img help";
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] != '-') {
                see += " " + Echoed(argv[i]);
                break;
            }
        }
        Warn(e.what());
        Warn(see);
        return 2;
    }
#ifdef _WIN32
    // The emulated readers are a test harness of the native build; a Windows program reaches
    // real hardware through the library's drivers instead.
    if (viaReader) {
        Warn("--via-reader is not available on Windows");
        return 2;
    }
#endif
    if (viaReader) SetDefaultAccess(Access::ViaReader);
    try {
        table.RunChosen();
        // Output that never reached its file (a full disk, a closed pipe) is a failed command.
        std::cout.flush();
        if (!std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Warn(std::string("cannot write standard output: ") + std::strerror(errno));
            return 1;
        }
        return 0;
    } catch (const UsageError &e) {
        Warn(e.what());
        return 2;
    } catch (const Failure &e) {
        Warn(e.what());
        return 1;
    } catch (const std::exception &e) {
        Warn(e.what());
        return 1;
    }
}
