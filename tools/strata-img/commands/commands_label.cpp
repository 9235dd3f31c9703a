// label: shows the volume label, or sets it without reformatting through one commit of the
// library (strata::SetLabel), as power-safe as any other.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "commands/command_table.h"
#include "commands/write_guard.h"
#include "fs/tool_commits.h"
#include "medium/device_session.h"
#include "messages/errors.h"
#include "messages/status_words.h"
#include "names/file_names.h"
#include "volume/mounted_check.h"
#include "volume/volume_facts.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

struct LabelArgs {
    ImageOptions image;
    // Empty both when no label was given and when '' was, so it cannot tell showing from setting;
    // AddLabelCommand decides that by the option's count.
    std::string label;
    bool clear = false;
};

std::string Shown(const std::string &label) { return label.empty() ? "(no label)" : Escaped(label); }

// Spaces at the end are the same as the padding CommitLabel adds, so "DATA  " and "DATA" have to
// compare equal in SetLabel. A label of spaces alone becomes empty.
std::string Trimmed(std::string label) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

// Sets the label in one commit of the library. Throws a Failure when it could not be made.
void CommitLabel(const Session &s, const std::string &label) {
    char bytes[8];
    // Eight bytes, filled up with spaces and without a closing NUL. An empty label leaves all
    // eight as spaces, which is how a label is removed.
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, label.data(), std::min(label.size(), sizeof bytes));
    const int rc = strata::SetLabel(s.device(), bytes);
    if (rc != FS_OK) throw Failure(s.path() + ": the label was not set: " + StatusText(rc));
}

void ShowLabel(const LabelArgs &a, const Output &out) {
    Session s(ReadingOptions(a.image.image, a.image.kind, a.image.wait));
    RequireVolume(s);
    const VolumeFacts f = ReadVolumeFacts(s);
    if (out.json) {
        json j = {{"image", s.path()}, {"kind", s.kind().name}};
        PutStoredText(j, "label", f.label);
        std::cout << Dump(j) << "\n";
    } else if (f.label.empty()) {
        // A missing label is told in words with the image's path, not as an empty line; the JSON
        // carries the label either way.
        Say(out, s.path() + " has no label");
    } else {
        std::cout << Escaped(f.label) << "\n";
    }
}

void SetLabel(const LabelArgs &a, const Output &out) {
    // --clear is the same as an empty label and takes the same path from here on.
    const std::string label = a.clear ? "" : Trimmed(a.label);
    CheckLabel(label);
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    RequireVolume(s);
    RequireConsistent(s);
    const std::string was = ReadVolumeFacts(s).label;
    // Returns before ChangeImage, so setting the label it already has makes no commit.
    if (was == label) {
        Say(out, s.path() + ": the label is " + Shown(label) + " already");
        return;
    }
    ChangeImage(s, [&] { CommitLabel(s, label); });
    // Read from the volume again, so that success is told from what is stored. The comparison
    // relies on label having been trimmed above.
    const std::string now = ReadVolumeFacts(s).label;
    if (now != label) throw Failure(s.path() + ": the label reads " + Shown(now) + " after the commit, not " + Shown(label));
    Say(out, s.path() + ": " + (label.empty() ? "label removed" : "label " + Escaped(label)) + " (was " + Shown(was) + ")");
}

}  // namespace

void AddLabelCommand(CommandTable &table, Output &output) {
    auto args = std::make_shared<LabelArgs>();
    // NEW may be given empty (no label): whether it was given at all is the option's count.
    auto newLabel = std::make_shared<CLI::Option *>(nullptr);
    // The run lambda is made before the option exists. Both lambdas share the pointer's holder:
    // the second one stores the option there, and the first reads it once the command line is
    // parsed.
    table.Add(table.app(), "label", "show the volume label, or set it without reformatting",
              [args, newLabel, &output] {
                  if ((*newLabel)->count() > 0 && args->clear) {
                      throw UsageError("label: give a new label or --clear, not both");
                  }
                  if ((*newLabel)->count() > 0 || args->clear) SetLabel(*args, output);
                  else ShowLabel(*args, output);
              },
              [args, newLabel, &output](CLI::App *l) {
                  CommandTable::AddImageOptions(l, args->image);
                  *newLabel = l->add_option("NEW", args->label,
                                            "the new label: up to 8 printable characters, no point ('' for none)");
                  l->add_flag("-c,--clear", args->clear, "remove the label");
                  l->add_flag("--json", output.json, "print the label as JSON");
              });
}

}  // namespace strata_img
