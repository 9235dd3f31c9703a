// Shared fixture of the card-reader tests: the stand-in and all three card-reader drivers back
// at their state at load before each test, and no test may break the flash rule on an emulated
// chip unless it says how often it meant to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <strata/emulator.h>
#include <strata/strata.h>

namespace strata::test {

class CardReaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The test broke the flash rule on purpose this many times.
    void ExpectViolations(long count) { expectedViolations_ += count; }

private:
    long violationsBefore_ = 0;
    long expectedViolations_ = 0;
};

// What fn wrote to standard output, with line ends as "\n".
std::string CaptureStdout(const std::function<void()> &fn);

// A fresh, empty host directory for one test; removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &Path() const { return path_; }
    std::string File(const std::string &name) const;

private:
    std::string path_;
};

std::vector<uint8_t> ReadHostFile(const std::string &path);
void WriteHostFile(const std::string &path, const std::vector<uint8_t> &bytes);

lodeEmu_Counters CountersOf(int reader, int slot);

constexpr const char *kImage = "\\USERIMG.BIN";

}  // namespace strata::test
