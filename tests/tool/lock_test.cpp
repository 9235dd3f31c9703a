// The image lock: two strata-img processes never change one image at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// Holds a lock on a file the way another strata-img process does.
struct HeldLock {
    int fd;
    // flock ties the lock to this open of the file, not to the process, so a tool started by the
    // same test still meets it as a foreign lock. If the open fails, fd is -1, flock fails too and
    // the expectation reports it.
    HeldLock(const std::string &path, int how) : fd(open(path.c_str(), O_RDWR)) { EXPECT_EQ(flock(fd, how), 0); }
    // No explicit unlock is needed: the lock goes when the last descriptor of this open is closed,
    // so the enclosing block sets how long it is held.
    ~HeldLock() { close(fd); }
};

}  // namespace

TEST(Lock, ALockedImageIsRefusedWithAClearMessage) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "a").status, 0);
    const std::vector<uint8_t> before = ReadFile(s.Path("f.img"));
    {
        HeldLock writer(s.Path("f.img"), LOCK_EX);
        // Under an exclusive lock even ls, which only reads, is refused, and --force does not get
        // format past the lock.
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"put", "f.img", "-", "B.1"}, {"rm", "f.img", "A.1"}, {"format", "f.img", "--force"}, {"ls", "f.img"},
                 {"label", "f.img", "NEW"}}) {
            Result r = RunTool(args, s.dir(), "b");
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_NE(r.err.find("f.img is in use by another strata-img process"), std::string::npos) << r.err;
        }
        // flock is advisory, so this plain read succeeds while the lock is still held.
        EXPECT_EQ(ReadFile(s.Path("f.img")), before);
    }
    {
        // Readers share the image; a writer waits for them.
        HeldLock reader(s.Path("f.img"), LOCK_SH);
        EXPECT_EQ(RunTool({"get", "f.img", "A.1", "-"}, s.dir()).out, "a");
        // Without --wait the put gives up at once with status 1 instead of blocking on the shared
        // lock.
        EXPECT_EQ(RunTool({"put", "f.img", "-", "B.1"}, s.dir(), "b").status, 1);
    }
    // The same put now succeeds, so the held lock was the reason for the refusal.
    EXPECT_EQ(RunTool({"put", "f.img", "-", "B.1"}, s.dir(), "b").status, 0);
}

TEST(Lock, ConcurrentWritersNeverInterleave) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "card-16m"}, s.dir()).status, 0);
    WriteFile(s.Path("big.bin"), Pattern(2 * 1024 * 1024, 5));
    // Writers started together: each one either stores its file or is refused by the lock;
    // with --wait they all get their turn. The volume stays consistent throughout.
    for (const bool wait : {false, true}) {
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // The number after the point marks the round: F0.1 to F3.1 without --wait, F0.2 to
                // F3.2 with it.
                std::vector<std::string> args = {"put", "c.img", "big.bin", "F" + std::to_string(i) + "." + (wait ? "2" : "1")};
                if (wait) args.push_back("--wait");
                Result r = RunTool(args, s.dir());
                const bool refused = r.err.find("in use by another strata-img process") != std::string::npos;
                // _exit ends the child without running the destructors and exit handlers it copied
                // from the test process. Status 0 means stored, 3 refused by the lock, 4 any other
                // failure.
                _exit(r.status == 0 ? 0 : refused ? 3 : 4);
            }
            children.push_back(pid);
        }
        int stored = 0;
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_NE(WEXITSTATUS(status), 4) << "a writer failed for another reason than the lock";
            if (WEXITSTATUS(status) == 0) ++stored;
        }
        EXPECT_GE(stored, 1);
        if (wait) {
            EXPECT_EQ(stored, 4);
        }
        nlohmann::json ls = Json(RunTool({"ls", "c.img", "--json"}, s.dir()));
        int listed = 0;
        for (const auto &f : ls["files"]) {
            EXPECT_EQ(f["bytes"], 2 * 1024 * 1024);
            // Counts this round's files only, as those of the first round are still on the volume
            // in the second.
            if (f["number"] == (wait ? 2 : 1)) ++listed;
        }
        // A writer that reported success must have its file listed, and a refused one must have
        // left none.
        EXPECT_EQ(listed, stored);
        EXPECT_EQ(RunTool({"check", "c.img"}, s.dir()).status, 0);
    }
}
