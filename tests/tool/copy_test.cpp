// put, get, cat, rm, ls and mv as mtools users reach for them: several files and patterns per
// command, space checked before writing, replacing on a full medium, and host files that keep
// what they had.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_runner.h"

// Runs the tool as a child process on image files in a scratch folder and judges it by exit
// status, standard output, error text and the files left behind. Each test formats its own image
// first, then builds on what its earlier commands stored, so steps cannot be reordered freely.
// Set-up steps use ASSERT because what follows would mean nothing without them. Status 1 stands
// for a command that failed or was only partly done, 2 for one refused as wrongly used. The
// interruption test starts the tool itself instead of through RunTool, as it needs the process id
// while the tool is still running.
extern char **environ;

using namespace tool_test;

namespace {

// Asks the tool itself through ls --json, so names come back in stored form, with a three-digit
// number, and in listing order. Callers compare whole vectors, which makes that order part of what
// they check.
std::vector<std::string> StoredFiles(const Scratch &s, const std::string &image) {
    std::vector<std::string> out;
    const nlohmann::json ls = Json(RunTool({"ls", image, "--json"}, s.dir()));
    for (const auto &f : ls["files"]) out.push_back(f["file"]);
    return out;
}

// Built from the byte range, so zero bytes are kept and the result can be compared with the
// captured output of get.
std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(Copy, SeveralFilesPerPutUnderTheirBaseNames) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    std::filesystem::create_directories(s.Path("d"));
    WriteText(s.Path("notes.txt"), "notes");
    WriteText(s.Path("log.7"), "log seven");
    WriteText(s.Path("d/AVeryLongName.12"), "long");
    WriteText(s.Path("d/x.1000"), "x");
    Result put = RunTool({"put", "f.img", "notes.txt", "log.7", "d/AVeryLongName.12", "d/x.1000"}, s.dir());
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.err.find("stored log.7 as LOG.007 (9 bytes)"), std::string::npos) << put.err;
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"NOTES.001", "LOG.007", "AVERYLON.012", "X.001"}));

    // Without a number of its own the next free one is taken; a clash is an error for all,
    // before anything is stored, unless -f.
    WriteText(s.Path("notes.txt"), "notes again");
    Result clash = RunTool({"put", "f.img", "notes.txt", "log.7"}, s.dir());
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("LOG.007: file exists (-5); nothing was stored"), std::string::npos) << clash.err;
    EXPECT_EQ(StoredFiles(s, "f.img").size(), 4u);
    WriteText(s.Path("log.7"), "log replaced");
    ASSERT_EQ(RunTool({"put", "f.img", "notes.txt", "log.7", "-f"}, s.dir()).status, 0);
    // cat prints in directory order: LOG.007 replaced in its own entry, NOTES.002 a new one.
    EXPECT_EQ(RunTool({"cat", "f.img", "NOTES.2", "LOG.7"}, s.dir()).out, "log replacednotes again");

    // Two host files that come out as one stored name.
    WriteText(s.Path("d/log.7"), "other");
    Result twice = RunTool({"put", "f.img", "log.7", "d/log.7", "-f"}, s.dir());
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("would both be stored as LOG.007"), std::string::npos) << twice.err;

    // One host file and a name, as before, or --name when the name is also a host file.
    ASSERT_EQ(RunTool({"put", "f.img", "notes.txt", "ONE.5"}, s.dir()).status, 0);
    WriteText(s.Path("TWO.6"), "a host file named like a stored one");
    ASSERT_EQ(RunTool({"put", "f.img", "notes.txt", "--name", "TWO.6"}, s.dir()).status, 0);
    EXPECT_EQ(RunTool({"cat", "f.img", "TWO.6"}, s.dir()).out, "notes again");
    EXPECT_EQ(RunTool({"put", "f.img", "-"}, s.dir(), "x").status, 2);

    // --name with a pattern: * stands for each base name, a number part of * for its number.
    ASSERT_EQ(RunTool({"put", "f.img", "notes.txt", "log.7", "--name", "D*.*"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "notes.txt", "log.7", "--name", "*X.5"}, s.dir()).status, 0);
    const std::vector<std::string> all = StoredFiles(s, "f.img");
    for (const char *name : {"DNOTES.001", "DLOG.007", "NOTESX.005", "LOGX.005"}) {
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    }
    EXPECT_EQ(RunTool({"put", "f.img", "notes.txt", "log.7", "--name", "LONGNAME*.9"}, s.dir()).status, 2);
}

