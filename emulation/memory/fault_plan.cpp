/*
 * Decides, one operation at a time, whether a simulated medium may act. Admit asks in a fixed
 * order: power already cut, then the rule for that kind of operation, then the cut by write count,
 * then the cut at a chosen write. A write failed by a rule is not counted in writes_, so it does
 * not bring a cut nearer.
 */
#include "memory/fault_plan.h"

namespace strata::emu {

void FaultPlan::FailNth(Op op, long nth, int16_t status, bool persistent) {
    rules_[static_cast<int>(op)] = Rule{nth, status, persistent ? -1 : 1, 0};
}

void FaultPlan::FailRun(Op op, long nth, long times, int16_t status) {
    rules_[static_cast<int>(op)] = Rule{nth, status, times, 0};
}

void FaultPlan::CutPowerAfter(long writes, int16_t status) {
    cutAfter_ = writes;
    cutStatus_ = status;
    writes_ = 0;
    powerCut_ = false;
}

void FaultPlan::CutAt(long nth, CutMode mode, long tornBytes, bool mediumGone, int16_t status) {
    cutAt_ = nth;
    cutMode_ = mode;
    tornBytes_ = tornBytes;
    readsFail_ = mediumGone;
    cutStatus_ = status;
    cutAfter_ = -1;
    writes_ = 0;
    powerCut_ = false;
}

// Also drops the write log, since a fresh plan holds a null log.
void FaultPlan::Clear() { *this = FaultPlan(); }

int16_t FaultPlan::Admit(Op op) {
    // A medium that cannot tear does nothing of a torn operation: it only reports the status.
    Verdict ignored = Verdict::Go;
    return Admit(op, &ignored);
}

int16_t FaultPlan::Admit(Op op, Verdict *verdict) {
    *verdict = Verdict::Fail;
    const bool isWrite = op == Op::Program || op == Op::Erase;
    if (powerCut_ && (isWrite || readsFail_)) return cutStatus_;
    Rule &r = rules_[static_cast<int>(op)];
    ++r.seen;
    // With nth 3 and times 2, calls 3 and 4 fail and call 5 passes, as 5 - 3 is not below 2.
    if (r.nth > 0 && r.seen >= r.nth && (r.times < 0 || r.seen - r.nth < r.times)) return r.status;
    if (isWrite) {
        if (cutAfter_ >= 0 && writes_ >= cutAfter_) {
            powerCut_ = true;
            return cutStatus_;
        }
        ++writes_;
        // Logged before the chosen cut is tested, so the write it falls on is in the log even when
        // it is not done.
        if (log_) log_->push_back(op);
        if (cutAt_ > 0 && writes_ == cutAt_) {
            powerCut_ = true;
            if (cutMode_ == CutMode::Done) {
                *verdict = Verdict::Go;
                return -1;
            }
            if (cutMode_ == CutMode::Torn) *verdict = Verdict::Tear;
            return cutStatus_;
        }
    }
    *verdict = Verdict::Go;
    return -1;
}

}  // namespace strata::emu
