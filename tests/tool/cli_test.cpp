// The command line itself: help, version, exit statuses, image kinds.
#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

TEST(Cli, VersionAndHelpOnEverySubcommand) {
    Scratch s;
    Result v = RunTool({"--version"}, s.dir());
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "strata-img 0.1.0\n");

    const std::vector<std::vector<std::string>> commands = {
        {}, {"format"}, {"info"}, {"ls"}, {"df"}, {"put"}, {"get"}, {"rm"}, {"mv"}, {"check"},
        {"mer"}, {"mer", "export"}, {"mer", "import"}, {"track"}, {"track", "export"}, {"track", "import"},
        {"tags"}, {"tags", "dump"}};
    for (std::vector<std::string> c : commands) {
        c.push_back("--help");
        Result r = RunTool(c, s.dir());
        EXPECT_EQ(r.status, 0) << c[0];
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << c[0] << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST(Cli, UsageErrorsExitWithTwo) {
    Scratch s;
    const std::vector<std::vector<std::string>> bad = {
        {},                                  // no subcommand
        {"frobnicate"},                      // unknown subcommand
        {"ls"},                              // IMAGE missing
        {"ls", "x.img", "--bogus"},          // unknown option
        {"format", "new.img"},               // a new image needs --kind
        {"format", "new.img", "--kind", "floppy-2880k"},
        {"mer", "import", "a.img", "f.txt", "X.1", "--flags", "300"},
    };
    for (const auto &args : bad) {
        Result r = RunTool(args, s.dir());
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
    Result unknown = RunTool({"format", "new.img", "--kind", "floppy-2880k"}, s.dir());
    EXPECT_NE(unknown.err.find("unknown kind 'floppy-2880k'; the kinds are floppy-720k, floppy-1440k"), std::string::npos)
        << unknown.err;
}

TEST(Cli, KindIsRecognisedFromTheSizeWhereItIsUnambiguous) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    Result info = RunTool({"info", "f.img", "--json"}, s.dir());
    EXPECT_EQ(Json(info)["kind"], "floppy-720k");

    // 1 MiB is a flash cartridge or a memory card, of one volume geometry: a formatted image
    // needs no --kind, and the card's own file name makes it a card.
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "card-1m"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"ls", "c.img"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"ls", "c.img", "--kind", "card-1m"}, s.dir()).status, 0);
    std::rename(s.Path("c.img").c_str(), s.Path("USERIMG.BIN").c_str());
    EXPECT_EQ(Json(RunTool({"info", "USERIMG.BIN", "--json"}, s.dir()))["kind"], "card-1m");

    // A kind that does not fit the size, and a size that fits no kind.
    WriteFile(s.Path("z.img"), std::vector<uint8_t>(737280, 0));
    Result wrong = RunTool({"ls", "z.img", "--kind", "floppy-1440k"}, s.dir());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("z.img is 737280 bytes, but a floppy-1440k image is 1474560 bytes"), std::string::npos) << wrong.err;
    WriteFile(s.Path("odd.img"), std::vector<uint8_t>(1000, 0));
    Result odd = RunTool({"check", "odd.img"}, s.dir());
    EXPECT_EQ(odd.status, 2);
    EXPECT_NE(odd.err.find("1000 bytes, which is the size of no image kind"), std::string::npos) << odd.err;
    // Reformatting as another kind is refused rather than resizing the image.
    EXPECT_EQ(RunTool({"format", "f.img", "--kind", "card-16m"}, s.dir()).status, 2);
}

TEST(Cli, MissingImageAndEmptyImage) {
    Scratch s;
    Result missing = RunTool({"ls", "none.img"}, s.dir());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.img: no such image file"), std::string::npos) << missing.err;
    WriteFile(s.Path("empty.img"), {});
    Result empty = RunTool({"ls", "empty.img"}, s.dir());
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("empty.img is empty"), std::string::npos) << empty.err;
}
