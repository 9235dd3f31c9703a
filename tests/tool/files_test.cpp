// format, info, df, ls, put, get, rm and mv on every kind of image.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// These tests run the tool on images in a scratch folder and compare its exit status, messages,
// JSON and file bytes with what is expected. Status 0 is success, 1 a command that failed and 2 a
// usage error. A table of geometries drives the first test through its kinds, while the others use
// one or a few kinds. Within a test the order of steps matters, since later commands rely on the
// files that earlier ones stored, replaced or removed.
struct KindCase {
    const char *kind;
    size_t bytes;
    // blockCount covers the whole medium, so blockSize * blockCount equals bytes. totalBlocks is
    // the smaller number that files can use, which df splits into free and used: 1437 of 1440 on
    // floppy-720k.
    int blockSize, blockCount, totalBlocks;
    bool flash;
};

// In each flash row the blocks outside totalBlocks add up to 196608 bytes: 384 blocks of 512 on
// flash-1m, 192 blocks of 1024 on card-16m. A new row has to keep bytes, blockSize and blockCount
// in step.
const KindCase kKinds[] = {
    {"floppy-720k", 737280, 512, 1440, 1437, false},   {"floppy-1440k", 1474560, 512, 2880, 2877, false},
    {"flash-1m", 1048576, 512, 2048, 1664, true},      {"flash-2m", 2097152, 1024, 2048, 1856, true},
    {"flash-3m", 3145728, 1024, 3072, 2880, true},     {"flash-4m", 4194304, 1024, 4096, 3904, true},
    {"perom-1f5b", 524288, 512, 1024, 1019, false},    {"perom-1fa4", 524288, 256, 2048, 2039, false},
    {"perom-1fd5", 131072, 128, 1024, 1007, false},    {"perom-1fda", 262144, 256, 1024, 1007, false},
    {"card-1m", 1048576, 512, 2048, 1664, true},       {"card-16m", 16777216, 1024, 16384, 16192, true},
};

}  // namespace

TEST(Files, EveryKindFormatsAndKeepsFiles) {
    for (const KindCase &k : kKinds) {
        SCOPED_TRACE(k.kind);
        Scratch s;
        Result f = RunTool({"format", "i.img", "--kind", k.kind, "--label", "TEST"}, s.dir());
        ASSERT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(ReadFile(s.Path("i.img")).size(), k.bytes);
        const std::vector<std::string> kind = {"--kind", k.kind};
        // Names the kind on every command after format, because size alone does not settle it:
        // flash-1m and card-1m are both 1048576 bytes, perom-1f5b and perom-1fa4 both 524288.
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), kind.begin(), kind.end());
            return RunTool(args, s.dir());
        };
        nlohmann::json info = Json(with({"info", "i.img", "--json"}));
        EXPECT_EQ(info["kind"], k.kind);
        EXPECT_EQ(info["geometry"]["blockSize"], k.blockSize);
        EXPECT_EQ(info["geometry"]["blockCount"], k.blockCount);
        EXPECT_EQ(info["geometry"]["flash"], k.flash);
        EXPECT_EQ(info["volume"]["label"], "TEST");
        EXPECT_EQ(info["volume"]["formatVersion"], 1);
        EXPECT_EQ(info["space"]["totalBlocks"], k.totalBlocks);

        // The length scales with the block size so that every kind needs three full blocks and a
        // partly filled fourth. With two bytes of each block not holding file data, 23 bytes are
        // left for the last one.
        const std::vector<uint8_t> data = Pattern(3 * static_cast<size_t>(k.blockSize) + 17, 7);
        WriteFile(s.Path("data.bin"), data);
        ASSERT_EQ(with({"put", "i.img", "data.bin", "DATA.5"}).status, 0);
        // Asks for the name in lower case and without padding, so this also shows that data.5
        // finds DATA.005.
        Result get = with({"get", "i.img", "data.5", "-"});
        ASSERT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(std::vector<uint8_t>(get.out.begin(), get.out.end()), data);

        nlohmann::json ls = Json(with({"ls", "i.img", "--json"}));
        ASSERT_EQ(ls["files"].size(), 1u);
        EXPECT_EQ(ls["files"][0]["file"], "DATA.005");
        EXPECT_EQ(ls["files"][0]["bytes"], data.size());
        // Rounds up over blockSize - 2 data bytes per block. For 512-byte blocks, 1553 bytes give
        // (1553 + 509) / 510 = 4.
        EXPECT_EQ(ls["files"][0]["blocks"], (data.size() + k.blockSize - 3) / (k.blockSize - 2));
        nlohmann::json df = Json(with({"df", "i.img", "--json"}));
        EXPECT_EQ(df["files"], 1);
        // The sum is tested rather than either number, so a block counted twice or not at all
        // shows on any kind.
        EXPECT_EQ(df["freeBlocks"].get<int>() + df["usedBlocks"].get<int>(), k.totalBlocks);
        EXPECT_EQ(with({"check", "i.img"}).status, 0);
    }
}

