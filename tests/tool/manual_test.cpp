// The manual pages (written by hand) held to the programs' own help texts, and the bash
// completion driven as bash drives it, on a real image.
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_runner.h"

using namespace tool_test;

namespace {

const std::string kTool = STRATA_IMG;
const std::string kSource = std::string(STRATA_EXAMPLES) + "/..";
const std::string kImgPage = kSource + "/tools/strata-img/doc/strata-img.1";
const std::string kMountPage = kSource + "/tools/strata-mount/doc/strata-mount.8";
const std::string kCompletion = kSource + "/tools/strata-img/doc/strata-img.bash";
// strata-mount is built beside strata-img when FUSE 3 is found.
const std::string kMount = std::filesystem::path(kTool).parent_path().parent_path().string() + "/strata-mount/strata-mount";

struct Shell {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs a bash script (given as it would be typed) and reads what it printed.
Shell Bash(const std::string &script) {
    FILE *p = ::popen(("bash -c \"$(cat <<'EOS'\n" + script + "\nEOS\n)\" 2>&1").c_str(), "r");
    Shell r;
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool Have(const std::string &program) { return Bash("command -v " + program + " >/dev/null").status == 0; }

// ---- the pages -----------------------------------------------------------------------------

// The text of roff source as a reader sees it, near enough to find words in: macro names,
// comments, font changes and quoting taken away, escapes read.
std::string Plain(const std::string &line) {
    std::string text = line;
    if (!text.empty() && text[0] == '.') {
        const size_t space = text.find(' ');
        text = space == std::string::npos ? "" : text.substr(space + 1);
        std::string unquoted;
        for (char c : text) {
            if (c != '"') unquoted += c;
        }
        text = unquoted;
    }
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\-", "-"},  {"\\(aq", "'"},
        {"\\(dq", "\""}, {"\\&", ""}, {"\\ ", " "}, {"\\e", "\\"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        for (const auto &[from, to] : escapes) {
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                done = true;
                break;
            }
        }
        if (!done) out += text[i++];
    }
    return out;
}

// A page's sections (.SH and .SS) by title, as plain text; a title of several names ("mer
// import, track import") stands under each.
std::map<std::string, std::string> Sections(const std::string &page) {
    std::map<std::string, std::string> sections;
    std::istringstream in(page);
    std::string line;
    std::vector<std::string> current;
    while (std::getline(in, line)) {
        if (line.rfind(".\\\"", 0) == 0) continue;
        if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) {
            current.clear();
            std::string title = Plain(line);
            for (size_t at; (at = title.find(", ")) != std::string::npos; title.erase(0, at + 2)) {
                current.push_back(title.substr(0, at));
            }
            current.push_back(title);
            continue;
        }
        for (const std::string &title : current) sections[title] += Plain(line) + "\n";
    }
    return sections;
}

// Whether text holds option (-f, --replace) as a word of its own, not as part of a longer one.
bool HasOption(const std::string &text, const std::string &option) {
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
        const size_t end = at + option.size();
        if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) return true;
    }
    return false;
}

// The options a text names: words that begin with - or -- and a letter.
std::set<std::string> OptionsIn(const std::string &text) {
    std::set<std::string> options;
    const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && part(text[i - 1]))) continue;
        size_t end = i + (text.compare(i, 2, "--") == 0 ? 2 : 1);
        if (end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]))) continue;
        while (end < text.size() && part(text[end])) ++end;
        options.insert(text.substr(i, end - i));
        i = end;
    }
    return options;
}

// The entries of a help text's section ("Options:", "Subcommands:"): the first word of each,
// options split at their commas (-f,--replace).
std::vector<std::string> HelpEntries(const std::string &help, const std::string &section) {
    std::vector<std::string> entries;
    std::istringstream in(help);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            on = line == section;
            continue;
        }
        if (!on || line.size() < 3 || line[2] == ' ') continue;
        std::string first = line.substr(2, line.find(' ', 2) - 2);
        for (size_t at; (at = first.find(',')) != std::string::npos; first.erase(0, at + 1)) {
            entries.push_back(first.substr(0, at));
        }
        entries.push_back(first);
    }
    return entries;
}

// Each command of strata-img, a group's subcommands as "mer export", with its help text.
void Commands(const Scratch &s, const std::vector<std::string> &path, std::map<std::string, std::string> &out) {
    std::vector<std::string> args = {"help"};
    args.insert(args.end(), path.begin(), path.end());
    const std::string help = RunTool(args, s.dir()).out;
    std::string name;
    for (const std::string &word : path) name += (name.empty() ? "" : " ") + word;
    out[name] = help;
    for (const std::string &sub : HelpEntries(help, "Subcommands:")) {
        std::vector<std::string> deeper = path;
        deeper.push_back(sub);
        Commands(s, deeper, out);
    }
}

