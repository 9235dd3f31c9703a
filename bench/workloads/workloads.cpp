/*
 * Runs one workload on a fresh simulated device and collects what it cost that device. RunWorkload
 * formats and mounts the medium, then one of three routines writes its files, remounts and checks
 * them against content generated again from the same ids. The steps share a Context with the
 * device, its table and the result, and the first failure ends the run with its reason recorded
 * there. Remount marks the read counters, which lets the read-back be reported apart from the
 * writing. The device's prepare callback is replaced before the format and finds its Context
 * through globals, so two runs must not overlap.
 */
#include "workloads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include <strata/strata.h>

#include "content.h"

namespace strata::bench {

namespace {

struct Context {
    emu::SimDevice sim;
    // Declared after sim because its first entry is sim.Device(); null ends the list.
    FS_Device *table[2];
    WorkloadResult result;
    long readBackFrom[2] = {0, 0};  // bytes read and read calls when the read-back began
    explicit Context(emu::Medium m) : sim(m), table{sim.Device(), nullptr} {}

    // Returns false in every case, so that "rc == FS_OK || c.Fail(...)" both records the reason
    // and gives the result to pass up.
    bool Fail(const std::string &what, int rc) {
        result.failure = what + " (" + std::to_string(rc) + ")";
        return false;
    }
};

bool WriteFile(Context &c, const std::string &name, uint64_t id, long size, long chunk) {
    const int16_t h = FS_OpenW(name.c_str());
    if (h < 0) return c.Fail("open for writing " + name, h);
    std::vector<uint8_t> buf(static_cast<size_t>(chunk));
    for (long off = 0; off < size; off += chunk) {
        // The last piece is cut to what remains: 600000 bytes in steps of 4096 are 146 full pieces
        // and one of 1984.
        const long n = std::min(chunk, size - off);
        Content(id, static_cast<uint64_t>(off), buf.data(), static_cast<size_t>(n));
        const FS_ErrorCode rc = FS_WriteFileEx(h, buf.data(), static_cast<uint32_t>(n));
        if (rc != FS_OK) {
            // Closes the handle but reports the write error; the result of this close is dropped.
            FS_CloseW(h);
            return c.Fail("write " + name, rc);
        }
        // Only pieces whose write succeeded count as user bytes.
        c.result.userBytes += n;
    }
    const FS_ErrorCode rc = FS_CloseW(h);
    return rc == FS_OK || c.Fail("close " + name, rc);
}

// The expected bytes are generated from id again, so no copy of the written data is kept. Size and
// id must be those given to WriteFile.
bool VerifyFile(Context &c, const std::string &name, uint64_t id, long size, long chunk) {
    const int16_t h = FS_OpenR(name.c_str());
    if (h < 0) return c.Fail("open for reading " + name, h);
    std::vector<uint8_t> got(static_cast<size_t>(chunk)), want(static_cast<size_t>(chunk));
    for (long off = 0; off < size; off += chunk) {
        const long n = std::min(chunk, size - off);
        const FS_ErrorCode rc = FS_ReadFileEx(h, got.data(), static_cast<uint32_t>(n));
        c.result.fileBytesRead += n;
        Content(id, static_cast<uint64_t>(off), want.data(), static_cast<size_t>(n));
        // Bytes that differ after a successful read fail as well; the message then carries the
        // FS_OK value and the offset of the piece.
        if (rc != FS_OK || std::memcmp(got.data(), want.data(), static_cast<size_t>(n)) != 0) {
            FS_CloseR(h);
            return c.Fail("verify " + name + " at " + std::to_string(off), rc);
        }
    }
    // Nothing may follow the last byte.
    const int16_t extra = FS_Getc(h);
    FS_CloseR(h);
    return extra == -1 || c.Fail("verify " + name + ": longer than written", extra);
}

bool Remount(Context &c) {
    const long before = c.sim.BytesRead();
    const FS_ErrorCode rc = FS_Init(nullptr);
    c.result.remountBytesRead = c.sim.BytesRead() - before;
    // Taken after the mount, so its own reads count as remount cost and not as read-back.
    c.readBackFrom[0] = c.sim.BytesRead();
    c.readBackFrom[1] = c.sim.ReadCalls();
    return rc == FS_OK || c.Fail("remount", rc);
}

// Pads the number with zeros: ("F", 7, 3) gives F007.1.
std::string FileName(const char *prefix, int i, int digits) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%0*d.1", prefix, digits, i);
    return name;
}

bool RunW1(Context &c, int scale) {
    const int files = 100 / scale;
    for (int i = 0; i < files; ++i)
        if (!WriteFile(c, FileName("F", i, 3), static_cast<uint64_t>(i) * 1000000, 2000, 2000)) return false;
    if (!Remount(c)) return false;
    for (int i = 0; i < files; ++i)
        if (!VerifyFile(c, FileName("F", i, 3), static_cast<uint64_t>(i) * 1000000, 2000, 2000)) return false;
    return true;
}

bool RunW2(Context &c, int) {
    if (!WriteFile(c, "BIG.1", 777, 600000, 4096)) return false;
    if (!Remount(c)) return false;
    return VerifyFile(c, "BIG.1", 777, 600000, 4096);
}

bool RunW3(Context &c, int scale) {
    const int files = 20, rounds = 1000 / scale;
    std::vector<uint64_t> ids(files);
    for (int k = 0; k < files; ++k) {
        ids[k] = static_cast<uint64_t>(k) * 1000000;
        if (!WriteFile(c, FileName("C", k, 2), ids[k], 8000, 8000)) return false;
    }
    for (int i = 0; i < rounds; ++i) {
        // Takes the files in turn, so 1000 rounds replace each of the 20 files 50 times.
        const int k = i % files;
        const std::string name = FileName("C", k, 2);
        const FS_ErrorCode rc = FS_Delete(name.c_str());
        if (rc != FS_OK) return c.Fail("delete " + name + " in round " + std::to_string(i), rc);
        // The new id differs from all earlier ones of this file, so old content showing up again
        // fails the check. Round 25 hits file 5 and gives 5000026; the + 1 keeps round 0 apart
        // from the first version.
        ids[k] = static_cast<uint64_t>(k) * 1000000 + static_cast<uint64_t>(i) + 1;
        if (!WriteFile(c, name, ids[k], 8000, 8000)) return false;
    }
    if (!Remount(c)) return false;
    for (int k = 0; k < files; ++k)
        if (!VerifyFile(c, FileName("C", k, 2), ids[k], 8000, 8000)) return false;
    return true;
}

// Bytes the format itself needs for a workload. On flash: every data block once, one
// header group per commit plus one invalidation (a block write) per commit after the first
// group, which formatting writes. Compaction copies are not included.
// Without a layout: the format's header, directory and map blocks, then every data block once
// and a directory block and the map block per commit.
long MinimumProgrammed(const WorkloadSpec &spec, const emu::Geometry &geo) {
    const long payload = geo.blockSize - 2;
    // Rounds up to whole blocks and counts at least one, even for an empty file. With a payload of
    // 510, 2000 bytes take 4 blocks and 8000 take 16.
    auto blocks = [&](long bytes) { return std::max(1L, (bytes + payload - 1) / payload); };
    long dataBlocks = 0, commits = 0;
    if (spec.id == "W1") {
        dataBlocks = (100 / spec.scale) * blocks(2000);
        commits = 100 / spec.scale;
    } else if (spec.id == "W2") {
        dataBlocks = blocks(600000);
        commits = 1;
    } else {
        const long rounds = 1000 / spec.scale;
        dataBlocks = (20 + rounds) * blocks(8000);
        // One commit for each first write, then two per round, for the delete and for the new
        // file: 20 + 2 * 1000 = 2020 at full scale.
        commits = 20 + 2 * rounds;
    }
    // mapOffset + 1 counts the blocks from 0 up to and including the map block.
    if (!geo.flash) return (dataBlocks + geo.mapOffset + 1 + 2 * commits) * geo.blockSize;
    const long group = static_cast<long>(geo.groupBlocks) * geo.blockSize;
    return dataBlocks * geo.blockSize + (commits + 1) * group + commits * geo.blockSize;
}

// The medium is filled with 0xFF before a workload and that first erase is not counted: the
// device's prepare (the full erase formatting starts with) resets the counters after it ran.
Context *g_preparing = nullptr;
// prepare is a plain function pointer that gets only the device, so the Context and the real
// callback are passed through these globals. RunWorkload sets both before it formats.
FS_ErrorCode (*g_realPrepare)(FS_Device *) = nullptr;
FS_ErrorCode PrepareUncounted(FS_Device *dev) {
    const FS_ErrorCode rc = g_realPrepare(dev);
    g_preparing->sim.ResetCounters();
    return rc;
}

}  // namespace

