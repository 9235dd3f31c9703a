// Local file names outside any legacy code page on Windows: the image, the files copied in and
// out and the folder they go to keep their names exactly, as on Linux.
#ifdef _WIN32
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

// The names of the folder's entries as UTF-8, read through the wide calls.
std::set<std::string> Names(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::u8path(dir))) {
        names.insert(e.path().filename().u8string());
    }
    return names;
}

}  // namespace

TEST(UnicodeNames, ImagesLocalFilesAndFoldersKeepTheirNames) {
    Scratch s;
    const std::string image = "bild-\xCE\xA9.img";                      // bild-Ω.img
    const std::string local = "daten-\xC3\xBC" "ber-\xCE\xBC\xCE\xAD.bin";  // daten-über-μέ.bin
    const std::string folder = "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // папка
    const std::vector<uint8_t> data = Pattern(5000, 3);
    WriteFile(s.Path(local), data);
    ASSERT_EQ(Names(s.dir()).count(local), 1u);

    Result r = RunTool({"format", image, "--kind", "floppy-720k"}, s.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool({"put", image, local, "DATA.1"}, s.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool({"get", image, "DATA.1", local + ".back"}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(local + ".back"), std::string::npos) << r.err;  // messages name it in UTF-8
    std::filesystem::create_directory(std::filesystem::u8path(s.Path(folder)));
    r = RunTool({"get", image, "--all", folder}, s.dir());
    EXPECT_EQ(r.status, 0) << r.err;

    const std::set<std::string> names = Names(s.dir());
    EXPECT_EQ(names.count(image), 1u);
    EXPECT_EQ(names.count(local + ".back"), 1u);
    EXPECT_EQ(ReadFile(s.Path(local + ".back")), data);
    EXPECT_EQ(ReadFile(s.Path(folder + "/DATA.001")), data);
    EXPECT_EQ(Json(RunTool({"ls", image, "--json"}, s.dir()))["image"], image);
}
#endif
