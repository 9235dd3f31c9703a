// Which kind an image is, and what the tool refuses to do to an image that is not a Strata
// volume or not of the kind the user says.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// The first sector of a FAT floppy as a formatter writes it: a jump, the OEM name, 512 bytes
// per sector, and the boot signature.
std::vector<uint8_t> FatFloppy() {
    std::vector<uint8_t> image(1474560, 0);
    const uint8_t head[] = {0xEB, 0x3C, 0x90, 'M', 'T', 'O', 'O', 'L', 'S', '4', '1', 0x00, 0x02, 0x01, 0x01, 0x00, 0x02};
    std::copy(std::begin(head), std::end(head), image.begin());
    image[510] = 0x55, image[511] = 0xAA;
    image[512] = 0xF0, image[513] = 0xFF, image[514] = 0xFF;  // the first FAT
    return image;
}

}  // namespace

TEST(Kind, PeromGeometriesAreToldApartByTheVolumeHeader) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "p.img", "--kind", "perom-1f5b"}, s.dir()).status, 0);
    WriteFile(s.Path("f"), Pattern(3000, 4));
    // No --kind needed once it is formatted, and a contradicting one is refused, naming the kind.
    ASSERT_EQ(RunTool({"put", "p.img", "f", "A.1"}, s.dir()).status, 0);
    Result wrong = RunTool({"put", "p.img", "f", "B.1", "--kind", "perom-1fa4"}, s.dir());
    EXPECT_EQ(wrong.status, 2) << wrong.err;
    EXPECT_TRUE(Contains(wrong.err, "holds a volume formatted as perom-1f5b")) << wrong.err;
    EXPECT_EQ(Json(RunTool({"ls", "p.img", "--json"}, s.dir()))["files"].size(), 1u);
    EXPECT_EQ(Json(RunTool({"info", "p.img", "--json"}, s.dir()))["kind"], "perom-1f5b");
    // --force reads it as the user says (a deliberate reinterpretation).
    Result forced = RunTool({"info", "p.img", "--kind", "perom-1fa4", "--force", "--json"}, s.dir());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Json(forced)["kind"], "perom-1fa4");

    // The other geometry of that size is recognised as well.
    ASSERT_EQ(RunTool({"format", "q.img", "--kind", "perom-1fa4"}, s.dir()).status, 0);
    EXPECT_EQ(Json(RunTool({"info", "q.img", "--json"}, s.dir()))["kind"], "perom-1fa4");

    // A blank image of a size two kinds have needs --kind.
    for (int fill : {0x00, 0xFF}) {
        WriteFile(s.Path("blank.img"), std::vector<uint8_t>(512 * 1024, static_cast<uint8_t>(fill)));
        Result blank = RunTool({"ls", "blank.img"}, s.dir());
        EXPECT_EQ(blank.status, 2);
        EXPECT_TRUE(Contains(blank.err, "perom-1f5b") && Contains(blank.err, "perom-1fa4") &&
                    Contains(blank.err, "is blank; say which with --kind"))
            << blank.err;
    }
}

TEST(Kind, OneMebibyteImagesOfEitherKindNeedNoKind) {
    Scratch s;
    for (const char *kind : {"flash-1m", "card-1m"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(RunTool({"format", "x.img", "--kind", kind}, s.dir()).status, 0);
        Result info = RunTool({"info", "x.img", "--json"}, s.dir());
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(Json(info)["kinds"], nlohmann::json::array({"flash-1m", "card-1m"}));
        EXPECT_TRUE(Contains(RunTool({"info", "x.img"}, s.dir()).out, "flash-1m, card-1m: it can be any of them"));
        std::filesystem::remove(s.Path("x.img"));
    }
}

TEST(Kind, AForeignImageIsNeverFormattedWithoutForce) {
    Scratch s;
    const std::vector<uint8_t> fat = FatFloppy();
    WriteFile(s.Path("fat.img"), fat);
    Result ls = RunTool({"ls", "fat.img"}, s.dir());
    EXPECT_EQ(ls.status, 1);
    EXPECT_TRUE(Contains(ls.err, "holds data that is not a Strata volume (a FAT boot sector at byte 0)")) << ls.err;
    EXPECT_FALSE(Contains(ls.err, "format it with")) << ls.err;

    Result format = RunTool({"format", "fat.img", "--kind", "floppy-1440k"}, s.dir());
    EXPECT_EQ(format.status, 1);
    EXPECT_TRUE(Contains(format.err, "a FAT boot sector at byte 0") && Contains(format.err, "--force")) << format.err;
    EXPECT_EQ(ReadFile(s.Path("fat.img")), fat);
    // Any data that is not blank counts, wherever it is.
    std::vector<uint8_t> data(737280, 0);
    data[300000] = 7;
    WriteFile(s.Path("data.img"), data);
    Result other = RunTool({"format", "data.img"}, s.dir());
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(Contains(other.err, "from byte 300000")) << other.err;
    EXPECT_EQ(ReadFile(s.Path("data.img")), data);

    EXPECT_EQ(RunTool({"format", "fat.img", "--kind", "floppy-1440k", "--force"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"check", "fat.img"}, s.dir()).status, 0);

    // The kind is told from the first bytes, but what an image holds is told from all of it.
    Result listed = RunTool({"ls", "data.img"}, s.dir());
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(Contains(listed.err, "not a Strata volume (bytes that are neither erased nor zero from byte 300000"))
        << listed.err;
    EXPECT_FALSE(Contains(listed.err, "format it with")) << listed.err;
    std::vector<uint8_t> two(512 * 1024, 0xFF);
    two[400000] = 0;
    WriteFile(s.Path("two.img"), two);
    Result which = RunTool({"ls", "two.img"}, s.dir());
    EXPECT_EQ(which.status, 2);
    EXPECT_TRUE(Contains(which.err, "from byte 400000, and no volume header; say which with --kind")) << which.err;

    // Only a blank image gets the hint to format it.
    WriteFile(s.Path("blank.img"), std::vector<uint8_t>(737280, 0));
    Result blank = RunTool({"ls", "blank.img"}, s.dir());
    EXPECT_EQ(blank.status, 1);
    EXPECT_TRUE(Contains(blank.err, "format it with: strata-img format blank.img --kind floppy-720k")) << blank.err;
    EXPECT_EQ(RunTool({"format", "blank.img"}, s.dir()).status, 0);
}
