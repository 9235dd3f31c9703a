// A plan of device faults shared by every simulated medium: fail the Nth operation of a kind (a
// read, program or erase, or one of a card's file calls) with a chosen status, once, a number of
// times, or from then on; or cut power after N programs and erases, after which nothing more is
// written. Operations are counted from 1 since the plan was last armed.
//
// A cut (CutAt) is the model of power failing, or of the medium being pulled, at one chosen
// program or erase: that operation is not done, done, or torn (what a torn operation leaves is
// the medium's own model: a prefix of the bytes, half a sector erased, a failing sector); every
// later program and erase changes nothing, and with the medium gone every later read fails too.
#pragma once

#include <cstdint>
#include <vector>

namespace strata::emu {

// Programs and erases are the writes a cut counts; the file calls of a memory card (opening a file,
// finding one, deleting one, setting and getting its attributes) fail like reads.
enum class Op { Read, Program, Erase, Open, Find, Delete, SetAttributes, GetAttributes };
constexpr int kOpKinds = 8;

// What becomes of the program or erase a cut falls on.
enum class CutMode {
    NotDone,  // the operation changes nothing
    Done,     // the operation completes (and reports success), power fails right after it
    Torn,     // the operation is interrupted part way (see the medium for what survives)
};

// The decision a medium asks for before a program or erase.
enum class Verdict {
    Go,    // do it and report success
    Fail,  // do nothing and report the status
    Tear,  // do the torn part of it and report the status
};

class FaultPlan {
public:
    // Fail the nth operation of a kind (1-based) with status; once, or from then on.
    void FailNth(Op op, long nth, int16_t status, bool persistent = false);
    // Fail the nth operation of a kind and the times - 1 after it with status, then work again.
    void FailRun(Op op, long nth, long times, int16_t status);
    // After n programs and erases in total have completed, power is off: further writes change
    // nothing and report status.
    void CutPowerAfter(long writes, int16_t status = -100);
    // Power fails at the nth program or erase (1-based) from now, which becomes mode. Every
    // later program and erase reports status and changes nothing; with mediumGone every later
    // read reports status as well (a pulled card, or a host that lost power with the medium).
    // tornBytes tells a torn program how many of its bytes reach the medium (clipped below its
    // length; media with coarser units round it down).
    void CutAt(long nth, CutMode mode, long tornBytes = 0, bool mediumGone = true, int16_t status = -100);
    // Appends the kind of every program and erase counted from now on to log (null: stop).
    void LogWrites(std::vector<Op> *log) { log_ = log; }
    void Clear();

    // Called by a medium before an operation: -1 to go on, or the status to report.
    int16_t Admit(Op op);
    // The same for a medium that can tear: verdict says what to do, the result is the status
    // to report (-1 with Go).
    int16_t Admit(Op op, Verdict *verdict);

    bool PowerCut() const { return powerCut_; }
    // True after a cut with the medium gone (CutAt with mediumGone), until Clear.
    bool MediumGone() const { return powerCut_ && readsFail_; }
    long WritesSeen() const { return writes_; }
    // Operations of a kind asked for since the plan was last armed or cleared (failed ones too).
    long Seen(Op op) const { return rules_[static_cast<int>(op)].seen; }
    long TornBytes() const { return tornBytes_; }

private:
    struct Rule {
        long nth = 0;
        int16_t status = -1;
        long times = 0;  // operations failed from the nth on; -1: all of them
        long seen = 0;
    };
    Rule rules_[kOpKinds];
    long cutAfter_ = -1;
    int16_t cutStatus_ = -100;
    long writes_ = 0;
    bool powerCut_ = false;
    long cutAt_ = -1;
    CutMode cutMode_ = CutMode::NotDone;
    long tornBytes_ = 0;
    bool readsFail_ = false;
    std::vector<Op> *log_ = nullptr;
};

}  // namespace strata::emu
