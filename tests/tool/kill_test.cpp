// A strata-img killed in the middle of a change leaves the image as a power cut there would: on
// every kind, put, put -f over a file, rm, mv (to a new name, over a file with -f, and to its own
// name in another case) and label are killed at each of their writes to the image (before the
// write, or half-way through a long one). Each is one commit of the library: every file then reads
// back as it was or as the command would have left it (the target's old bytes or its new ones, no
// other file changed, no scratch name such as ~NEWTMP~ beside them), the label is the old one or
// the new one, and `check` exits 0 with no error:
// what a cut leaves is finished by the next mount (told as such), or is space no file holds (a
// note). One more put needs no --force, and repair leaves the image clean with every file.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

#include "every_kind.h"
#include "medium/image_kind.h"
#include "tool_runner.h"

using namespace tool_test;

namespace {

constexpr int kKilled = 128 + 9;  // RunTool's status for a SIGKILL

// Runs the tool so that it is killed at its write number write (from 1), after tear per mille
// of that write's whole pages.
Result RunKilledAt(const std::vector<std::string> &args, const std::string &dir, long write, long tear) {
    ScopedEnv env;
    env.Preload(STRATA_KILL_AT_WRITE);
    env.Set("STRATA_KILL_AT_WRITE", std::to_string(write));
    env.Set("STRATA_KILL_TEAR", std::to_string(tear));
    return RunTool(args, dir);
}

using Files = std::map<std::string, std::vector<uint8_t>>;  // stored name -> contents

// What a command may leave: any of these sets of files (before it, after it), and any of these
// labels (the last one: after it).
struct Change {
    const char *name;
    std::vector<std::string> args;  // after the image
    std::vector<Files> outcomes;
    std::vector<std::string> labels = {"CUT"};
};

// The errors check reports.
std::vector<std::string> Errors(const nlohmann::json &check) {
    std::vector<std::string> errors;
    for (const auto &f : check["findings"]) {
        if (f["severity"] == "error") errors.push_back(f["message"]);
    }
    return errors;
}

class KillAtEveryWrite : public testing::TestWithParam<strata_img::ImageKind> {
 protected:
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin() + 2, {"--kind", GetParam().name});
        return RunTool(args, s.dir());
    }

    // The index of the image's label among labels, or -1.
    int LabelOutcome(const std::vector<std::string> &labels) {
        const std::string shown = Json(Run({"label", "i.img", "--json"}))["label"];
        for (size_t i = 0; i < labels.size(); ++i) {
            if (shown == labels[i]) return static_cast<int>(i);
        }
        ADD_FAILURE() << "the image has the label '" << shown << "'";
        return -1;
    }

    // check exits 0 and finds no error; its report.
    nlohmann::json ExpectNoDamage() {
        const Result check = Run({"check", "i.img", "--json"});
        EXPECT_EQ(check.status, 0) << check.out;
        nlohmann::json report = Json(check);
        EXPECT_EQ(Errors(report), std::vector<std::string>{});
        return report;
    }

    // Which of the outcomes the image holds, or -1; every file is read back in full.
    int Outcome(const std::vector<Files> &outcomes) {
        nlohmann::json ls = Json(Run({"ls", "i.img", "--json"}));
        Files stored;
        for (const auto &f : ls["files"]) {
            const std::string name = f["file"];
            const Result get = Run({"get", "i.img", name, "-"});
            EXPECT_EQ(get.status, 0) << name << ": " << get.err;
            stored[name] = std::vector<uint8_t>(get.out.begin(), get.out.end());
        }
        for (size_t i = 0; i < outcomes.size(); ++i) {
            if (stored == outcomes[i]) return static_cast<int>(i);
        }
        std::string names;
        for (const auto &[name, data] : stored) names += " " + name + "(" + std::to_string(data.size()) + ")";
        ADD_FAILURE() << "the image holds" << names;
        return -1;
    }

    Scratch s;
};