TEST(Files, PutGetRmMvOnAFloppy) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-1440k", "--label", "DISK"}, s.dir()).status, 0);
    // At 510 data bytes a block this takes 589 blocks, enough to make a long chain that the later
    // replacement has to give back.
    const std::vector<uint8_t> big = Pattern(300000, 1);
    WriteFile(s.Path("big.bin"), big);
    EXPECT_EQ(RunTool({"put", "f.img", "big.bin", "BIG.1"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"put", "f.img", "-", "NOTE.9"}, s.dir(), "from standard input").status, 0);

    Result ls = RunTool({"ls", "f.img"}, s.dir());
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("Volume DISK in f.img (floppy-1440k"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("BIG.001"), std::string::npos);
    EXPECT_NE(ls.out.find("300000 bytes"), std::string::npos);
    EXPECT_NE(ls.out.find("NOTE.009"), std::string::npos);
    EXPECT_NE(ls.out.find("2 files"), std::string::npos);
    // No progress bar when standard error is not a terminal.
    EXPECT_EQ(ls.err.find('\r'), std::string::npos);

    // get into a file, into a folder, and to standard output.
    EXPECT_EQ(RunTool({"get", "f.img", "BIG.1", "copy.bin"}, s.dir()).status, 0);
    EXPECT_EQ(ReadFile(s.Path("copy.bin")), big);
    std::filesystem::create_directory(s.Path("out"));
    // With a folder as destination the local file takes the stored name in its padded form,
    // NOTE.009.
    EXPECT_EQ(RunTool({"get", "f.img", "NOTE.9", "out"}, s.dir()).status, 0);
    EXPECT_EQ(ReadText(s.Path("out/NOTE.009")), "from standard input");

#ifndef _WIN32  // symbolic links are a POSIX matter (Windows needs a privilege for them)
    // A symbolic link is written through, not replaced (as a device such as /dev/null must be).
    WriteText(s.Path("real.txt"), "old");
    // The relative target is resolved from the link's own folder, so it works whatever the current
    // folder of the test is.
    std::filesystem::create_symlink("real.txt", s.Path("link.txt"));
    EXPECT_EQ(RunTool({"get", "f.img", "NOTE.9", "link.txt"}, s.dir()).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(s.Path("link.txt")));
    EXPECT_EQ(ReadText(s.Path("real.txt")), "from standard input");
#endif

    // A name that exists, then replaced with -f.
    Result exists = RunTool({"put", "f.img", "-", "BIG.1"}, s.dir(), "x");
    EXPECT_EQ(exists.status, 1);
    // The clash is reported with the padded stored name, while a name that is not found is
    // repeated as it was typed.
    EXPECT_NE(exists.err.find("BIG.001: file exists (-5); nothing was stored"), std::string::npos) << exists.err;
    EXPECT_EQ(RunTool({"put", "f.img", "-", "BIG.1", "-f"}, s.dir(), "small now").status, 0);
    // An exact match on nine bytes shows that nothing of the 300000 bytes stored before is left in
    // the file.
    EXPECT_EQ(RunTool({"get", "f.img", "BIG.1", "-"}, s.dir()).out, "small now");

    // mv, then the old name is gone; mv onto an existing name is refused.
    EXPECT_EQ(RunTool({"mv", "f.img", "BIG.1", "SMALL.2"}, s.dir()).status, 0);
    Result gone = RunTool({"get", "f.img", "BIG.1", "-"}, s.dir());
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("BIG.1: file not found (-4)"), std::string::npos) << gone.err;
    // note.9 differs from the stored name in case and padding, yet it must count as the same name.
    Result clash = RunTool({"mv", "f.img", "SMALL.2", "note.9"}, s.dir());
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("file exists (-5)"), std::string::npos);

    // rm of several names goes on past one that is missing and reports it.
    Result rm = RunTool({"rm", "f.img", "SMALL.2", "MISSING.3", "NOTE.9"}, s.dir());
    EXPECT_EQ(rm.status, 1);
    EXPECT_NE(rm.err.find("MISSING.3: file not found (-4)"), std::string::npos) << rm.err;
    // The missing name stood between two that exist, so an empty listing proves that both the one
    // before and the one after it were removed.
    EXPECT_EQ(Json(RunTool({"ls", "f.img", "--json"}, s.dir()))["files"].size(), 0u);
    EXPECT_EQ(Json(RunTool({"df", "f.img", "--json"}, s.dir()))["freeBlocks"], 2877);  // every data block: the whole data area
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);
}

