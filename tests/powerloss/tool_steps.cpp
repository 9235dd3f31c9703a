/*
 * Carries out, models and describes the one-commit steps of a workload. RunToolStep makes the
 * change on device A and answers with a library status, ApplyToolStep makes the same change in the
 * map of expected files, and DescribeToolStep names the step. Device calls use the padded name and
 * number that Split takes from a key, while the map keeps the key as the step spells it. The two
 * sides must agree on case and padding, or a correct medium would not match its model.
 */
#include "tool_steps.h"

#include <algorithm>
#include <cstring>

#include <strata/strata.h>

#include "frame/state.h"
#include "fs/tool_commits.h"
#include "medium_view.h"

namespace strata::powerloss {

namespace {

// Device A of the registered table.
FS_Device *DeviceA() { return g.table != nullptr ? g.table[0] : nullptr; }

// "NAME.NUMBER" as the stored name (padded) and number.
void Split(const std::string &key, std::string *name8, int16_t *number) {
    const size_t dot = key.rfind('.');
    *name8 = test::Name8(key.substr(0, dot));
    *number = static_cast<int16_t>(std::stoi(key.substr(dot + 1)));
}

// Compares whole keys, number included, so "T.300" matches "t.300" but not "T.30".
bool SameFile(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Removes the file key names, whatever the case of its name.
void EraseFile(Files *files, const std::string &key) {
    // The map orders its keys by case, so find would miss another spelling; every entry is
    // compared instead.
    for (auto it = files->begin(); it != files->end();) it = SameFile(it->first, key) ? files->erase(it) : std::next(it);
}

// The descriptor of the stored file of exactly that name and number on device A: -1, -4, or
// the failure of the listing.
int16_t DescrOf(const std::string &key, FS_FileDescr *fd) {
    std::string name8;
    int16_t number = 0;
    Split(key, &name8, &number);
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    FS_ErrorCode rc = FS_OpenDir(DeviceA(), &dir);
    // A failed open skips the loop, and a ReadDir status other than FS_OK ends it, so rc holds the
    // reason no file was found.
    while (rc == FS_OK && (rc = FS_ReadDir(&dir)) == FS_OK)
        if (dir.entry->number == number && std::memcmp(dir.entry->name, name8.data(), 8) == 0)
            return FD_GetCurrFileDescr(&dir, fd);
    return rc;
}

// OpenReplace, the bytes, CloseW: the first failure, or -1.
int16_t Replace(const Step &s) {
    std::string name8;
    int16_t number = 0;
    Split(s.name, &name8, &number);
    FS_Device *dev = DeviceA();
    const int16_t h = OpenReplace(dev, name8.c_str(), number);
    if (h < 0) return h;
    const FS_ErrorCode rc = FS_WriteFileEx(h, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
    // The close runs even after a failed write, whose status is still the one returned.
    const FS_ErrorCode close = FS_CloseW(h);
    return rc != FS_OK ? rc : close;
}

}  // namespace

// Takes exactly eight bytes, padding included, so label needs no terminator.
std::string LabelKey(const char label[8]) { return std::string("\x01label ") + std::string(label, 8); }
bool IsLabelKey(const std::string &key) { return !key.empty() && key[0] == '\x01'; }

int16_t RunToolStep(const Step &s) {
    switch (s.kind) {
        case Step::Replace: return Replace(s);
        case Step::ReplaceRefused: {
            const int16_t rc = Replace(s);
            // A replace that was stored becomes 1 because FS_OK would count as the expected
            // refusal; other failures pass through unchanged.
            return rc == FS_ERR_MEDIUM_FULL ? FS_OK : rc == FS_OK ? 1 : rc;
        }
        case Step::RenameOver: {
            FS_FileDescr fd;
            const int16_t found = DescrOf(s.name, &fd);
            if (found != FS_OK) return found;
            std::string name8;
            int16_t number = 0;
            Split(s.newName, &name8, &number);
            return RenameReplace(&fd, name8.c_str(), number);
        }
        case Step::Label: return SetLabel(DeviceA(), test::Name8(s.name).c_str());
        default: return FS_ERR_NULL_ARG;
    }
}

void ApplyToolStep(const Step &s, Files *files) {
    switch (s.kind) {
        case Step::Replace:
            // Erasing first lets the key take the new case: replacing "T.300" as "t.300" leaves
            // one entry, not two.
            EraseFile(files, s.name);
            (*files)[s.name] = s.bytes;
            break;
        case Step::RenameOver: {
            auto it = files->find(s.name);
            if (it == files->end()) break;
            // The bytes are moved out and the source erased before the target goes. In a change of
            // case, "T.300" to "t.300", EraseFile would otherwise remove the source itself and
            // leave the iterator invalid.
            std::vector<uint8_t> bytes = std::move(it->second);
            files->erase(it);
            EraseFile(files, s.newName);
            (*files)[s.newName] = std::move(bytes);
            break;
        }
        case Step::Label:
            // The label text is part of the key, so the old entry must go or the model would hold
            // two labels.
            for (auto it = files->begin(); it != files->end();) it = IsLabelKey(it->first) ? files->erase(it) : std::next(it);
            files->emplace(LabelKey(test::Name8(s.name).c_str()), std::vector<uint8_t>{});
            break;
        default: break;
    }
}

std::string DescribeToolStep(const Step &s) {
    switch (s.kind) {
        case Step::Replace: return "replace " + s.name + " (" + std::to_string(s.bytes.size()) + " bytes)";
        case Step::ReplaceRefused: return "replace " + s.name + " that does not fit (" + std::to_string(s.bytes.size()) + " bytes)";
        case Step::RenameOver: return "rename " + s.name + " over " + s.newName;
        case Step::Label: return "label \"" + s.name + "\"";
        default: return "?";
    }
}

// The values follow the order of Step's fields: kind, name, newName, bytes, chunk.
Step ReplaceStep(const std::string &name, std::vector<uint8_t> bytes) { return Step{Step::Replace, name, "", std::move(bytes), 0}; }
Step ReplaceRefusedStep(const std::string &name, std::vector<uint8_t> bytes) {
    return Step{Step::ReplaceRefused, name, "", std::move(bytes), 0};
}
Step RenameOverStep(const std::string &from, const std::string &to) { return Step{Step::RenameOver, from, to, {}, 0}; }
Step LabelStep(const std::string &label) { return Step{Step::Label, label, "", {}, 0}; }

}  // namespace strata::powerloss
