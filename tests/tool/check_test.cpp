// check and ls on damaged images: clear findings, exit status 1, no crash.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// A floppy with three files: A.001 (1 block), B.002 (3 blocks), C.003 (2 blocks). On a floppy
// the header is block 0 (entries 1.. after the 16-byte volume header), the map is block 2 and
// files start at block 3, given in order.
struct Floppy {
    Scratch s;
    std::string image = s.Path("f.img");
    Floppy() {
        EXPECT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
        WriteFile(s.Path("a"), Pattern(100, 1));
        WriteFile(s.Path("b"), Pattern(1200, 2));
        WriteFile(s.Path("c"), Pattern(700, 3));
        for (auto [local, name] : {std::pair{"a", "A.1"}, {"b", "B.2"}, {"c", "C.3"}}) {
            EXPECT_EQ(RunTool({"put", "f.img", local, name}, s.dir()).status, 0);
        }
    }
    static size_t Entry(int i) { return static_cast<size_t>(i) * 16; }
    Result Check() { return RunTool({"check", "f.img", "--json"}, s.dir()); }
};

std::vector<std::string> Messages(const nlohmann::json &report) {
    std::vector<std::string> out;
    for (const auto &f : report["findings"]) out.push_back(f["where"].get<std::string>() + ": " + f["message"].get<std::string>());
    return out;
}

