// Stored names: what put, mv and import accept, and how names a crafted image holds are shown,
// found again and written out.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// A floppy image whose directory holds the given 8-byte names (files "content N") and label:
// the files are stored under placeholder names, which are then overwritten in the image bytes
// (every copy: the directory and its journal).
void CraftImage(const Scratch &s, const std::vector<std::string> &names, const std::string &label,
                int lastNumber = 1) {
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k", "--label", "PLACEHLD"}, s.dir()).status, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(RunTool({"put", "f.img", "-", "PLACE" + std::to_string(100 + i) + ".1"}, s.dir(),
                          "content " + std::to_string(i)).status, 0);
    }
    std::vector<uint8_t> image = ReadFile(s.Path("f.img"));
    int number = 1;
    auto replace = [&](const std::string &from, const std::string &to) {
        ASSERT_EQ(to.size(), 8u);
        int found = 0;
        for (auto at = std::search(image.begin(), image.end(), from.begin(), from.end()); at != image.end();
             at = std::search(at + 8, image.end(), from.begin(), from.end())) {
            std::copy(to.begin(), to.end(), at);
            if (number != 1) {  // the entry's number, little-endian, 4 bytes before its name
                at[-4] = static_cast<uint8_t>(number & 0xFF);
                at[-3] = static_cast<uint8_t>(number >> 8);
            }
            ++found;
        }
        ASSERT_GT(found, 0) << from;
    };
    for (size_t i = 0; i < names.size(); ++i) {
        if (i + 1 == names.size()) number = lastNumber;
        replace("PLACE" + std::to_string(100 + i), names[i]);
    }
    number = 1;
    replace("PLACEHLD", label);
    WriteFile(s.Path("f.img"), image);
}

std::string Bytes(const char *text, size_t size) { return std::string(text, size); }

// No byte a terminal could take for a control: plain ASCII and line ends, and with utf8 set
// also UTF-8 characters from U+00A0 (local file names the tool made from stored names).
bool TerminalSafe(const std::string &text, bool utf8 = false) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u <= 0x7E) continue;
        if (u == '\n') continue;
        if (utf8 && (u == 0xC2 || u == 0xC3) && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0xBF && !(u == 0xC2 && next < 0xA0)) {
                ++i;
                continue;
            }
        }
        return false;
    }
    return true;
}

}  // namespace

TEST(Names, NamesThatCannotBeFileNamesAreRefused) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    WriteText(s.Path("a.txt"), "a");
    WriteText(s.Path("m.csv"), "coord1,coord2\n1,2\n");
    ASSERT_EQ(RunTool({"put", "f.img", "a.txt", "GOOD.1"}, s.dir()).status, 0);
    const char *bad[] = {"../../Z.1", "A/B.1", "A\\x5cB.1", "A\\B.1", "A*.1", "Q?.1", "C:D.1", "Q\"Q.1",
                         "L<.1",      "G>.1",  "P|.1",      "T\tB.1", "E\x1b.1", "\\x00X.1", " LEAD.1", "NONUM"};
    for (const char *name : bad) {
        for (const std::vector<std::string> &cmd :
             {std::vector<std::string>{"put", "f.img", "a.txt", name}, {"mv", "f.img", "GOOD.1", name},
              {"mer", "import", "f.img", "m.csv", name}}) {
            Result r = RunTool(cmd, s.dir());
            EXPECT_EQ(r.status, 2) << cmd[0] << " " << name << ": " << r.err;
            EXPECT_TRUE(TerminalSafe(r.err)) << r.err;
        }
    }
    nlohmann::json ls = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    ASSERT_EQ(ls["files"].size(), 1u);
    EXPECT_EQ(ls["files"][0]["file"], "GOOD.001");

    // Other characters are kept as given: blanks inside, points, Latin-1 (typed as UTF-8).
    for (const char *name : {"A B.2", "x.y.3", "CAF\xc3\x89.4"}) {
        EXPECT_EQ(RunTool({"put", "f.img", "a.txt", name}, s.dir()).status, 0) << name;
    }
    ls = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    ASSERT_EQ(ls["files"].size(), 4u);
    EXPECT_EQ(ls["files"][1]["file"], "A B.002");
    EXPECT_EQ(ls["files"][2]["file"], "x.y.003");
    EXPECT_EQ(ls["files"][3]["file"], "CAF\\xc9.004");
    EXPECT_EQ(ls["files"][3]["nameText"], "CAF\xc3\x89");
    EXPECT_EQ(ls["files"][3]["nameHex"], "434146c9");
    EXPECT_EQ(RunTool({"get", "f.img", "caf\xc3\x89.4", "-"}, s.dir()).out, "a");
}

