#include "commands/command_table.h"

#include <iostream>

#include "medium/force_flag.h"
#include "medium/image_kind.h"
#include "names/file_names.h"

namespace strata_img {
namespace {

void AddQuiet(CLI::App *command, Output &output) {
    if (command->get_option_no_throw("-q") == nullptr) {
        command->add_flag("-q,--quiet", output.quiet, "no confirmation messages");
    }
    for (CLI::App *sub : command->get_subcommands([](CLI::App *) { return true; })) AddQuiet(sub, output);
}

}  // namespace

CLI::App *CommandTable::Add(CLI::App &parent, const std::string &name, const std::string &description,
                            std::function<void()> action) {
    CLI::App *command = parent.add_subcommand(name, description);
    entries_.push_back({command, std::move(action)});
    return command;
}

CLI::App *CommandTable::Add(CLI::App &parent, const std::string &name, const std::string &description,
                            std::function<void()> action, const Options &options) {
    CLI::App *command = Add(parent, name, description, std::move(action));
    if (Wanted(command)) options(command);
    return command;
}

bool CommandTable::Wanted(const CLI::App *command) const {
    if (only_.empty()) return true;
    while (command->get_parent() != nullptr && command->get_parent() != &app_) command = command->get_parent();
    return command->get_name() == only_;
}

CLI::App *CommandTable::Group(const std::string &name, const std::string &description) {
    CLI::App *group = app_.add_subcommand(name, description);
    group->require_subcommand(1);
    return group;
}

void CommandTable::AddImageOptions(CLI::App *command, ImageOptions &options) {
#ifdef _WIN32
    command->add_option("IMAGE", options.image,
                        "image file, or a floppy drive (A:, B:), or a card reader's slot (usb:0, usb:1, ppi:0, "
                        "mmr:0 cartridge, mmr:1 and mmr:3 cards, dps:N; also written --reader SLOT)")
        ->required();
#else
    command->add_option("IMAGE", options.image, "image file")->required();
#endif
    command->add_option("--kind", options.kind,
                        "kind of the image when its name, size and volume header do not tell: " + KindNames());
    command->add_flag("--wait", options.wait, "wait while another strata-img process uses the image");
}

void CommandTable::Finish(Output &output) {
    for (const Entry &e : entries_) {
        if (!Wanted(e.command)) continue;
        if (e.command->get_option_no_throw("IMAGE") != nullptr && e.command->get_option_no_throw("--force") == nullptr) {
            e.command->add_flag("--force", "take --kind even where the volume header says otherwise, and write onto "
                                           "a volume check calls inconsistent (what was written is read back "
                                           "before it is called stored); -f only replaces");
        }
    }
    for (CLI::App *sub : app_.get_subcommands([](CLI::App *) { return true; })) {
        if (Wanted(sub)) AddQuiet(sub, output);
    }
}

std::string CommandTable::CommandNames() const {
    std::string names;
    for (const CLI::App *sub : app_.get_subcommands([](CLI::App *) { return true; })) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

bool CommandTable::RunChosen() const {
    for (const Entry &e : entries_) {
        if (e.command->parsed()) {
            const CLI::Option *force = e.command->get_option_no_throw("--force");
            SetForceGiven(force != nullptr && force->count() > 0);
            e.action();
            return true;
        }
    }
    return false;
}

namespace {
std::vector<std::string> *held = nullptr;  // the confirmations of the change running, if any
}  // namespace

void Warn(const std::string &message) { std::cerr << "strata-img: " << Echoed(message, true) << "\n"; }

void Say(const Output &output, const std::string &message) {
    if (output.quiet) return;
    if (held != nullptr) {
        held->push_back(message);
    } else {
        Warn(message);
    }
}

HeldConfirmations::HeldConfirmations() : outer_(held) { held = &lines_; }

HeldConfirmations::~HeldConfirmations() { held = outer_; }

void HeldConfirmations::Tell() {
    held = outer_;
    for (const std::string &line : lines_) Warn(line);
    lines_.clear();
    held = &lines_;
}

}  // namespace strata_img