TEST(Manual, EveryCommandAndOptionOfStrataImgIsInItsPage) {
    const std::map<std::string, std::string> page = Sections(ReadText(kImgPage));
    ASSERT_TRUE(page.count("OPTIONS")) << "no OPTIONS section";
    Scratch s;
    std::map<std::string, std::string> commands;
    Commands(s, {}, commands);
    ASSERT_GT(commands.size(), 15u);  // the tool itself, its commands and the groups' subcommands
    // Options every command has are told once, under OPTIONS; the others in the command's own section.
    const std::set<std::string> common = {"-h", "--help", "--kind", "--wait", "--force", "-q", "--quiet"};
    for (const auto &[command, help] : commands) {
        const bool group = !HelpEntries(help, "Subcommands:").empty();
        if (!command.empty() && !group) {
            EXPECT_TRUE(page.count(command)) << "no section for the command " << command;
        }
        for (const std::string &option : HelpEntries(help, "Options:")) {
            const bool shared = command.empty() || group || common.count(option);
            const std::string where = shared ? "OPTIONS" : command;
            const auto section = page.find(where);
            EXPECT_TRUE(section != page.end() && HasOption(section->second, option))
                << "strata-img " << command << " " << option << " is not in the page's section " << where;
        }
    }
    // And the other way round: every option a command's section names is one the command
    // takes (or one of those every command has), and OPTIONS names only options the tool has.
    std::set<std::string> every;
    for (const auto &[command, help] : commands) {
        for (const std::string &option : HelpEntries(help, "Options:")) every.insert(option);
    }
    for (const auto &[command, help] : commands) {
        const auto section = page.find(command.empty() ? "OPTIONS" : command);
        if (section == page.end()) continue;
        const std::vector<std::string> takes = HelpEntries(help, "Options:");
        for (const std::string &option : OptionsIn(section->second)) {
            const bool known = command.empty() ? every.count(option) > 0
                                               : common.count(option) > 0 ||
                                                     std::find(takes.begin(), takes.end(), option) != takes.end();
            EXPECT_TRUE(known) << "the page's section " << section->first << " names " << option
                               << ", which strata-img " << command << " does not take";
        }
    }
    // The page is of this version.
    const std::string version = RunTool({"--version"}, s.dir()).out;
    ASSERT_FALSE(version.empty());
    EXPECT_TRUE(Contains(ReadText(kImgPage), "\n.TH STRATA-IMG 1 ") &&
                Contains(ReadText(kImgPage), "\"" + version.substr(0, version.find('\n')) + "\""))
        << version;
    // The exit statuses the tool tells are the page's.
    EXPECT_TRUE(Contains(commands[""], "Exit status: 0 success, 1 the operation failed, 2 a usage error"));
    for (const char *status : {"0\nsuccess", "1\nthe operation failed", "2\na usage error"}) {
        EXPECT_TRUE(Contains(page.at("EXIT STATUS"), status)) << status;
    }
}

TEST(Manual, EveryOptionOfStrataMountIsInItsPage) {
    if (!std::filesystem::exists(kMount)) GTEST_SKIP() << "strata-mount is not built (no FUSE 3)";
    const std::map<std::string, std::string> page = Sections(ReadText(kMountPage));
    Shell help = Bash("'" + kMount + "' --help");
    ASSERT_EQ(help.status, 0) << help.out;
    const std::vector<std::string> options = HelpEntries(help.out, "Options:");
    ASSERT_GT(options.size(), 4u);
    for (const std::string &option : options) {
        EXPECT_TRUE(HasOption(page.at("OPTIONS"), option)) << option << " is not in strata-mount(8)";
    }
    const std::string version = Bash("'" + kMount + "' --version").out;
    EXPECT_TRUE(Contains(ReadText(kMountPage), "\"" + version.substr(0, version.find('\n')) + "\"")) << version;
    // The mount options its help lists under -o (a table of "name  what it does" lines, uid=N,
    // gid=N as one), each under MOUNT OPTIONS.
    std::vector<std::string> mountOptions;
    std::istringstream in(help.out);
    bool inO = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  -", 0) == 0) inO = line.rfind("  -o ", 0) == 0;
        const size_t at = line.find_first_not_of(' ');
        const size_t gap = line.find("  ", at);
        if (!inO || at != 32 || gap == std::string::npos) continue;
        for (std::string entry = line.substr(at, gap - at); !entry.empty();) {
            const size_t comma = entry.find(", ");
            std::string name = entry.substr(0, comma);
            name = name.substr(0, name.find('='));
            mountOptions.push_back(name);
            entry = comma == std::string::npos ? "" : entry.substr(comma + 2);
        }
    }
    EXPECT_GE(mountOptions.size(), 6u) << help.out;
    for (const std::string &option : mountOptions) {
        EXPECT_TRUE(HasOption(page.at("MOUNT OPTIONS"), option)) << option << " is not under MOUNT OPTIONS";
    }
    for (const char *option : {"rw", "auto_unmount"}) EXPECT_TRUE(HasOption(page.at("MOUNT OPTIONS"), option)) << option;
}

