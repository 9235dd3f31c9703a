// The manual page written at build time and the bash completion.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

const std::string kTool = STRATA_IMG;
const std::string kCompletion = std::string(STRATA_EXAMPLES) + "/../tools/strata-img/doc/strata-img.bash";

// What the completion offers for the words of a command line (the last one being completed), in
// folder dir.
std::string Complete(const std::string &dir, const std::string &words) {
    // Fills in what bash would set before calling a completion function. COMP_CWORD is the index
    // of the last word: "mer ex" gives three words with the tool, so 2. With an empty COMPREPLY,
    // printf still prints one newline, so no offer reads as "\n", not as an empty string.
    const std::string script = "cd '" + dir + "' && source '" + kCompletion + "' && COMP_WORDS=('" + kTool + "' " +
                               words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && { _strata_img; } ; " +
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    // popen hands the line to sh first. The quoted 'EOS' keeps that shell from expanding the
    // script's $ and quotes, and the double quotes around $(cat ...) pass it to bash as one
    // argument.
    FILE *p = ::popen(("bash -c \"$(cat <<'EOS'\n" + script + "\nEOS\n)\"").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p != nullptr) ::pclose(p);
    return out;
}

}  // namespace

TEST(Manual, ThePageHoldsEveryCommandsHelp) {
    // The page is looked for in the folder of the tool's binary.
    const std::string page = ReadText(kTool.substr(0, kTool.find_last_of('/')) + "/strata-img.1");
    // Searching backwards from position 0 can match only at the very start of the page.
    EXPECT_EQ(page.rfind(".TH STRATA-IMG 1", 0), 0u);
    for (const char *section : {".SS format", ".SS put", ".SS check", ".SS repair", ".SS label", ".SS mer export", ".SS tags dump"}) {
        EXPECT_NE(page.find(section), std::string::npos) << section;
    }
    Scratch s;
    const std::string help = RunTool({"help", "repair"}, s.dir()).out;
    // The first line of the tool's own help is the sample, so a page built from other text fails
    // here.
    const std::string firstLine = help.substr(0, help.find('\n'));
    EXPECT_NE(page.find(firstLine), std::string::npos) << firstLine;
    EXPECT_NE(page.find("Exit status: 0 the volume is consistent"), std::string::npos);
}

TEST(Completion, CommandsOptionsKindsAndStoredNames) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "SMALL.1"}, s.dir(), "x").status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "SMOKE.2"}, s.dir(), "y").status, 0);
    EXPECT_EQ(Complete(s.dir(), "fo"), "format\n");
    EXPECT_EQ(Complete(s.dir(), "mer ex"), "export\n");
    EXPECT_NE(Complete(s.dir(), "check f.img --").find("--json\n"), std::string::npos);
    EXPECT_NE(Complete(s.dir(), "check f.img --").find("--force\n"), std::string::npos);
    // g.img does not exist here, so the kinds are offered without an image to read.
    EXPECT_EQ(Complete(s.dir(), "format g.img --kind floppy"), "floppy-720k\nfloppy-1440k\n");
    // Names are offered as stored, with the number padded to three digits: SMALL.1 comes back as
    // SMALL.001.
    EXPECT_EQ(Complete(s.dir(), "get f.img SM"), "SMALL.001\nSMOKE.002\n");
    EXPECT_EQ(Complete(s.dir(), "rm f.img SMO"), "SMOKE.002\n");
    EXPECT_EQ(Complete(s.dir(), "lab"), "label\n");
    EXPECT_EQ(Complete(s.dir(), "label f.img SM"), "\n");  // nothing offered
}
