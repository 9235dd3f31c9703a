// A plan of device faults shared by every simulated medium: fail the Nth read, program or erase
// with a chosen status, or cut power after N programs and erases, after which nothing more is
// written. Operations are counted from 1 since the plan was last armed.
#pragma once

#include <cstdint>

namespace strata::emu {

enum class Op { Read, Program, Erase };

class FaultPlan {
public:
    // Fail the nth operation of a kind (1-based) with status; once, or from then on.
    void FailNth(Op op, long nth, int16_t status, bool persistent = false);
    // After n programs and erases in total have completed, power is off: further writes change
    // nothing and report status.
    void CutPowerAfter(long writes, int16_t status = -100);
    void Clear();

    // Called by a medium before an operation: -1 to go on, or the status to report.
    int16_t Admit(Op op);

    bool PowerCut() const { return powerCut_; }
    long WritesSeen() const { return writes_; }

private:
    struct Rule {
        long nth = 0;
        int16_t status = -1;
        bool persistent = false;
        long seen = 0;
    };
    Rule rules_[3];
    long cutAfter_ = -1;
    int16_t cutStatus_ = -100;
    long writes_ = 0;
    bool powerCut_ = false;
};

}  // namespace strata::emu
