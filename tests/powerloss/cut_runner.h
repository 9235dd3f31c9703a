// The power-loss runner: runs a workload step by step on one simulated medium and, for every
// program and erase a step makes, reruns the step from the same point with power cut at that
// operation (not done, and each torn variant the medium has), then powers up, mounts the
// surviving bytes and checks the guarantee against a model of what was committed:
//   - the mount succeeds (a cut format may also leave the medium unformatted);
//   - every file a returned step committed reads back byte for byte, and the step that was cut
//     left either the state before it or the state after it, nothing in between;
//   - the volume's structure is sound (one current header, chains as their entries say, every
//     chain block in use in the map) and the medium stays writable: a create, a rename and a
//     delete succeed afterwards and no program breaks the flash rule.
// In the pairs mode a second cut falls on every program and erase of the recovery from the
// first cut (the mount and the first write after it).
//
// The failure mode fails instead each read, program and erase of a step in turn with a device
// status, once or from there on, with power kept: the step must succeed or answer that status,
// and the checks above hold both for the next change made in the same session (once the device
// works again) and after the next mount.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sim_device.h"

namespace strata::powerloss {

// Stored files by "NAME.NUMBER" (the name without its padding) and their bytes.
using Files = std::map<std::string, std::vector<uint8_t>>;

struct Step {
    // Replace, RenameOver and Label are the tools' one-commit changes (tool_steps.cpp).
    enum Kind { Create, Delete, Rename, Format, Remount, Replace, ReplaceRefused, RenameOver, Label };
    Kind kind;
    std::string name;               // "NAME.NUMBER" (Format, Label: the label)
    std::string newName;            // Rename, RenameOver
    std::vector<uint8_t> bytes;     // Create
    size_t chunk = 0;               // Create: bytes per FS_WriteFileEx call (0: all at once)

    // Runs the step through the exports on device A; true when every call succeeded. status,
    // when given, receives the status of the first call that failed (-1 when none did).
    bool Run(int16_t *status = nullptr) const;
    // What the step does to the stored files when it completes.
    void Apply(Files *files) const;
    std::string Describe() const;
};

Step CreateStep(const std::string &name, std::vector<uint8_t> bytes, size_t chunk = 0);
Step DeleteStep(const std::string &name);
Step RenameStep(const std::string &from, const std::string &to);
Step FormatStep(const std::string &label);
Step RemountStep();
// Stores name with OpenReplace, over the file of that name and number (whatever its case) or as
// a new one; the name takes the case given.
Step ReplaceStep(const std::string &name, std::vector<uint8_t> bytes);
// A replace that does not fit beside the old copy: it must answer -3 and change nothing.
Step ReplaceRefusedStep(const std::string &name, std::vector<uint8_t> bytes);
// Renames from onto to with RenameReplace; a file holding to (whatever its case) is deleted.
Step RenameOverStep(const std::string &from, const std::string &to);
// Sets the volume label. A workload with such a step checks the label with the files: it must
// begin with one (its Apply adds the label to the model, which then holds it under a key no file
// name can have).
Step LabelStep(const std::string &label);

struct Workload {
    std::string name;
    std::vector<Step> setup;  // brings the medium to the starting point, without cuts
    std::vector<Step> steps;  // every program and erase of these is cut
};

struct Outcome {
    long cuts = 0;                      // runs made, each with one cut (or failure) or a pair
    std::vector<std::string> failures;  // what broke the guarantee, with the cut that caused it
};

class Runner {
public:
    explicit Runner(emu::Medium medium);
    ~Runner();

    // Formats, runs the setup, then cuts every program and erase of every step. With pairs, each
    // first cut is followed by a second cut at every program and erase of the recovery.
    Outcome Run(const Workload &workload, bool pairs = false);
    // Formats, runs the setup, then fails every read, program and erase of every step, once and
    // from there on (see above).
    Outcome RunFailures(const Workload &workload);

    // Makes the runs of a workload run in count parts: this runner makes only every count-th
    // first cut (with its pairs) or failure, from the index-th (counted from 0) on.
    void Shard(int index, int count) {
        shard_ = index;
        shards_ = count > 0 ? count : 1;
    }

    emu::SimDevice &Sim() { return *sim_; }

private:
    struct Saved;
    struct Cut {
        long write;
        emu::CutMode mode;
        long torn;
    };
    // What one program or erase of a counted run did: its kind and, for a program, the offsets
    // of the bytes it changed.
    struct Write {
        emu::Op op;
        std::vector<long> changed;
    };
    // Runs fn counting its programs and erases.
    template <typename Fn> std::vector<Write> Count(Fn fn);
    std::vector<Cut> CutsOf(const std::vector<Write> &writes) const;
    // Powers up after a cut: a fresh library, the table, FS_Init. Its status.
    int16_t PowerUp();
    // The states a check accepts (they stay the caller's).
    using States = std::vector<const Files *>;
    // Checks the medium against the allowed states; empty when it holds (found points to the
    // state it holds), else what is wrong.
    std::string Check(const States &allowed, bool mayBeUnformatted, const Files **found);
    // Creates, renames, reads back and deletes a file, then checks that the volume holds one of
    // the allowed states (found receives it, when given) and its structure is sound.
    std::string CheckWritable(const States &allowed, const Files **found = nullptr);
    enum class Sweep { Cuts, Pairs, Failures };
    Outcome RunSweep(const Workload &workload, Sweep sweep);
    // The failure runs of one step: model is the state before it, after the state after it.
    void FailEach(size_t index, const Files &model, const Files &after, const std::function<void()> &backToStart,
                  Outcome *out);
    std::string Describe(size_t step, const Cut &cut, const std::string &prefix = "") const;
    void Note(Outcome *out, const std::string &what);
    bool Selected(size_t step, long write) const;
    // True when the next run (cut or failure) of the workload is this runner's part of it.
    bool InShard() { return runs_++ % shards_ == shard_; }

    emu::Medium medium_;
    std::unique_ptr<emu::SimDevice> sim_;
    FS_Device *table_[2];
    const Workload *workload_ = nullptr;
    long onlyStep_ = 0, onlyWrite_ = 0;
    int shard_ = 0, shards_ = 1;
    long runs_ = 0;
};

// A case of a parameterised test (a workload's index in its table and a medium) with the part of
// its runs it makes (index from 0, count) when a long case is split into tests of their own, so
// that ctest -j runs them side by side.
using PartCase = std::tuple<int, emu::Medium, int, int>;
// Each case in parts(workload, medium) parts (1: whole).
std::vector<PartCase> InParts(const std::vector<std::tuple<int, emu::Medium>> &cases, int (*parts)(int, emu::Medium));
// "" for a whole case, "_2of4" for the second of four parts.
std::string PartSuffix(const PartCase &c);

// The content of the standard workloads: byte q of content id.
std::vector<uint8_t> Content(uint64_t id, size_t length);

}  // namespace strata::powerloss
