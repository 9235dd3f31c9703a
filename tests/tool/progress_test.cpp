// The progress bar: drawn on a terminal for work that takes over half a second, never when
// standard error is not a terminal.
#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

struct Timed {
    std::string output;  // standard output and standard error together, as the terminal got them
    int status = -1;
    double seconds = 0;
};

// Runs the tool in dir with standard output and standard error on a pseudo-terminal (util-linux
// script), or with both on a pipe. before: a command whose output is piped into the tool. at_once:
// the bar is drawn from the start of the work instead of after half a second.
// first: a command run on the terminal before the tool (stty).
Timed RunOn(const std::string &dir, const std::string &args, bool terminal, const std::string &before = "",
            bool atOnce = false, const std::string &first = "") {
    const std::string tool = (first.empty() ? "" : first + " && ") + (before.empty() ? "" : before + " | ") +
                             std::string(STRATA_IMG) + " " + args;
    const std::string command = "cd '" + dir + "' && " + (atOnce ? "export STRATA_IMG_PROGRESS_AFTER_MS=0 && " : "") +
                                (terminal ? "script -qec \"" + tool + "\" /dev/null" : "(" + tool + ") 2>&1") + " </dev/null";
    Timed t;
    const auto start = std::chrono::steady_clock::now();
    FILE *p = ::popen(command.c_str(), "r");
    if (p == nullptr) return t;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) t.output.append(buf, n);
    t.status = ::pclose(p);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

bool HasBar(const std::string &output) {
    return output.find("] 100%") != std::string::npos || output.find("%\r") != std::string::npos;
}

TEST(Progress, ShownOnATerminalForLongWorkOnly) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "card-16m"}, s.dir()).status, 0);
    WriteFile(s.Path("big.bin"), Pattern(15u << 20, 7));
    WriteText(s.Path("small.txt"), "small");

    // Short work on a terminal: no bar.
    Timed small = RunOn(s.dir(), "put c.img small.txt SMALL.1", true);
    ASSERT_EQ(small.status, 0) << small.output;
    EXPECT_NE(small.output.find("stored SMALL.001"), std::string::npos) << small.output;
    if (small.seconds < 0.45) {
        EXPECT_FALSE(HasBar(small.output)) << small.output;
    }

    // The same long work on a pipe, then on a terminal: only the terminal gets a bar, and only
    // when the work took over half a second.
    Timed piped = RunOn(s.dir(), "put c.img big.bin BIG.1", false);
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_FALSE(HasBar(piped.output)) << piped.output;
    EXPECT_EQ(piped.output.find('\r'), std::string::npos);

    for (const char *args : {"put c.img big.bin BIG.1", "get c.img BIG.1 out.bin"}) {
        // A replaced file goes only once its new copy is stored: there is no room for two here.
        const bool put = std::string(args).rfind("put", 0) == 0;
        if (put) {
            ASSERT_EQ(RunTool({"rm", "c.img", "BIG.1"}, s.dir()).status, 0);
        }
        Timed t = RunOn(s.dir(), args, true);
        ASSERT_EQ(t.status, 0) << args << ": " << t.output;
        if (t.seconds > 0.75) {
            EXPECT_TRUE(HasBar(t.output)) << args << " took " << t.seconds << " s:\n" << t.output;
        } else if (t.seconds < 0.45) {
            EXPECT_FALSE(HasBar(t.output)) << args << " took " << t.seconds << " s";
        }
        if (put) {
            ASSERT_EQ(RunTool({"rm", "c.img", "BIG.1"}, s.dir()).status, 0);
        }
        Timed p = RunOn(s.dir(), std::string(args) + " -f", false);
        EXPECT_FALSE(HasBar(p.output)) << args << ":\n" << p.output;
    }

    // Work made to take over a second by a reader that waits before it takes anything: the bar is
    // drawn on a terminal, and not on a pipe.
    const std::string slow = "get c.img BIG.1 - | (sleep 1.2; cat >/dev/null)";
    Timed t = RunOn(s.dir(), slow, true);
    EXPECT_GT(t.seconds, 1.0);
    EXPECT_TRUE(HasBar(t.output)) << t.output;
    EXPECT_NE(t.output.find("reading BIG.001 ["), std::string::npos) << t.output;
    Timed p = RunOn(s.dir(), slow, false);
    EXPECT_GT(p.seconds, 1.0);
    EXPECT_TRUE(p.output.empty()) << p.output;
}

