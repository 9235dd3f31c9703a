// The host device strata-img hands the library for an image file: the medium's rules, writes in
// the library's order, and the same volume as through the stand-ins and their drivers.
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "every_kind.h"
#include "medium/host_device.h"
#include "medium/image_kind.h"
#include "messages/errors.h"
#include "tool_runner.h"
#include "volume/volume_check.h"

using namespace tool_test;
using strata_img::HostDevice;

namespace {

// An image file of a kind, open read-write, with the host device over it.
struct OpenImage {
    Scratch scratch;
    std::string path = scratch.Path("i.img");
    int fd;
    OpenImage(const std::vector<uint8_t> &bytes) {
        WriteFile(path, bytes);
        fd = open(path.c_str(), O_RDWR);
    }
    ~OpenImage() { close(fd); }
};

const strata_img::ImageKind &Kind(const char *name) { return *strata_img::FindKind(name); }

// The medium mapped from the file, and copied into memory (where it cannot be mapped, and on
// Windows): the same rules and the same bytes in the file.
class HostMemory : public testing::TestWithParam<HostDevice::Memory> {};

}  // namespace

TEST_P(HostMemory, FlashProgramsOnlyClearBitsAndErasesSetASector) {
    OpenImage img(std::vector<uint8_t>(1024 * 1024, 0xFF));
    const std::vector<uint8_t> before = ReadFile(img.path);
    {
        HostDevice host(img.fd, img.path, Kind("flash-1m"), true, false, GetParam());
        FS_Device *d = host.device();
        ASSERT_NE(d->layout, nullptr);
        EXPECT_EQ(d->layout->sectorSize, 65536);
        std::vector<uint8_t> block(512, 0xF0);
        EXPECT_EQ(d->writeBlock(d, 300, block.data()), FS_OK);
        block[7] = 0x00;  // clears more bits: still a program
        EXPECT_EQ(d->writeBlock(d, 300, block.data()), FS_OK);
        EXPECT_TRUE(host.violation().empty());
        block[9] = 0xFF;  // sets bits that were cleared: refused, the block as it was
        testing::internal::CaptureStderr();
        EXPECT_EQ(d->writeBlock(d, 300, block.data()), FS_ERR_PROGRAM);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("fault: the library programmed block 300"), std::string::npos);
        EXPECT_EQ(host.bytes()[300 * 512 + 9], 0xF0);
        EXPECT_THROW(host.Flush(), strata_img::Failure);
        std::vector<uint8_t> read(512);
        ASSERT_EQ(d->layout->readBytes(d, 300 * 512, 16, read.data()), FS_OK);
        EXPECT_EQ(read[7], 0x00);
        // An erase sets its whole sector (blocks 256..383) and nothing beyond it.
        EXPECT_EQ(d->layout->eraseSector(d, 2), FS_OK);
        EXPECT_EQ(d->readBlock(d, 300, read.data()), FS_OK);
        EXPECT_EQ(read, std::vector<uint8_t>(512, 0xFF));
        // Outside the medium: refused, nothing read or written.
        EXPECT_EQ(d->readBlock(d, 2048, read.data()), FS_ERR_NULL_ARG);
        EXPECT_EQ(d->writeBlock(d, -1, read.data()), FS_ERR_NULL_ARG);
        EXPECT_EQ(d->layout->eraseSector(d, 16), FS_ERR_NULL_ARG);
        EXPECT_EQ(d->layout->readBytes(d, 1024 * 1024 - 8, 16, read.data()), FS_ERR_NULL_ARG);
    }
    EXPECT_EQ(ReadFile(img.path), before);  // programmed, then erased again
}

TEST_P(HostMemory, WritesReachTheFileInOrderAndReadersKeepThemInMemory) {
    OpenImage img(std::vector<uint8_t>(131072, 0xFF));
    const std::vector<uint8_t> a(128, 0x11), b(128, 0x22);
    {
        // A PEROM chip takes any bytes; each write is in the file before a write elsewhere.
        HostDevice host(img.fd, img.path, Kind("perom-1fd5"), true, false, GetParam());
        FS_Device *d = host.device();
        EXPECT_EQ(d->layout, nullptr);
        ASSERT_EQ(d->writeBlock(d, 20, a.data()), FS_OK);
        ASSERT_EQ(d->writeBlock(d, 21, a.data()), FS_OK);  // continues the run
        // The run is not in the file yet, but every read sees it.
        std::vector<uint8_t> read(128);
        ASSERT_EQ(d->readBlock(d, 21, read.data()), FS_OK);
        EXPECT_EQ(read, a);
        EXPECT_EQ(ReadFile(img.path)[21 * 128], 0xFF);
        ASSERT_EQ(d->writeBlock(d, 20, b.data()), FS_OK);  // elsewhere: the run 20-21 goes first
        std::vector<uint8_t> file = ReadFile(img.path);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 20 * 128, file.begin() + 22 * 128),
                  std::vector<uint8_t>(256, 0x11));
        host.Flush();
        file = ReadFile(img.path);
        EXPECT_EQ(file[20 * 128], 0x22);
        EXPECT_EQ(file[21 * 128], 0x11);
    }
    const std::vector<uint8_t> before = ReadFile(img.path);
    {
        HostDevice reader(img.fd, img.path, Kind("perom-1fd5"), false, false, GetParam());
        FS_Device *d = reader.device();
        ASSERT_EQ(d->writeBlock(d, 5, b.data()), FS_OK);
        EXPECT_TRUE(reader.diverged());
        std::vector<uint8_t> read(128);
        ASSERT_EQ(d->readBlock(d, 5, read.data()), FS_OK);
        EXPECT_EQ(read, b);
        EXPECT_EQ(reader.bytes()[5 * 128], 0x22);
        EXPECT_EQ(reader.Original(), before);
        // Pages given back to the system keep what the library wrote (a reader's mapping holds
        // the only copy of it).
        reader.DropResident();
        ASSERT_EQ(d->readBlock(d, 5, read.data()), FS_OK);
        EXPECT_EQ(read, b);
        reader.Flush();
    }
    EXPECT_EQ(ReadFile(img.path), before);
}

