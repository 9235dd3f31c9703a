// Power cut at every program and erase of each workload, and a failed read, program or erase at
// each of them, on the 1 MiB and 2 MiB flash cartridges, a 16 MiB card image, a PEROM cartridge
// and a 1.44 MB floppy. The pairs of cuts (a second cut at every program and erase of the
// recovery from the first) run only when STRATA_POWERLOSS_PAIRS is set to 1, as the test
// command sets it.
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

// File numbers above 255 are used on purpose: their two bytes change in separate cells.
Workload Create(const Geometry &g) {
    const size_t payload = static_cast<size_t>(g.blockSize) - 2;
    return {"create",
            {CreateStep("A.1", Content(1, payload / 2)), CreateStep("B.300", Content(2, 2 * payload))},
            {CreateStep("C.999", Content(3, 2 * payload + payload / 2))}};
}

Workload Append(const Geometry &g) {
    const size_t payload = static_cast<size_t>(g.blockSize) - 2;
    return {"append", {CreateStep("A.1", Content(1, 10))}, {CreateStep("LOG.5", Content(4, 5 * payload + 7), payload / 3 + 1)}};
}

Workload Delete(const Geometry &g) {
    const size_t payload = static_cast<size_t>(g.blockSize) - 2;
    return {"delete",
            {CreateStep("A.1", Content(1, 100)), CreateStep("B.300", Content(2, 3 * payload)), CreateStep("C.999", Content(3, 40))},
            {DeleteStep("B.300"), DeleteStep("A.1")}};
}

Workload Rename(const Geometry &g) {
    const size_t payload = static_cast<size_t>(g.blockSize) - 2;
    return {"rename",
            {CreateStep("A.1", Content(1, 100)), CreateStep("B.300", Content(2, 2 * payload))},
            {RenameStep("B.300", "RENAMED.7"), RenameStep("A.1", "A.999")}};
}

Workload Format(const Geometry &) {
    return {"format", {CreateStep("A.1", Content(1, 100)), CreateStep("B.300", Content(2, 600))}, {FormatStep("NEWLABEL")}};
}

// Commits (renames, which write no data) until the current header group sits at the last
// position of its sector (and, for the wrap, of the last header sector); the step then moves the
// group into the other header sector.
Workload Rotation(const Geometry &g, bool wrap) {
    const int positions = (65536 / g.blockSize) / g.groupBlocks;
    const int commits = wrap ? 2 * positions - 1 : positions - 1;
    Workload w{wrap ? "rotation_wrap" : "rotation", {CreateStep("R.1", Content(5, 300))}, {}};
    int n = 1;
    for (int i = 1; i < commits; ++i, ++n) w.setup.push_back(RenameStep("R." + std::to_string(n), "R." + std::to_string(n + 1)));
    w.steps.push_back(CreateStep("ROT.1", Content(6, 700)));
    w.steps.push_back(RenameStep("R." + std::to_string(n), "R.999"));
    return w;
}

// Every data sector but the spare holds one large file and one small one; the large ones are
// deleted, so the next block must come from compacting a sector that still holds a small file.
Workload Compaction(const Geometry &g) {
    const int bps = 65536 / g.blockSize;
    const int small = 4;
    const size_t payload = static_cast<size_t>(g.blockSize) - 2;
    const int dataSectors = g.sectorCount - g.headerSectors;
    Workload w{"compaction", {}, {}};
    for (int s = 0; s + 1 < dataSectors; ++s) {
        w.setup.push_back(CreateStep("D" + std::to_string(s) + ".1", Content(100 + s, (bps - small) * payload)));
        w.setup.push_back(CreateStep("K" + std::to_string(s) + ".1", Content(200 + s, small * payload)));
    }
    for (int s = 0; s + 1 < dataSectors; ++s) w.setup.push_back(DeleteStep("D" + std::to_string(s) + ".1"));
    w.steps.push_back(CreateStep("NEW.999", Content(7, 3 * payload)));
    w.steps.push_back(CreateStep("NEW.2", Content(8, 2 * payload)));
    return w;
}

// The standard workloads, made small: W1 many small files, W2 one large file, W3 churn.
Workload W1(const Geometry &) {
    Workload w{"w1_small_files", {}, {FormatStep("W1")}};
    for (int i = 0; i < 5; ++i) w.steps.push_back(CreateStep("F00" + std::to_string(i) + ".1", Content(static_cast<uint64_t>(i) * 1000000, 2000)));
    w.steps.push_back(RemountStep());
    return w;
}

Workload W2(const Geometry &) {
    return {"w2_large_file", {}, {FormatStep("W2"), CreateStep("BIG.1", Content(777, 12000), 4096), RemountStep()}};
}

Workload W3(const Geometry &) {
    Workload w{"w3_churn", {}, {FormatStep("W3")}};
    for (int k = 0; k < 3; ++k) w.steps.push_back(CreateStep("C0" + std::to_string(k) + ".1", Content(static_cast<uint64_t>(k) * 1000000, 3000)));
    for (int i = 0; i < 4; ++i) {
        const int k = i % 3;
        const std::string name = "C0" + std::to_string(k) + ".1";
        w.steps.push_back(DeleteStep(name));
        w.steps.push_back(CreateStep(name, Content(static_cast<uint64_t>(k) * 1000000 + i + 1, 3000)));
    }
    w.steps.push_back(RemountStep());
    return w;
}

