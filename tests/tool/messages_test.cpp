// What the tool as a whole says: unknown commands, help, usage errors, switches after the command.
#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

TEST(Messages, UnknownCommandsHelpAndUsageErrors) {
    Scratch s;
    Result frob = RunTool({"frob"}, s.dir());
    EXPECT_EQ(frob.status, 2);
    EXPECT_EQ(frob.err.rfind("strata-img: unknown command 'frob'; the commands are format, info, df, label, ls, put", 0), 0u)
        << frob.err;
    EXPECT_TRUE(frob.out.empty());

    // help [TOPIC] is the text --help gives: the tool's with no topic, a command's with one.
    for (const std::vector<std::string> &topic :
         std::vector<std::vector<std::string>>{{}, {"put"}, {"mer", "export"}}) {
        std::vector<std::string> helpArgs = {"help"}, flagArgs = topic;
        helpArgs.insert(helpArgs.end(), topic.begin(), topic.end());
        flagArgs.push_back("--help");
        const Result help = RunTool(helpArgs, s.dir());
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage: strata-img"), std::string::npos) << help.out;
        EXPECT_EQ(help.out, RunTool(flagArgs, s.dir()).out);
    }
    EXPECT_EQ(RunTool({"help", "frob"}, s.dir()).status, 2);

    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {"ls"}, {"ls", "x.img", "--bogus"}, {"put", "x.img"}}) {
        Result r = RunTool(args, s.dir());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("strata-img: ", 0), 0u) << r.err;
    }

    // -q is taken after the command as well as before it.
    Result quiet = RunTool({"format", "f.img", "--kind", "floppy-720k", "-q"}, s.dir());
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    Result loud = RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "x");
    EXPECT_NE(loud.err.find("stored A.001"), std::string::npos) << loud.err;
}
