// A flash volume the library refuses because two header groups read current where no cut commit
// leaves them (a header block copied to another position): check says so and lists both groups
// with their files, writes and a plain repair are refused without touching the image, and
// repair --keep-group keeps the group the user names.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// A 2 MiB flash image after twelve commits (F.1 .. F.8 put, F.1 .. F.4 removed): its group is at
// block 109. Its header block is copied to block 0 with the label COPY, so that the two groups
// can be told apart; the copy's directory and map blocks are the stale ones of an old group.
struct Refused {
    Scratch s;
    std::string image = s.Path("c.img");
    std::vector<uint8_t> crafted;
    static constexpr int kCurrent = 109;
    Refused() {
        EXPECT_EQ(RunTool({"format", "c.img", "--kind", "flash-2m"}, s.dir()).status, 0);
        for (int i = 1; i <= 8; ++i) {
            const std::vector<uint8_t> data = Pattern(600, static_cast<uint32_t>(i));
            EXPECT_EQ(RunTool({"put", "c.img", "-", "F." + std::to_string(i)}, s.dir(), std::string(data.begin(), data.end())).status, 0);
        }
        for (int i = 1; i <= 4; ++i) EXPECT_EQ(RunTool({"rm", "c.img", "F." + std::to_string(i)}, s.dir()).status, 0);
        EXPECT_EQ(Json(Run({"check", "--json"}))["headerBlock"], kCurrent);
        const std::vector<uint8_t> formatted = ReadFile(image);
        std::vector<uint8_t> copy(formatted.begin() + kCurrent * 1024, formatted.begin() + (kCurrent + 1) * 1024);
        std::copy_n("COPY    ", 8, copy.begin() + 4);
        Poke(image, 0, copy);
        crafted = ReadFile(image);
    }
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, "c.img");
        return RunTool(args, s.dir());
    }
    bool Unchanged() { return ReadFile(image) == crafted; }
    // F.5 .. F.8 read back with their bytes.
    void ExpectFiles() {
        for (int i = 5; i <= 8; ++i) {
            Result g = Run({"get", "F." + std::to_string(i), "-"});
            EXPECT_EQ(g.status, 0) << g.err;
            EXPECT_EQ(std::vector<uint8_t>(g.out.begin(), g.out.end()), Pattern(600, static_cast<uint32_t>(i))) << i;
        }
    }
};

}  // namespace

TEST(RefusedGroups, CheckSaysTheLibraryRefusesAndListsEachGroupWithItsFiles) {
    Refused v;
    Result text = v.Run({"check"});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(Contains(text.out, "the library refuses the volume: header groups at blocks 0 and 109 read current")) << text.out;
    EXPECT_FALSE(Contains(text.out, "the library uses")) << text.out;
    EXPECT_TRUE(Contains(text.out, "header group at block 0: volume COPY, 4 file(s)")) << text.out;
    EXPECT_TRUE(Contains(text.out, "header group at block 109: volume (no label), 4 file(s) in 4 blocks, clean")) << text.out;
    EXPECT_TRUE(Contains(text.out, "strata-img repair c.img --keep-group BLOCK")) << text.out;
    EXPECT_TRUE(Contains(text.err, "--keep-group")) << text.err;

    const nlohmann::json j = Json(v.Run({"check", "--json"}));
    EXPECT_EQ(j["refused"], true);
    EXPECT_EQ(j["clean"], false);
    EXPECT_TRUE(Contains(j["findings"][0]["message"].get<std::string>(), "no cut commit leaves")) << j.dump();
    ASSERT_EQ(j["candidates"].size(), 2u);
    EXPECT_EQ(j["candidates"][0]["headerBlock"], 0);
    EXPECT_EQ(j["candidates"][0]["label"], "COPY");
    EXPECT_EQ(j["candidates"][0]["clean"], false);  // its map is an old group's
    EXPECT_EQ(j["candidates"][1]["headerBlock"], 109);
    EXPECT_EQ(j["candidates"][1]["clean"], true);
    for (const auto &c : j["candidates"]) {
        ASSERT_EQ(c["files"].size(), 4u) << c.dump();
        EXPECT_EQ(c["files"][0]["file"], "F.005");
        EXPECT_EQ(c["files"][0]["bytes"], 600);
    }
    EXPECT_TRUE(v.Unchanged());

    // A write, and a repair that is not told which group to keep, leave the image as it was and
    // say what to do; no copy of the image is left behind.
    WriteFile(v.s.Path("in"), Pattern(100, 9));
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"put", "in", "N.1"}, {"rm", "F.5"}, {"repair"}}) {
        SCOPED_TRACE(args[0]);
        Result r = v.Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "blocks 0 and 109")) << r.err;
        EXPECT_TRUE(Contains(r.err, "--keep-group BLOCK")) << r.err;
        EXPECT_TRUE(v.Unchanged());
    }
    EXPECT_FALSE(std::filesystem::exists(v.image + ".before-repair"));
    Result wrong = v.Run({"repair", "--keep-group", "9"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Contains(wrong.err, "no header group reading current at block 9; the groups are at blocks 0 and 109")) << wrong.err;
    EXPECT_TRUE(v.Unchanged());
}

TEST(RefusedGroups, RepairKeepsTheChosenGroup) {
    // The group the files' commits wrote: only the copy is invalidated, nothing else is needed.
    {
        Refused v;
        Result r = v.Run({"repair", "--keep-group", "109"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "kept the header group at block 109 and invalidated the one at block 0; clean now")) << r.err;
        EXPECT_EQ(ReadFile(v.image + ".before-repair"), v.crafted);
        const nlohmann::json j = Json(v.Run({"check", "--json"}));
        EXPECT_EQ(j["clean"], true) << j.dump();
        EXPECT_EQ(j["refused"], false);
        EXPECT_EQ(j["headerBlock"], 109);
        EXPECT_EQ(j["label"], "");
        v.ExpectFiles();
        // Not refused any more: the option has nothing to choose.
        EXPECT_EQ(v.Run({"repair", "--keep-group", "109"}).status, 2);
    }
    // The copy: its stale map makes the volume inconsistent, so repair goes on as for any damage
    // and keeps every file that reads back, under the copy's label.
    {
        Refused v;
        Result r = v.Run({"repair", "--keep-group", "0", "--no-backup"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "kept the header group at block 0 and invalidated the one at block 109")) << r.out;
        EXPECT_TRUE(Contains(r.out, "clean now")) << r.out;
        const nlohmann::json j = Json(v.Run({"check", "--json"}));
        EXPECT_EQ(j["clean"], true) << j.dump();
        EXPECT_EQ(j["label"], "COPY");
        v.ExpectFiles();
    }
}