TEST_P(KillAtEveryWrite, LeavesTheImageAsAPowerCutThere) {
    const strata_img::ImageKind &k = GetParam();
    // Each run tears writes at other places; STRATA_KILL_SEED repeats a run that failed.
    const char *fixed = std::getenv("STRATA_KILL_SEED");
    const unsigned seed = fixed ? static_cast<unsigned>(std::atol(fixed)) : static_cast<unsigned>(time(nullptr));
    srandom(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const size_t block = static_cast<size_t>(k.geometry.blockSize);
    const Files before = {{"A.001", Pattern(block / 2, 1)}, {"B.002", Pattern(5 * block, 2)}, {"C.003", Pattern(300, 3)}};
    ASSERT_EQ(RunTool({"format", "i.img", "--kind", k.name, "--label", "CUT"}, s.dir()).status, 0);
    for (const auto &[name, data] : before) {
        WriteFile(s.Path("local"), data);
        ASSERT_EQ(Run({"put", "i.img", "local", name}).status, 0);
    }
    const std::vector<uint8_t> image = ReadFile(s.Path("i.img"));
    const std::vector<uint8_t> newFile = Pattern(9 * block + 11, 4);
    WriteFile(s.Path("new.bin"), newFile);

    Files afterPut = before, afterReplace = before, afterRm = before, afterMv = before, afterOver = before,
          afterCase = before;
    afterPut["D.004"] = newFile;
    afterReplace["B.002"] = newFile;
    afterOver.erase("C.003");
    afterOver["A.001"] = before.at("C.003");
    afterRm.erase("B.002");
    afterMv.erase("C.003");
    afterMv["E.005"] = before.at("C.003");
    afterCase.erase("C.003");
    afterCase["c.003"] = before.at("C.003");
    const std::vector<Change> changes = {
        {"put", {"put", "i.img", "new.bin", "D.4"}, {before, afterPut}},
        {"put -f", {"put", "i.img", "-f", "new.bin", "B.2"}, {before, afterReplace}},
        {"rm", {"rm", "i.img", "B.2"}, {before, afterRm}},
        {"mv -f", {"mv", "i.img", "-f", "C.3", "A.1"}, {before, afterOver}},
        {"mv", {"mv", "i.img", "C.3", "E.5"}, {before, afterMv}},
        // The case only: one commit, so never the scratch name of a rename in two steps.
        {"mv case", {"mv", "i.img", "C.3", "c.3"}, {before, afterCase}},
        {"label", {"label", "i.img", "NEWLABEL"}, {before}, {"CUT", "NEWLABEL"}},
    };
    for (const Change &c : changes) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 2, {"--kind", k.name});
        int cuts = 0;
        bool ended = false;
        for (long write = 1; !ended && write < 10000; ++write) {
            // Before the write, and part way through it (a random whole number of its pages).
            for (const long tear : {0L, 1 + static_cast<long>(random() % 999)}) {
                SCOPED_TRACE(std::string(c.name) + " killed at write " + std::to_string(write) + " after " +
                             std::to_string(tear) + " per mille of it");
                WriteFile(s.Path("i.img"), image);
                const Result r = RunKilledAt(args, s.dir(), write, tear);
                if (r.status == 0) {  // fewer writes than that: the command ran to its end
                    EXPECT_EQ(Outcome(c.outcomes), static_cast<int>(c.outcomes.size()) - 1);
                    EXPECT_EQ(LabelOutcome(c.labels), static_cast<int>(c.labels.size()) - 1);
                    ended = true;
                    break;
                }
                ASSERT_EQ(r.status, kKilled) << r.err;
                ++cuts;
                ExpectNoDamage();
                const int outcome = Outcome(c.outcomes);
                if (outcome < 0 || LabelOutcome(c.labels) < 0) continue;
                // The image stays writable without --force; a writer's mount finishes what the
                // cut began.
                const Result put = Run({"put", "i.img", "new.bin", "Z.9"});
                ASSERT_EQ(put.status, 0) << put.err;
                if (ExpectNoDamage()["blocks"]["leaked"] != 0) {
                    const Result repair = Run({"repair", "i.img", "--no-backup"});
                    ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
                    EXPECT_EQ(ExpectNoDamage()["blocks"]["leaked"], 0);
                }
                Files withZ = c.outcomes[static_cast<size_t>(outcome)];
                withZ["Z.009"] = newFile;
                EXPECT_EQ(Outcome({withZ}), 0);
            }
        }
        EXPECT_GT(cuts, 0) << c.name << " made no write";
        std::cout << k.name << " " << c.name << ": killed at " << cuts << " points\n";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KillAtEveryWrite, EVERY_KIND);

}  // namespace
