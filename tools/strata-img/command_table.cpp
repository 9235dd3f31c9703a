#include "command_table.h"

#include <iostream>

#include "image_kind.h"

namespace strata_img {

CLI::App *CommandTable::Add(CLI::App &parent, const std::string &name, const std::string &description,
                            std::function<void()> action) {
    CLI::App *command = parent.add_subcommand(name, description);
    entries_.push_back({command, std::move(action)});
    return command;
}

CLI::App *CommandTable::Group(const std::string &name, const std::string &description) {
    CLI::App *group = app_.add_subcommand(name, description);
    group->require_subcommand(1);
    return group;
}

void CommandTable::AddImageOptions(CLI::App *command, ImageOptions &options) {
    command->add_option("IMAGE", options.image, "image file")->required();
    command->add_option("--kind", options.kind,
                        "kind of the image when its size does not tell: " + KindNames());
    command->add_flag("--wait", options.wait, "wait while another strata-img process uses the image");
}

bool CommandTable::RunChosen() const {
    for (const Entry &e : entries_) {
        if (e.command->parsed()) {
            e.action();
            return true;
        }
    }
    return false;
}

void Say(const Output &output, const std::string &message) {
    if (!output.quiet) std::cerr << "strata-img: " << message << "\n";
}

}  // namespace strata_img
