// check and repair against the library: the volume check describes is the one the library's
// mount leaves, and repair keeps every file that reads back.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// An image of kind with files F.1 .. F.count of 1500 bytes each (seeded by their number).
struct Volume {
    Scratch s;
    std::string image = s.Path("v.img");
    Volume(const char *kind, int count) {
        EXPECT_EQ(RunTool({"format", "v.img", "--kind", kind}, s.dir()).status, 0);
        for (int i = 1; i <= count; ++i) Put(i);
    }
    void Put(int i) {
        WriteFile(s.Path("in"), Pattern(1500, static_cast<uint32_t>(i)));
        EXPECT_EQ(RunTool({"put", "v.img", "in", "F." + std::to_string(i)}, s.dir()).status, 0);
    }
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, "v.img");
        return RunTool(args, s.dir());
    }
    nlohmann::json CheckJson() { return Json(Run({"check", "--json"})); }
    // Every file F.1 .. F.count reads back with its bytes.
    void ExpectFiles(int count) {
        for (int i = 1; i <= count; ++i) {
            Result g = Run({"get", "F." + std::to_string(i), "-"});
            EXPECT_EQ(g.status, 0) << g.err;
            EXPECT_EQ(std::vector<uint8_t>(g.out.begin(), g.out.end()), Pattern(1500, static_cast<uint32_t>(i))) << i;
        }
    }
};

}  // namespace

