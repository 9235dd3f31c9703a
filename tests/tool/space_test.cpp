// The free space every command shows is what put can really use.
#include <algorithm>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

// Compares the free space reported by df, ls, info and check, then proves the figure by filling
// the volume with a single file. Each kind gets a new scratch folder, so no space used in one
// round carries over to the next.
TEST(Space, OneFigureEverywhereAndItIsWhatOneFileCanHold) {
    for (const char *kind : {"floppy-1440k", "flash-2m", "perom-1fd5"}) {
        SCOPED_TRACE(kind);
        Scratch s;
        ASSERT_EQ(RunTool({"format", "v.img", "--kind", kind}, s.dir()).status, 0);
        // Some files, and space released by deleting some (flash wins it back by compaction).
        for (int i = 1; i <= 4; ++i) {
            ASSERT_EQ(RunTool({"put", "v.img", "-", "F." + std::to_string(i)}, s.dir(), std::string(3000, 'x')).status, 0);
        }
        // Removing the second and fourth file leaves released space between and after files still
        // in use, so the figure has to count more than the untouched end of the volume.
        ASSERT_EQ(RunTool({"rm", "v.img", "F.2", "F.4"}, s.dir()).status, 0);
        const nlohmann::json df = Json(RunTool({"df", "v.img", "--json"}, s.dir()));
        const nlohmann::json ls = Json(RunTool({"ls", "v.img", "--json"}, s.dir()));
        const nlohmann::json info = Json(RunTool({"info", "v.img", "--json"}, s.dir()));
        const nlohmann::json check = Json(RunTool({"check", "v.img", "--json"}, s.dir()));
        const long bytes = df["freeBytes"];
        EXPECT_EQ(ls["freeBytes"], bytes);
        EXPECT_EQ(info["space"]["freeBytes"], bytes);
        EXPECT_EQ(check["freeBytes"], bytes);
        EXPECT_EQ(ls["freeBlocks"], df["freeBlocks"]);
        EXPECT_EQ(check["blocks"]["free"], df["freeBlocks"]);
        // Two bytes of every block are not available to file data: ten free blocks of 512 bytes
        // count as 10 * 510 = 5100.
        EXPECT_EQ(bytes, df["freeBlocks"].get<long>() * (df["blockSize"].get<long>() - 2));

        // One more byte than that does not fit; exactly that does.
        Result over = RunTool({"put", "v.img", "-", "BIG.1"}, s.dir(), std::string(static_cast<size_t>(bytes) + 1, 'y'));
        // The oversized put comes first on purpose. If it failed but left blocks taken, the exact
        // fit that follows would fail as well.
        EXPECT_EQ(over.status, 1);
        Result fits = RunTool({"put", "v.img", "-", "BIG.1"}, s.dir(), std::string(static_cast<size_t>(bytes), 'y'));
        EXPECT_EQ(fits.status, 0) << fits.err;
        const nlohmann::json full = Json(RunTool({"df", "v.img", "--json"}, s.dir()));
        EXPECT_EQ(full["freeBlocks"], 0);
        EXPECT_EQ(full["freeBytes"], 0);
        EXPECT_NE(RunTool({"df", "v.img"}, s.dir()).out.find(" 100%"), std::string::npos);
    }
}

// With every directory entry taken no new file fits, whatever blocks are free: the figures say 0
// bytes and show the entries, and put refuses a new file before writing anything.
TEST(Space, NoFreeEntryIsNoFreeSpace) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "p.img", "--kind", "perom-1fd5"}, s.dir()).status, 0);
    const int entries = Json(RunTool({"df", "p.img", "--json"}, s.dir()))["entries"];
    std::vector<std::string> put = {"put", "p.img"};
    for (int i = 0; i < entries; ++i) {
        const std::string name = "F" + std::to_string(i) + ".1";
        WriteText(s.Path(name), "x");
        put.push_back(name);
    }
    ASSERT_EQ(RunTool(put, s.dir()).status, 0);
    const nlohmann::json df = Json(RunTool({"df", "p.img", "--json"}, s.dir()));
    EXPECT_GT(df["freeBlocks"], 0);
    EXPECT_EQ(df["freeBytes"], 0);
    EXPECT_EQ(df["freeEntries"], 0);
    EXPECT_EQ(Json(RunTool({"ls", "p.img", "--json"}, s.dir()))["freeBytes"], 0);
    EXPECT_EQ(Json(RunTool({"info", "p.img", "--json"}, s.dir()))["space"]["freeBytes"], 0);
    EXPECT_EQ(Json(RunTool({"check", "p.img", "--json"}, s.dir()))["freeBytes"], 0);
    EXPECT_TRUE(Contains(RunTool({"ls", "p.img"}, s.dir()).out, " 0 bytes free ("));
    EXPECT_TRUE(Contains(RunTool({"ls", "p.img"}, s.dir()).out, "blocks, but no free directory entry)"));

    const std::vector<uint8_t> image = ReadFile(s.Path("p.img"));
    const Result more = RunTool({"put", "p.img", "-", "MORE.1"}, s.dir(), "y");
    EXPECT_EQ(more.status, 1);
    EXPECT_TRUE(Contains(more.err, "a new file needs a directory entry, 0 free: directory full (-2); nothing was stored"))
        << more.err;
    EXPECT_EQ(ReadFile(s.Path("p.img")), image);
    // Replacing takes no new entry: the new copy takes the old one's in the same commit.
    WriteText(s.Path("F0.1"), "new");
    const Result replace = RunTool({"put", "p.img", "-f", "F0.1"}, s.dir());
    EXPECT_EQ(replace.status, 0) << replace.err;
    EXPECT_EQ(RunTool({"cat", "p.img", "F0.1"}, s.dir()).out, "new");
    ASSERT_EQ(RunTool({"rm", "p.img", "F1.1"}, s.dir()).status, 0);
    const nlohmann::json one = Json(RunTool({"df", "p.img", "--json"}, s.dir()));
    EXPECT_EQ(one["freeEntries"], 1);
    EXPECT_EQ(one["freeBytes"], one["freeBlocks"].get<long>() * (one["blockSize"].get<long>() - 2));
}

// An entry's block count is an unsigned word: a crafted 0xFFFF lists as 65535, never as -1. ls
// counts the listed files' blocks as fileBlocks; totalBlocks (df, info) is the space files may use.
TEST(Space, ListedBlockCountsAreNeverNegative) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "ODDCOUNT.1"}, s.dir(), "x").status, 0);
    std::vector<uint8_t> image = ReadFile(s.Path("f.img"));
    const std::string name = "ODDCOUNT";
    for (auto at = std::search(image.begin(), image.end(), name.begin(), name.end()); at != image.end();
         at = std::search(at + 8, image.end(), name.begin(), name.end())) {
        at[8] = 0xFF;  // the block count, little-endian, right after the name
        at[9] = 0xFF;
    }
    WriteFile(s.Path("f.img"), image);
    const Result ls = RunTool({"ls", "f.img"}, s.dir());
    EXPECT_TRUE(Contains(ls.out, "65535 blocks")) << ls.out;
    EXPECT_FALSE(Contains(ls.out, " -1 ")) << ls.out;
    const nlohmann::json j = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    EXPECT_EQ(j["files"][0]["blocks"], 65535);
    EXPECT_EQ(j["fileBlocks"], 65535);
    EXPECT_FALSE(j.contains("totalBlocks"));
    EXPECT_EQ(Json(RunTool({"df", "f.img", "--json"}, s.dir()))["totalBlocks"], 1437);
}