TEST(Copy, PatternsAndAllSelectStoredFiles) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    // Each file holds its own name as content, so the checks below can tell which stored file
    // ended up where.
    for (const char *name : {"LOG1.1", "LOG2.7", "NOTES.7", "DATA.3"}) {
        ASSERT_EQ(RunTool({"put", "f.img", "-", name}, s.dir(), name).status, 0);
    }
    // The pattern is in small letters and the stored names in capitals: matching ignores case. The
    // count in the last line of the listing covers the matches only, 2 of the 4 files.
    Result ls = RunTool({"ls", "f.img", "log*.*"}, s.dir());
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("LOG1.001"), std::string::npos);
    EXPECT_NE(ls.out.find("LOG2.007"), std::string::npos);
    EXPECT_EQ(ls.out.find("NOTES"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("2 files"), std::string::npos);

    std::filesystem::create_directories(s.Path("out"));
    // Patterns and plain names can be mixed. The 7 in *.7 matches the stored number 007, and the
    // host files get the stored form of the name, such as LOG2.007.
    Result get = RunTool({"get", "f.img", "*.7", "DATA.3", "out"}, s.dir());
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(ReadText(s.Path("out/LOG2.007")), "LOG2.7");
    EXPECT_EQ(ReadText(s.Path("out/NOTES.007")), "NOTES.7");
    EXPECT_EQ(ReadText(s.Path("out/DATA.003")), "DATA.3");
    // LOG1.001 matches neither argument, so it must not come along.
    EXPECT_FALSE(std::filesystem::exists(s.Path("out/LOG1.001")));
    // Several files go into a folder only.
    EXPECT_EQ(RunTool({"get", "f.img", "*.7", "file.txt"}, s.dir()).status, 2);

    std::filesystem::create_directories(s.Path("all"));
    ASSERT_EQ(RunTool({"get", "f.img", "--all", "all"}, s.dir()).status, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.Path("all")), {}), 4);

    // A pattern that matches nothing is told and fails the command; the rest is still done.
    Result rm = RunTool({"rm", "f.img", "LOG?.*", "NOPE*"}, s.dir());
    // The status is 1 although two files were removed: one pattern without a match is enough to
    // fail the command.
    EXPECT_EQ(rm.status, 1);
    EXPECT_NE(rm.err.find("no stored file matches 'NOPE*'"), std::string::npos) << rm.err;
    EXPECT_NE(rm.err.find("removed LOG1.001"), std::string::npos) << rm.err;
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"NOTES.007", "DATA.003"}));
    EXPECT_EQ(RunTool({"ls", "f.img", "Z*"}, s.dir()).status, 1);

    // The file that exists is still written to standard output, and the complaint goes to standard
    // error, so the output holds nothing but file content. The message repeats the name as typed,
    // MISSING.1.
    Result cat = RunTool({"cat", "f.img", "DATA.3", "MISSING.1"}, s.dir());
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out, "DATA.3");
    EXPECT_NE(cat.err.find("MISSING.1: file not found (-4)"), std::string::npos);
}

TEST(Copy, MvForceReplacesAndCaseCanChange) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "OLD.1"}, s.dir(), "old").status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "NEW.2"}, s.dir(), "new").status, 0);
    // The same rule as for put: an existing target is kept unless forced. The message shows the
    // target in its stored form.
    Result refused = RunTool({"mv", "f.img", "OLD.1", "NEW.2"}, s.dir());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("NEW.002: file exists (-5); -f replaces it"), std::string::npos) << refused.err;
    // The new name is stored in the case it was typed in, new.002, even though it replaces
    // NEW.002. One entry remains, and its content, old, shows that it is the moved file that
    // survived.
    ASSERT_EQ(RunTool({"mv", "f.img", "OLD.1", "new.2", "-f"}, s.dir()).status, 0);
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"new.002"}));
    EXPECT_EQ(RunTool({"cat", "f.img", "NEW.2"}, s.dir()).out, "old");
    // The target name matches the source itself when case is ignored. That must not count as an
    // existing file, so no -f is needed.
    ASSERT_EQ(RunTool({"mv", "f.img", "NEW.2", "New.2"}, s.dir()).status, 0);
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"New.002"}));
    // Without even a change of case there is nothing to rename, and the command fails.
    EXPECT_EQ(RunTool({"mv", "f.img", "New.2", "New.2"}, s.dir()).status, 1);
    // With the directory's first block full the commit that would carry the case in one step
    // rewrites another block: the rename goes through a scratch name, and leaves none behind.
    std::vector<std::string> put = {"put", "f.img"};
    // K10.1 to K39.1 add 30 entries behind New.002, which stays in the first directory block.
    for (int i = 10; i < 40; ++i) {
        WriteText(s.Path("K" + std::to_string(i) + ".1"), "k");
        put.push_back("K" + std::to_string(i) + ".1");
    }
    ASSERT_EQ(RunTool(put, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"mv", "f.img", "New.2", "NEW.2"}, s.dir()).status, 0);
    std::vector<std::string> files = StoredFiles(s, "f.img");
    // 30 K files and the renamed one. A scratch name left behind would make it 32, and a lost
    // entry 30.
    EXPECT_EQ(files.size(), 31u);
    EXPECT_EQ(std::count(files.begin(), files.end(), "NEW.002"), 1);
    EXPECT_EQ(RunTool({"cat", "f.img", "new.2"}, s.dir()).out, "old");
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);
}