TEST_P(HostMemory, ATruncatedImageIsAFailureNotARead) {
    OpenImage img(std::vector<uint8_t>(1000, 0));
    for (const bool writable : {false, true}) {
        EXPECT_THROW(HostDevice(img.fd, img.path, Kind("floppy-720k"), writable, false, GetParam()),
                     strata_img::Failure);
    }
}

// The gate before a write does not read free flash blocks: the device checks the bit rule at
// every program, so one onto a free block that is not erased throughout fails and leaves the
// block as it was, however often the block is programmed.
TEST_P(HostMemory, EveryProgramOfAFlashBlockKeepsTheBitRule) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "flash-1m"}, s.dir()).status, 0);
    std::vector<uint8_t> bytes = ReadFile(s.Path("f.img"));
    bytes[1000 * 512 + 300] = 0x7F;  // erased at its start but not throughout
    bytes[1001 * 512] = 0x00;        // not erased
    OpenImage img(bytes);
    HostDevice host(img.fd, img.path, Kind("flash-1m"), true, false, GetParam());

    FS_Device *d = host.device();
    std::vector<uint8_t> block(512, 0xF0);
    EXPECT_EQ(d->writeBlock(d, 1002, block.data()), FS_OK);
    block[9] = 0xFF;  // the block's second program would set bits: refused
    testing::internal::CaptureStderr();
    EXPECT_EQ(d->writeBlock(d, 1002, block.data()), FS_ERR_PROGRAM);
    EXPECT_EQ(d->writeBlock(d, 1000, std::vector<uint8_t>(512, 0xFF).data()), FS_ERR_PROGRAM);
    EXPECT_EQ(d->writeBlock(d, 1001, std::vector<uint8_t>(512, 0xFF).data()), FS_ERR_PROGRAM);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("setting bits"), std::string::npos);
    std::vector<uint8_t> read(512);
    ASSERT_EQ(d->readBlock(d, 1002, read.data()), FS_OK);
    EXPECT_EQ(read, std::vector<uint8_t>(512, 0xF0));
    ASSERT_EQ(d->readBlock(d, 1000, read.data()), FS_OK);
    EXPECT_EQ(read[300], 0x7F);
    EXPECT_FALSE(host.violation().empty());
}

INSTANTIATE_TEST_SUITE_P(HostDevice, HostMemory, testing::Values(HostDevice::Memory::Mapped, HostDevice::Memory::Copied),
                         [](const testing::TestParamInfo<HostDevice::Memory> &p) {
                             return p.param == HostDevice::Memory::Mapped ? "Mapped" : "Copied";
                         });

#ifndef _WIN32
// A mapped image that another program cuts short while the device reads it ends the process
// with a message: never a crash.
TEST(HostDeviceDeathTest, AnImageCutShortWhileMappedEndsTheCommandWithAMessage) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    OpenImage img(std::vector<uint8_t>(737280, 0));
    EXPECT_EXIT(
        {
            HostDevice host(img.fd, img.path, Kind("floppy-720k"), false, false);
            if (!host.mapped()) std::exit(3);
            if (ftruncate(img.fd, 0) != 0) std::exit(4);
            std::vector<uint8_t> read(512);
            host.device()->readBlock(host.device(), 1000, read.data());
            std::exit(0);
        },
        testing::ExitedWithCode(1), "became shorter while in use");
}
#endif

// The same commands leave the same bytes whether the image goes through the host device or
// through the stand-ins and drivers: the kinds' geometries, device codes and erase-before-format
// are the drivers'.
class EveryKind : public testing::TestWithParam<strata_img::ImageKind> {};

TEST_P(EveryKind, SameImageAsThroughTheReaders) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build of strata-img has no --via-reader (no emulated readers in it)";
#endif
    const strata_img::ImageKind &k = GetParam();
    Scratch s;
    WriteFile(s.Path("a.bin"), Pattern(3000, 1));
    WriteFile(s.Path("b.bin"), Pattern(70000, 2));
    std::vector<std::vector<uint8_t>> images;
    for (const bool viaReader : {false, true}) {
        const std::string image = viaReader ? "reader.img" : "host.img";
        const std::vector<std::vector<std::string>> steps = {
            {"format", image, "--kind", k.name, "--label", "SAME"},
            {"put", image, "a.bin", "A.1"},
            {"put", image, "b.bin", "B.2"},
            {"put", image, "a.bin", "C.3"},
            {"mv", image, "A.1", "D.4"},
            {"rm", image, "B.2"},
            {"put", image, "b.bin", "E.5"},
        };
        for (std::vector<std::string> step : steps) {
            if (step[0] != "format") step.insert(step.end(), {"--kind", k.name});
            if (viaReader) step.insert(step.begin(), "--via-reader");
            const Result r = RunTool(step, s.dir());
            ASSERT_EQ(r.status, 0) << step[0] << ": " << r.err;
        }
        images.push_back(ReadFile(s.Path(image)));
    }
    EXPECT_EQ(images[0].size(), k.bytes);
    EXPECT_TRUE(images[0] == images[1]);
}

INSTANTIATE_TEST_SUITE_P(HostDevice, EveryKind, EVERY_KIND);
