// Test entry point: every test starts from a freshly loaded library state and fails when it
// breaks the flash rule (a program that would need a 0 bit to become 1).
#include <gtest/gtest.h>

#include "frame/state.h"
#include "memory/flash_array.h"
#include "support/thread_start.h"

namespace {

class LibraryGuard : public ::testing::EmptyTestEventListener {
    long before_ = 0;
    void OnTestStart(const ::testing::TestInfo &) override {
        strata::ResetLibraryState();
        before_ = strata::emu::FlashArray::TotalViolations();
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        const long added = strata::emu::FlashArray::TotalViolations() - before_;
        if (added != 0) ADD_FAILURE() << added << " flash-rule violation(s) in this test";
    }
};

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    strata::test::StartGoogleTestThreadEarly();
    ::testing::UnitTest::GetInstance()->listeners().Append(new LibraryGuard);
    return RUN_ALL_TESTS();
}