TEST(Names, CraftedNamesAreShownEscapedAndEveryOneCanBeReached) {
    Scratch s;
    const std::vector<std::string> names = {"../../Z ", "\x1b[31mX  ", Bytes("SM\0LL   ", 8), "CAF\xc9    ",
                                            " A B\\C  ", "\x9b" "2J     ", "BIGNUM  "};
    // The last one with a number no path can carry (the library reads above 999 as 999).
    CraftImage(s, names, "D\x1b]0;x\x07 ", 5000);

    Result ls = RunTool({"ls", "f.img"}, s.dir());
    ASSERT_EQ(ls.status, 0) << ls.err;
    EXPECT_TRUE(TerminalSafe(ls.out)) << ls.out;
    for (const char *shown : {"Volume D\\x1b]0;x\\x07 in", "../../Z.001", "\\x1b[31mX.001", "SM\\x00LL.001",
                              "CAF\\xc9.001", "\\x20A B\\x5cC.001", "\\x9b2J.001", "BIGNUM.5000"}) {
        EXPECT_NE(ls.out.find(shown), std::string::npos) << shown << "\n" << ls.out;
    }

    Result lsJson = RunTool({"ls", "f.img", "--json"}, s.dir());
    ASSERT_EQ(lsJson.status, 0) << lsJson.err;
    EXPECT_TRUE(TerminalSafe(lsJson.out));
    nlohmann::json j = Json(lsJson);
    EXPECT_EQ(j["labelHex"], "441b5d303b7807");
    ASSERT_EQ(j["files"].size(), names.size());
    EXPECT_EQ(j["files"][2]["nameHex"], "534d004c4c");
    EXPECT_EQ(j["files"][3]["nameText"], "CAF\xc3\x89");

    // Every name ls shows is found by get and cat.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string shown = j["files"][i]["file"];
        Result got = RunTool({"get", "f.img", shown, "-"}, s.dir());
        EXPECT_EQ(got.status, 0) << shown << ": " << got.err;
        EXPECT_EQ(got.out, "content " + std::to_string(i)) << shown;
        EXPECT_EQ(RunTool({"cat", "f.img", shown}, s.dir()).out, "content " + std::to_string(i)) << shown;
    }

    // get into a folder writes inside it only, under safe names, and says which were changed.
    std::filesystem::create_directories(s.Path("a/b/out"));
    Result all = RunTool({"get", "../../../f.img", "--all", "."}, s.Path("a/b/out"));
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(TerminalSafe(all.err, true)) << all.err;
    EXPECT_NE(all.err.find("../../Z.001 is not a safe local file name; writing it as .._.._Z.001"), std::string::npos)
        << all.err;
    EXPECT_FALSE(std::filesystem::exists(s.Path("a/Z.001")));
    std::vector<std::string> written;
    for (const auto &e : std::filesystem::directory_iterator(s.Path("a/b/out"))) {
        written.push_back(e.path().filename().string());
    }
    std::sort(written.begin(), written.end());
#ifdef _WIN32
    // Not yet on Windows: host file names outside ASCII go through the ANSI code page there, so
    // CAF\xc9 is written under another name than CAFE with an acute accent.
    written.erase(written.begin() + 2);
    EXPECT_EQ(written, (std::vector<std::string>{".._.._Z.001", "BIGNUM.5000", "SM_LL.001", "_2J.001", "_A B_C.001",
                                                 "_[31mX.001"}));
#else
    EXPECT_EQ(written, (std::vector<std::string>{".._.._Z.001", "BIGNUM.5000", "CAF\xc3\x89.001", "SM_LL.001",
                                                 "_2J.001", "_A B_C.001", "_[31mX.001"}));
#endif
    EXPECT_EQ(ReadText(s.Path("a/b/out/SM_LL.001")), "content 2");

    // rm and mv take the shown names too, a NUL in the name included.
    Result mv = RunTool({"mv", "f.img", "SM\\x00LL.1", "SMALL.1"}, s.dir());
    EXPECT_EQ(mv.status, 0) << mv.err;
    EXPECT_EQ(RunTool({"get", "f.img", "SMALL.1", "-"}, s.dir()).out, "content 2");
    EXPECT_EQ(RunTool({"mv", "f.img", "\\x1b[31mX.001", "RED.1"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"mv", "f.img", "bignum.5000", "BIGNUM.9"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"cat", "f.img", "BIGNUM.9"}, s.dir()).out, "content 6");
    EXPECT_EQ(RunTool({"rm", "f.img", "\\x20A B\\x5cC.001", "\\x9b2J.1", "../../Z.1"}, s.dir()).status, 0);
    j = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    std::vector<std::string> left;
    for (const auto &f : j["files"]) left.push_back(f["file"]);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"BIGNUM.009", "CAF\\xc9.001", "RED.001", "SMALL.001"}));
}

