// The image lock of the Windows build: held here by the tool's own ImageLock (LockFileEx), it
// keeps the tool out by the same rules as on POSIX systems: a writer excludes everyone, readers
// share, and --wait waits for the holder.
#ifdef _WIN32
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "medium/image_lock.h"
#include "tool_runner.h"

using namespace tool_test;

TEST(LockWin32, ExclusiveAndSharedRulesAndWait) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "a").status, 0);
    const std::vector<uint8_t> before = ReadFile(s.Path("f.img"));
    {
        strata_img::ImageLock writer(s.Path("f.img"), true, false, false);
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"put", "f.img", "-", "B.1"}, {"format", "f.img", "--force"}, {"ls", "f.img"}}) {
            Result r = RunTool(args, s.dir(), "b");
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_NE(r.err.find("f.img is in use by another strata-img process"), std::string::npos) << r.err;
        }
        // The lock keeps other lockers out, never plain readers of the bytes.
        EXPECT_EQ(ReadFile(s.Path("f.img")), before);
    }
    {
        strata_img::ImageLock reader(s.Path("f.img"), false, false, false);
        EXPECT_EQ(RunTool({"get", "f.img", "A.1", "-"}, s.dir()).out, "a");
        EXPECT_EQ(RunTool({"put", "f.img", "-", "B.1"}, s.dir(), "b").status, 1);
    }
    {
        // --wait: the put goes through once the holder lets go.
        auto writer = std::make_unique<strata_img::ImageLock>(s.Path("f.img"), true, false, false);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            writer.reset();
        });
        const auto start = std::chrono::steady_clock::now();
        Result r = RunTool({"put", "f.img", "-", "B.1", "--wait"}, s.dir(), "b");
        const auto waited = std::chrono::steady_clock::now() - start;
        release.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GE(waited, std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(RunTool({"get", "f.img", "B.1", "-"}, s.dir()).out, "b");
}

TEST(LockWin32, ViaReaderIsAUsageError) {
    Scratch s;
    Result r = RunTool({"--via-reader", "ls", "f.img"}, s.dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--via-reader is not available on Windows"), std::string::npos) << r.err;
}

TEST(LockWin32, StandardStreamsCarryBytesUnchanged) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    const std::string bytes("a\r\nb\nc\x1a" "d\0e\r", 11);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "BIN.1"}, s.dir(), bytes).status, 0);
    EXPECT_EQ(RunTool({"get", "f.img", "BIN.1", "-"}, s.dir()).out, bytes);
    EXPECT_EQ(Json(RunTool({"ls", "f.img", "--json"}, s.dir()))["files"][0]["bytes"], 11);
}
#endif