TEST(Copy, SpaceIsCheckedFirstAndInputIsStreamed) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-1440k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "ONE.1"}, s.dir(), "1").status, 0);
    const std::vector<uint8_t> before = ReadFile(s.Path("f.img"));
    const int freeBlocks = Json(RunTool({"df", "f.img", "--json"}, s.dir()))["freeBlocks"];
    const size_t room = static_cast<size_t>(freeBlocks) * 510;
    WriteFile(s.Path("big.bin"), std::vector<uint8_t>(room + 1, 7));
    Result big = RunTool({"put", "f.img", "big.bin", "BIG.1"}, s.dir());
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("big.bin: needs " + std::to_string(room + 1) + " bytes, " + std::to_string(room) +
                           " bytes free; nothing was stored"),
              std::string::npos)
        << big.err;
    EXPECT_EQ(ReadFile(s.Path("f.img")), before);  // nothing was written

    // An endless device is written as it comes, in bounded memory, and nothing of it is kept.
    Result zero = RunTool({"put", "f.img", "/dev/zero", "ZERO.1"}, s.dir());
    EXPECT_EQ(zero.status, 1);
    // It is read before anything is written, up to the space there is.
    EXPECT_NE(zero.err.find("/dev/zero: more than the " + std::to_string(room) + " bytes free; nothing was stored"),
              std::string::npos)
        << zero.err;
#ifndef __SANITIZE_ADDRESS__  // shadow memory makes every process large
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, (2 * 1474560 + 8 * 1048576) / 1024) << "peak kB of a child";
#endif
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"ONE.001"}));

    // Exactly the room there is fits; the counts say "1 byte".
    EXPECT_EQ(RunTool({"rm", "f.img", "ONE.1"}, s.dir()).status, 0);
    WriteFile(s.Path("fits.bin"), std::vector<uint8_t>(room + 510, 9));
    EXPECT_EQ(RunTool({"put", "f.img", "fits.bin", "FITS.1"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"rm", "f.img", "FITS.1"}, s.dir()).status, 0);
    Result one = RunTool({"put", "f.img", "-", "ONE.1"}, s.dir(), "1");
    EXPECT_NE(one.err.find("stored ONE.001 (1 byte)"), std::string::npos) << one.err;
    Result ls = RunTool({"ls", "f.img"}, s.dir());
    EXPECT_NE(ls.out.find("1 byte "), std::string::npos) << ls.out;
    EXPECT_EQ(ls.out.find("1 bytes"), std::string::npos) << ls.out;
}

// A replaced file is released by the commit that stores its new copy, so the two must fit at
// once: what cannot is refused before anything is written, the old file kept; removed first, the
// new one fits.
TEST(Copy, AReplaceThatCannotFitBesideTheOldCopyIsRefused) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    const int freeBlocks = Json(RunTool({"df", "f.img", "--json"}, s.dir()))["freeBlocks"];
    const size_t room = static_cast<size_t>(freeBlocks) * 510;
    const std::vector<uint8_t> oldData = Pattern(room * 45 / 100, 1), newData = Pattern(room * 60 / 100, 2);
    WriteFile(s.Path("old.bin"), oldData);
    WriteFile(s.Path("new.bin"), newData);
    ASSERT_EQ(RunTool({"put", "f.img", "old.bin", "F.1"}, s.dir()).status, 0);
    const std::vector<uint8_t> before = ReadFile(s.Path("f.img"));
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"put", "f.img", "new.bin", "F.1", "-f"}, {"put", "f.img", "-", "F.1", "-f"}}) {
        SCOPED_TRACE(args[2]);
        const Result r = RunTool(args, s.dir(), Text(newData));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "nothing was stored")) << r.err;
        EXPECT_EQ(ReadFile(s.Path("f.img")), before);
    }
    ASSERT_EQ(RunTool({"rm", "f.img", "F.1"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "new.bin", "F.1"}, s.dir()).status, 0);
    EXPECT_EQ(Text(newData), RunTool({"get", "f.img", "F.1", "-"}, s.dir()).out);
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);
}