TEST(Names, CraftedWildcardsAndNumberZeroAreReachedByTheShownName) {
    Scratch s;
    // The last entry's number field 0x8000 (the bit of an entry being written) reads as 0.
    CraftImage(s, {"W?LD*   ", "HALF    "}, "LABEL   ", 0x8000);
    nlohmann::json j = Json(RunTool({"ls", "f.img", "--json"}, s.dir()));
    ASSERT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][0]["file"], "W\\x3fLD\\x2a.001");
    EXPECT_EQ(j["files"][1]["file"], "HALF.000");
    for (size_t i = 0; i < 2; ++i) {
        const std::string shown = j["files"][i]["file"];
        Result got = RunTool({"get", "f.img", shown, s.Path("got")}, s.dir());
        EXPECT_EQ(got.status, 0) << shown << ": " << got.err;
        EXPECT_EQ(ReadText(s.Path("got")), "content " + std::to_string(i)) << shown;
        Result rm = RunTool({"rm", "f.img", shown, "--force"}, s.dir());  // the half-written entry is an error
        EXPECT_EQ(rm.status, 0) << shown << ": " << rm.err;
    }
    EXPECT_EQ(Json(RunTool({"ls", "f.img", "--json"}, s.dir()))["files"].size(), 0u);
}

TEST(Names, CheckInfoAndRepairShowCraftedNamesAndLabelEscaped) {
    Scratch s;
    // The number above 999 makes the volume inconsistent, so that repair has work to report.
    CraftImage(s, {"\x1b[31mX  ", "B\x07\xc9     ", "BIG\x1bNUM "}, "D\x1b]0;x\x07 ", 5000);
    const std::vector<uint8_t> crafted = ReadFile(s.Path("f.img"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {{"check", "f.img"}, {"volume D\\x1b]0;x\\x07,", "BIG\\x1bNUM.5000"}},
        {{"info", "f.img"}, {"label          D\\x1b]0;x\\x07\n"}},
        {{"label", "f.img"}, {"D\\x1b]0;x\\x07\n"}},
        {{"repair", "f.img"}, {"with its label D\\x1b]0;x\\x07", "kept      \\x1b[31mX.001", "B\\x07\\xc9.001"}},
    };
    for (const Case &c : cases) {
        Result r = RunTool(c.args, s.dir());
        EXPECT_TRUE(TerminalSafe(r.out) && TerminalSafe(r.err)) << c.args[0] << ":\n" << r.out << r.err;
        for (const std::string &shown : c.shown) {
            EXPECT_NE(r.out.find(shown), std::string::npos) << c.args[0] << ": " << shown << "\n" << r.out;
        }
    }
#ifndef _WIN32
    // The image's own path is outside input too: check and repair print it escaped.
    const std::string titled = "\x1b]0;t\x07.img";
    for (const char *command : {"check", "repair"}) {
        WriteFile(s.Path(titled), crafted);
        Result r = RunTool({command, titled}, s.dir());
        EXPECT_TRUE(TerminalSafe(r.out) && TerminalSafe(r.err)) << command << ":\n" << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "\\x1b]0;t\\x07.img")) << command << ":\n" << r.out;
    }
