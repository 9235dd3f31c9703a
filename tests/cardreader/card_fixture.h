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

#include "lode/lode.h"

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

// The stand-in's object for a reader class, asked for as a driver would; null when absent.
template <class Reader>
Reader *ReaderObject(uint16_t cls) {
    ReaderRequest_t req{};
    req.readerClass = cls;
    req.version = 1;
    lodeCustomFunction(LODE_FN_GET_READER, &req);
    return static_cast<Reader *>(req.reader);
}

// A card image of size bytes, all 0xFF, in the card in that slot.
void PutErasedImage(int reader, int slot, uint32_t size);
// The whole image file of the card in that slot (empty when it does not exist).
std::vector<uint8_t> ImageOf(int reader, int slot);

}  // namespace strata::test