bool Has(const std::vector<std::string> &messages, const std::string &part) {
    for (const std::string &m : messages) {
        if (m.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(Check, CleanVolumeReportsItsFiles) {
    Floppy f;
    Result r = f.Check();
    EXPECT_EQ(r.status, 0) << r.out;
    nlohmann::json j = Json(r);
    EXPECT_EQ(j["clean"], true);
    EXPECT_EQ(j["errors"], 0);
    ASSERT_EQ(j["files"].size(), 3u);
    EXPECT_EQ(j["files"][1]["file"], "B.002");
    EXPECT_EQ(j["files"][1]["chainBlocks"], 3);
    EXPECT_EQ(j["files"][1]["bytes"], 1200);
    EXPECT_EQ(j["blocks"]["inFiles"], 6);
    EXPECT_EQ(j["blocks"]["leaked"], 0);
}

TEST(Check, EachKindOfDamageIsFound) {
    struct Damage {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char *finding;
    };
    const std::vector<Damage> cases = {
        {"entry block count", Floppy::Entry(2) + 12, {5, 0}, "B.002: the chain has 3 blocks, its entry records 5"},
        {"chain runs into another file", 5 * 512, {7, 0}, "B.002: its chain runs into the blocks of C.003 (block 7)"},
        {"chain loops", 5 * 512, {4, 0}, "B.002: the chain loops"},
        {"chain leaves the medium", 4 * 512, {0xA0, 0x0F}, "B.002: the chain leaves the data area"},
        {"map bit cleared", 2 * 512, {0xBF}, "B.002: 1 block of the file marked free in the map (6)"},
        {"reserved area free", 2 * 512, {0xF8}, "map: 3 blocks of the reserved area marked free (0-2)"},
        {"first block outside", Floppy::Entry(1) + 2, {1, 0}, "A.001: its first block 1 lies outside the data area"},
        {"end offset", 3 * 512, {0x00, 0x83}, "A.001: its last block 3 ends at offset 768"},
        {"duplicate entry", Floppy::Entry(3) + 4, {'B', ' '}, "a second entry of that name and number"},
        {"writing mark", Floppy::Entry(1) + 1, {0x80}, "the mark of a file being written"},
        {"format version", 14, {7}, "format version 7"},
        {"no signature", 1, {'X'}, "not formatted"},
        {"recorded block count", 12, {0x40, 0x0B}, "the volume header records 2880 blocks, the medium has 1440"},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.what);
        Floppy f;
        std::vector<uint8_t> bytes = d.bytes;
        if (std::string(d.what) == "duplicate entry") {
            // C.003 renamed to B in place and given number 2: two entries of B.002.
            Poke(f.image, Floppy::Entry(3), {2, 0});
        }
        Poke(f.image, d.offset, bytes);
        Result r = f.Check();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const nlohmann::json j = Json(r);
        EXPECT_EQ(j["clean"], false);
        EXPECT_TRUE(Has(Messages(j), d.finding)) << r.out;
        // ls lists what it can and says what it cannot read; it never crashes.
        Result ls = RunTool({"ls", "f.img"}, f.s.dir());
        EXPECT_LT(ls.status, 2) << ls.err;
    }
}

TEST(Check, LsShowsADamagedFileAsUnreadable) {
    Floppy f;
    Poke(f.image, Floppy::Entry(2) + 12, {5, 0});
    Result ls = RunTool({"ls", "f.img", "--json"}, f.s.dir());
    EXPECT_EQ(ls.status, 0);
    nlohmann::json j = Json(ls);
    ASSERT_EQ(j["files"].size(), 3u);
    EXPECT_TRUE(j["files"][1]["bytes"].is_null());
    EXPECT_NE(j["files"][1]["problem"].get<std::string>().find("(-10)"), std::string::npos);
    EXPECT_EQ(j["files"][0]["bytes"], 100);
    EXPECT_EQ(j["unreadable"], 1);
    Result text = RunTool({"ls", "f.img"}, f.s.dir());
    EXPECT_NE(text.out.find("unreadable: file damaged (-10)"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("1 file(s) cannot be read"), std::string::npos) << text.err;
    // Reading says what went wrong when reading, and nothing of a write test.
    for (const Result &r : {ls, text, RunTool({"get", "f.img", "--all", "."}, f.s.dir())}) {
        EXPECT_EQ(r.out.find("write test"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("write test"), std::string::npos) << r.err;
    }
}

TEST(Check, SpaceNoFileHoldsIsANoteThatRepairWinsBack) {
    // What a delete cut on a full floppy leaves: a block in use that no file holds. No file is at
    // risk: check exits 0 with a note, writes go on without --force, repair wins the block back.
    Floppy f;
    Poke(f.image, 2 * 512 + 2, {0x01});  // block 16
    Result r = f.Check();
    EXPECT_EQ(r.status, 0) << r.out;
    nlohmann::json j = Json(r);
    EXPECT_EQ(j["clean"], true);
    EXPECT_EQ(j["blocks"]["leaked"], 1);
    EXPECT_TRUE(Has(Messages(j), "map: 1 block marked in use that no file holds (16): that space is lost")) << r.out;
    EXPECT_EQ(j["findings"][0]["severity"], "note");
    EXPECT_EQ(RunTool({"put", "f.img", "-", "D.4"}, f.s.dir(), "d").status, 0);
    Result repair = RunTool({"repair", "f.img"}, f.s.dir());
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_EQ(Json(f.Check())["blocks"]["leaked"], 0);
    EXPECT_EQ(Json(RunTool({"ls", "f.img", "--json"}, f.s.dir()))["files"].size(), 4u);
}

TEST(Check, FlashImagesAndGarbage) {
    Scratch s;
    // A flash image after many commits: the header group has moved on, the old ones are invalid.
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "flash-2m"}, s.dir()).status, 0);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(RunTool({"put", "c.img", "-", "F." + std::to_string(i)}, s.dir(), std::string(600, 'x')).status, 0);
    }
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(RunTool({"rm", "c.img", "F." + std::to_string(i)}, s.dir()).status, 0);
    nlohmann::json j = Json(RunTool({"check", "c.img", "--json"}, s.dir()));
    EXPECT_EQ(j["clean"], true) << j.dump();
    EXPECT_EQ(j["blocks"]["released"], 4);
    // Twelve commits: the group has moved through header sector 0 (7 positions of 9 blocks)
    // and five positions on into header sector 1.
    EXPECT_EQ(j["headerBlock"], 64 + 5 * 9);
    // A copy of the current header block at block 0 reads current too. No cut commit leaves that
    // pair, so the library's mount refuses the volume and invalidates neither group; check says
    // so (refused_groups_test.cpp looks closer).
    const std::vector<uint8_t> image = ReadFile(s.Path("c.img"));
    const size_t current = static_cast<size_t>(j["headerBlock"].get<int>()) * 1024;
    Poke(s.Path("c.img"), 0, std::vector<uint8_t>(image.begin() + static_cast<long>(current),
                                                  image.begin() + static_cast<long>(current) + 1024));
    Result twice = RunTool({"check", "c.img"}, s.dir());
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.out.find("the library refuses the volume: header groups at blocks 0 and 109 read current"),
              std::string::npos)
        << twice.out;
    EXPECT_EQ(twice.out.find("will be invalidated"), std::string::npos) << twice.out;

    // Erased, and random bytes, of every size of image: findings, never a crash.
    for (const char *kind : {"flash-2m", "card-16m", "floppy-1440k", "perom-1fa4"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(RunTool({"format", "g.img", "--kind", kind}, s.dir()).status, 0);
        const size_t size = ReadFile(s.Path("g.img")).size();
        WriteFile(s.Path("g.img"), std::vector<uint8_t>(size, 0xFF));
        Result erased = RunTool({"check", "g.img", "--kind", kind}, s.dir());
        EXPECT_EQ(erased.status, 1);
        EXPECT_NE(erased.out.find("not formatted"), std::string::npos) << erased.out;
        std::vector<uint8_t> noise = Pattern(size, 99);
        noise[1] = 'D', noise[2] = 'O', noise[3] = 'S', noise[14] = 1;  // formatted, all else garbage
        WriteFile(s.Path("g.img"), noise);
        Result garbage = RunTool({"check", "g.img", "--kind", kind}, s.dir());
        EXPECT_EQ(garbage.status, 1) << garbage.err;
        Result ls = RunTool({"ls", "g.img", "--kind", kind}, s.dir());
        EXPECT_LT(ls.status, 2) << ls.err;
        std::filesystem::remove(s.Path("g.img"));
    }
}