TEST(Copy, LocalFilesKeepModeOwnerAndLinks) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "N.1"}, s.dir(), "new content").status, 0);

    WriteText(s.Path("private.txt"), "old");
    ASSERT_EQ(chmod(s.Path("private.txt").c_str(), 0600), 0);
    // Only root may give a file to another user, so the owner is checked in root runs only. User
    // and group differ, so a mix-up of the two would show.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(s.Path("private.txt").c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(RunTool({"get", "f.img", "N.1", "private.txt"}, s.dir()).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(s.Path("private.txt").c_str(), &st), 0);
    // The mask takes in the set-user, set-group and sticky bits as well, so none of them may
    // appear either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(ReadText(s.Path("private.txt")), "new content");

    // A hard-linked target is written in place: both names see the new content.
    WriteText(s.Path("a.txt"), "old");
    std::filesystem::create_hard_link(s.Path("a.txt"), s.Path("b.txt"));
    ASSERT_EQ(RunTool({"get", "f.img", "N.1", "a.txt"}, s.dir()).status, 0);
    EXPECT_EQ(ReadText(s.Path("b.txt")), "new content");
    // Had get renamed a new file over a.txt, the count would be 1 and b.txt would still say old.
    EXPECT_EQ(std::filesystem::hard_link_count(s.Path("a.txt")), 2u);

    // A new file gets the permissions of the umask, as cp gives.
    const mode_t mask = umask(022);
    ASSERT_EQ(RunTool({"get", "f.img", "N.1", "fresh.txt"}, s.dir()).status, 0);
    umask(mask);
    ASSERT_EQ(stat(s.Path("fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Signals get while it writes its temporary file: the process ends, and neither the temporary
// file nor a changed target is left.
TEST(Copy, InterruptedGetLeavesNoDebris) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "c.img", "--kind", "card-16m"}, s.dir()).status, 0);
    // A large file keeps get busy writing long enough for the polling below to see its temporary
    // file.
    WriteFile(s.Path("big.bin"), Pattern(15000000, 5));
    ASSERT_EQ(RunTool({"put", "c.img", "big.bin", "BIG.1"}, s.dir()).status, 0);
    for (int signal : {SIGTERM, SIGINT}) {
        WriteText(s.Path("target.bin"), "the old target");
        bool caught = false;
        // Catching the tool in the middle of a write is a matter of timing, so each signal gets up
        // to 20 attempts.
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            std::vector<std::string> argv{STRATA_IMG, "get", "c.img", "BIG.1", "target.bin"};
            std::vector<char *> cargv;
            // The pointers refer into the strings of argv, so argv must neither grow nor go away
            // before the spawn.
            for (std::string &a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The child starts in the scratch folder, where the relative names c.img and
            // target.bin are found, while this process stays where it is.
            posix_spawn_file_actions_addchdir_np(&actions, s.dir().c_str());
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&actions);
            // The temporary name ends in the tool's process id, so it is known only after the
            // spawn.
            const std::string temporary = s.Path("target.bin.strata-img-" + std::to_string(pid));
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!std::filesystem::exists(temporary) && std::chrono::steady_clock::now() < give_up) {
                // A child that has already ended is collected here. The waitpid after the loop
                // then finds no child and leaves status at 0, which is not looked at because
                // caught is still false.
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // The loop also ends on the time limit or when the child exits, so the file is looked
            // for again before the signal is sent.
            if (std::filesystem::exists(temporary)) {
                kill(pid, signal);
                caught = true;
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!caught) continue;
            EXPECT_FALSE(std::filesystem::exists(temporary)) << "signal " << signal;
            // The tool has to die of the signal itself, not exit with a code after cleaning up, so
            // that its parent can see what ended it.
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal);
                EXPECT_EQ(ReadText(s.Path("target.bin")), "the old target");
            } else {
                caught = false;  // it had finished writing: try again
            }
        }
        EXPECT_TRUE(caught) << "get was never caught writing, signal " << signal;
    }
}

// An input that fails part way (reading /proc/self/mem fails at once) stores nothing, and a
// file it was to replace stays.
TEST(Copy, AFailedInputStoresNothing) {
    Scratch s;
    ASSERT_EQ(RunTool({"format", "f.img", "--kind", "floppy-720k"}, s.dir()).status, 0);
    ASSERT_EQ(RunTool({"put", "f.img", "-", "KEEP.1"}, s.dir(), "kept").status, 0);
    // The first command would add a new name, the second would replace KEEP.1. The checks after
    // the loop cover both: no NEW.001, and KEEP.001 with its old content.
    for (const std::vector<std::string> &cmd :
         {std::vector<std::string>{"put", "f.img", "/proc/self/mem", "NEW.1"},
          {"put", "f.img", "/proc/self/mem", "KEEP.1", "-f"}}) {
        Result r = RunTool(cmd, s.dir());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot read /proc/self/mem"), std::string::npos) << r.err;
    }
    EXPECT_EQ(StoredFiles(s, "f.img"), (std::vector<std::string>{"KEEP.001"}));
    EXPECT_EQ(RunTool({"cat", "f.img", "KEEP.1"}, s.dir()).out, "kept");
    // Blocks written before the failure must not be left in a state that check complains about.
    EXPECT_EQ(RunTool({"check", "f.img"}, s.dir()).status, 0);
}
