// mer / track export and import, and tags dump.
#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// Each test makes its own Card, so it starts on a freshly formatted card-1m image in its own
// scratch folder and no stored file carries over from another test. The constructor checks with
// EXPECT because gtest's ASSERT macros return from the function and can't be used in a
// constructor; a failed format is reported, but the test body still runs.
struct Card {
    Scratch s;
    Card() { EXPECT_EQ(RunTool({"format", "USERIMG.BIN", "--kind", "card-1m"}, s.dir()).status, 0); }
    Result Tool(std::vector<std::string> args, const std::string &input = "") {
        // The image name goes right after the command: at index 1 for the one-word commands listed
        // here, at index 2 otherwise. So {"mer", "export", "WAYPTS.1"} runs as mer export
        // USERIMG.BIN WAYPTS.1. Another one-word command must be added to the condition, or the
        // image lands after its first argument. args must not be empty, and a two-word command
        // needs both words, or the insert position lies past the end.
        args.insert(args.begin() + (args[0] == "ls" || args[0] == "get" || args[0] == "put" ? 1 : 2), "USERIMG.BIN");
        return RunTool(args, s.dir(), input);
    }
};

// The exported columns in their exact order. The round-trip test compares whole output text, so a
// column added, renamed or moved has to change here and in the expected rows together.
const char kMerHeader[] =
    "coord1,coord2,text1,text2,byte1,word1,byte2,byte3,byte4,time,byte5,word2,byte6,long1,byte7,word3,year,bool1,"
    "word4,seconds,text3\n";

}  // namespace

TEST(Records, MerCsvRoundTrip) {
    Card c;
    Result im = c.Tool({"mer", "import", STRATA_EXAMPLES "/waypoints.csv", "WAYPTS.1"});
    ASSERT_EQ(im.status, 0) << im.err;
    Result ex = c.Tool({"mer", "export", "WAYPTS.1"});
    ASSERT_EQ(ex.status, 0) << ex.err;
    // Every member gets its column; year and seconds come from the time; the break is a row.
    EXPECT_EQ(ex.out, std::string(kMerHeader) +
                          "612345678,-14523456,HARBOUR,\"North pier, gate 2\",3,120,,,,1000000000,,,,,,,2001,1,,40,moorings free\n"
                          "612399001,-14519870,LIGHTHOUSE,,5,,,,,1000003600,,,,,,,2001,0,,40,\n"
                          "2147483647,2147483647,,,,,,,,,,,,,,,,,,,\n"
                          "612501234,-14498765,CAMP,Base camp,7,300,,,,1000090000,,,,,,,2001,,,40,water and fuel\n");
    // The export imports back to the same records.
    WriteText(c.s.Path("again.csv"), ex.out);
    ASSERT_EQ(c.Tool({"mer", "import", "again.csv", "AGAIN.1"}).status, 0);
    // Comparing the two exports, rather than the two stored files, checks that no value is lost or
    // altered on the way through CSV.
    EXPECT_EQ(c.Tool({"mer", "export", "AGAIN.1"}).out, ex.out);
    // The stored file is a version-5 transfer file with the default header.
    Result raw = c.Tool({"get", "WAYPTS.1", "-"});
    // After the version byte, each header field is a length byte followed by that many bytes, and
    // 0xFF closes the list. The three zeros are the date fields left empty: 1 + 3 + 2 + 3 + 2 + 5
    // + 1 = 17 bytes. Taking them needs an output of at least that length.
    const std::vector<uint8_t> header(raw.out.begin(), raw.out.begin() + 17);
    EXPECT_EQ(header, (std::vector<uint8_t>{5, 0, 0, 0, 1, 0xC0, 2, 0xFF, 0x7F, 1, 0xC0, 4, 0, 0, 0, 0, 0xFF}));
}