// check reads every free flash block; the gate before a write does not, and a write that
// lands on a free block not erased throughout fails there, loudly, with nothing stored and every
// file as it was. The next write passes over the block.
TEST(Check, AFreeFlashBlockNotErasedIsFoundByCheckAndFailsTheWriteThatMeetsIt) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "flash-1m"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "hello").status, 0);
    const int next = Json(RunTool({"check", "f.img", "--json"}, s.dir()))["files"][0]["firstBlock"].get<int>() + 1;
    Poke(s.Path("f.img"), static_cast<size_t>(next) * 512 + 300, {0x7F});  // erased at its start only

    const Result check = RunTool({"check", "f.img"}, s.dir());
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(Contains(check.out, "erased at their start but not throughout (" + std::to_string(next) + ")"))
        << check.out;

    WriteFile(s.Path("b.bin"), Pattern(2000, 3));
    const Result put = RunTool({"put", "f.img", "b.bin", "B.1"}, s.dir());
    EXPECT_EQ(put.status, 1);
    EXPECT_TRUE(Contains(put.err, "setting bits that flash can only set by an erase")) << put.err;
    EXPECT_TRUE(Contains(put.err, "nothing was stored")) << put.err;
    EXPECT_FALSE(Contains(put.err, "stored B.001")) << put.err;
    EXPECT_EQ(RunTool({"cat", "f.img", "A.1"}, s.dir()).out, "hello");
    EXPECT_EQ(RunTool({"cat", "f.img", "B.1"}, s.dir()).status, 1);
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);

    ASSERT_EQ(RunTool({"put", "f.img", "b.bin", "B.1"}, s.dir()).status, 0);
    const std::vector<uint8_t> expected = Pattern(2000, 3);
    EXPECT_EQ(RunTool({"cat", "f.img", "B.1"}, s.dir()).out, std::string(expected.begin(), expected.end()));
}

TEST(Repair, KeepsTheIntactFilesAndLeavesOutTheDamagedOnes) {
    Floppy f;
    Poke(f.image, Floppy::Entry(2) + 12, {5, 0});  // B.002 damaged
    Poke(f.image, 2 * 512 + 2, {0x01});             // a lost block
    const std::vector<uint8_t> damaged = ReadFile(f.image);
    Result r = RunTool({"repair", "f.img"}, f.s.dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("kept      A.001 (100 bytes)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kept      C.003 (700 bytes)"), std::string::npos);
    EXPECT_NE(r.out.find("left out  B.002 (damaged)"), std::string::npos);
    EXPECT_NE(r.out.find("clean now"), std::string::npos);
    EXPECT_EQ(ReadFile(f.image + ".before-repair"), damaged);
    EXPECT_EQ(RunTool({"check", "f.img"}, f.s.dir()).status, 0);
    Result a = RunTool({"get", "f.img", "A.1", "-"}, f.s.dir());
    Result c = RunTool({"get", "f.img", "C.3", "-"}, f.s.dir());
    EXPECT_EQ(std::vector<uint8_t>(a.out.begin(), a.out.end()), Pattern(100, 1));
    EXPECT_EQ(std::vector<uint8_t>(c.out.begin(), c.out.end()), Pattern(700, 3));
    EXPECT_EQ(Json(RunTool({"ls", "f.img", "--json"}, f.s.dir()))["files"].size(), 2u);
    EXPECT_EQ(Json(RunTool({"info", "f.img", "--json"}, f.s.dir()))["volume"]["label"], "");

    // A clean volume is left alone; an image without a volume cannot be repaired.
    const std::vector<uint8_t> clean = ReadFile(f.image);
    Result again = RunTool({"repair", "f.img"}, f.s.dir());
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find("nothing to repair"), std::string::npos);
    EXPECT_EQ(ReadFile(f.image), clean);
    WriteFile(f.s.Path("blank.img"), std::vector<uint8_t>(737280, 0));
    EXPECT_EQ(RunTool({"repair", "blank.img"}, f.s.dir()).status, 1);
}

