// A dump a few blocks short or padded (a failing reader) is read as check reads it: the reading
// commands work with one line saying what is missing or extra, the writing ones refuse.
#include <filesystem>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

// Each case builds a good image holding one file, changes its length behind the tool's back, then
// runs the readers before the writers on that same damaged image.
TEST(MisSized, ReadingCommandsReadAShortOrPaddedDumpAndWritersRefuse) {
    struct Case {
        const char *kind;
        long change;  // bytes added (negative: cut off the end)
        // Looked for right after "i.img " as a substring, so a case may give just the start of the
        // message.
        const char *note;
    };
    // The byte count in each note follows from change: -3 * 1024 must be told as 3072 bytes
    // shorter, and 1 must give the singular "1 byte".
    const Case cases[] = {
        {"flash-2m", -3 * 1024, "is 3072 bytes shorter than a flash-2m image (a partial read?): its missing tail is read as erased"},
        {"flash-2m", 1000, "is 1000 bytes longer than a flash-2m image: the bytes past its end are not read"},
        {"floppy-720k", -512, "is 512 bytes shorter than a floppy-720k image"},
        {"perom-1fd5", 1, "is 1 byte longer than a perom-1fd5 image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.change));
        Scratch s;
        ASSERT_EQ(RunTool({"format", "i.img", "--kind", c.kind}, s.dir()).status, 0);
        const std::vector<uint8_t> data = Pattern(1000, 5);
        WriteFile(s.Path("a.bin"), data);
        ASSERT_EQ(RunTool({"put", "i.img", "a.bin", "A.1"}, s.dir()).status, 0);
        // Signed, so that a negative change shortens the file; resize_file cuts the end off or
        // pads it with zeros.
        const auto size = static_cast<long>(std::filesystem::file_size(s.Path("i.img")));
        std::filesystem::resize_file(s.Path("i.img"), static_cast<uintmax_t>(size + c.change));
        // Taken after the resize: this is the state each refused write must leave.
        const std::vector<uint8_t> dump = ReadFile(s.Path("i.img"));
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"ls", "i.img"}, {"df", "i.img"}, {"info", "i.img"}, {"cat", "i.img", "A.1"}, {"get", "i.img", "A.1", "-"},
                 {"label", "i.img"}}) {
            SCOPED_TRACE(args[0]);
            std::vector<std::string> withKind = args;
            withKind.insert(withKind.end(), {"--kind", c.kind});
            const Result r = RunTool(withKind, s.dir());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Contains(r.err, std::string("i.img ") + c.note)) << r.err;
            EXPECT_TRUE(Contains(r.err, "strata-img repair")) << r.err;
            // The cut must not reach A.1's data, as all 1000 bytes are expected back.
            if (args[0] == "get") {
                EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), data);
            }
        }
        // With a new name, label writes. The mv after rm still has its A.1 only because rm was
        // refused.
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"put", "i.img", "a.bin", "B.1"}, {"rm", "i.img", "A.1"}, {"mv", "i.img", "A.1", "C.1"}, {"label", "i.img", "X"}}) {
            SCOPED_TRACE(args[0]);
            std::vector<std::string> withKind = args;
            withKind.insert(withKind.end(), {"--kind", c.kind});
            const Result r = RunTool(withKind, s.dir());
            EXPECT_NE(r.status, 0);
            // A nonzero status alone could come from another error; the message ties it to the
            // size.
            EXPECT_TRUE(Contains(r.err, "strata-img repair brings it to its size")) << r.err;
            EXPECT_EQ(ReadFile(s.Path("i.img")), dump);
        }
    }
}
