// MER and track import and export that cannot be done as asked: nothing half done is left.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

// Feeds the tool imports and exports that must fail, and checks the exit status together with what
// is left behind in the image or the folder. The first test imports tables lacking a coordinate,
// then one valid track, and lists the image to show that only the valid track is in it. The second
// test exports files holding no usable records and looks for an output file.
TEST(TransferErrors, AMissingCoordinateIsAnErrorNamingTheRow) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    const struct {
        const char *kind, *file, *table, *message;
    } cases[] = {
        {"mer", "m.csv", "coord1,coord2,text1\n1,2,A\n,5,B\n", "m.csv: line 3: coord1 is missing"},
        {"mer", "m.csv", "coord1,text1\n1,A\n", "m.csv: line 2: coord2 is missing"},
        {"mer", "m.json", R"([{"coord1": 1, "coord2": 2}, {"coord2": 3}])", "m.json: record 2: coord1 is missing"},
        {"track", "t.csv", "coord1,coord2,byte1\n1,,3\n", "t.csv: line 2: coord2 is missing"},
    };
    for (const auto &c : cases) {
        WriteText(s.Path(c.file), c.table);
        Result r = RunTool({c.kind, "import", "f.img", c.file, "X.1"}, s.dir());
        EXPECT_EQ(r.status, 2) << c.table;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A track break (byte2 0) needs no coordinates.
    WriteText(s.Path("t.csv"), "coord1,coord2,byte2\n1,2,5\n,,0\n3,4,5\n");
    EXPECT_EQ(RunTool({"track", "import", "f.img", "t.csv", "T.1"}, s.dir()).status, 0);
    const nlohmann::json ls = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    // The refused imports all aimed at X.1, so a single entry proves that none of them left a
    // file.
    ASSERT_EQ(ls["files"].size(), 1u);
    EXPECT_EQ(ls["files"][0]["file"], "T.001");
}

TEST(TransferErrors, ExportOfAFileOfAnotherKindWritesNothing) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    // A transfer header followed by no record that loads, and plain text.
    std::string headerOnly = {'\x05', '\x00', '\x00', '\x00', '\x01', '\xe0', '\x02', '\xff', '\x7f',
                              '\x01', '\xe0', '\x04', '\x00', '\x00', '\x00', '\x00', '\xff'};
    // The literal is split after \x05 because the hex escape would otherwise take in the letters A
    // that follow.
    headerOnly += std::string("\x05" "AAAAAAAAAAAAAAAAAAAAAAAA", 25);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "HEAD.1"}, s.dir(), headerOnly).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "TEXT.1"}, s.dir(), "just some text\n").status, 0);
    for (const char *name : {"HEAD.1", "TEXT.1"}) {
        for (const char *kind : {"mer", "track"}) {
            Result r = RunTool({kind, "export", "f.img", name, "-o", "out.csv"}, s.dir());
            EXPECT_EQ(r.status, 1) << kind << " " << name;
            EXPECT_FALSE(std::filesystem::exists(s.Path("out.csv"))) << kind << " " << name << ": " << r.err;
            // Clears a wrongly written file so that one failure does not spread to the next
            // passes.
            std::filesystem::remove(s.Path("out.csv"));
        }
    }
    // An output file that was there stays as it was.
    WriteText(s.Path("keep.csv"), "mine");
    EXPECT_EQ(RunTool({"mer", "export", "f.img", "HEAD.1", "-o", "keep.csv"}, s.dir()).status, 1);
    EXPECT_EQ(ReadText(s.Path("keep.csv")), "mine");
}