#endif
    // A write is refused with the first error, whose file name is shown escaped too: the crafted
    // file's first block (2 bytes before its name) is sent outside the data area.
    std::vector<uint8_t> outside = crafted;
    const std::string big = "BIG\x1bNUM ";
    for (auto at = std::search(outside.begin(), outside.end(), big.begin(), big.end()); at != outside.end();
         at = std::search(at + 8, outside.end(), big.begin(), big.end())) {
        at[-2] = 0xFF;
        at[-1] = 0x7F;
    }
    WriteFile(s.Path("f.img"), outside);
    Result put = RunTool({"put", "f.img", "-", "NEW.1"}, s.dir(), "new");
    EXPECT_EQ(put.status, 1);
    EXPECT_TRUE(TerminalSafe(put.err)) << put.err;
    EXPECT_NE(put.err.find("(BIG\\x1bNUM.5000: "), std::string::npos) << put.err;
    WriteFile(s.Path("f.img"), crafted);  // as it was before repair
    Result check = RunTool({"check", "f.img", "--json"}, s.dir());
    EXPECT_TRUE(TerminalSafe(check.out)) << check.out;
    nlohmann::json j = Json(check);
    EXPECT_EQ(j["label"], "D\\x1b]0;x\\x07");
    EXPECT_EQ(j["labelHex"], "441b5d303b7807");
    ASSERT_EQ(j["files"].size(), 3u);
    EXPECT_EQ(j["files"][0]["file"], "\\x1b[31mX.001");
    EXPECT_EQ(j["files"][1]["fileHex"], "4207c92e303031");
    EXPECT_EQ(j["files"][1]["fileText"], "B\x07\xc3\x89.001");
    Result info = RunTool({"info", "f.img", "--json"}, s.dir());
    EXPECT_TRUE(TerminalSafe(info.out)) << info.out;
    j = Json(info);
    EXPECT_EQ(j["volume"]["label"], "D\\x1b]0;x\\x07");
    EXPECT_EQ(j["volume"]["labelHex"], "441b5d303b7807");
}

// A stored name that is a device Windows reserves (whatever follows the point) is written under a
// safe name by get into a folder, --all and get without a destination, which say so.
TEST(Names, ReservedDeviceNamesAreNoSafeLocalNames) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"NUL.1", "NUL_.001"},       {"con.2", "con_.002"},     {"COM1.3", "COM1_.003"},
        {"LPT\xc2\xb9.4", "LPT\xc2\xb9_.004"}, {"CONOUT$.5", "CONOUT$_.005"}, {"PRN.X.6", "PRN_.X.006"},
        {"NULL.7", "NULL.007"},      {"COM10.8", "COM10.008"},
    };
    for (const auto &[name, local] : names) {
        ASSERT_EQ(RunTool({"put", "f.img", "-", name}, s.dir(), name).status, 0) << name;
    }
    std::filesystem::create_directory(s.Path("out"));
    const Result all = RunTool({"get", "f.img", "--all", "out"}, s.dir());
    EXPECT_EQ(all.status, 0) << all.err;
    for (const auto &[name, local] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadText(s.Path("out/" + local)), name);
        const bool renamed = local.find('_') != std::string::npos;
        EXPECT_EQ(Contains(all.err, "is not a safe local file name; writing it as " + local), renamed) << all.err;
    }
    const Result here = RunTool({"get", "f.img", "nul.1"}, s.dir());
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_TRUE(Contains(here.err, "NUL.001 is not a safe local file name; writing it as NUL_.001")) << here.err;
    EXPECT_EQ(ReadText(s.Path("NUL_.001")), "NUL.1");
}

#ifndef _WIN32  // Windows file names cannot hold control characters
// A host file name is a name from outside too: messages show its control bytes escaped.
TEST(Names, HostFileNamesInMessagesAreEscaped) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    const std::string evil = "t\x1b]0;owned\x07.csv";
    WriteText(s.Path(evil), "coord1,coord2\n1,2\n");
    ASSERT_EQ(RunTool({"put", "f.img", "-", "A.1"}, s.dir(), "a").status, 0);
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"put", "f.img", evil},                    // its base name is no stored name
             {"put", "f.img", evil, "B.1", "-f"},       // stored: no host name in the message
             {"get", "f.img", "A.1", evil},             // wrote it
             {"get", "f.img", "A.1", "no\x1b[2Jdir/x"}, // cannot create it
             {"mer", "import", "f.img", evil, "C.1"},   // stored, then a bad table
             {"put", "f.img", "missing\x9b" "2J"},      // cannot open it (a C1 control, raw)
             {"get", "f.img", "A.1", "B.1", "\x1b[1mnot-a-folder"}}) {
        const Result r = RunTool(args, s.dir());
        SCOPED_TRACE(args[0]);
        EXPECT_TRUE(TerminalSafe(r.err)) << r.err;
        EXPECT_FALSE(Contains(r.err, "\x1b")) << r.err;
    }
    const Result wrote = RunTool({"get", "f.img", "A.1", evil}, s.dir());
    EXPECT_TRUE(Contains(wrote.err, "wrote t\\x1b]0;owned\\x07.csv (1 byte), replacing the file that was there"))
        << wrote.err;
    // A name typed with escapes is echoed as typed, not escaped again.
    const Result typed = RunTool({"get", "f.img", "SM\\x00LL.1", "-"}, s.dir());
    EXPECT_EQ(typed.status, 1);
    EXPECT_TRUE(Contains(typed.err, "SM\\x00LL.1: file not found (-4)")) << typed.err;
}
#endif
