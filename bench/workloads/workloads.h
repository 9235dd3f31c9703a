// The standard workloads (many small files, one large file, churn) run through the public
// exports on a simulated medium, with the device counters a comparison needs.
#pragma once

#include <string>
#include <vector>

#include "sim_device.h"

namespace strata::bench {

struct WorkloadResult {
    std::string name;    // workload and medium, e.g. "W1 Flash1M"
    bool completed = false;
    std::string failure; // what went wrong when not completed
    long userBytes = 0;  // bytes the workload wrote through the file calls
    long bytesProgrammed = 0, programCalls = 0;
    long bytesRead = 0, readCalls = 0;
    long erases = 0, maxSectorErases = 0;
    double meanSectorErases = 0;
    long remountBytesRead = 0;
    // The read-back after the remount (opening, checking and reading the files): bytes and read
    // calls of the device, and the file bytes handed back.
    long readBackBytes = 0, readBackCalls = 0, fileBytesRead = 0;
    long violations = 0;
    long minimumBytesProgrammed = 0;  // what the format needs at least (0 when not computed)
    double seconds = 0;               // wall time of the run
};

struct WorkloadSpec {
    std::string id;  // "W1", "W2", "W3"
    emu::Medium medium;
    int scale = 1;   // divisor of the file count / iterations for media where they do not fit
};

WorkloadResult RunWorkload(const WorkloadSpec &spec);
std::vector<WorkloadSpec> StandardWorkloads();

}  // namespace strata::bench
