// A write the tool could not finish is a failed command: an image write or sync that fails
// (through a preloaded library that fails it) never ends in "stored", "removed" or "renamed", and
// output that cannot be written (standard output on /dev/full) exits 1.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// Each test builds an image with the tool working normally, then runs commands with one kind of
// failure forced on them and checks the exit status and the error text. The image tests keep a
// copy of the good image and put it back before every run, so no run sees what an earlier one did.
// The output test needs no preloaded library, because a shell redirection supplies the failure.
struct Change {
    std::vector<std::string> args;  // after the image
    std::string confirmation;       // what the tool says when it is done
};

}  // namespace

TEST(FailedWrites, AFailedImageWriteOrSyncIsNeverCalledDone) {
    for (const char *kind : {"floppy-720k", "perom-1fd5", "flash-1m", "card-16m"}) {
        SCOPED_TRACE(kind);
        Scratch s;
        ASSERT_EQ(RunTool({"format", "i.img", "--kind", kind}, s.dir()).status, 0);
        WriteFile(s.Path("a.bin"), Pattern(2000, 1));
        WriteFile(s.Path("new.bin"), Pattern(3000, 2));
        WriteText(s.Path("t.csv"), "coord1,coord2\n1,2\n");
        ASSERT_EQ(RunTool({"put", "i.img", "a.bin", "A.1"}, s.dir()).status, 0);
        const std::vector<uint8_t> image = ReadFile(s.Path("i.img"));
        const std::vector<Change> changes = {
            {{"put", "new.bin", "N.1"}, "stored"},      {{"put", "-f", "new.bin", "A.1"}, "stored"},
            {{"rm", "A.1"}, "removed"},                 {{"mv", "A.1", "B.1"}, "renamed"},
            {{"label", "NEW"}, "label NEW"},            {{"mer", "import", "t.csv", "W.1"}, "stored"},
        };
        for (const Change &c : changes) {
            std::vector<std::string> args = c.args;
            // The image goes after the command word, and mer has two of them: "mer import i.img
            // t.csv W.1", but "put i.img -f new.bin A.1".
            args.insert(args.begin() + (args[0] == "mer" ? 2 : 1), "i.img");
            SCOPED_TRACE(args[0] + " " + args[1]);
            {
                ScopedEnv env;
                env.Preload(STRATA_FAIL_AT_WRITE);
                // STRATA_FAIL_AT_WRITE stays unset here, so every pwrite goes through and only the
                // sync can fail.
                env.Set("STRATA_FAIL_FSYNC", "1");
                WriteFile(s.Path("i.img"), image);
                const Result r = RunTool(args, s.dir());
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(Contains(r.err, "cannot flush the image")) << r.err;
                EXPECT_FALSE(Contains(r.err, c.confirmation)) << r.err;
            }
            int failed = 0;
            // Fails a later write on each pass until the command succeeds because it has no write
            // with that number. A command with four writes fails four times and ends the loop on
            // the fifth pass.
            for (int write = 1; write < 1000; ++write) {
                ScopedEnv env;
                env.Preload(STRATA_FAIL_AT_WRITE);
                env.Set("STRATA_FAIL_AT_WRITE", std::to_string(write));
                WriteFile(s.Path("i.img"), image);
                const Result r = RunTool(args, s.dir());
                if (r.status == 0) break;  // fewer writes than that
                SCOPED_TRACE("write " + std::to_string(write) + " failed");
                ++failed;
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(Contains(r.err, "cannot write the image")) << r.err;
                EXPECT_FALSE(Contains(r.err, c.confirmation)) << r.err;
            }
            // Without this, a library that never took effect would pass unnoticed: the first run
            // would succeed and end the loop.
            EXPECT_GT(failed, 0);
        }
    }
}

TEST(FailedWrites, OutputThatIsLostExitsOne) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k", "--label", "L"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "text").status, 0);
    for (const std::string command :
         {"ls f.img", "ls --json f.img", "info f.img", "df f.img", "check f.img", "label f.img", "cat f.img A.1",
          "get f.img A.1 -"}) {
        SCOPED_TRACE(command);
        // The cd puts err in the scratch folder, and the redirections apply to the tool alone.
        const std::string line = "cd '" + s.dir() + "' && " STRATA_IMG " " + command + " >/dev/full 2>err";
        const int status = std::system(line.c_str());
        // std::system returns a wait status, so the exit code can be read only after a normal exit
        // is established.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(Contains(ReadText(s.Path("err")), "No space left on device")) << ReadText(s.Path("err"));
    }
}