std::vector<WorkloadSpec> StandardWorkloads() {
    using emu::Medium;
    std::vector<WorkloadSpec> specs;
    for (Medium m : {Medium::Flash1M, Medium::Flash2M, Medium::Card16M})
        for (const char *id : {"W1", "W2", "W3"}) specs.push_back({id, m, 1});
    // 1.44 MB floppy: 63 directory entries, so W1 runs with 50 files; the rest fits as defined.
    specs.push_back({"W1", Medium::Floppy1440, 2});
    specs.push_back({"W2", Medium::Floppy1440, 1});
    specs.push_back({"W3", Medium::Floppy1440, 1});
    return specs;
}

WorkloadResult RunWorkload(const WorkloadSpec &spec) {
    Context c(spec.medium);
    c.result.name = spec.id + " " + emu::NameOf(spec.medium) + (spec.scale > 1 ? " (scaled 1/" + std::to_string(spec.scale) + ")" : "");
    c.result.minimumBytesProgrammed = MinimumProgrammed(spec, c.sim.Geo());
    // The violation count is shared by all flash arrays of the process, so a run's own share is
    // the difference between its end and its start.
    const long violationsBefore = emu::FlashArray::TotalViolations();
    const auto start = std::chrono::steady_clock::now();

    FS_SetDeviceTable(c.table);
    FS_Init(nullptr);
    g_preparing = &c;
    // Saved before the next line replaces it; the other way round, PrepareUncounted would call
    // itself without end.
    g_realPrepare = c.sim.Device()->prepare;
    c.sim.Device()->prepare = PrepareUncounted;
    c.sim.ResetCounters();
    const FS_ErrorCode rc = FS_Format("A:BENCH");
    bool done = rc == FS_OK || c.Fail("format", rc);
    if (done) done = FS_Init(nullptr) == FS_OK || c.Fail("mount", -1);
    if (done) {
        // Any id other than W1 and W2 runs as W3, the same choice MinimumProgrammed makes.
        const std::function<bool(Context &, int)> run = spec.id == "W1" ? RunW1 : spec.id == "W2" ? RunW2 : RunW3;
        done = run(c, spec.scale);
    }
    // The time covers the format, both FS_Init calls around it, the workload and its verification.
    c.result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.result.completed = done;
    c.result.bytesRead = c.sim.BytesRead();
    c.result.readCalls = c.sim.ReadCalls();
    // Rests on the marks set in Remount. In a run that stopped earlier they are still 0, so the
    // figure then covers all reads since the last counter reset.
    c.result.readBackBytes = c.sim.BytesRead() - c.readBackFrom[0];
    c.result.readBackCalls = c.sim.ReadCalls() - c.readBackFrom[1];
    c.result.bytesProgrammed = c.sim.BytesWritten();
    c.result.programCalls = c.sim.WriteCalls();
    if (c.sim.IsFlash()) {
        const auto &per = c.sim.Flash()->Counters().erasesPerSector;
        c.result.erases = c.sim.Flash()->Counters().erases;
        c.result.maxSectorErases = *std::max_element(per.begin(), per.end());
        // Sectors that were not erased count in the mean too: 160 erases over 16 sectors give 10.
        c.result.meanSectorErases = static_cast<double>(c.result.erases) / static_cast<double>(per.size());
    }
    c.result.violations = emu::FlashArray::TotalViolations() - violationsBefore;
    return c.result;
}

}  // namespace strata::bench
