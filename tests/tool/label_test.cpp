// label: shows the volume label and sets it without reformatting, on every kind; nothing else of
// the volume changes.
#include <map>

#include <gtest/gtest.h>

#include "every_kind.h"
#include "medium/image_kind.h"
#include "tool_runner.h"

using namespace tool_test;

namespace {

// Through the emulated readers and the library's drivers as well, where the build has them.
#ifdef _WIN32
const std::vector<std::string> kViaReader = {};
#else
const std::vector<std::string> kViaReader = {"--via-reader"};
#endif

class LabelOnEveryKind : public testing::TestWithParam<strata_img::ImageKind> {
 protected:
    Result Run(std::vector<std::string> args, const std::vector<std::string> &before = {}) {
        args.insert(args.begin() + 1, "i.img");
        args.insert(args.begin() + 2, {"--kind", GetParam().name});
        args.insert(args.begin(), before.begin(), before.end());
        return RunTool(args, s.dir());
    }
    std::string Shown(const std::vector<std::string> &before = {}) { return Run({"label"}, before).out; }
    Scratch s;
};

TEST_P(LabelOnEveryKind, SetsTheLabelAndLeavesEveryFileAsItWas) {
    const size_t block = static_cast<size_t>(GetParam().geometry.blockSize);
    ASSERT_EQ(RunTool({"format", "i.img", "--kind", GetParam().name, "--label", "OLD"}, s.dir()).status, 0);
    EXPECT_EQ(Shown(), "OLD\n");
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"A.001", Pattern(10, 1)}, {"B.002", Pattern(7 * block, 2)}, {"C.003", Pattern(block - 2, 3)}};
    for (const auto &[name, data] : files) {
        WriteFile(s.Path("in"), data);
        ASSERT_EQ(Run({"put", "in", name}).status, 0);
    }
    // Set twice (on flash the second commit builds on the group the first one wrote), then
    // cleared, then set through the library's own drivers.
    for (const std::string label : {"NEW 1", "Trip-2", "", "VIA"}) {
        SCOPED_TRACE("label '" + label + "'");
        const std::vector<std::string> how = label == "VIA" ? kViaReader : std::vector<std::string>{};
        Result set = Run({"label", label}, how);
        ASSERT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(Shown(), label.empty() ? "" : label + "\n");
        EXPECT_EQ(Shown(kViaReader), Shown());
        EXPECT_EQ(Json(Run({"ls", "--json"}))["label"], label);
        for (const auto &[name, data] : files) {
            Result get = Run({"get", name, "-"});
            EXPECT_EQ(get.status, 0) << get.err;
            EXPECT_EQ(std::vector<uint8_t>(get.out.begin(), get.out.end()), data) << name;
        }
        nlohmann::json check = Json(Run({"check", "--json"}));
        EXPECT_EQ(check["clean"], true) << check.dump(1);
        EXPECT_EQ(check["files"].size(), files.size());
        EXPECT_EQ(check["nextMount"].size(), 0u) << check.dump(1);
    }
    // The volume takes new files as before.
    ASSERT_EQ(Run({"put", "in", "D.4"}).status, 0);
    EXPECT_EQ(Run({"check"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LabelOnEveryKind, EVERY_KIND);

TEST(Label, RefusesWhatItCannotWriteAndLeavesTheImageAlone) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-1440k", "--label", "KEEP"}, s.dir()).status, 0);
    const std::vector<uint8_t> formatted = ReadFile(s.Path("f.img"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"label", "f.img", "NINECHARS"}, 2, "longer than 8 characters"},
        {{"label", "f.img", "A.B"}, 2, "cannot hold a point"},
        {{"label", "f.img", "A\x1b[2J"}, 2, "the label 'A\\x1b[2J' has a character that is not printable"},
        {{"label", "f.img", "KEEP"}, 0, "the label is KEEP already"},
        {{"label", "missing.img", "X"}, 1, "missing.img"},
    };
    for (const Case &c : cases) {
        Result r = RunTool(c.args, s.dir());
        EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(ReadFile(s.Path("f.img")), formatted) << c.args[2];
    }
    // The label is one commit of the library whatever directory block has a free entry: with every
    // entry of the directory's first block in use too.
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(RunTool({"put", "f.img", "-", "F." + std::to_string(i)}, s.dir(), "x").status, 0);
    EXPECT_EQ(RunTool({"label", "f.img", "NEW"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"label", "f.img"}, s.dir()).out, "NEW\n");
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);
    // --clear and an empty NEW both remove it; showing then says so on standard error.
    EXPECT_EQ(RunTool({"label", "f.img", "--clear"}, s.dir()).status, 0);
    Result none = RunTool({"label", "f.img"}, s.dir());
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Contains(none.err, "f.img has no label")) << none.err;
    EXPECT_EQ(Json(RunTool({"label", "f.img", "--json"}, s.dir()))["label"], "");
}

// A label needs no free entry or block: a full flash medium takes it too.
TEST(Label, AFullFlashMediumTakesItToo) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "card-1m", "--label", "FULL"}, s.dir()).status, 0);
    const long free = Json(RunTool({"df", "c.img", "--json"}, s.dir()))["freeBytes"];
    WriteFile(s.Path("big"), Pattern(static_cast<size_t>(free), 7));
    ASSERT_EQ(RunTool({"put", "c.img", "big", "BIG.1"}, s.dir()).status, 0);
    const Result r = RunTool({"label", "c.img", "NEW"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunTool({"label", "c.img"}, s.dir()).out, "NEW\n");
    EXPECT_EQ(RunTool({"get", "c.img", "BIG.1", "-"}, s.dir()).out.size(), static_cast<size_t>(free));
    EXPECT_EQ(RunTool({"check", "c.img"}, s.dir()).status, 0);
}

}  // namespace
