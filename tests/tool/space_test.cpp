// The free space every command shows is what put can really use.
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