TEST(Records, MerJsonRoundTripAndHeaderOptions) {
    Card c;
    WriteText(c.s.Path("m.json"),
              R"([{"coord1": -5, "coord2": 7, "text1": "Caf\u00e9", "text3": "x", "word2": 65534, "long1": 4000000000,
                   "time": "2001-09-09T01:46:40Z", "bool1": true, "byte7": 0}])");
    // No text2 and no byte1: a default header would leave the loader guessing where text2 is.
    Result im = c.Tool({"mer", "import", "m.json", "M.2", "--date", "12,30,108,3,15", "--header-long", "305419896"});
    // A record with neither text2 nor byte1 is no error when no flags are given: the importer
    // picks the header flags itself and only reports it on standard error.
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_NE(im.err.find("record 1: text2 is empty and byte1 has no value"), std::string::npos) << im.err;
    EXPECT_NE(im.err.find("the header was set to say where each record keeps its second text: bit 5 (0x20) of its "
                          "flags and of its flags mask (flags 0xE0, mask 0xE0)"),
              std::string::npos)
        << im.err;
    nlohmann::json j = Json(c.Tool({"mer", "export", "M.2", "--format", "json"}));
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["coord1"], -5);
    EXPECT_EQ(j[0]["text1"], "Caf\u00e9");
    EXPECT_EQ(j[0]["text2"], nullptr);
    EXPECT_EQ(j[0]["word2"], -2);  // 16-bit members read back signed
    // Read back as signed 32-bit: 4000000000 - 4294967296 = -294967296. In the same way word2
    // gives 65534 - 65536 = -2.
    EXPECT_EQ(j[0]["long1"], -294967296);
    EXPECT_EQ(j[0]["time"], 1000000000);
    EXPECT_EQ(j[0]["year"], 2001);
    EXPECT_EQ(j[0]["bool1"], 1);
    // A stored zero has to stay apart from a member without a value, which exports as null like
    // byte1 below.
    EXPECT_EQ(j[0]["byte7"], 0);
    EXPECT_EQ(j[0]["byte1"], nullptr);
    Result raw = c.Tool({"get", "M.2", "-"});
    // Five bytes longer than the default header, as --date fills the three empty fields with
    // 12,30, then 108, then 3,15. The flags and mask bytes are 0xC0 with 0x20 added, 0xE0, and
    // 305419896 is 0x12345678, stored low byte first.
    const std::vector<uint8_t> start(raw.out.begin(), raw.out.begin() + 22);
    EXPECT_EQ(start, (std::vector<uint8_t>{5, 2, 12, 30, 1, 108, 2, 3, 15, 1, 0xE0, 2, 0xFF, 0x7F, 1, 0xE0, 4, 0x78,
                                           0x56, 0x34, 0x12, 0xFF}));
    // Exported to a file named .json, the format follows the extension.
    ASSERT_EQ(c.Tool({"mer", "export", "M.2", "-o", "out.json"}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(ReadText(c.s.Path("out.json"))), j);
}

TEST(Records, TrackRoundTripsWithBreaks) {
    Card c;
    ASSERT_EQ(c.Tool({"track", "import", STRATA_EXAMPLES "/track.json", "TRACK.1"}).status, 0);
    Result csv = c.Tool({"track", "export", "TRACK.1"});
    ASSERT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out,
              "coord1,coord2,byte1,byte2,byte3,byte4,word1,long1,word2,long2,word3,word4,word5,word6\n"
              "612345678,-14523456,1,,,,40,1000000000,,,,,,\n"
              "612350012,-14521001,1,,,,42,1000000060,,,,,,\n"
              "612356230,-14518777,1,,,,45,1000000120,,,,,,\n"
              "0,0,,0,,,,,,,,,,\n"
              "612401000,-14510000,2,,,,38,1000003600,,,,,,\n"
              "612405555,-14507777,2,,,,37,1000003660,,,,,,\n");
    // CSV back in, columns in another order and some left out.
    WriteText(c.s.Path("t.csv"), "word6,coord2,coord1,byte2\n9,2,1,\n,,,0\n-7,4,3,5\n");
    // Cells are matched by column name, not position: the row 9,2,1, gives word6 9, coord2 2 and
    // coord1 1, with byte2 left empty.
    ASSERT_EQ(c.Tool({"track", "import", "t.csv", "T.2"}).status, 0);
    nlohmann::json j = Json(c.Tool({"track", "export", "T.2", "--format", "json"}));
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["coord1"], 1);
    EXPECT_EQ(j[0]["word6"], 9);
    EXPECT_EQ(j[1]["byte2"], 0);  // the break
    EXPECT_EQ(j[2]["word6"], -7);
    EXPECT_EQ(j[2]["byte2"], 5);
    // The break record is stored as the ten bytes of a break.
    Result raw = c.Tool({"get", "T.2", "-"});
    const char brk[] = "\xFF\x7F\xFF\xFF\xFF\x7F\xFF\xFF\x00\xFF";
    // The length is given because the ninth byte is zero; built from the bare pointer, the string
    // would stop after eight bytes and the search would prove less.
    EXPECT_NE(raw.out.find(std::string(brk, 10)), std::string::npos);
}