TEST(Repair, FlashCardWithCrossedChains) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "USERIMG.BIN", "--kind", "card-16m", "--label", "CARD"}, s.dir()).status, 0);
    WriteFile(s.Path("x"), Pattern(3000, 8));
    for (const char *n : {"X.1", "Y.2", "Z.3"}) ASSERT_EQ(RunTool({"put", "USERIMG.BIN", "x", n}, s.dir()).status, 0);
    nlohmann::json j = Json(RunTool({"check", "USERIMG.BIN", "--json"}, s.dir()));
    ASSERT_EQ(j["clean"], true);
    // The last block of X.001 links into Y.002's chain.
    const int xFirst = j["files"][0]["firstBlock"], yFirst = j["files"][1]["firstBlock"];
    Poke(s.Path("USERIMG.BIN"), static_cast<size_t>(xFirst + 2) * 1024, {static_cast<uint8_t>(yFirst), static_cast<uint8_t>(yFirst >> 8)});
    ASSERT_EQ(RunTool({"check", "USERIMG.BIN"}, s.dir()).status, 1);
    Result r = RunTool({"repair", "USERIMG.BIN", "--no-backup"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // X.001 ran into Y.002's chain: its own three blocks are kept in a file of their own.
    EXPECT_NE(r.out.find("salvaged  X.002 (3066 bytes: the readable part of X.001, which ran into Y.002)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("X.001 ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kept      Y.002"), std::string::npos) << r.out;  // its own chain is whole
    EXPECT_NE(r.out.find("kept      Z.003"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(s.Path("USERIMG.BIN.before-repair")));
    EXPECT_EQ(RunTool({"check", "USERIMG.BIN"}, s.dir()).status, 0);
    EXPECT_EQ(Json(RunTool({"info", "USERIMG.BIN", "--json"}, s.dir()))["volume"]["label"], "CARD");
}

TEST(Check, NamesAreShownAsLsShowsThemAndCaseOnlyTwinsAreDuplicates) {
    // Crafted names: A.001 becomes "*", B.002 "ABC" with NUL padding, C.003 "abc" numbered 2: a
    // second entry of ABC.002 as the library matches names (without regard to case).
    Floppy f;
    Poke(f.image, Floppy::Entry(1) + 4, {'*'});
    Poke(f.image, Floppy::Entry(2) + 4, {'A', 'B', 'C', 0, 0, 0, 0, 0});
    Poke(f.image, Floppy::Entry(3), {2, 0});
    Poke(f.image, Floppy::Entry(3) + 4, {'a', 'B', 'C', 0, 0, 0, 0, 0});
    const nlohmann::json ls = Json(RunTool({"ls", "f.img", "--json"}, f.s.dir()));
    Result text = f.Check();
    const nlohmann::json j = Json(text);
    ASSERT_EQ(j["files"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(j["files"][i]["file"], ls["files"][i]["file"]) << i;
    EXPECT_EQ(j["files"][0]["file"], "\\x2a.001");
    EXPECT_EQ(j["files"][1]["file"], "ABC\\x00\\x00\\x00\\x00\\x00.002");
    EXPECT_EQ(j["files"][1]["fileHex"], "4142430000000000" "2e303032");
    EXPECT_EQ(j["files"][1]["intact"], true);  // its chain is whole: NUL bytes are part of the name
    EXPECT_EQ(j["files"][2]["intact"], false);
    EXPECT_EQ(j["files"][2]["keptByRepair"], true);
    EXPECT_TRUE(Has(Messages(j), "aBC\\x00\\x00\\x00\\x00\\x00.002: a second entry of that name and number")) << text.out;
    Result plain = RunTool({"check", "f.img"}, f.s.dir());
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(Contains(plain.out, "the library only finds the first, ABC\\x00\\x00\\x00\\x00\\x00.002")) << plain.out;
}
