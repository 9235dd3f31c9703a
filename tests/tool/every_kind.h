// Tests run once for every kind of image: INSTANTIATE_TEST_SUITE_P(EveryKind, Suite, EVERY_KIND).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "medium/image_kind.h"

namespace tool_test {

// "floppy_720k" for the kind floppy-720k: the name gtest gives the instance.
inline std::string KindTestName(const testing::TestParamInfo<strata_img::ImageKind> &p) {
    std::string name = p.param.name;
    for (char &c : name) c = c == '-' ? '_' : c;
    return name;
}

}  // namespace tool_test

#define EVERY_KIND testing::ValuesIn(strata_img::AllKinds()), tool_test::KindTestName
