// label: shows the volume label, or sets it without reformatting through one commit of the
// library (see label_device.h), as power-safe as any other.
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>
#include <strata/strata.h>

#include "command_table.h"
#include "device_session.h"
#include "errors.h"
#include "file_names.h"
#include "label_device.h"
#include "mounted_check.h"
#include "status_words.h"
#include "volume_facts.h"
#include "write_guard.h"

namespace strata_img {
namespace {

using json = nlohmann::ordered_json;

struct LabelArgs {
    ImageOptions image;
    std::string label;
    bool clear = false;
};

std::string Shown(const std::string &label) { return label.empty() ? "(no label)" : Escaped(label); }

std::string Trimmed(std::string label) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

// The library's table holds one device at a time; the session's is put back whatever happens.
class TableSwap {
 public:
    TableSwap(FS_Device *session, FS_Device *instead) {
        back_[0] = session;
        table_[0] = instead;
        if (FS_SetDeviceTable(table_) != FS_OK) throw Failure("the library refused the device table");
    }
    ~TableSwap() {
        FS_SetDeviceTable(back_);
        FS_Init(nullptr);
    }
    TableSwap(const TableSwap &) = delete;
    TableSwap &operator=(const TableSwap &) = delete;

 private:
    FS_Device *table_[2] = {nullptr, nullptr};
    // The library keeps the table's address: the session's stays valid after this is gone.
    static inline FS_Device *back_[2] = {nullptr, nullptr};
};

// The commit that carries the label: an empty file opened under a name no file holds, whose one
// write the device fails, so that the library discards it and commits the directory unchanged
// but for the header the device shows. Throws a Failure when the commit could not be made.
void CommitLabel(const Session &s, const std::string &label) {
    LabelDevice wrap(s.device());
    TableSwap swap(s.device(), wrap.device());
    int rc = FS_Init(nullptr);
    if (rc != FS_OK) throw Failure(s.path() + ": cannot mount the volume: " + StatusText(rc));
    FS_Dir dir{};
    rc = FS_OpenDir(wrap.device(), &dir);
    if (rc != FS_OK) throw Failure(s.path() + ": cannot read the directory: " + StatusText(rc));
    const int16_t header = dir.headerBlock;
    FS_CloseDir(&dir);

    int16_t h = FS_ERR_EXISTS;
    std::string scratch;
    for (int number = 1; number <= 999 && h == FS_ERR_EXISTS; ++number) {
        scratch = "A:~LABEL~." + std::to_string(number);
        h = FS_OpenW(scratch.c_str());
    }
    const std::string why = "the label is written with a commit of the directory, which needs a free directory "
                            "entry and a free block";
    if (h < 0) throw Failure(s.path() + ": cannot set the label: " + StatusText(h) + " (" + why + ")");
    const FS_OpenFile *slot = FS_FileInfo(h);
    // In place, the commit rewrites the directory block of the entry it changes: the label goes
    // with it only when that is the header block.
    if (s.device()->layout == nullptr && slot->dir.block != header) {
        FS_Init(nullptr);  // forgets the open file; nothing of it reached the medium
        const int first = s.device()->blockSize / 16 - 1;
        throw Failure(s.path() + ": cannot set the label: on this medium it is written with the directory's first block, "
                      "which has no free entry; remove one of the first " + std::to_string(first) +
                      " files ls lists and try again");
    }
    wrap.FailWriteOf(slot->blockNo);
    wrap.Arm(header, label);
    rc = FS_CloseW(h);
    wrap.Disarm();
    if (!wrap.failedWrite()) {
        // The library stored the empty file after all: it is removed again.
        if (rc == FS_OK) FS_Delete(scratch.c_str());
        throw Failure(s.path() + ": the label was not set: the library did not write the file the commit needs");
    }
    if (rc != FS_ERR_DEVICE_IO) throw Failure(s.path() + ": the label was not set: " + StatusText(rc));
}

void ShowLabel(const LabelArgs &a, const Output &out) {
    Session s({a.image.image, a.image.kind, false, false, a.image.wait});
    s.RequireVolume();
    const VolumeFacts f = ReadVolumeFacts(s);
    if (out.json) {
        json j = {{"image", s.path()}, {"kind", s.kind().name}};
        PutStoredText(j, "label", f.label);
        std::cout << Dump(j) << "\n";
    } else if (f.label.empty()) {
        Say(out, s.path() + " has no label");
    } else {
        std::cout << Escaped(f.label) << "\n";
    }
}

void SetLabel(const LabelArgs &a, const Output &out) {
    const std::string label = a.clear ? "" : Trimmed(a.label);
    CheckLabel(label);
    Session s({a.image.image, a.image.kind, true, false, a.image.wait});
    s.RequireVolume();
    RequireConsistent(s);
    const std::string was = ReadVolumeFacts(s).label;
    if (was == label) {
        Say(out, s.path() + ": the label is " + Shown(label) + " already");
        return;
    }
    ChangeImage(s, [&] { CommitLabel(s, label); });
    const std::string now = ReadVolumeFacts(s).label;
    if (now != label) throw Failure(s.path() + ": the label reads " + Shown(now) + " after the commit, not " + Shown(label));
    Say(out, s.path() + ": " + (label.empty() ? "label removed" : "label " + Escaped(label)) + " (was " + Shown(was) + ")");
}

}  // namespace

void AddLabelCommand(CommandTable &table, Output &output) {
    auto args = std::make_shared<LabelArgs>();
    // NEW may be given empty (no label): whether it was given at all is the option's count.
    auto newLabel = std::make_shared<CLI::Option *>(nullptr);
    table.Add(table.app(), "label", "show the volume label, or set it without reformatting",
              [args, newLabel, &output] {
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