TEST(Files, BadNamesAreUsageErrors) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    WriteText(s.Path("a.txt"), "a");
    // Covers a name that is too long, numbers just outside the range at 0 and 1000, a number that
    // is not digits, an empty name, an empty number and a missing dot.
    for (const char *name : {"TOOLONGNAME.1", "X.0", "X.1000", "X.abc", ".5", "X.", "NONUM"}) {
        Result r = RunTool({"put", "f.img", "a.txt", name}, s.dir());
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    EXPECT_EQ(RunTool({"format", "f.img", "--label", "TOO.LONG.LABEL", "--force"}, s.dir()).status, 2);
}

TEST(Files, FailuresLeaveTheVolumeConsistent) {
    Scratch s;
    // A file larger than the medium: refused at once when its size is known, medium full when it
    // comes from a device or a pipe, and nothing is kept of it.
    ASSERT_EQ(RunTool({"format", "p.img", "--kind", "perom-1fd5"}, s.dir()).status, 0);
    // 200000 bytes exceed even the raw 131072 bytes of this medium, so the file cannot fit however
    // the blocks are used.
    WriteFile(s.Path("huge.bin"), Pattern(200000, 3));
    Result full = RunTool({"put", "p.img", "huge.bin", "HUGE.1"}, s.dir());
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("huge.bin: needs 200000 bytes, "), std::string::npos) << full.err;
#ifndef _WIN32  // an endless device file (/dev/zero) exists on POSIX systems only
    // /dev/zero tells no size and never ends, so the command can stop only by noticing that the
    // medium is full.
    Result piped = RunTool({"put", "p.img", "/dev/zero", "HUGE.1"}, s.dir());
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("bytes free; nothing was stored"), std::string::npos) << piped.err;
#endif
    EXPECT_EQ(Json(RunTool({"ls", "p.img", "--json"}, s.dir()))["files"].size(), 0u);
    EXPECT_EQ(RunTool({"check", "p.img"}, s.dir()).status, 0);

    // Formatting over files needs --force; an unformatted image tells how to format it.
    WriteText(s.Path("a.txt"), "a");
    ASSERT_EQ(RunTool({"put", "p.img", "a.txt", "A.1"}, s.dir()).status, 0);
    // A.1 is what makes format refuse. This is a failure with status 1, not a usage error, as the
    // command itself is well formed.
    Result refuse = RunTool({"format", "p.img"}, s.dir());
    EXPECT_EQ(refuse.status, 1);
    EXPECT_NE(refuse.err.find("pass --force"), std::string::npos);
    EXPECT_EQ(RunTool({"format", "p.img", "--force", "--test"}, s.dir()).status, 0);
    EXPECT_EQ(Json(RunTool({"ls", "p.img", "--json"}, s.dir()))["files"].size(), 0u);

    // 737280 bytes is the size of floppy-720k alone among the kinds in the table, which is how the
    // hint can name a kind for an image that holds only zeros.
    WriteFile(s.Path("blank.img"), std::vector<uint8_t>(737280, 0));
    Result blank = RunTool({"ls", "blank.img"}, s.dir());
    EXPECT_EQ(blank.status, 1);
    EXPECT_NE(blank.err.find("medium not formatted (-6); format it with: strata-img format blank.img --kind floppy-720k"),
              std::string::npos)
        << blank.err;
    nlohmann::json info = Json(RunTool({"info", "blank.img", "--json"}, s.dir()));
    // info still describes a medium it cannot mount, giving as status the same -6 that ls puts in
    // its message.
    EXPECT_EQ(info["mounted"], false);
    EXPECT_EQ(info["status"], -6);
}