TEST(Repair, KeepsFilesWhoseMapBitsAreClearedOrWhoseMapIsZeroed) {
    // One cleared map bit: the file reads back, so it is kept.
    {
        Volume v("floppy-720k", 3);
        Poke(v.image, 2 * 512, {0x00});  // blocks 0-7 marked free: the reserved area and F.1's blocks
        nlohmann::json j = v.CheckJson();
        EXPECT_EQ(j["clean"], false);
        for (const auto &f : j["files"]) EXPECT_EQ(f["keptByRepair"], true) << f.dump();
        Result r = v.Run({"repair"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(Contains(r.out, "left out")) << r.out;
        v.ExpectFiles(3);
        EXPECT_EQ(v.CheckJson()["clean"], true);
    }
    // A zeroed map on flash and on a floppy: all five files are kept.
    for (const char *kind : {"flash-2m", "floppy-1440k"}) {
        SCOPED_TRACE(kind);
        Volume v(kind, 5);
        const nlohmann::json j = v.CheckJson();
        const int header = j["headerBlock"];
        const bool flash = std::string(kind).rfind("flash", 0) == 0;
        const size_t blockSize = flash ? 1024 : 512;
        const size_t mapBlocks = flash ? 1 : 1;
        const size_t map = (static_cast<size_t>(header) + (flash ? 8 : 2)) * blockSize;
        Poke(v.image, map, std::vector<uint8_t>(mapBlocks * blockSize, 0));
        Result r = v.Run({"repair"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (int i = 1; i <= 5; ++i) EXPECT_TRUE(Contains(r.out, "kept      F.00" + std::to_string(i))) << r.out;
        v.ExpectFiles(5);
        EXPECT_EQ(v.CheckJson()["clean"], true);
    }
}

TEST(Check, TwoCurrentGroupsAreResolvedAsTheLibraryMountsThem) {
    // A cut between writing a new header group and invalidating the old one leaves both reading
    // current: the mount keeps the newer one (with the file last written).
    Volume v("flash-2m", 5);
    const int older = v.CheckJson()["headerBlock"];
    v.Put(6);
    const int newer = v.CheckJson()["headerBlock"];
    ASSERT_NE(older, newer);
    Poke(v.image, static_cast<size_t>(older) * 1024 + 1, {'D', 'O', 'S'});
    const std::vector<uint8_t> cut = ReadFile(v.image);

    Result check = v.Run({"check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(Contains(check.out, "header at block " + std::to_string(newer))) << check.out;
    EXPECT_TRUE(Contains(check.out, "6 file(s)")) << check.out;
    EXPECT_TRUE(Contains(check.out, "next mount: a cut commit will be finished: the header group at block " +
                                        std::to_string(older) + " will be invalidated"))
        << check.out;
    EXPECT_EQ(ReadFile(v.image), cut);  // check itself changes nothing
    EXPECT_EQ(Json(v.Run({"ls", "--json"}))["files"].size(), 6u);

    // Damage one file as well: repair keeps the copy of the image exactly as it was before the
    // mount finished the cut commit, and the other five files.
    const nlohmann::json j = v.CheckJson();
    const int first = j["files"][0]["firstBlock"];
    Poke(v.image, static_cast<size_t>(first) * 1024, {0x05, 0x00});  // F.001 links out of the data area
    const std::vector<uint8_t> damaged = ReadFile(v.image);
    Result r = v.Run({"repair"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(v.image + ".before-repair"), damaged);
    EXPECT_TRUE(Contains(r.out, "left out  F.001")) << r.out;
    for (int i = 2; i <= 6; ++i) EXPECT_TRUE(Contains(r.out, "kept      F.00" + std::to_string(i))) << r.out;
}

TEST(Repair, ATruncatedOrPaddedImageIsBroughtToItsSize) {
    for (const char *kind : {"floppy-1440k", "flash-1m"}) {
        SCOPED_TRACE(kind);
        Volume v(kind, 3);
        const size_t full = ReadFile(v.image).size();
        std::filesystem::resize_file(v.image, 700000);
        Result check = v.Run({"check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_TRUE(Contains(check.out, std::to_string(full - 700000) + " bytes shorter than a " + kind)) << check.out;
        EXPECT_EQ(ReadFile(v.image).size(), 700000u);  // the missing tail is read erased, never written
        Result r = v.Run({"repair"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(v.image).size(), full);
        EXPECT_EQ(ReadFile(v.image + ".before-repair").size(), 700000u);
        v.ExpectFiles(3);
        EXPECT_EQ(v.CheckJson()["clean"], true);

        std::vector<uint8_t> padded = ReadFile(v.image);
        padded.resize(full + 4096, 0x5A);
        WriteFile(v.image, padded);
        Result longer = v.Run({"check"});
        EXPECT_EQ(longer.status, 1);
        EXPECT_TRUE(Contains(longer.out, "4096 bytes longer than a")) << longer.out;
        EXPECT_EQ(v.Run({"rm", "F.1"}).status, 2);  // writers send the user to check and repair
        EXPECT_EQ(v.Run({"repair"}).status, 0);
        EXPECT_EQ(ReadFile(v.image).size(), full);
        v.ExpectFiles(3);
    }
}

TEST(Check, WritesOntoAnInconsistentVolumeAreRefusedUnlessForced) {
    Volume v("floppy-720k", 2);
    Poke(v.image, 2 * 512, {0x0F});  // F.1's blocks 4.. marked free: a new file would be given them
    const std::vector<uint8_t> damaged = ReadFile(v.image);
    WriteFile(v.s.Path("in"), Pattern(100, 9));
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"put", "in", "N.1"}, {"rm", "F.2"}, {"mv", "F.2", "G.2"}, {"label", "NEW"}}) {
        SCOPED_TRACE(args[0]);
        Result r = v.Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "run strata-img check / repair first")) << r.err;
        EXPECT_EQ(ReadFile(v.image), damaged);
    }
    Result forced = v.Run({"rm", "F.2", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
}

TEST(Repair, RefusesWhatHoldsNoVolumeAndWritesNothing) {
    // Decided from the bytes as they are: never cut, padded or copied.
    Scratch s;
    std::vector<uint8_t> fat(1474560, 0);
    fat[0] = 0xEB, fat[1] = 0x3C, fat[2] = 0x90, fat[12] = 2, fat[510] = 0x55, fat[511] = 0xAA;
    WriteFile(s.Path("fat.img"), fat);
    WriteText(s.Path("notes.txt"), "some notes\n");
    WriteFile(s.Path("blank.img"), std::vector<uint8_t>(737280, 0));
    const std::vector<std::vector<std::string>> cases = {
        {"repair", "--kind", "flash-1m", "--no-backup", "fat.img"},
        {"repair", "--kind", "flash-1m", "fat.img"},
        {"repair", "--kind", "card-16m", "notes.txt"},
        {"repair", "blank.img"},
    };
    for (const std::vector<std::string> &args : cases) {
        const std::string image = args.back();
        SCOPED_TRACE(image);
        const std::vector<uint8_t> was = ReadFile(s.Path(image));
        Result r = RunTool(args, s.dir());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, "no volume to repair")) << r.err;
        EXPECT_EQ(ReadFile(s.Path(image)), was);
        EXPECT_FALSE(std::filesystem::exists(s.Path(image + ".before-repair")));
    }
    // Reading commands do not send the user to repair for a file that holds no volume; they do
    // for a volume of the wrong size.
    Result ls = RunTool({"ls", "--kind", "flash-1m", "fat.img"}, s.dir());
    EXPECT_EQ(ls.status, 2);
    EXPECT_TRUE(Contains(ls.err, "holds no volume of that kind")) << ls.err;
    EXPECT_FALSE(Contains(ls.err, "repair")) << ls.err;
    ASSERT_EQ(RunTool({"format", "v.img", "--kind", "flash-1m"}, s.dir()).status, 0);
    std::filesystem::resize_file(s.Path("v.img"), 1000000);
    Result get = RunTool({"get", "v.img", "X.1", "-"}, s.dir());  // read as it is: no X.1 there
    EXPECT_EQ(get.status, 1);
    EXPECT_TRUE(Contains(get.err, "strata-img repair restores its size")) << get.err;
}

TEST(Repair, KeepsEveryWholeFileWhateverItsNameAndTheLabelAsStored) {
    // F.2 renamed f.1 in place beside F.1 (the library finds only the first), F.3 renamed "F"
    // padded with NUL bytes, number 1 (no path carries it), and a label holding a NUL: repair
    // keeps the bytes of both files, the second f.1 under the next free number of its name, the
    // NUL-holding name and the label byte for byte.
    Volume v("floppy-720k", 3);
    Poke(v.image, 4, {'A', 'B', 0, 'C', ' ', ' ', ' ', ' '});
    Poke(v.image, 2 * 16, {1, 0});
    Poke(v.image, 2 * 16 + 4, {'f'});
    Poke(v.image, 3 * 16, {1, 0});
    Poke(v.image, 3 * 16 + 4, {'F', 0, 0, 0, 0, 0, 0, 0});
    Result r = v.Run({"repair"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "formatted again with its label AB\\x00C\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "kept      F.001 (1500 bytes)\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "kept      f.002 (1500 bytes: f.001, a second file of the name of F.001)")) << r.out;
    EXPECT_TRUE(Contains(r.out, "kept      F\\x00\\x00\\x00\\x00\\x00\\x00\\x00.001 (1500 bytes)\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "left out")) << r.out;
    for (const auto &[name, seed] : {std::pair{"f.2", 2}, {"F\\x00\\x00\\x00\\x00\\x00\\x00\\x00.1", 3}}) {
        Result g = v.Run({"get", name, "-"});
        EXPECT_EQ(std::vector<uint8_t>(g.out.begin(), g.out.end()), Pattern(1500, seed)) << name;
    }
    const nlohmann::json j = v.CheckJson();
    EXPECT_EQ(j["clean"], true) << j.dump();
    EXPECT_EQ(j["labelHex"], "41420043") << j.dump();
    EXPECT_EQ(j["files"].size(), 3u) << j.dump();
}
