#include "memory/fault_plan.h"

namespace strata::emu {

void FaultPlan::FailNth(Op op, long nth, int16_t status, bool persistent) {
    Rule &r = rules_[static_cast<int>(op)];
    r = Rule{nth, status, persistent, 0};
}

void FaultPlan::CutPowerAfter(long writes, int16_t status) {
    cutAfter_ = writes;
    cutStatus_ = status;
    writes_ = 0;
    powerCut_ = false;
}

void FaultPlan::Clear() { *this = FaultPlan(); }

int16_t FaultPlan::Admit(Op op) {
    const bool isWrite = op != Op::Read;
    if (isWrite && powerCut_) return cutStatus_;
    Rule &r = rules_[static_cast<int>(op)];
    ++r.seen;
    if (r.nth > 0 && (r.seen == r.nth || (r.persistent && r.seen > r.nth))) return r.status;
    if (isWrite) {
        if (cutAfter_ >= 0 && writes_ >= cutAfter_) {
            powerCut_ = true;
            return cutStatus_;
        }
        ++writes_;
    }
    return -1;
}

}  // namespace strata::emu