TEST(Progress, EveryLongCommandHasItsBarAndAPipeOfUnknownLengthACount) {
    // With the delay set to 0 the bar of each command shows on the small test images as it does
    // for long work: its label, and a share that ends at 100 % or (standard input of unknown
    // length) a byte count.
    // Not on a terminal it never shows, whatever the delay.
    struct Case {
        std::string args, piped, drawn;
        bool share;  // a share in per cent, rather than a byte count
    };
    const std::vector<Case> cases = {
        {"put f.img big.bin BIG.1", "", "writing BIG.001 [", true},
        // A pipe is read whole first (counted), then written (a share).
        {"put f.img - PIPE.1", "cat big.bin", "reading standard input ", true},
        {"get f.img OLD.1 out.bin", "", "reading OLD.001 [", true},
        {"mer import f.img " + std::string(STRATA_EXAMPLES) + "/waypoints.csv W.1", "", "importing W.1 [", true},
        {"repair d.img", "", "repairing [", true},
        {"format t.img --kind floppy-720k --test", "", "testing and formatting [", true},
    };
    for (const bool terminal : {true, false}) {
        Scratch s;
        ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-1440k"}, s.dir()).status, 0);
        WriteFile(s.Path("big.bin"), Pattern(300000, 3));
        ASSERT_EQ(RunTool({"put", "f.img", "big.bin", "OLD.1"}, s.dir()).status, 0);
        ASSERT_EQ(RunTool({"format", "d.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
        ASSERT_EQ(RunTool({"put", "d.img", "big.bin", "D.1"}, s.dir()).status, 0);
        Poke(s.Path("d.img"), 2 * 512, {0x00});  // map bits cleared: repair has work to do
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args + (terminal ? " on a terminal" : " on a pipe"));
            Timed t = RunOn(s.dir(), c.args, terminal, c.piped, true);
            ASSERT_EQ(t.status, 0) << t.output;
            if (!terminal) {
                EXPECT_EQ(t.output.find('\r'), std::string::npos) << t.output;
                continue;
            }
            EXPECT_NE(t.output.find(c.drawn), std::string::npos) << t.output;
            EXPECT_EQ(t.output.find("%\r") != std::string::npos || t.output.find("% ") != std::string::npos, c.share)
                << t.output;
            if (c.share) {
                // The total is the work's real length: the bar ends full (a get's total is the
                // file's bytes, not what its blocks could hold).
                EXPECT_NE(t.output.find("] 100%"), std::string::npos) << t.output;
            } else {
                EXPECT_NE(t.output.find(" KiB"), std::string::npos) << t.output;
            }
        }
    }
}

}  // namespace

// On a narrow terminal the bar narrows (and the label is cut) so that no line wraps.
TEST(Progress, TheBarFitsTheTerminal) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-1440k"}, s.dir()).status, 0);
    WriteFile(s.Path("big.bin"), Pattern(300000, 3));
    for (const int columns : {36, 16}) {
        SCOPED_TRACE(columns);
        const std::string name = "B" + std::to_string(columns) + ".1";
        const Timed t = RunOn(s.dir(), "put f.img big.bin " + name, true, "", true, "stty cols " + std::to_string(columns));
        ASSERT_EQ(t.status, 0) << t.output;
        EXPECT_NE(t.output.find("] 100%"), std::string::npos) << t.output;
        std::string line;
        for (const char c : t.output) {
            if (c == '\r' || c == '\n') {
                // The bar's lines are drawn over each other: none may wrap (messages may).
                if (line.find('%') != std::string::npos) {
                    EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
                }
                line.clear();
            } else {
                line += c;
            }
        }
    }
}
