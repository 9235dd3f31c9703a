// -f (--replace) replaces a stored file of the name and nothing else; only the long --force
// writes onto a volume check calls inconsistent.
#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

TEST(Flags, ReplaceNeverOverridesARefusal) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    WriteFile(s.Path("full.bin"), Pattern(3000, 1));
    WriteFile(s.Path("small.bin"), Pattern(100, 2));
    WriteText(s.Path("t.csv"), "coord1,coord2\n1,2\n");
    ASSERT_EQ(RunTool({"put", "f.img", "full.bin", "FULL.3"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "small.bin", "SMALL.2"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"mer", "import", "f.img", "t.csv", "WAY.1"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"track", "import", "f.img", "t.csv", "TRK.1"}, s.dir()).status, 0);
    Poke(s.Path("f.img"), 2 * 512, {0x0F});  // FULL.003's blocks marked free: a new chain would take them
    const std::vector<uint8_t> damaged = ReadFile(s.Path("f.img"));
    ASSERT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 1);

    const std::vector<std::vector<std::string>> replacing = {
        {"put", "f.img", "-f", "small.bin", "SMALL.2"},
        {"put", "f.img", "--replace", "small.bin", "SMALL.2"},
        {"mv", "f.img", "-f", "SMALL.2", "FULL.3"},
        {"mer", "import", "f.img", "-f", "t.csv", "WAY.1"},
        {"track", "import", "f.img", "-f", "t.csv", "TRK.1"},
    };
    for (const std::vector<std::string> &args : replacing) {
        SCOPED_TRACE(args[0] + " " + args[3]);
        const Result r = RunTool(args, s.dir());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "the volume is not consistent") && Contains(r.err, "--force")) << r.err;
        EXPECT_FALSE(Contains(r.err, "stored")) << r.err;
        EXPECT_EQ(ReadFile(s.Path("f.img")), damaged);
    }

    // --force alone does not replace; with -f it writes, and what it stored reads back.
    const Result clash = RunTool({"put", "f.img", "--force", "small.bin", "SMALL.2"}, s.dir());
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(Contains(clash.err, "SMALL.002: file exists (-5); nothing was stored (-f replaces)")) << clash.err;
    EXPECT_EQ(ReadFile(s.Path("f.img")), damaged);
    WriteFile(s.Path("new.bin"), Pattern(700, 3));
    const Result forced = RunTool({"put", "f.img", "--force", "-f", "new.bin", "SMALL.2"}, s.dir());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "stored SMALL.002 (700 bytes)")) << forced.err;
    const Result get = RunTool({"get", "f.img", "SMALL.2", "-"}, s.dir());
    EXPECT_EQ(std::vector<uint8_t>(get.out.begin(), get.out.end()), Pattern(700, 3));
}

// The help texts say the same: -f replaces, --force overrides a refusal.
TEST(Flags, HelpTellsTheTwoApart) {
    Scratch s;
    for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
             {"put"}, {"mv"}, {"mer", "import"}, {"track", "import"}}) {
        std::vector<std::string> args = command;
        args.push_back("--help");
        const Result help = RunTool(args, s.dir());
        SCOPED_TRACE(command[0]);
        EXPECT_TRUE(Contains(help.out, "-f,--replace")) << help.out;
        EXPECT_TRUE(Contains(help.out, "--force")) << help.out;
        EXPECT_FALSE(Contains(help.out, "-f,--force")) << help.out;
    }
}