TEST(Manual, PagesFormatWithoutWarningsWithin80Columns) {
    if (!Have("groff") || !Have("man") || !Have("lexgrog")) GTEST_SKIP() << "groff, man or lexgrog is missing";
    for (const std::string &page : {kImgPage, kMountPage}) {
        // groff's warnings (as lintian asks for them), and a NAME section whatis can read.
        Shell warnings = Bash("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z '" + page +
                              "' >/dev/null && groff -man -ww -z '" + page + "'");
        EXPECT_EQ(warnings.status, 0) << page;
        EXPECT_EQ(warnings.out, "") << page;
        Shell whatis = Bash("lexgrog '" + page + "'");
        EXPECT_EQ(whatis.status, 0) << whatis.out;
        // Rendered for an 80-column terminal, and its source, every line fits.
        Shell rendered = Bash("MANWIDTH=80 man -l '" + page + "' | col -b");
        ASSERT_EQ(rendered.status, 0) << rendered.out;
        EXPECT_GT(rendered.out.size(), 2000u);
        for (const std::string &text : {rendered.out, ReadText(page)}) {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line)) {
                size_t columns = 0;  // characters, not bytes (the rendering holds UTF-8 hyphens)
                for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
                EXPECT_LE(columns, 80u) << page << ": " << line;
            }
        }
    }
}

// ---- the completion ------------------------------------------------------------------------

// What the completion offers, one a line, for the words of a command line given as bash array
// syntax (the last word is the one being completed: '' for an empty one), in folder dir.
std::string Complete(const std::string &dir, const std::string &words) {
    const Shell r = Bash("cd '" + dir + "' && source '" + kCompletion + "' && COMP_WORDS=('" + kTool + "' " + words +
                         ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && { _strata_img; } ; " +
                         "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done");
    return r.out;
}

TEST(Completion, CommandsOptionsKindsAndStoredNamesOnARealImage) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    for (const char *name : {"SMALL.1", "SMOKE.2", "MY FILE.3", "PLACEA.4"}) {
        ASSERT_EQ(RunTool({"put", "f.img", "-", name}, s.dir(), "x").status, 0) << name;
    }
    // A name no put makes: a backslash and a control byte (shown S\x5c\x01LLX.004).
    std::vector<uint8_t> image = ReadFile(s.Path("f.img"));
    const std::string from = "PLACEA  ", to = "S\\\x01LLX  ";
    int patched = 0;
    for (auto at = std::search(image.begin(), image.end(), from.begin(), from.end()); at != image.end();
         at = std::search(at, image.end(), from.begin(), from.end()), ++patched) {
        at = std::copy(to.begin(), to.end(), at);
    }
    ASSERT_GT(patched, 0);
    WriteFile(s.Path("f.img"), image);
    ASSERT_TRUE(Contains(RunTool({"ls", "f.img"}, s.dir()).out, "S\\x5c\\x01LLX.004"));
    WriteText(s.Path("local.txt"), "x");

    struct Case {
        const char *words;
        const char *offered;
    };
    const Case cases[] = {
        // Commands, a group's subcommands, and the topics of help.
        {"fo", "format\n"},
        {"mer ex", "export\n"},
        {"lab", "label\n"},
        {"help la", "label\n"},
        {"help mer ''", "export\nimport\n"},
        {"help tags ''", "dump\n"},
        // Options and their values: the word after --kind is a kind (also as --kind=K, which
        // bash splits at the '='), never the image.
        {"format g.img --kind floppy", "floppy-720k\nfloppy-1440k\n"},
        {"format g.img --kind = floppy", "floppy-720k\nfloppy-1440k\n"},
        {"mer export f.img X.1 --format ''", "csv\njson\n"},
        {"get --kind floppy-720k f.img SM", "SMALL.001\nSMOKE.002\n"},
        {"get --kind = floppy-720k f.img SM", "SMALL.001\nSMOKE.002\n"},
        {"get f.img --kind floppy-720k SM", "SMALL.001\nSMOKE.002\n"},
        // Stored names as ls shows them: one word with its blank, the backslashes of escapes
        // kept, whatever quoting the word was begun with, without regard to case.
        {"rm f.img SMO", "SMOKE.002\n"},
        {"rm f.img MY", "MY FILE.003\n"},
        {R"(rm f.img 'MY\ F')", "MY FILE.003\n"},
        {R"(rm f.img "'my f")", "MY FILE.003\n"},
        {R"(rm f.img "'S\x5c")", "S\\x5c\\x01LLX.004\n"},
        {R"(rm f.img 'S\\x5c\\x')", "S\\x5c\\x01LLX.004\n"},
        {"cat f.img ''", "SMALL.001\nSMOKE.002\nMY FILE.003\nS\\x5c\\x01LLX.004\n"},
        // Host files where a command takes them; nothing for a new label.
        {"put f.img lo", "local.txt\n"},
        {"label f.img SM", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(Complete(s.dir(), c.words), c.offered) << c.words;

    const std::string options = Complete(s.dir(), "check f.img --");
    for (const char *option : {"--json\n", "--force\n", "--kind\n"}) EXPECT_TRUE(Contains(options, option)) << option;
}

}  // namespace
