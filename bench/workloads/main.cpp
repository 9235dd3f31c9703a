// Workload runner: runs the standard workloads on the simulated media and prints every counter,
// as a table and (with --json FILE, or --json - for standard output) as JSON.
//   strata-workloads [--only W2] [--medium Flash1M] [--json FILE]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workloads.h"

using strata::bench::RunWorkload;
using strata::bench::WorkloadResult;

// Exit status 0 means that the selected workloads completed without violations, 1 that at least
// one did not, and 2 a usage error. Filters that match nothing run nothing and still give 0.
int main(int argc, char **argv) {
    std::string only, medium, jsonPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option is taken only when a value follows, so a trailing --json ends in the usage
        // text. The conditional expression picks the string to assign to, and ++i consumes the
        // value; a repeated option overwrites the earlier one.
        if ((a == "--only" || a == "--medium" || a == "--json") && i + 1 < argc) {
            (a == "--only" ? only : a == "--medium" ? medium : jsonPath) = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--only W1|W2|W3] [--medium NAME] [--json FILE|-]\n", argv[0]);
            return 2;
        }
    }
    nlohmann::json all = nlohmann::json::array();
    bool allDone = true;
    std::vector<WorkloadResult> results;
    // When the JSON goes to standard output, the tables move to standard error so that the output
    // stays parseable.
    FILE *table = jsonPath == "-" ? stderr : stdout;
    std::fprintf(table, "%-28s %4s %9s %10s %6s %6s %10s %8s %7s %5s %6s %8s %8s %4s\n", "workload", "done",
                 "user B", "programmed", "ratio", "min", "read B", "reads", "erases", "max", "mean", "remount", "seconds",
                 "viol");
    for (const auto &spec : strata::bench::StandardWorkloads()) {
        if (!only.empty() && spec.id != only) continue;
        // The name has to match NameOf exactly, including case.
        if (!medium.empty() && medium != strata::emu::NameOf(spec.medium)) continue;
        const WorkloadResult r = RunWorkload(spec);
        results.push_back(r);
        // A failed workload clears this for good but does not stop the others, so the tables and
        // the JSON still cover the whole selection.
        allDone = allDone && r.completed && r.violations == 0;
        // Bytes programmed per byte written by the user: 900000 for 600000 gives 1.5. A run that
        // failed before its first write has no user bytes and shows 0 instead of dividing by zero.
        const double ratio = r.userBytes ? static_cast<double>(r.bytesProgrammed) / static_cast<double>(r.userBytes) : 0;
        const double minRatio = r.userBytes ? static_cast<double>(r.minimumBytesProgrammed) / static_cast<double>(r.userBytes) : 0;
        // The field widths repeat those of the heading above, so the two format strings have to
        // change together.
        std::fprintf(table, "%-28s %4s %9ld %10ld %6.3f %6.3f %10ld %8ld %7ld %5ld %6.1f %8ld %8.3f %4ld\n", r.name.c_str(),
                     r.completed ? "yes" : "NO", r.userBytes, r.bytesProgrammed, ratio, minRatio, r.bytesRead,
                     r.readCalls, r.erases, r.maxSectorErases, r.meanSectorErases, r.remountBytesRead, r.seconds,
                     r.violations);
        if (!r.completed) std::fprintf(table, "    failed: %s\n", r.failure.c_str());
        // Holds the raw counters only; the ratios in the table have to be worked out from them.
        // The failure text is empty for a completed run.
        all.push_back({{"workload", spec.id},
                       {"medium", strata::emu::NameOf(spec.medium)},
                       {"scale", spec.scale},
                       {"completed", r.completed},
                       {"failure", r.failure},
                       {"user_bytes", r.userBytes},
                       {"bytes_programmed", r.bytesProgrammed},
                       {"program_calls", r.programCalls},
                       {"minimum_bytes_programmed", r.minimumBytesProgrammed},
                       {"bytes_read", r.bytesRead},
                       {"read_calls", r.readCalls},
                       {"erases", r.erases},
                       {"max_sector_erases", r.maxSectorErases},
                       {"mean_sector_erases", r.meanSectorErases},
                       {"remount_bytes_read", r.remountBytesRead},
                       {"read_back_bytes", r.readBackBytes},
                       {"read_back_calls", r.readBackCalls},
                       {"file_bytes_read", r.fileBytesRead},
                       {"violations", r.violations},
                       {"seconds", r.seconds}});
    }
    // The read-back after the remount on its own: what opening (with its chain check) and reading
    // the files cost the device, against the file bytes handed back (MiB = 2^20 bytes).
    std::fprintf(table, "\n%-28s %9s %10s %6s %8s %9s\n", "read-back", "file B", "read B", "ratio", "reads",
                 "reads/MiB");
    // 300 reads for 600000 file bytes come to 300 * 1048576 / 600000, about 524 per MiB. A run
    // that failed before reading anything back has no file bytes and prints 0.
    for (const WorkloadResult &r : results) {
        const double file = static_cast<double>(r.fileBytesRead);
        std::fprintf(table, "%-28s %9ld %10ld %6.3f %8ld %9.0f\n", r.name.c_str(), r.fileBytesRead, r.readBackBytes,
                     file > 0 ? static_cast<double>(r.readBackBytes) / file : 0.0, r.readBackCalls,
                     file > 0 ? static_cast<double>(r.readBackCalls) * 1048576.0 / file : 0.0);
    }
    if (jsonPath == "-") {
        std::cout << all.dump(2) << "\n";
    } else if (!jsonPath.empty()) {
        // The temporary stream is closed, and so flushed, at the end of this statement.
        std::ofstream(jsonPath) << all.dump(2) << "\n";
    }
    return allDone ? 0 : 1;
}
