#include "cut_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <strata/strata.h>

#include "content.h"
#include "frame/state.h"
#include "medium_view.h"
#include "tool_steps.h"
#include "memory/flash_array.h"

namespace strata::powerloss {

namespace {

std::string OnA(const std::string &name) { return "A:" + name; }

// Set while a workload with a label step runs: the listing then holds the label as well.
bool g_listsLabel = false;

// Every stored file of dev, listed through the exports (the current device may be gone after a
// failed mount); false when the listing fails.
bool ListFiles(FS_Device *dev, std::vector<std::string> *keys, std::string *why) {
    keys->clear();
    FS_Dir dir;
    std::memset(&dir, 0, sizeof dir);
    FS_ErrorCode rc = FS_OpenDir(dev, &dir);
    if (rc != FS_OK) {
        *why = "FS_OpenDir gave " + std::to_string(rc);
        return false;
    }
    if (g_listsLabel) keys->push_back(LabelKey(reinterpret_cast<const char *>(dir.buffer) + 4));  // the volume header
    while ((rc = FS_ReadDir(&dir)) == FS_OK) {
        const FS_DirEntry *e = dir.entry;
        if (e->number == 0) continue;
        std::string name(e->name, 8);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        keys->push_back(name + "." + std::to_string(e->number));
    }
    if (rc != FS_ERR_NOT_FOUND) {
        *why = "FS_ReadDir gave " + std::to_string(rc);
        return false;
    }
    std::sort(keys->begin(), keys->end());
    return true;
}

// Reads the stored file and compares it with bytes; empty when they agree.
std::string Compare(const std::string &key, const std::vector<uint8_t> &bytes) {
    if (IsLabelKey(key)) return "";  // listed with its value
    const int16_t h = FS_OpenR(OnA(key).c_str());
    if (h < 0) return key + ": FS_OpenR gave " + std::to_string(h);
    // Read and compared a slice at a time: a large file is read back at every check.
    constexpr size_t kSlice = 32768;
    uint8_t got[kSlice];
    std::string why;
    for (size_t at = 0; at < bytes.size() && why.empty(); at += kSlice) {
        const size_t n = std::min(kSlice, bytes.size() - at);
        const FS_ErrorCode rc = FS_ReadFileEx(h, got, static_cast<uint32_t>(n));
        if (rc != FS_OK) why = key + ": reading " + std::to_string(bytes.size()) + " bytes gave " + std::to_string(rc);
        else if (std::memcmp(got, bytes.data() + at, n) != 0) why = key + ": bytes differ";
    }
    if (why.empty() && (FS_Getc(h) != -1 || GetErrno() != FS_ERR_EOF)) why = key + ": longer than written";
    FS_CloseR(h);
    return why;
}

// At most ten names, with bytes that are not printable shown as '?'.
std::string KeysOf(const std::vector<std::string> &keys) {
    std::string s;
    for (size_t i = 0; i < keys.size() && i < 10; ++i) {
        std::string k = keys[i];
        // Where char is signed, bytes from 0x80 up are negative and caught by the first test;
        // where it is unsigned, the second catches them.
        for (char &c : k)
            if (c < 0x20 || c > 0x7E) c = '?';
        s += (s.empty() ? "" : " ") + k;
    }
    if (keys.size() > 10) s += " ... (" + std::to_string(keys.size()) + " in all)";
    return "{" + s + "}";
}

std::string KeysOf(const Files &files) {
    std::vector<std::string> keys;
    for (const auto &f : files) keys.push_back(f.first);
    return KeysOf(keys);
}

// The first allowed state whose names (keys, as listed) and bytes the medium holds: a replace
// keeps every name, so the states before and after it differ in bytes only. Null, with what
// differs in *why, when none does.
const Files *Matching(const std::vector<const Files *> &allowed, const std::vector<std::string> &keys, std::string *why) {
    why->clear();
    for (const Files *state : allowed) {
        const Files &a = *state;
        std::vector<std::string> want;
        for (const auto &f : a) want.push_back(f.first);
        if (want != keys) continue;
        std::string differs;
        for (auto f = a.begin(); f != a.end() && differs.empty(); ++f) differs = Compare(f->first, f->second);
        if (differs.empty()) return &a;
        if (why->empty()) *why = differs;
    }
    if (why->empty()) {
        std::string wanted;
        for (const Files *a : allowed) wanted += " " + KeysOf(*a);
        *why = "files " + KeysOf(keys) + ", expected one of" + wanted;
    }
    return nullptr;
}

const char *ModeName(emu::CutMode mode) {
    switch (mode) {
        case emu::CutMode::NotDone: return "not done";
        case emu::CutMode::Done: return "done";
        case emu::CutMode::Torn: return "torn";
    }
    return "?";
}

}  // namespace

std::vector<PartCase> InParts(const std::vector<std::tuple<int, emu::Medium>> &cases, int (*parts)(int, emu::Medium)) {
    std::vector<PartCase> out;
    for (const auto &c : cases) {
        const int n = parts(std::get<0>(c), std::get<1>(c));
        for (int k = 0; k < n; ++k) out.emplace_back(std::get<0>(c), std::get<1>(c), k, n);
    }
    return out;
}

std::string PartSuffix(const PartCase &c) {
    if (std::get<3>(c) <= 1) return "";
    return "_" + std::to_string(std::get<2>(c) + 1) + "of" + std::to_string(std::get<3>(c));
}

std::vector<uint8_t> Content(uint64_t id, size_t length) {
    std::vector<uint8_t> v(length);
    bench::Content(id, 0, v.data(), length);
    return v;
}

// A chunk of 0 writes all bytes in one call; another value sets the most that one call passes on.
Step CreateStep(const std::string &name, std::vector<uint8_t> bytes, size_t chunk) {
    Step s{Step::Create, name, "", std::move(bytes), chunk};
    return s;
}
Step DeleteStep(const std::string &name) { return Step{Step::Delete, name, "", {}, 0}; }
Step RenameStep(const std::string &from, const std::string &to) { return Step{Step::Rename, from, to, {}, 0}; }
// The label travels in the name field, where Run puts "A:" before it; Apply has no use for it,
// since the model holds only files.
Step FormatStep(const std::string &label) { return Step{Step::Format, label, "", {}, 0}; }
Step RemountStep() { return Step{Step::Remount, "", "", {}, 0}; }

bool Step::Run(int16_t *status) const {
    int16_t first = FS_OK;
    // True when rc is success; keeps the status of the first call that fails.
    auto call = [&first](int16_t rc) {
        if (rc != FS_OK && first == FS_OK) first = rc;
        return rc == FS_OK;
    };
    bool done = false;
    switch (kind) {
        case Create: {
            const int16_t h = FS_OpenW(OnA(name).c_str());
            if (h < 0) {
                call(h);
                break;
            }
            done = true;
            const size_t step = chunk == 0 ? bytes.size() : chunk;
            for (size_t at = 0; at < bytes.size() && done; at += step) {
                const size_t n = std::min(step, bytes.size() - at);
                done = call(FS_WriteFileEx(h, bytes.data() + at, static_cast<uint32_t>(n)));
            }
            const bool closed = call(FS_CloseW(h));
            done = done && closed;
            break;
        }
        case Delete: done = call(FS_Delete(OnA(name).c_str())); break;
        case Rename: done = call(FS_Rename(OnA(name).c_str(), OnA(newName).c_str())); break;
        case Format: done = call(FS_Format(OnA(name).c_str())); break;
        case Remount: done = call(FS_Init(nullptr)); break;
        case Replace: case ReplaceRefused: case RenameOver: case Label: done = call(RunToolStep(*this)); break;
    }
    if (status) *status = first;
    return done;
}

void Step::Apply(Files *files) const {
    switch (kind) {
        case Create: (*files)[name] = bytes; break;
        case Delete: files->erase(name); break;
        case Rename: {
            auto it = files->find(name);
            if (it == files->end()) break;
            std::vector<uint8_t> b = std::move(it->second);
            files->erase(it);
            (*files)[newName] = std::move(b);
            break;
        }
        case Format: files->clear(); break;
        case Remount: break;
        case Replace: case ReplaceRefused: case RenameOver: case Label: ApplyToolStep(*this, files); break;
    }
}

std::string Step::Describe() const {
    switch (kind) {
        case Create: return "create " + name + " (" + std::to_string(bytes.size()) + " bytes)";
        case Delete: return "delete " + name;
        case Rename: return "rename " + name + " to " + newName;
        case Format: return "format " + name;
        case Remount: return "remount";
        case Replace: case ReplaceRefused: case RenameOver: case Label: return DescribeToolStep(*this);
    }
    return "?";
}

Runner::Runner(emu::Medium medium) : medium_(medium) {
    // STRATA_POWERLOSS_ONLY=step:write (both from 1) reruns a single first cut, to look into it.
    if (const char *only = std::getenv("STRATA_POWERLOSS_ONLY")) std::sscanf(only, "%ld:%ld", &onlyStep_, &onlyWrite_);
}

// Steps come in counted from 0 and writes from 1. With "3:5" only step index 2 and write 5 pass,
// with each kind of cut made there; without a positive step number everything passes.
bool Runner::Selected(size_t step, long write) const {
    return onlyStep_ <= 0 || (static_cast<long>(step) + 1 == onlyStep_ && write == onlyWrite_);
}
Runner::~Runner() = default;

namespace {

// The runner whose counted run the device wrappers below report to.
struct Counting {
    emu::SimDevice *sim;
    // The device's own write routine, to which the wrapper passes each call on and which Count
    // puts back afterwards.
    FS_ErrorCode (*writeBlock)(FS_Device *, int16_t, const uint8_t *);
    std::vector<std::vector<long>> changed;  // per block write, in order
} *g_counting = nullptr;

// Notes which byte offsets the write is about to change, in ascending order, then lets the real
// write happen. The old contents must be fetched before the write replaces them.
FS_ErrorCode CountingWrite(FS_Device *dev, int16_t block, const uint8_t *data) {
    Counting &c = *g_counting;
    const int bs = c.sim->Geo().blockSize;
    std::vector<uint8_t> old(static_cast<size_t>(bs));
    // A block number out of range is not peeked; the comparison then runs against zeros and the
    // call still goes to the device, which answers it.
    if (block >= 0 && block < c.sim->Geo().blockCount) c.sim->PeekBlock(block, old.data());
    std::vector<long> changed;
    for (int i = 0; i < bs; ++i)
        if (old[static_cast<size_t>(i)] != data[i]) changed.push_back(i);
    c.changed.push_back(std::move(changed));
    return c.writeBlock(dev, block, data);
}

}  // namespace

// Runs fn without faults and returns its programs and erases in order. The fault plan logs the
// kind of each operation, while the wrapper records the bytes changed by block writes; the two are
// merged afterwards.
template <typename Fn> std::vector<Runner::Write> Runner::Count(Fn fn) {
    Counting counting{sim_.get(), sim_->Device()->writeBlock, {}};
    g_counting = &counting;
    sim_->Device()->writeBlock = CountingWrite;
    std::vector<emu::Op> ops;
    sim_->Faults().Clear();
    sim_->Faults().LogWrites(&ops);
    fn();
    // The log, the wrapper and g_counting refer to locals of this call, so all three are detached
    // before it returns.
    sim_->Faults().LogWrites(nullptr);
    sim_->Device()->writeBlock = counting.writeBlock;
    g_counting = nullptr;
    std::vector<Write> writes;
    size_t nextProgram = 0;
    for (emu::Op op : ops) {
        Write w{op, {}};
        // The nth program takes the nth record, and an erase takes none: program, erase, program
        // with records A and B becomes A, empty, B. A program left without a record gets no cuts
        // after a prefix.
        if (op == emu::Op::Program && nextProgram < counting.changed.size()) w.changed = counting.changed[nextProgram++];
        writes.push_back(std::move(w));
    }
    return writes;
}

// Lists the cuts worth trying for a counted run. Write numbers start at 1 and follow the order of
// the log, so a cut hits the intended write only if the replay starts from the same state as the
// count.
std::vector<Runner::Cut> Runner::CutsOf(const std::vector<Write> &writes) const {
    std::vector<Cut> cuts;
    const emu::Geometry geo = emu::GeometryOf(medium_);
    const long bs = geo.blockSize;
    // In this model a torn write has no prefix length to vary, so one torn cut per write is
    // enough. The block device is asked only when the medium is not flash.
    const bool failingBlocks = !geo.flash && sim_->Blocks()->Torn() == emu::TornModel::FailingBlock;
    for (size_t i = 0; i < writes.size(); ++i) {
        const long k = static_cast<long>(i) + 1;
        cuts.push_back({k, emu::CutMode::NotDone, 0});
        if (writes[i].op == emu::Op::Erase || failingBlocks) {
            cuts.push_back({k, emu::CutMode::Torn, 0});
            continue;
        }
        // A torn program keeps a prefix of its bytes; only where the prefix ends among the bytes
        // it changes matters. A program that changes a few bytes in place (a directory entry,
        // a signature, an invalidation) is torn after each of them; one that fills a blank block
        // after one byte, the first link word or signature bytes, one directory entry, half the
        // block and all but its last byte.
        const std::vector<long> &changed = writes[i].changed;
        std::vector<long> prefixes;
        if (changed.size() <= 32) {
            // For changes at offsets 3, 7 and 8 the prefixes are 4 and 8 bytes. A prefix reaching
            // past the last change would equal the finished write, so a program changing a single
            // byte has no torn cut.
            for (size_t c = 0; c + 1 < changed.size(); ++c) prefixes.push_back(changed[c] + 1);
        } else {
            // Blocks of 512 bytes are torn after 1, 2, 4, 16, 256 and 511 bytes. The search drops
            // repeats, such as half of a 32-byte block, which is 16 again.
            for (long p : {1L, 2L, 4L, 16L, bs / 2, bs - 1})
                if (p > 0 && p < bs && std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) prefixes.push_back(p);
        }
        for (long p : prefixes) cuts.push_back({k, emu::CutMode::Torn, p});
    }
    // Done at any other write leaves what not done at the next one leaves; at the last write it
    // is the one cut after which the step may report success.
    if (!writes.empty()) cuts.push_back({static_cast<long>(writes.size()), emu::CutMode::Done, 0});
    return cuts;
}

// Acts as a restart: the library state is reset and the device mounted anew, so what follows rests
// on the medium. The mount result is returned for the caller to judge.
int16_t Runner::PowerUp() {
    ResetLibraryState();
    table_[0] = sim_->Device();
    table_[1] = nullptr;
    FS_SetDeviceTable(table_);
    return FS_Init(nullptr);
}

std::string Runner::Check(const States &allowed, bool mayBeUnformatted, const Files **found) {
    const int16_t mount = PowerUp();
    if (mayBeUnformatted && mount != FS_OK) {
        // A cut format leaves the medium unformatted (or, on a floppy, with a failing header
        // sector): formatting it again must work.
        if (FS_Format("A:AGAIN") != FS_OK) return "a cut format left a medium that cannot be formatted (mount " + std::to_string(mount) + ")";
        if (PowerUp() != FS_OK) return "mount after formatting again failed";
        static const Files kNone;
        *found = &kNone;
        return "";
    }
    if (mount != FS_OK) return "mount gave " + std::to_string(mount);
    std::vector<std::string> keys;
    std::string why;
    if (!ListFiles(sim_->Device(), &keys, &why)) return why;
    const Files *match = Matching(allowed, keys, &why);
    if (match == nullptr) return why;
    test::MediumView view(*sim_);
    why = view.Check(true);
    if (!why.empty()) {
        std::string headers;
        for (int h : view.CurrentHeaders()) headers += " " + std::to_string(h);
        return "structure: " + why + " (current groups at" + headers + ")";
    }
    *found = match;
    return "";
}

std::string Runner::CheckWritable(const States &allowed, const Files **found) {
    const std::vector<uint8_t> extra = Content(0xC0FFEE, static_cast<size_t>(sim_->Geo().blockSize) * 3 / 2);
    if (!CreateStep("ZZNEW.1", extra).Run()) return "creating a file afterwards failed (" + std::to_string(GetErrno()) + ")";
    if (FS_Rename("A:ZZNEW.1", "A:ZZNEW.2") != FS_OK) return "renaming afterwards failed";
    std::string why = Compare("ZZNEW.2", extra);
    if (!why.empty()) return "afterwards: " + why;
    if (FS_Delete("A:ZZNEW.2") != FS_OK) return "deleting afterwards failed";
    std::vector<std::string> keys;
    if (!ListFiles(sim_->Device(), &keys, &why)) return "afterwards: " + why;
    const Files *match = Matching(allowed, keys, &why);
    if (match == nullptr) return "afterwards " + why;
    if (found) *found = match;
    test::MediumView view(*sim_);
    why = view.Check(true);
    return why.empty() ? "" : "afterwards, structure: " + why;
}

std::string Runner::Describe(size_t step, const Cut &cut, const std::string &prefix) const {
    std::string s = prefix + "step " + std::to_string(step + 1) + " (" + workload_->steps[step].Describe() + "), write " +
                    std::to_string(cut.write) + " " + ModeName(cut.mode);
    if (cut.mode == emu::CutMode::Torn && cut.torn > 0) s += " after " + std::to_string(cut.torn) + " bytes";
    return s;
}

// Keeps twelve messages and then one closing line. That makes thirteen entries, after which
// neither branch applies and the list stops growing.
void Runner::Note(Outcome *out, const std::string &what) {
    if (out->failures.size() < 12) out->failures.push_back(what);
    else if (out->failures.size() == 12) out->failures.push_back("(more failures left out)");
}

Outcome Runner::Run(const Workload &workload, bool pairs) { return RunSweep(workload, pairs ? Sweep::Pairs : Sweep::Cuts); }

Outcome Runner::RunFailures(const Workload &workload) { return RunSweep(workload, Sweep::Failures); }

Outcome Runner::RunSweep(const Workload &workload, Sweep sweep) {
    const bool pairs = sweep == Sweep::Pairs;
    runs_ = 0;
    Outcome out;
    workload_ = &workload;
    g_listsLabel = !workload.setup.empty() && workload.setup.front().kind == Step::Label;
    sim_ = std::make_unique<emu::SimDevice>(medium_);
    emu::FaultPlan &faults = sim_->Faults();
    PowerUp();
    if (FS_Format("A:POWER") != FS_OK || PowerUp() != FS_OK) {
        out.failures.push_back("cannot format the medium");
        return out;
    }
    Files model;
    for (const Step &s : workload.setup) {
        if (!s.Run()) {
            out.failures.push_back("setup step failed: " + s.Describe() + " (" + std::to_string(GetErrno()) + ")");
            return out;
        }
        s.Apply(&model);
    }

    emu::SimDevice::Image start, afterCut;
    auto savedState = std::make_unique<LibraryState>();
    bool fullRestore = false;
    auto backToStart = [&] {
        if (fullRestore) sim_->Restore(start);
        else sim_->Rewind(start);
        fullRestore = false;
        g = *savedState;
        faults.Clear();
    };

    for (size_t i = 0; i < workload.steps.size(); ++i) {
        const Step &step = workload.steps[i];
        sim_->Save(&start);
        *savedState = g;

        bool countedOk = false;
        const std::vector<Write> ops = Count([&] { countedOk = step.Run(); });
        backToStart();
        if (!countedOk) {
            out.failures.push_back("step " + std::to_string(i + 1) + " fails without a cut: " + step.Describe());
            return out;
        }
        Files after = model;
        step.Apply(&after);

        if (sweep == Sweep::Failures) FailEach(i, model, after, backToStart, &out);
        for (const Cut &cut : sweep == Sweep::Failures ? std::vector<Cut>{} : CutsOf(ops)) {
            if (!Selected(i, cut.write) || !InShard()) continue;
            backToStart();
            const long violations = emu::FlashArray::TotalViolations();
            faults.CutAt(cut.write, cut.mode, cut.torn);
            const bool completed = step.Run();
            faults.Clear();
            ++out.cuts;
            if (pairs) sim_->Save(&afterCut);
            const bool format = step.kind == Step::Format;
            const States allowed = completed ? States{&after} : States{&model, &after};
            const Files *found = nullptr;
            std::string why = Check(allowed, format && !completed, &found);
            if (why.empty()) why = CheckWritable({found});
            const long added = emu::FlashArray::TotalViolations() - violations;
            if (why.empty() && added != 0) why = std::to_string(added) + " flash-rule violation(s)";
            emu::FlashArray::ForgiveViolations(added);
            if (!why.empty()) Note(&out, Describe(i, cut) + ": " + why);

            if (!pairs) continue;
            // The recovery from this cut: power up and create an empty file, which loads the
            // map. Cut it at each of its own programs and erases.
            // Only the sectors each run changes are copied back from afterCut; the way back to
            // the step's start copies all.
            fullRestore = true;
            sim_->Rewind(afterCut);
            const Step recovery = CreateStep("ZZREC.1", {});
            const std::vector<Write> recoveryOps = Count([&] {
                PowerUp();
                recovery.Run();
            });
            std::vector<Files> withRecovery;
            for (const Files *a : allowed) {
                withRecovery.push_back(*a);
                recovery.Apply(&withRecovery.back());
            }
            States allowedAfter;
            for (size_t k = 0; k < allowed.size(); ++k) {
                allowedAfter.push_back(allowed[k]);
                allowedAfter.push_back(&withRecovery[k]);
            }
            for (const Cut &second : CutsOf(recoveryOps)) {
                sim_->Rewind(afterCut);
                const long before2 = emu::FlashArray::TotalViolations();
                faults.Clear();
                faults.CutAt(second.write, second.mode, second.torn);
                PowerUp();
                recovery.Run();
                faults.Clear();
                ++out.cuts;
                why = Check(allowedAfter, format && !completed, &found);
                if (why.empty()) why = CheckWritable({found});
                const long added2 = emu::FlashArray::TotalViolations() - before2;
                if (why.empty() && added2 != 0) why = std::to_string(added2) + " flash-rule violation(s)";
                emu::FlashArray::ForgiveViolations(added2);
                if (!why.empty()) {
                    std::string first = Describe(i, cut);
                    Note(&out, first + ", then recovery write " + std::to_string(second.write) + " " + ModeName(second.mode) +
                                   (second.torn > 0 ? " after " + std::to_string(second.torn) + " bytes" : "") + ": " + why);
                }
            }
        }

        backToStart();
        if (!step.Run()) {
            out.failures.push_back("step " + std::to_string(i + 1) + " fails on the main line: " + step.Describe());
            return out;
        }
        model = after;
    }
    return out;
}

void Runner::FailEach(size_t index, const Files &model, const Files &after, const std::function<void()> &backToStart,
                      Outcome *out) {
    // A status no layer of the library makes up, so that the one a step answers is the device's.
    constexpr int16_t kFault = -77;
    const Step &step = workload_->steps[index];
    emu::FaultPlan &faults = sim_->Faults();
    const emu::Op kinds[] = {emu::Op::Read, emu::Op::Program, emu::Op::Erase};
    long seen[3] = {0, 0, 0};
    backToStart();
    step.Run();
    for (int k = 0; k < 3; ++k) seen[k] = faults.Seen(kinds[k]);
    for (int k = 0; k < 3; ++k) {
        for (long nth = 1; nth <= seen[k]; ++nth) {
            if (!Selected(index, nth) || !InShard()) continue;
            for (const bool persistent : {false, true}) {
                for (const bool changeFirst : {false, true}) {
                    backToStart();
                    const long violations = emu::FlashArray::TotalViolations();
                    faults.FailNth(kinds[k], nth, kFault, persistent);
                    int16_t status = FS_OK;
                    const bool completed = step.Run(&status);
                    faults.Clear();
                    ++out->cuts;
                    // A failed format may leave no volume to change.
                    const bool mayBeUnformatted = step.kind == Step::Format && !completed;
                    const States allowed = completed ? States{&after} : States{&model, &after};
                    std::string why;
                    if (!completed && status != kFault) why = "the step answered " + std::to_string(status);
                    // Either the next change in the same session or the next mount comes first
                    // and finishes what the failure left; the other must then find the same.
                    const Files *found = nullptr;
                    if (changeFirst && !mayBeUnformatted) {
                        if (why.empty()) why = CheckWritable(allowed, &found);
                        if (why.empty()) why = Check({found}, false, &found);
                    } else {
                        if (why.empty()) why = Check(allowed, mayBeUnformatted, &found);
                        if (why.empty()) why = CheckWritable({found});
                    }
                    const long added = emu::FlashArray::TotalViolations() - violations;
                    if (why.empty() && added != 0) why = std::to_string(added) + " flash-rule violation(s)";
                    emu::FlashArray::ForgiveViolations(added);
                    if (!why.empty()) {
                        const char *kind = k == 0 ? "read " : k == 1 ? "program " : "erase ";
                        Note(out, "step " + std::to_string(index + 1) + " (" + step.Describe() + "), " + kind +
                                      std::to_string(nth) + (persistent ? " failing from there on, " : " failing once, ") +
                                      (changeFirst ? "then a change: " : "then a mount: ") + why);
                    }
                }
            }
        }
    }
}

}  // namespace strata::powerloss
