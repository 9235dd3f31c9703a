// Google Benchmark cases for the library's hot paths on the simulated media.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <strata/strata.h>

#include "frame/state.h"
#include "fs/alloc_map.h"
#include "sim_device.h"

namespace {

using strata::emu::Medium;
using strata::emu::SimDevice;

// One formatted simulated device registered as drive A: and mounted.
struct Mounted {
    // Has to stay declared before table: members are initialised in declaration order, and the
    // first table entry comes from sim->Device().
    std::unique_ptr<SimDevice> sim;
    FS_Device *table[2];
    explicit Mounted(Medium m) : sim(std::make_unique<SimDevice>(m)), table{sim->Device(), nullptr} {
        // All benchmarks run in one process and the library keeps global state (strata::g), so
        // what the previous benchmark left is cleared before another device is registered.
        strata::ResetLibraryState();
        FS_SetDeviceTable(table);
        FS_Init(nullptr);
        FS_Format("A:BENCH");
        // The first FS_Init ran before there was a format on the medium; this second one mounts
        // what FS_Format has just written.
        FS_Init(nullptr);
    }
};

// Keeps the low byte of i * 131 + 7, which starts 7, 138, 13. As 131 is odd, the sequence runs
// through all 256 byte values before it repeats.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// Opens, writes and closes in one go, so a timed caller measures all three.
void WriteFileOf(const char *name, const std::vector<uint8_t> &data) {
    const int16_t h = FS_OpenW(name);
    FS_WriteFileEx(h, data.data(), static_cast<uint32_t>(data.size()));
    FS_CloseW(h);
}

void BM_WriteFileEx(benchmark::State &state, Medium m) {
    const auto data = Pattern(64 * 1024);
    Mounted dev(m);
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the file of the previous iteration outside the timing. In the first iteration
        // there is no such file yet, and the result is ignored.
        FS_Delete("RUN.1");
        state.ResumeTiming();
        WriteFileOf("RUN.1", data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ReadFileEx(benchmark::State &state, Medium m) {
    const auto data = Pattern(64 * 1024);
    Mounted dev(m);
    // Written once before the loop, so the timing covers open, read and close only.
    WriteFileOf("RUN.1", data);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        const int16_t h = FS_OpenR("RUN.1");
        FS_ReadFileEx(h, out.data(), static_cast<uint32_t>(out.size()));
        FS_CloseR(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_PutcPerByte(benchmark::State &state) {
    Mounted dev(Medium::Flash1M);
    for (auto _ : state) {
        state.PauseTiming();
        FS_Delete("RUN.1");
        const int16_t h = FS_OpenW("RUN.1");
        state.ResumeTiming();
        // Just these calls are timed. Open and close sit in paused sections, so whatever FS_CloseW
        // still has to write is left out of the figure. The counter ends at 16383, which fits
        // int16_t.
        for (int i = 0; i < 16384; ++i) FS_Putc(static_cast<int16_t>(i), h);
        state.PauseTiming();
        FS_CloseW(h);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}

void BM_GetcPerByte(benchmark::State &state) {
    Mounted dev(Medium::Flash1M);
    WriteFileOf("RUN.1", Pattern(16384));
    for (auto _ : state) {
        const int16_t h = FS_OpenR("RUN.1");
        int sum = 0;
        // Stops at the first negative value, be it the end of the file or an error. Unlike the
        // FS_Putc case, open and close are timed here.
        for (int c; (c = FS_Getc(h)) >= 0;) sum += c;
        benchmark::DoNotOptimize(sum);
        FS_CloseR(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}

void BM_OpenRChainCheck(benchmark::State &state) {
    Mounted dev(Medium::Flash1M);
    // The argument is the file size. No data is read in the loop, so the difference between the
    // two sizes comes from opening alone.
    WriteFileOf("RUN.1", Pattern(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        const int16_t h = FS_OpenR("RUN.1");
        benchmark::DoNotOptimize(h);
        FS_CloseR(h);
    }
}

// A commit per iteration: rename a file back and forth (the map is unchanged, the directory
// entry and, on flash, the whole header group move).
void BM_DirectoryCommit(benchmark::State &state, Medium m) {
    Mounted dev(m);
    WriteFileOf("A.1", Pattern(100));
    bool flip = false;
    for (auto _ : state) {
        // The first iteration renames A.1 to B.1, the next one B.1 to A.1, and so on. The target
        // name is therefore free each time, and no clean-up is needed between iterations.
        FS_Rename(flip ? "B.1" : "A.1", flip ? "A.1" : "B.1");
        flip = !flip;
    }
}

void BM_Mount(benchmark::State &state, Medium m) {
    Mounted dev(m);
    // Twenty files, F00.1 to F19.1, give the mount a filled directory to deal with. With 510
    // payload bytes per block, 700 bytes take two blocks each.
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.1", i);
        WriteFileOf(name, Pattern(700));
    }
    // The library is not reset in between, so this times mounting again over a state that is
    // already mounted.
    for (auto _ : state) benchmark::DoNotOptimize(FS_Init(nullptr));
}

// Block allocation on the 1 MiB flash: from the sector in use, and when only the spare is empty
// so that every allocation that leaves a sector compacts one.
void BM_Allocate(benchmark::State &state) {
    const bool compact = state.range(0) != 0;
    Mounted dev(Medium::Flash1M);
    FS_Device *d = dev.sim->Device();
    // The allocator is called directly below, without a file call before it, so the map is loaded
    // here first.
    strata::LoadMap(d);
    uint8_t block[512];
    std::memset(block, 0x11, sizeof block);
    std::vector<int16_t> live;
    if (compact) {
        // All data sectors but the spare in use: each new block needs a compaction soon.
        for (int i = 0; i < 13 * 128; ++i) {
            const int16_t b = strata::AllocBlankBlock(d);
            d->writeBlock(d, b, block);
            live.push_back(b);
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        if (compact) {
            // One block is released for each one allocated, which keeps the number in use at 13 *
            // 128 = 1664. Blocks go in the order they were taken, round the live list.
            strata::ReleaseBlock(d, live[next]);
            next = (next + 1) % live.size();
        }
        const int16_t b = strata::AllocBlankBlock(d);
        if (b < 0) {
            state.SkipWithError("allocation failed");
            break;
        }
        if (compact) {
            // This write is timed too, as is the release above, so the compacting case measures
            // more than the allocation itself.
            d->writeBlock(d, b, block);
            // next has already moved on, so the slot just released is the one before it: next = 1
            // gives (1 + 1663) % 1664 = 0, and after the wrap next = 0 gives 1663. Adding the size
            // first avoids going below zero in an unsigned type.
            live[(next + live.size() - 1) % live.size()] = b;
        } else if (strata::g.alloc.emptySectors <= 1) {
            // Blocks handed out in this case are neither written nor released, so the empty
            // sectors run down. Once only one is left, the map and the sector counts are rebuilt
            // outside the timing, before allocation has to compact.
            state.PauseTiming();
            strata::BuildMap(d);
            strata::CountSectors(d);
            state.ResumeTiming();
        }
    }
}

void BM_TagStream(benchmark::State &state) {
    Mounted dev(Medium::Flash1M);
    for (auto _ : state) {
        // Nothing is paused in this loop: the delete, the save and the load all count.
        FS_Delete("TAGS.1");
        int16_t h = FS_OpenW("TAGS.1");
        FS_STTAG_SaveHeader(h, 1);
        for (uint16_t s = 10; s < 20; ++s) {
            FS_STTAG_SectionBegin(h, s);
            for (uint16_t id = 0; id < 20; ++id) {
                FS_Tag tag;
                FS_InitTag(&tag);
                tag.id = id;
                FS_STTAG_WriteTag(h, &tag);
            }
            FS_STTAG_SectionEnd(h);
        }
        FS_SaveEndTag(h);
        FS_CloseW(h);
        h = FS_OpenR("TAGS.1");
        FS_STTAG_LoadHeader(h, 1);
        int32_t section = 0;
        int tags = 0;
        // The inner loop reads tags until a call does not return FS_OK, then this call moves to
        // the next section. The outer loop ends when there is no further section to go to.
        while (FS_STTAG_ToNextSection(h, &section) == FS_OK) {
            FS_Tag tag;
            while (FS_STTAG_ReadTag(h, &tag) == FS_OK) ++tags;
        }
        FS_CloseR(h);
        // Ten sections, 10 to 19, with 20 tags each make 200.
        if (tags != 200) {
            state.SkipWithError("tags did not load back");
            break;
        }
    }
}

// 100 MER records saved to a transfer file and loaded back.
void BM_MerSaveLoad(benchmark::State &state) {
    Mounted dev(Medium::Flash1M);
    for (auto _ : state) {
        FS_Delete("MER.1");
        int16_t h = FS_OpenW("MER.1");
        HeaderFileStructure header;
        P2C_InitHeaderFileStructure(&header);
        P2C_Do_Save_Start(h, &header);
        for (int i = 0; i < 100; ++i) {
            MERStructure rec;
            P2C_InitMERStructure(&rec);
            rec.coord1 = 0x12345678 + i;
            rec.coord2 = -i;
            std::snprintf(rec.text1, sizeof rec.text1, "POINT %d", i);
            std::snprintf(rec.text2, sizeof rec.text2, "note");
            rec.time = 1000000000 + i;
            P2C_MER_File_Add_Data(h, &rec);
        }
        FS_CloseW(h);
        h = FS_OpenR("MER.1");
        int16_t code1 = 0, code2 = 0;
        C2P_Do_Load_Start(h, 1, &code1, &code2);
        int loaded = 0;
        MERStructure rec;
        for (;;) {
            // Set up afresh before each load, so fields a load leaves alone do not carry values
            // over from the previous record.
            P2C_InitMERStructure(&rec);
            const FS_ErrorCode rc = C2P_LoadFileOfMER(h, &rec);
            // Code 512 counts as a loaded record just like FS_OK. Any other code ends the loop,
            // whether it is the end of the file or an error, so only the count below tells a
            // complete load from a broken one.
            if (rc != FS_OK && rc != 512) break;
            ++loaded;
        }
        FS_CloseR(h);
        if (loaded != 100) {
            state.SkipWithError("records did not load back");
            break;
        }
    }
    // One item is a record both saved and loaded.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
}

BENCHMARK_CAPTURE(BM_WriteFileEx, flash1m, Medium::Flash1M);
BENCHMARK_CAPTURE(BM_WriteFileEx, floppy, Medium::Floppy1440);
BENCHMARK_CAPTURE(BM_ReadFileEx, flash1m, Medium::Flash1M);
BENCHMARK_CAPTURE(BM_ReadFileEx, floppy, Medium::Floppy1440);
BENCHMARK(BM_PutcPerByte);
BENCHMARK(BM_GetcPerByte);
// With 510 payload bytes in a 512-byte block, these files are 1 and 64 blocks long.
BENCHMARK(BM_OpenRChainCheck)->Arg(510)->Arg(64 * 510);
BENCHMARK_CAPTURE(BM_DirectoryCommit, floppy, Medium::Floppy1440);
BENCHMARK_CAPTURE(BM_DirectoryCommit, flash1m, Medium::Flash1M);
BENCHMARK_CAPTURE(BM_Mount, floppy, Medium::Floppy1440);
BENCHMARK_CAPTURE(BM_Mount, flash1m, Medium::Flash1M);
// Argument 0 allocates from empty sectors, argument 1 forces compaction.
BENCHMARK(BM_Allocate)->Arg(0)->Arg(1);
BENCHMARK(BM_TagStream);
BENCHMARK(BM_MerSaveLoad);

}  // namespace

BENCHMARK_MAIN();