TEST(Files, ReadingCommandsNeverChangeTheImage) {
    Scratch s;
    for (const char *kind : {"floppy-1440k", "flash-2m", "card-1m"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(RunTool({"format", "r.img", "--kind", kind, "--force"}, s.dir()).status, 0);
        ASSERT_EQ(RunTool({"put", "r.img", "-", "A.1", "--kind", kind}, s.dir(), "abc").status, 0);
        // Taken after the put, so the comparison of the whole image below covers only the reading
        // commands.
        const std::vector<uint8_t> before = ReadFile(s.Path("r.img"));
        for (const char *cmd : {"ls", "info", "df", "check"}) EXPECT_EQ(RunTool({cmd, "r.img", "--kind", kind}, s.dir()).status, 0);
        EXPECT_EQ(RunTool({"get", "r.img", "A.1", "-", "--kind", kind}, s.dir()).out, "abc");
        EXPECT_EQ(ReadFile(s.Path("r.img")), before);
        std::filesystem::remove(s.Path("r.img"));
    }
}

// get with no destination writes into the current folder; -n never overwrites a local file, and
// without it a file replaced is told.
TEST(Files, GetIntoTheCurrentFolderKeepsOrReplacesLocalFilesAsAsked) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "NOTE.7"}, s.dir(), "stored").status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "LOG.1"}, s.dir(), "log").status, 0);

    Result here = RunTool({"get", "f.img", "note.7"}, s.dir());
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(ReadText(s.Path("NOTE.007")), "stored");
    // The local name comes from the stored one, not from the note.7 that was typed, and the count
    // is the length of "stored".
    EXPECT_TRUE(Contains(here.err, "wrote ./NOTE.007 (6 bytes)\n")) << here.err;

    WriteText(s.Path("NOTE.007"), "mine");
    WriteText(s.Path("kept.txt"), "mine too");
    // Tries both spellings of the option, before and after the names, with the destination implied
    // and given. Keeping a local file is what was asked for, so the status stays 0.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"get", "-n", "f.img", "NOTE.7"}, {"get", "f.img", "NOTE.7", "kept.txt", "--no-clobber"}}) {
        const Result kept = RunTool(args, s.dir());
        EXPECT_EQ(kept.status, 0) << kept.err;
        EXPECT_TRUE(Contains(kept.err, "NOTE.007: not written: ") && Contains(kept.err, " exists (-n keeps it)"))
            << kept.err;
    }
    EXPECT_EQ(ReadText(s.Path("NOTE.007")), "mine");
    EXPECT_EQ(ReadText(s.Path("kept.txt")), "mine too");
    // -n writes what is not there yet.
    const Result pattern = RunTool({"get", "f.img", "-n", "*.*"}, s.dir());
    EXPECT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_EQ(ReadText(s.Path("LOG.001")), "log");
    EXPECT_EQ(ReadText(s.Path("NOTE.007")), "mine");

    const Result replaced = RunTool({"get", "f.img", "NOTE.7", "kept.txt"}, s.dir());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(Contains(replaced.err, "wrote kept.txt (6 bytes), replacing the file that was there")) << replaced.err;
    EXPECT_EQ(ReadText(s.Path("kept.txt")), "stored");
}

// What an mtools user reaches for: bare names for scripts, a hint for '::', a clear usage error
// for a label set and cleared at once, and a write test that says what it found.
TEST(Files, MtoolsHabits) {
    Scratch s;
    const Result format = RunTool({"format", "f.img", "--kind", "perom-1fd5", "--test"}, s.dir());
    EXPECT_EQ(format.status, 0) << format.err;
    // The blocks tried are 0 and the powers of two below the block count. For 1024 blocks that is
    // 0 plus 1 to 512, ten powers, hence 11.
    EXPECT_TRUE(Contains(format.err, "write test passed: blocks 0, 1, 2, 4 ... 512 (11 of 1024) written and read back\n"))
        << format.err;
    ASSERT_EQ(RunTool({"put", "f.img", "-", "NOTES.7"}, s.dir(), "n").status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "LOG.1"}, s.dir(), "l").status, 0);

    // The whole output is compared, so a heading or a total would fail the test. NOTES comes
    // before LOG, the order in which they were stored and not the alphabetical one.
    EXPECT_EQ(RunTool({"ls", "-b", "f.img"}, s.dir()).out, "NOTES.007\nLOG.001\n");
    EXPECT_EQ(RunTool({"ls", "f.img", "--bare", "L*.*"}, s.dir()).out, "LOG.001\n");

    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"get", "f.img", "::NOTES.7", "-"}, {"ls", "f.img", "::*.*"}, {"put", "f.img", "-", "::NEW.1"}}) {
        const Result r = RunTool(args, s.dir(), "x");
        EXPECT_EQ(r.status, 2) << args[0];
        // Each argument list above holds one name with "::", so the search finds something to
        // dereference; a list added without one would break this. The hint must repeat that name
        // less its first two characters: NOTES.7 for ::NOTES.7.
        const std::string typed = *std::find_if(args.begin(), args.end(), [](const std::string &a) { return Contains(a, "::"); });
        EXPECT_TRUE(Contains(r.err, "a stored name is written without mtools' '::'") &&
                    Contains(r.err, "(the image is named first): " + typed.substr(2)))
            << r.err;
    }
    const Result both = RunTool({"label", "f.img", "X", "--clear"}, s.dir());
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Contains(both.err, "give a new label or --clear, not both")) << both.err;
}
