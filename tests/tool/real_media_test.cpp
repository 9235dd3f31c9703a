// Floppy drives and card-reader slots named in place of an image. On Windows they reach the
// library's drivers; here those drive the stand-in card-reader library, set up for the tool's
// process through LODE_EMU_SETUP with media backed by files of the scratch folder, so that what
// the tool wrote through a driver can be looked at afterwards as an image file. Elsewhere the
// names are refused.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// The stand-in set-up the tool's processes inherit while this lives; temporary files (the
// media's locks) in the scratch folder, so that tests running at once keep apart.
class StandIn {
 public:
    StandIn(const std::string &setup, const Scratch &s) {
        char tmp[MAX_PATH + 1];
        const DWORD n = GetEnvironmentVariableA("TMP", tmp, sizeof tmp);
        if (n > 0 && n < sizeof tmp) tmp_ = tmp;
        SetEnvironmentVariableA("LODE_EMU_SETUP", setup.c_str());
        SetEnvironmentVariableA("TMP", s.dir().c_str());
    }
    ~StandIn() {
        SetEnvironmentVariableA("LODE_EMU_SETUP", nullptr);
        SetEnvironmentVariableA("TMP", tmp_.empty() ? nullptr : tmp_.c_str());
    }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

 private:
    std::string tmp_;
};

struct MediumCase {
    const char *slot;      // as given to --reader
    const char *setup;     // LODE_EMU_SETUP with $ for the scratch folder
    const char *backing;   // the file that holds the medium afterwards
    const char *kind;      // the kind the driver's geometry gives
    const char *formatKind;  // --kind for format, or ""
};

std::string Expand(const std::string &text, const Scratch &s) {
    std::string out;
    for (char c : text) out += c == '$' ? s.dir() : std::string(1, c);
    return out;
}

class RealMedia : public ::testing::TestWithParam<MediumCase> {};

