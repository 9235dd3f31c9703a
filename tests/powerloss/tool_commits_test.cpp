// Power cut at every program and erase of the tools' one-commit changes (a replacing write of the
// same size, larger, smaller, with a change of case, onto a medium where the old and the new copy
// cannot both fit; a rename onto a file in the same and in another directory block, a change of
// case, a rename to a free name; the label) on the 1.44 MB floppy, two PEROM cartridges, the 1 MiB
// and 2 MiB flash cartridges and the 16 MiB card: the changed file holds its old bytes or its new
// ones, no other file changes and no block leaks; the same with a failed read, program or erase
// in place of the cut. The pairs of cuts run only when STRATA_POWERLOSS_PAIRS is set to 1.
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cut_runner.h"

using strata::emu::Geometry;
using strata::emu::Medium;
using namespace strata::powerloss;

namespace {

size_t Payload(const Geometry &g) { return static_cast<size_t>(g.blockSize) - 2; }

// Data blocks a file can take on a freshly formatted medium (on flash all data sectors but the
// spare).
int UsableBlocks(const Geometry &g) {
    if (!g.flash) return g.blockCount - g.dataStart;
    return (g.sectorCount - g.headerSectors - 1) * (65536 / g.blockSize);
}

// File number 300: its two bytes change in separate cells.
Workload Replace(const Geometry &g) {
    const size_t p = Payload(g);
    return {"replace",
            {CreateStep("A.1", Content(1, 100)), CreateStep("T.300", Content(2, 2 * p)), CreateStep("Z.2", Content(3, p + 9))},
            {ReplaceStep("T.300", Content(4, 2 * p)), ReplaceStep("T.300", Content(5, 4 * p + 7)),
             ReplaceStep("t.300", Content(6, p / 2)), ReplaceStep("NEW.7", Content(7, 300))}};
}

// The medium holds three blocks beside T: a replace of T with as many blocks as it has cannot
// keep both copies and must leave T as it was.
Workload ReplaceFull(const Geometry &g) {
    const size_t p = Payload(g);
    const int t = 6;
    return {"replace_full",
            {CreateStep("A.1", Content(1, 100)), CreateStep("T.1", Content(2, t * p)),
             CreateStep("FILL.1", Content(3, static_cast<size_t>(UsableBlocks(g) - t - 1 - 3) * p))},
            {ReplaceRefusedStep("T.1", Content(4, t * p))}};
}

// SRC, U and KEEP in the header block, the fillers F.n up to its end, T in the next block.
Workload RenameOver(const Geometry &g) {
    const size_t p = Payload(g);
    Workload w{"rename_over",
               {CreateStep("SRC.1", Content(1, 2 * p)), CreateStep("U.3", Content(2, p)), CreateStep("KEEP.1", Content(3, 100))},
               {RenameOverStep("SRC.1", "U.3"), RenameOverStep("U.3", "T.300"), RenameOverStep("T.300", "t.300"),
                RenameOverStep("t.300", "FRESH.9")}};
    for (int i = 1; i <= g.blockSize / 16 - 1 - 3; ++i) w.setup.push_back(CreateStep("F." + std::to_string(i), {}));
    w.setup.push_back(CreateStep("T.300", Content(4, 3 * p)));
    return w;
}

Workload Label(const Geometry &) {
    return {"label",
            {LabelStep("POWER"), CreateStep("A.1", Content(1, 100)), CreateStep("B.2", Content(2, 600))},
            {LabelStep("NEWLABEL"), LabelStep(""), LabelStep("x")}};
}

using Maker = Workload (*)(const Geometry &);
struct Named {
    const char *name;
    Maker make;
};
const Named kWorkloads[] = {{"replace", Replace}, {"replace_full", ReplaceFull}, {"rename_over", RenameOver}, {"label", Label}};

const Medium kMedia[] = {Medium::Floppy1440, Medium::Perom1F5B, Medium::Perom1FD5,
                         Medium::Flash1M,    Medium::Flash2M,   Medium::Card16M};

std::vector<std::tuple<int, Medium>> Cases() {
    std::vector<std::tuple<int, Medium>> cases;
    for (int w = 0; w < static_cast<int>(sizeof kWorkloads / sizeof kWorkloads[0]); ++w)
        for (Medium m : kMedia) cases.emplace_back(w, m);
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Medium>> &info) {
    return std::string(kWorkloads[std::get<0>(info.param)].name) + "_" + strata::emu::NameOf(std::get<1>(info.param));
}

enum class Mode { Cuts, Pairs, Failures };

void RunCase(const std::tuple<int, Medium> &param, Mode mode, int part = 0, int parts = 1) {
    const Medium m = std::get<1>(param);
    Runner runner(m);
    runner.Shard(part, parts);
    const Workload w = kWorkloads[std::get<0>(param)].make(strata::emu::GeometryOf(m));
    const Outcome out = mode == Mode::Failures ? runner.RunFailures(w) : runner.Run(w, mode == Mode::Pairs);
    EXPECT_GT(out.cuts, 0);
    std::string report;
    for (const std::string &f : out.failures) report += "\n  " + f;
    EXPECT_TRUE(out.failures.empty()) << out.failures.size() << " failure(s) in " << out.cuts << " cuts:" << report;
}

class ToolCommitCut : public ::testing::TestWithParam<std::tuple<int, Medium>> {};
class ToolCommitPairs : public ::testing::TestWithParam<PartCase> {};

// The pairs of the longer cases run in parts.
int PairParts(int workload, Medium m) {
    const std::string name = kWorkloads[workload].name;
    if (name == "replace_full") return m == Medium::Card16M ? 8 : m == Medium::Flash1M ? 2 : 1;
    return name == "rename_over" && m == Medium::Card16M ? 2 : 1;
}

std::string PartName(const ::testing::TestParamInfo<PartCase> &info) {
    const PartCase &c = info.param;
    return std::string(kWorkloads[std::get<0>(c)].name) + "_" + strata::emu::NameOf(std::get<1>(c)) + PartSuffix(c);
}
class ToolCommitFailure : public ::testing::TestWithParam<std::tuple<int, Medium>> {};

}  // namespace

TEST_P(ToolCommitCut, LeavesTheStateBeforeOrAfter) { RunCase(GetParam(), Mode::Cuts); }

// A failed read, program or erase at each point of each change, once or from there on.
TEST_P(ToolCommitFailure, LeavesTheStateBeforeOrAfter) { RunCase(GetParam(), Mode::Failures); }

TEST_P(ToolCommitPairs, LeaveTheStateBeforeOrAfter) {
    const char *env = std::getenv("STRATA_POWERLOSS_PAIRS");
    if (env == nullptr || std::string(env) != "1") GTEST_SKIP() << "set STRATA_POWERLOSS_PAIRS=1 to cut twice";
    const PartCase &c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // The card's full replace reads a 16 MB file back through the library at every check: its
    // pairs would take the sanitizers as long as all the others together, and run natively and
    // on Windows.
    if (std::string(kWorkloads[std::get<0>(c)].name) == "replace_full" && std::get<1>(c) == Medium::Card16M)
        GTEST_SKIP() << "left to the builds without sanitizers";
#endif
    RunCase({std::get<0>(c), std::get<1>(c)}, Mode::Pairs, std::get<2>(c), std::get<3>(c));
}

INSTANTIATE_TEST_SUITE_P(Workloads, ToolCommitCut, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Workloads, ToolCommitPairs, ::testing::ValuesIn(InParts(Cases(), PairParts)), PartName);
INSTANTIATE_TEST_SUITE_P(Workloads, ToolCommitFailure, ::testing::ValuesIn(Cases()), CaseName);