using Maker = Workload (*)(const Geometry &);
struct Named {
    const char *name;
    Maker make;
    bool flashOnly;
};

Workload RotationOnce(const Geometry &g) { return Rotation(g, false); }
Workload RotationWrap(const Geometry &g) { return Rotation(g, true); }

const Named kWorkloads[] = {
    {"create", Create, false},         {"append", Append, false},          {"delete", Delete, false},
    {"rename", Rename, false},         {"format", Format, false},          {"rotation", RotationOnce, true},
    {"rotation_wrap", RotationWrap, true}, {"compaction", Compaction, true}, {"w1", W1, false},
    {"w2", W2, false},                 {"w3", W3, false},
};

const Medium kMedia[] = {Medium::Flash1M, Medium::Flash2M, Medium::Card16M, Medium::Perom1F5B, Medium::Floppy1440};

std::vector<std::tuple<int, Medium>> Cases(bool pairsOnly) {
    std::vector<std::tuple<int, Medium>> cases;
    for (int w = 0; w < static_cast<int>(sizeof kWorkloads / sizeof kWorkloads[0]); ++w) {
        const std::string name = kWorkloads[w].name;
        const bool inPlace = name == "create" || name == "append" || name == "delete" || name == "rename";
        if (pairsOnly && !inPlace && name != "compaction" && name != "rotation" && name != "rotation_wrap") continue;
        for (Medium m : kMedia) {
            // Commits rewritten in place are finished at mount from their journal: the pairs
            // cut that as well.
            if (pairsOnly && inPlace && strata::emu::GeometryOf(m).flash) continue;
            if (kWorkloads[w].flashOnly && !strata::emu::GeometryOf(m).flash) continue;
            // The card's 254 data sectors would take long to fill; its compaction is that of
            // the 2 MiB cartridge's block size, covered there.
            if (name == "compaction" && m == Medium::Card16M) continue;
            cases.emplace_back(w, m);
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Medium>> &info) {
    return std::string(kWorkloads[std::get<0>(info.param)].name) + "_" + strata::emu::NameOf(std::get<1>(info.param));
}

// The pairs of the longer cases run in parts.
int PairParts(int workload, Medium m) {
    const std::string name = kWorkloads[workload].name;
    if (name == "compaction") return 4;
    const bool rotation = name == "rotation" || name == "rotation_wrap";
    return rotation && (m == Medium::Flash1M || m == Medium::Card16M) ? 2 : 1;
}

std::string PartName(const ::testing::TestParamInfo<PartCase> &info) {
    const PartCase &c = info.param;
    return std::string(kWorkloads[std::get<0>(c)].name) + "_" + strata::emu::NameOf(std::get<1>(c)) + PartSuffix(c);
}

enum class Mode { Cuts, Pairs, Failures };

void RunCase(const std::tuple<int, Medium> &param, Mode mode, int shard = 0, int shards = 1) {
    const Named &n = kWorkloads[std::get<0>(param)];
    const Medium m = std::get<1>(param);
    Runner runner(m);
    runner.Shard(shard, shards);
    const Workload w = n.make(strata::emu::GeometryOf(m));
    const Outcome out = mode == Mode::Failures ? runner.RunFailures(w) : runner.Run(w, mode == Mode::Pairs);
    EXPECT_GT(out.cuts, 0);
    std::string report;
    for (const std::string &f : out.failures) report += "\n  " + f;
    EXPECT_TRUE(out.failures.empty()) << out.failures.size() << " failure(s) in " << out.cuts << " cuts:" << report;
}

class EveryCut : public ::testing::TestWithParam<std::tuple<int, Medium>> {};
class PairsOfCuts : public ::testing::TestWithParam<PartCase> {};
class EveryFailure : public ::testing::TestWithParam<std::tuple<int, Medium>> {};

}  // namespace

TEST_P(EveryCut, KeepsEveryCommittedFile) { RunCase(GetParam(), Mode::Cuts); }

// A failed read, program or erase at each point of each step, once or from there on.
TEST_P(EveryFailure, KeepsEveryCommittedFile) { RunCase(GetParam(), Mode::Failures); }

TEST_P(PairsOfCuts, KeepEveryCommittedFile) {
    const char *env = std::getenv("STRATA_POWERLOSS_PAIRS");
    if (env == nullptr || std::string(env) != "1") GTEST_SKIP() << "set STRATA_POWERLOSS_PAIRS=1 to cut twice";
    const PartCase &c = GetParam();
    RunCase({std::get<0>(c), std::get<1>(c)}, Mode::Pairs, std::get<2>(c), std::get<3>(c));
}

INSTANTIATE_TEST_SUITE_P(Workloads, EveryCut, ::testing::ValuesIn(Cases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(Workloads, PairsOfCuts, ::testing::ValuesIn(InParts(Cases(true), PairParts)), PartName);
INSTANTIATE_TEST_SUITE_P(Workloads, EveryFailure, ::testing::ValuesIn(Cases(false)), CaseName);
