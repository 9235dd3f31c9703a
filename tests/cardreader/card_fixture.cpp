/*
 * Gives the card-reader tests a clean start and the helpers they share. SetUp resets the emulator
 * and the three drivers and notes the running total of flash-rule violations; TearDown compares
 * the growth of that total with what the test announced through ExpectViolations. The helpers move
 * whole files between memory, the host and an emulated card.
 */
#include "card_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "drivers/cartridge/cartridge_driver.h"
#include "drivers/media_reader/media_reader_driver.h"
#include "drivers/second_media_reader/second_media_reader_driver.h"

namespace strata::test {

void CardReaderTest::SetUp() {
    lodeEmu_Reset();
    drivers::ResetCartridgeDriver();
    drivers::ResetMediaReaderDriver();
    drivers::ResetSecondMediaReaderDriver();
    // The total is not assumed to be 0 after the reset; TearDown works with the difference.
    violationsBefore_ = lodeEmu_TotalViolations();
    expectedViolations_ = 0;
}

void CardReaderTest::TearDown() {
    const long added = lodeEmu_TotalViolations() - violationsBefore_;
    EXPECT_EQ(added, expectedViolations_) << "flash-rule violations on emulated chips";
    lodeEmu_ForgiveViolations(added);
}

// Googletest allows one capture of standard output at a time, so fn must not start another.
std::string CaptureStdout(const std::function<void()> &fn) {
    ::testing::internal::CaptureStdout();
    fn();
    std::string out = ::testing::internal::GetCapturedStdout();
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock stamp separates runs, and the counter separates directories made within one tick.
    const auto base = std::filesystem::temp_directory_path() /
                      ("strata-card-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(base);
    path_ = base.string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string &name) const { return (std::filesystem::path(path_) / name).string(); }

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

lodeEmu_Counters CountersOf(int reader, int slot) {
    lodeEmu_Counters c{};
    EXPECT_EQ(lodeEmu_GetCounters(reader, slot, &c), LODE_EMU_OK);
    return c;
}

void PutErasedImage(int reader, int slot, uint32_t size) {
    const std::vector<uint8_t> image(size, 0xFF);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(lodeEmu_CardPutFile(reader, slot, kImage, image.data(), size), LODE_EMU_OK);
}

std::vector<uint8_t> ImageOf(int reader, int slot) {
    const int32_t size = lodeEmu_CardFileSize(reader, slot, kImage);
    if (size < 0) return {};
    std::vector<uint8_t> image(static_cast<size_t>(size));
    EXPECT_EQ(lodeEmu_CardGetFile(reader, slot, kImage, 0, image.data(), static_cast<uint32_t>(size)), size);
    return image;
}

}  // namespace strata::test