// Every command a user runs on a medium, through the driver of its slot; the medium's bytes
// are then the image file the stand-in keeps, which the tool reads back as an image.
TEST_P(RealMedia, CommandsWorkThroughTheDriverAsOnAnImage) {
    const MediumCase &c = GetParam();
    Scratch s;
    std::filesystem::create_directory(s.Path("card"));
    StandIn standIn(Expand(c.setup, s), s);
    const std::string slot = c.slot;

    std::vector<std::string> format{"format", "--reader", slot, "--label", "REAL"};
    if (*c.formatKind != '\0') format.insert(format.end(), {"--kind", c.formatKind});
    Result r = RunTool(format, s.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "formatted " + slot + " as " + c.kind)) << r.err;

    const std::vector<uint8_t> data = Pattern(3000, 7);
    WriteFile(s.Path("data.bin"), data);
    ASSERT_EQ(RunTool({"put", "--reader", slot, "data.bin", "DATA.1"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", slot, "-", "NOTE.2"}, s.dir(), "note").status, 0);  // the slot as the image itself
    r = RunTool({"mv", "--reader", slot, "NOTE.2", "MEMO.3"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;

    r = RunTool({"get", "--reader", slot, "DATA.1", "back.bin"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(s.Path("back.bin")), data);
    EXPECT_EQ(RunTool({"cat", "--reader", slot, "MEMO.3"}, s.dir()).out, "note");

    const std::vector<uint8_t> written = ReadFile(s.Path(c.backing));
    nlohmann::json info = Json(RunTool({"info", "--reader", slot, "--json"}, s.dir()));
    EXPECT_EQ(info["kind"], c.kind);
    EXPECT_EQ(info["image"], slot);
    nlohmann::json ls = Json(RunTool({"ls", "--reader", slot, "--json"}, s.dir()));
    ASSERT_EQ(ls["files"].size(), 2u) << ls.dump();
    r = RunTool({"check", "--reader", slot}, s.dir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "clean")) << r.out;
    EXPECT_EQ(RunTool({"df", "--reader", slot}, s.dir()).status, 0);
    // Reading commands leave the medium as it was.
    EXPECT_EQ(ReadFile(s.Path(c.backing)), written);

    // What the driver wrote is the volume: the same files read from the medium's bytes.
    const std::string image = c.backing + std::string(".img");
    WriteFile(s.Path(image), written);
    r = RunTool({"get", image, "DATA.1", "-", "--kind", c.kind}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), data);

    r = RunTool({"rm", "--reader", slot, "DATA.1"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json(RunTool({"ls", "--reader", slot, "--json"}, s.dir()))["files"].size(), 1u);

    // repair formats the volume again, which is safe only beside the copy it keeps of an image.
    r = RunTool({"repair", "--reader", slot}, s.dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "repair works on image files only")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Slots, RealMedia,
    ::testing::Values(MediumCase{"usb:0", "usb,0,flash,1,$/c.bin", "c.bin", "flash-1m", ""},
                      MediumCase{"usb:1", "usb,1,perom,1FD5,$/c.bin", "c.bin", "perom-1fd5", ""},
                      MediumCase{"ppi:0", "ppi,0,flash,2,$/c.bin", "c.bin", "flash-2m", ""},
                      MediumCase{"mmr:0", "mmr,0,perom,1F5B,$/c.bin", "c.bin", "perom-1f5b", ""},
                      MediumCase{"mmr:1", "mmr,1,card,$/card", "card/USERIMG.BIN", "card-1m", ""},
                      MediumCase{"mmr:3", "mmr,3,card,$/card", "card/USERIMG.BIN", "card-16m", "card-16m"},
                      MediumCase{"dps:1", "dps,1,card,$/card", "card/USERIMG.BIN", "card-1m", ""}),
    [](const ::testing::TestParamInfo<MediumCase> &i) {
        std::string name = i.param.slot;
        name[3] = '_';
        return name;
    });

// A medium that is missing, or not what the command line says, fails with a message naming it.
TEST(RealMediaRefusals, MissingReadersMediaAndDrivesAndWrongSlots) {
    Scratch s;
    std::filesystem::create_directory(s.Path("card"));
    struct Case {
        const char *setup;
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"", {"ls", "--reader", "usb:0"}, 1, "no such reader is connected"},
        {"usb", {"ls", "--reader", "usb:1"}, 1, "cartridge slot 1 of the USB cartridge reader holds no cartridge"},
        {"mmr", {"ls", "--reader", "mmr:3"}, 1, "memory-card slot 3 of the USB media reader holds no memory card"},
        {"mmr,1,card,$/card", {"ls", "--reader", "mmr:1"}, 1, "holds no USERIMG.BIN; make one with: strata-img format mmr:1"},
        {"usb,0,flash,1,$/c.bin", {"format", "--reader", "usb:0", "--kind", "perom-1f5b"}, 2, "holds flash-1m"},
        {"usb,0,flash,1,$/c.bin", {"ls", "--reader", "usb:0"}, 1, "usb:0: medium not formatted (-6); format it with: strata-img format usb:0 --kind flash-1m"},
        {"", {"ls", "--reader", "mmr:2"}, 2, "has slots 0 (cartridge), 1 and 3 (memory cards)"},
        {"", {"ls", "--reader", "zip:0"}, 2, "not a reader's slot"},
        {"", {"ls", "--reader"}, 2, "--reader needs a slot"},
        // Wine has no floppy drives: the driver's real kernel calls find none.
        {"", {"ls", "A:"}, 1, "drive A: cannot be opened"},
        {"", {"format", "b:", "--kind", "floppy-720k"}, 1, "drive B: cannot be opened"},
    };
    for (const Case &c : cases) {
        StandIn standIn(Expand(c.setup, s), s);
        const Result r = RunTool(c.args, s.dir());
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    }
    // Nothing was made where a command failed.
    EXPECT_FALSE(std::filesystem::exists(s.Path("card/USERIMG.BIN")));
}

// The destructive write test reads back from the medium what it wrote through the driver.
TEST(RealMediaWriteTest, FormatTestRunsThroughTheDriver) {
    Scratch s;
    StandIn standIn(Expand("usb,0,perom,1FDA,$/c.bin", s), s);
    Result r = RunTool({"format", "--reader", "usb:0", "--test"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "formatted usb:0 as perom-1fda")) << r.err;
    EXPECT_EQ(RunTool({"check", "--reader", "usb:0"}, s.dir()).status, 0);
}

// A medium holding something else is formatted only with --force, as an image file is.
TEST(RealMediaRefusals, ForeignDataNeedsForce) {
    Scratch s;
    std::vector<uint8_t> foreign(1024 * 1024, 0xFF);
    for (size_t i = 0; i < 4096; ++i) foreign[i] = static_cast<uint8_t>(i * 7);
    WriteFile(s.Path("c.bin"), foreign);
    StandIn standIn(Expand("usb,0,flash,1,$/c.bin", s), s);
    Result r = RunTool({"format", "--reader", "usb:0"}, s.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "usb:0 holds data that is not a Strata volume")) << r.err;
    EXPECT_EQ(ReadFile(s.Path("c.bin")), foreign);
    r = RunTool({"format", "--reader", "usb:0", "--force"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunTool({"check", "--reader", "usb:0"}, s.dir()).status, 0);
}

}  // namespace

#else

// The drivers reach real hardware on Windows only: a drive or reader named here is refused as a
// usage error, and a file whose name only looks like a slot is an image file.
TEST(RealMediaRefusals, NamedMediaAreWindowsOnly) {
    Scratch s;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"ls", "A:"}, {"format", "b:", "--kind", "floppy-720k"}, {"ls", "--reader", "usb:0"}, {"put", "--reader=mmr:1", "-", "X.1"}}) {
        const Result r = RunTool(args, s.dir());
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_TRUE(Has(r.err, "on Windows only")) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(s.Path("b:")));
    ASSERT_EQ(RunTool({"format", "usb:0", "--kind", "floppy-720k"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"ls", "usb:0"}, s.dir()).status, 0);
    EXPECT_TRUE(Has(RunTool({"ls", "--reader", "usb:7"}, s.dir()).err, "has slots 0 and 1"));
}

#endif
