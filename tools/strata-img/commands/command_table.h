// The subcommands of strata-img: each command file adds its own to the table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace strata_img {

// Options every command that opens an image takes.
struct ImageOptions {
    std::string image;
    std::string kind;
    bool wait = false;
};

struct Output;

class CommandTable {
 public:
    explicit CommandTable(CLI::App &app) : app_(app) {}
    CLI::App &app() { return app_; }

    // A subcommand of parent (the application, or a group such as "mer") run by action.
    CLI::App *Add(CLI::App &parent, const std::string &name, const std::string &description,
                  std::function<void()> action);
    // The same, with its options and arguments added by options, which runs only when the
    // command's options are needed (see BuildOnly).
    using Options = std::function<void(CLI::App *)>;
    CLI::App *Add(CLI::App &parent, const std::string &name, const std::string &description,
                  std::function<void()> action, const Options &options);
    // Before the commands are added: only the command of that name (a command of the
    // application, with its subcommands) needs its options; empty: every command does (help).
    void BuildOnly(const std::string &name) { only_ = name; }
    // A group of subcommands ("mer export", "mer import"); it does nothing itself.
    CLI::App *Group(const std::string &name, const std::string &description);
    // Adds IMAGE as the first positional argument and --kind and --wait.
    static void AddImageOptions(CLI::App *command, ImageOptions &options);

    // After every command was added: gives each command that opens an image a --force (unless it
    // has one) and each command -q,--quiet, so that the switches may follow the command (only
    // the commands whose options are needed).
    void Finish(Output &output);
    // Runs the action of the subcommand the command line chose; false when none was chosen.
    // Sets ForceGiven() from the chosen command's --force first.
    bool RunChosen() const;
    // The commands' names, in the order of the help text: "format, info, ...".
    std::string CommandNames() const;

 private:
    struct Entry {
        CLI::App *command;
        std::function<void()> action;
    };
    // True when command's options are needed.
    bool Wanted(const CLI::App *command) const;

    CLI::App &app_;
    std::vector<Entry> entries_;
    std::string only_;
};

// Output switches shared by the commands that print data.
struct Output {
    bool json = false;
    bool quiet = false;  // no confirmation messages on standard error
};

// Registration of each command family, in the order of the help text.
void AddVolumeCommands(CommandTable &table, Output &output);  // format, info, df
void AddFileCommands(CommandTable &table, Output &output);    // ls, put, get, rm, mv
void AddCheckCommands(CommandTable &table, Output &output);   // check, repair
void AddRecordCommands(CommandTable &table, Output &output);  // mer, track
void AddTagCommands(CommandTable &table, Output &output);     // tags

// A confirmation on standard error ("strata-img: ..."), unless --quiet. While HeldConfirmations
// lives it is held instead, and told only when the change it confirms reached the image.
void Say(const Output &output, const std::string &message);

// A message on standard error ("strata-img: ..."), whatever --quiet says; a byte that could drive
// a terminal is escaped (Echoed), whatever part of the message it came from.
void Warn(const std::string &message);

// Holds the confirmations said while it lives (see ChangeImage in write_guard.h): Tell() says
// them, and those never told are dropped, so that nothing is called stored, removed or renamed
// that the image file may not hold.
class HeldConfirmations {
 public:
    HeldConfirmations();
    ~HeldConfirmations();
    HeldConfirmations(const HeldConfirmations &) = delete;
    HeldConfirmations &operator=(const HeldConfirmations &) = delete;
    void Tell();

 private:
    std::vector<std::string> lines_;
    std::vector<std::string> *outer_;
};

}  // namespace strata_img
