// The steps of the tools' one-commit changes, run through the library's interface for its tools
// on device A, and the label as the runner's model holds it.
#pragma once

#include <string>

#include "cut_runner.h"

namespace strata::powerloss {

// -1 when the step did what it should (a refused replace: answered -3), else the first status
// that failed (1 for a refused replace that was stored).
int16_t RunToolStep(const Step &step);
void ApplyToolStep(const Step &step, Files *files);
std::string DescribeToolStep(const Step &step);

// The model's key for a volume label of 8 bytes: it begins with a byte no listed name holds.
std::string LabelKey(const char label[8]);
bool IsLabelKey(const std::string &key);

}  // namespace strata::powerloss