TEST(Records, BadTablesAreRefusedWithTheirPlace) {
    Card c;
    // Each table is paired with a part of the message it must be refused with; an empty message
    // means the import must succeed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"coord1,height\n1,2\n", "unknown column 'height'"},
        {"coord1,coord1\n1,2\n", "column 'coord1' appears twice"},
        {"coord1,byte1\n1,255\n", "line 2: byte1: '255' is not a byte value"},
        {"coord1,word1\n1,-1\n", "line 2: word1: '-1' is not a 16-bit value"},
        {"coord1,text1\n1,\"way too long a name for the first text of a record\"\n", "longer than 39 characters"},
        {"coord1,coord2,text1\n2147483647,2147483647,X\n", "a break row holds no other values"},
        {"coord1,coord2\n32767,32767\n", ""},  // the old break pair with nothing else is a break
        {"coord1,time\n1,yesterday\n", "line 2: time: 'yesterday' is not a time"},
        {"coord1,text1\n1,\"open\n", "a quoted field never ends"},
        {"coord1,coord2\n1\n", "line 2: 1 cells, the header has 2"},
    };
    for (const auto &[table, message] : cases) {
        SCOPED_TRACE(table);
        WriteText(c.s.Path("bad.csv"), table);
        // The cases share one target name, and the accepted one leaves a BAD.1 behind for those
        // after it, hence -f.
        Result r = c.Tool({"mer", "import", "bad.csv", "BAD.1", "-f"});
        if (message.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    WriteText(c.s.Path("bad.csv"), "coord1,coord2,time\n1,0,1000\n");
    // Flags given by the user are not adjusted as the default ones are: 0xC0 lacks bit 5, so this
    // record without text2 and byte1 is refused. With the bit set in both flags and mask, 0xE0,
    // the same table goes in.
    Result guess = c.Tool({"mer", "import", "bad.csv", "G.1", "--flags", "0xC0"});
    EXPECT_EQ(guess.status, 2);
    EXPECT_NE(guess.err.find("set bit 5 (0x20) of --flags-mask and of --flags"), std::string::npos) << guess.err;
    EXPECT_EQ(c.Tool({"mer", "import", "bad.csv", "G.1", "--flags", "0xE0", "--flags-mask", "0xE0"}).status, 0);
    EXPECT_NE(c.Tool({"mer", "export", "G.1"}).out.find("\n1,0,,,,,,,,1000,"), std::string::npos);

    WriteText(c.s.Path("bad.json"), R"([{"coord1": 1, "byte2": 0}])");
    // A break takes no other values, so byte2 0 beside a coord1 is refused, while the row holding
    // only byte2 0 in the track test is accepted.
    Result trackBreak = c.Tool({"track", "import", "bad.json", "TB.1"});
    EXPECT_EQ(trackBreak.status, 2);
    EXPECT_NE(trackBreak.err.find("byte2 0 marks a break"), std::string::npos) << trackBreak.err;
    EXPECT_EQ(c.Tool({"mer", "import", "bad.txt", "B.1"}).status, 2);  // format not told

    // A stored file that is not a transfer file.
    ASSERT_EQ(c.Tool({"put", "-", "TEXT.1"}, "\x09 not a transfer file").status, 0);
    Result notTransfer = c.Tool({"mer", "export", "TEXT.1"});
    // Status 1 here, against 2 for the refused tables above: the command line is fine, but the
    // stored file has the wrong content.
    EXPECT_EQ(notTransfer.status, 1);
    EXPECT_NE(notTransfer.err.find("not a transfer file"), std::string::npos) << notTransfer.err;
}

TEST(Records, TagsDump) {
    Card c;
    // Kind 1 version 1; section 7 with tag 25 (u16) 300 and tag 28 (real, scale 10) 125;
    // section 9 with tag 38 (s32) -5; the end tag.
    const std::string stream = std::string("\x65\x00\x03\x00\x63\x00\x01\x00\x64\x00\x01\x00\x66\x00\x03\x00", 16) +
                               std::string("\x65\x00\x07\x00\x19\x00\x2C\x01\x1C\x00\x7D\x00\x00\x00\x66\x00\x07\x00", 18) +
                               std::string("\x65\x00\x09\x00\x26\x00\xFB\xFF\xFF\xFF\x66\x00\x09\x00\xFF\xFF", 16);
    // The pieces of the stream carry explicit lengths, 16 + 18 + 16 = 50 bytes, because the zero
    // bytes would otherwise end each literal early. Numbers are stored low byte first: 2C 01 is
    // 300, and 7D 00 00 00 is 125, printed as 12.5 after the scale of 10.
    ASSERT_EQ(c.Tool({"put", "-", "TAGS.1"}, stream).status, 0);
    Result text = c.Tool({"tags", "dump", "TAGS.1"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "stream kind 1, version 1\nsection 7\n     25  u16   300\n     28  real  12.5\nsection 9\n     38  s32   -5\n");
    nlohmann::json j = Json(c.Tool({"tags", "dump", "TAGS.1", "--json"}));
    EXPECT_EQ(j["kind"], 1);
    // The stream opens three sections, but the first, number 3, only carries the kind and version,
    // so just 7 and 9 are listed.
    ASSERT_EQ(j["sections"].size(), 2u);
    EXPECT_EQ(j["sections"][1]["tags"][0]["value"], -5);
    // Not a stream.
    ASSERT_EQ(c.Tool({"put", "-", "NOPE.1"}, "hello").status, 0);
    Result nope = c.Tool({"tags", "dump", "NOPE.1"});
    EXPECT_EQ(nope.status, 1);
    EXPECT_NE(nope.err.find("not a sectioned tag stream"), std::string::npos) << nope.err;
}
