// Writes and reads back 512 KiB through FS_WriteFileEx / FS_ReadFileEx on a simulated medium,
// and in the same iteration copies the same bytes block by block straight through the device
// callbacks on a second medium of the same kind. Reports both rates, their ratio and the device
// operations (block and byte reads, block writes, erases) per KiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <strata/strata.h>

#include "sim_device.h"

namespace {

using strata::emu::Medium;
using strata::emu::SimDevice;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBytes = 512 * 1024;
constexpr uint32_t kChunk = 4096;  // the run a host hands over per call

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sums the block calls and the sector erases since the last ResetCounters. A medium that is not
// flash has no erase counters, so its share is 0.
long Ops(SimDevice &sim) {
    const long erases = sim.IsFlash() ? sim.Flash()->Counters().erases : 0;
    return sim.ReadCalls() + sim.WriteCalls() + erases;
}

// Needs a flash medium, since it goes through Flash(); the caller tests IsFlash() first.
void EraseAll(SimDevice &sim) {
    for (uint32_t s = 0; s < sim.Flash()->SectorCount(); ++s) sim.Flash()->EraseSector(s);
}

void FilesVersusBlocks(benchmark::State &state, Medium medium) {
    SimDevice sim(medium);
    SimDevice raw(medium);
    // raw is not in the device table, so FS_Init does not set it up. Its geometry is applied by
    // hand because blockSize and dataStart are read from its device below.
    raw.ApplyGeometry();
    FS_Device *table[] = {sim.Device(), nullptr};
    FS_SetDeviceTable(table);
    FS_Init(nullptr);
    if (FS_Format("A:BENCH") != FS_OK || DoCd("A:") != FS_OK) {
        state.SkipWithError("format failed");
        return;
    }
    std::vector<uint8_t> data(kBytes), back(kBytes);
    // The product wraps at 32 bits and its top byte is kept: i = 1 gives 0x9E, i = 2 gives 0x3C.
    for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    FS_Device *dev = raw.Device();
    const int bs = dev->blockSize;
    // Rounds up so that a partial last block counts; 512-byte blocks give 1024.
    const int blocks = static_cast<int>((kBytes + bs - 1) / bs);

    double fileWrite = 0, fileRead = 0, rawWrite = 0, rawRead = 0;
    long writeOps = 0, readOps = 0, rawOps = 0, n = 0;
    for (auto _ : state) {
        sim.ResetCounters();
        Clock::time_point t = Clock::now();
        const int16_t w = FS_OpenW("A:BENCH.1");
        bool good = w >= 0;
        for (uint32_t at = 0; good && at < kBytes; at += kChunk) good = FS_WriteFileEx(w, data.data() + at, kChunk) == FS_OK;
        // FS_CloseW stands first in the expression so that it runs even after a failed write; with
        // good in front, the handle would stay open.
        good = FS_CloseW(w) == FS_OK && good;
        fileWrite += Since(t);
        writeOps += Ops(sim);

        sim.ResetCounters();
        t = Clock::now();
        const int16_t r = FS_OpenR("A:BENCH.1");
        good = good && r >= 0;
        for (uint32_t at = 0; good && at < kBytes; at += kChunk) good = FS_ReadFileEx(r, back.data() + at, kChunk) == FS_OK;
        FS_CloseR(r);
        fileRead += Since(t);
        readOps += Ops(sim);
        // Comparing and deleting happen after both clocks and counters were read, so they cost the
        // figures nothing. The delete frees the name for the next iteration.
        if (!good || back != data || FS_Delete("A:BENCH.1") != FS_OK) {
            state.SkipWithError("the file did not round-trip");
            return;
        }

        if (raw.IsFlash()) EraseAll(raw);  // blank blocks to program, outside the timing
        // One reset serves the write pass and the read pass, so rawOps holds both.
        raw.ResetCounters();
        t = Clock::now();
        for (int i = 0; i < blocks; ++i)
            dev->writeBlock(dev, static_cast<int16_t>(dev->dataStart + i), data.data() + static_cast<size_t>(i) * bs);
        rawWrite += Since(t);
        t = Clock::now();
        for (int i = 0; i < blocks; ++i)
            dev->readBlock(dev, static_cast<int16_t>(dev->dataStart + i), back.data() + static_cast<size_t>(i) * bs);
        rawRead += Since(t);
        rawOps += Ops(raw);
        benchmark::DoNotOptimize(back.data());
        ++n;
    }
    // Megabytes here are decimal while the operation counts are per KiB of 1024 bytes: one
    // iteration is 0.524288 MB and 512 KiB.
    const double mb = static_cast<double>(kBytes) * static_cast<double>(n) / 1e6;
    const double kib = static_cast<double>(kBytes / 1024) * static_cast<double>(n);
    state.counters["file_write_MBps"] = mb / fileWrite;
    state.counters["file_read_MBps"] = mb / fileRead;
    state.counters["block_write_MBps"] = mb / rawWrite;
    state.counters["block_read_MBps"] = mb / rawRead;
    // Both times cover the same bytes, so this is the file rate over the block rate: 0.1 s raw
    // against 0.2 s through files gives 0.5.
    state.counters["write_ratio"] = rawWrite / fileWrite;
    state.counters["read_ratio"] = rawRead / fileRead;
    state.counters["write_ops_per_KiB"] = static_cast<double>(writeOps) / kib;
    state.counters["read_ops_per_KiB"] = static_cast<double>(readOps) / kib;
    // Halved because the blocks are both written and read. If a callback counts as one operation,
    // 512-byte blocks give 2048 / 512 / 2 = 2.
    state.counters["block_ops_per_KiB"] = static_cast<double>(rawOps) / kib / 2;  // per KiB written, and again read
}

BENCHMARK_CAPTURE(FilesVersusBlocks, Flash1M, Medium::Flash1M)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FilesVersusBlocks, Floppy1440, Medium::Floppy1440)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
