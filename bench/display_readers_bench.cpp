// The plug-in's block path beside the display readers.
//
// BM_BlockPathBesideReaders: one instance, its displays wanted, fed 512-frame
// blocks of a tone as fast as it takes them, in alternating spells of 200
// blocks without readers and with eight threads reading every history ring
// in a loop (web slots 3 .. 10: beginRead, a read scope, 8,192 samples).
// Counters, per block:
//   alone_us, readers_us            mean wall time of the block call
//   alone_cpu_us, readers_cpu_us    mean CPU time of the calling thread
//   alone_worst_us, readers_worst_us
//   readers_pct                     readers_us over alone_us, less 100
//
// BM_WantDisplaysResident: an instance that has run blocks without its
// displays, then wantDisplays twice.  Counters: tracks_kb (the tracks'
// own size), first_kb and second_kb (resident size each call added).
//
// BM_ResidentSizeOverReads (seconds as the argument, 600 for the ten
// minutes): blocks paced in real time while slots 2 .. 5 read every bound
// display 60 times a second (polls, the meters' values, the waves'
// pictures, the rotator's curve).  Counters: rss_start_mb after the first
// 10 s, rss_end_mb, rss_growth_mb, reads.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/analysis_set.h"
#include "hosts/vst/abrevant.h"
#include "params/meter_displays.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/threads/cpu_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

// Drives one plug-in instance through its VST entry points and measures what display reading costs
// it in block time and in resident memory. Instance sets up the plug-in and its audio buffers, and
// the benchmark thread alone calls block(). Reader threads work on data inside that instance and
// are steered by atomics, so they must be joined before the instance is destroyed. Each benchmark
// also has to check that the instance was created before it uses it.
constexpr int kRate = 48000, kBlock = 512;

// The smallest host that will do: it reports VST version 2.4 and answers 0 to every other request.
intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Instance {
    // If creation fails, e stays null and nothing more is set up, so callers test e first. The
    // variable set here is process-wide and stays set after the instance is gone.
    explicit Instance(const char* name, bool displays = true) : home(name) {
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        // Comes after the setenv, so whatever creation looks up under XDG_CONFIG_HOME falls in the
        // temporary directory.
        effect = vst_host::createEffectInstance(quietHost);
        if (effect == nullptr) return;
        e = effect->getAeffect();
        // Sample rate and block size are given before effMainsChanged switches processing on, the
        // order VST hosts follow.
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        if (displays) effect->app()->wantDisplays();
    }
    // The body runs before the members are destroyed, so the temporary directory still exists
    // while the plug-in closes.
    ~Instance() {
        if (e != nullptr) e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    // One block of a 1 kHz tone at -12 dBFS.
    void block() {
        // n runs on across blocks to keep the phase continuous. A period is 48 samples and a block
        // holds 10 2/3 of them, so restarting at 0 would put a jump at every block edge.
        for (int k = 0; k < kBlock; ++k) {
            l[static_cast<size_t>(k)] =
                0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * n++ / kRate));
            r[static_cast<size_t>(k)] = l[static_cast<size_t>(k)];
        }
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        e->processReplacing(e, ins, outs, kBlock);
    }
    testing::TempDir home;
    vst_host::ABrevant* effect = nullptr;
    vst::AEffect* e = nullptr;
    int64_t n = 0;
    // r, ol and orr are copies of l, so l has to be initialised first; each holds kBlock zeros.
    std::vector<float> l = std::vector<float>(kBlock), r = l, ol = l, orr = l;
};

double threadCpuUs() {
    return 1e6 * threadCpuSeconds();
}

void BM_BlockPathBesideReaders(benchmark::State& state) {
    Instance in("display-readers-bench");
    if (in.e == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    AnalysisSet& a = *in.effect->app()->core()->analysis;
    for (int b = 0; b < 400; ++b) in.block();  // the chain settles
    std::atomic<bool> reading{false}, stop{false};
    std::vector<std::thread> readers;
    for (int k = 0; k < 8; ++k)
        readers.emplace_back([&, slot = 3 + k] {
            // Allocated once per thread, so the read loop itself does not allocate this buffer.
            std::vector<int32_t> out(8192);
            while (!stop.load(std::memory_order_relaxed)) {
                if (!reading.load(std::memory_order_relaxed)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                // The flags are not tested inside this pass, so a pause or a stop takes effect
                // only after every ring has been read.
                for (int r = 0; r < AnalysisSet::kRings; ++r) {
                    OldSamples& ring = a.ring(r);
                    // Each thread uses its own slot, 3 to 10, so no two readers share a position.
                    // The read is begun before the scope is opened and the position asked for.
                    ring.beginRead(slot);
                    OldSamples::ReadScope scope(ring, slot);
                    scope.copyScaledBefore(ring.readerPosition(slot), out.data(), 8192, 2);
                }
            }
        });
    // Index 0 is without readers, 1 with them. The totals run over all iterations: 20 of them give
    // 4,000 blocks for each.
    struct Spell {
        double wall = 0, cpu = 0, worst = 0;
        int64_t blocks = 0;
    } spells[2];
    for (auto _ : state) {
        for (int with = 0; with < 2; ++with) {
            reading = with == 1;
            // Ten of the readers' 200 microsecond naps, time for parked threads to notice the flag
            // before the first timed block.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Spell& s = spells[with];
            for (int b = 0; b < 200; ++b) {
                // The CPU reading is taken outside the wall clock pair, so the CPU figure also
                // contains those two clock calls, while the wall figure has no CPU clock call in
                // it.
                const double c0 = threadCpuUs();
                const auto t0 = std::chrono::steady_clock::now();
                in.block();
                const double us =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                s.cpu += threadCpuUs() - c0;
                s.wall += us;
                s.worst = std::max(s.worst, us);
                ++s.blocks;
            }
        }
    }
    // Parked readers see this too, since they test stop on every turn. The join must come before
    // the locals they captured by reference go away.
    stop = true;
    for (auto& t : readers) t.join();
    const auto mean = [](double v, const Spell& s) {
        return s.blocks > 0 ? v / static_cast<double>(s.blocks) : 0.0;
    };
    state.counters["alone_us"] = mean(spells[0].wall, spells[0]);
    state.counters["readers_us"] = mean(spells[1].wall, spells[1]);
    state.counters["alone_cpu_us"] = mean(spells[0].cpu, spells[0]);
    state.counters["readers_cpu_us"] = mean(spells[1].cpu, spells[1]);
    state.counters["alone_worst_us"] = spells[0].worst;
    state.counters["readers_worst_us"] = spells[1].worst;
    // For example, 50 us alone and 55 us with readers gives 10.
    state.counters["readers_pct"] =
        100.0 * mean(spells[1].wall, spells[1]) / mean(spells[0].wall, spells[0]) - 100.0;
}
// The time reported per iteration covers 400 blocks and two sleeps, so the cost of a block has to
// be read from the counters.
BENCHMARK(BM_BlockPathBesideReaders)->Iterations(20)->Unit(benchmark::kMillisecond);

// The second field of statm is the resident size in pages, taken here as 4 KiB each: 25,600 pages
// give 100. A file that cannot be opened or parsed gives 0.
double residentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// What a display reader does in one frame for slot s: every bound display.
void readAll(ParamList& list, int slot, std::vector<int32_t>& first, std::vector<int32_t>& second) {
    for (int32_t i = 0; i < list.count(); ++i) {
        Param* p = list.at(i);
        if (p == nullptr) continue;
        if (auto* two = dynamic_cast<PDisplayTwo*>(p)) {
            two->pollChanged(slot, 1.0f / 60.0f);
            float v[8];
            two->readValues(slot, v, nullptr);
        } else if (auto* one = dynamic_cast<PDisplayOne*>(p)) {
            one->pollChanged(slot, 1.0f / 60.0f);
            float x[4];
            one->readValues(slot, x[0], x[1], x[2], x[3]);
        } else if (auto* w = dynamic_cast<PWave*>(p)) {
            // A wave without a source is skipped entirely, not even polled, whereas the rotator
            // below is polled either way and only its curve needs a source.
            if (w->getSource() == nullptr) continue;
            w->pollChanged(slot, 1.0f / 60.0f);
            PWave::Picture picture;
            // The picture borrows the caller's buffers. Its length comes from the first one, so
            // the second must be at least as long.
            picture.first = first.data();
            picture.second = second.data();
            picture.length = static_cast<int32_t>(first.size());
            w->readPicture(slot, 0.0f, picture);
        } else if (auto* rot = dynamic_cast<PPhaseRotator*>(p)) {
            rot->pollChanged(slot);
            if (rot->getSource() != nullptr) {
                float curve[PhaseRotation::kBins];
                rot->getSource()->readCurve(curve, PhaseRotation::kBins);
            }
        } else {
            // Parameters of no display type handled above are still polled.
            p->pollChanged(slot, 1.0f / 60.0f);
        }
    }
}

void BM_WantDisplaysResident(benchmark::State& state) {
    double first = 0, second = 0;
    for (auto _ : state) {
        Instance in("display-want-bench", false);
        if (in.e == nullptr) {
            state.SkipWithError("no instance");
            return;
        }
        // Lets the block path take the memory it needs by itself, so that growth is not charged to
        // the first call.
        for (int b = 0; b < 200; ++b) in.block();
        const double before = residentMb();
        in.effect->app()->wantDisplays();
        // Memory usually becomes resident only when touched, so blocks run after the call and
        // before the size is read.
        for (int b = 0; b < 200; ++b) in.block();
        const double once = residentMb();
        in.effect->app()->wantDisplays();
        for (int b = 0; b < 200; ++b) in.block();
        first = (once - before) * 1024.0;
        second = (residentMb() - once) * 1024.0;
    }
    state.counters["tracks_kb"] = HistorySet::kTracks * sizeof(HistoryTrack) / 1024.0;
    state.counters["first_kb"] = first;
    state.counters["second_kb"] = second;
}
// One iteration, because memory freed by an earlier instance could stay resident and hide what a
// later one adds.
BENCHMARK(BM_WantDisplaysResident)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResidentSizeOverReads(benchmark::State& state) {
    Instance in("display-memory-bench");
    if (in.e == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    ParamList& list = *in.effect->app()->params();
    const double seconds = static_cast<double>(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> readers;
    for (int slot = 2; slot <= 5; ++slot)
        readers.emplace_back([&, slot] {
            std::vector<int32_t> first(4096), second(4096);
            // The deadline moves in fixed steps, so time spent reading does not slow the rate; a
            // late reader skips its sleep until it has caught up.
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                readAll(list, slot, first, second);
                // Counts whole passes over the list, summed over four readers: at most about
                // 144,000 in 600 s.
                reads.fetch_add(1);
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
            }
        });
    double start = 0.0, end = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int64_t blocks = 0;
        bool measured = false;
        for (;;) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (elapsed >= seconds) break;
            // The argument must be above 10. With a shorter run start stays 0, and rss_growth_mb
            // would show the whole resident size.
            if (!measured && elapsed >= 10.0) {
                start = residentMb();
                measured = true;
            }
            // Real time: no block before its audio time.
            if (static_cast<double>(blocks * kBlock) / kRate > elapsed) {
                // Well under the 10.67 ms of a block. After 94 blocks, for instance, the next one
                // waits until 1.0027 s; if the loop falls behind, blocks run back to back until it
                // has caught up.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            in.block();
            ++blocks;
        }
        // Read while the readers still run and the instance is alive, so start and end are taken
        // under the same conditions.
        end = residentMb();
    }
    stop = true;
    for (auto& t : readers) t.join();
    state.counters["rss_start_mb"] = start;
    state.counters["rss_end_mb"] = end;
    state.counters["rss_growth_mb"] = end - start;
    state.counters["reads"] = static_cast<double>(reads.load());
}
BENCHMARK(BM_ResidentSizeOverReads)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
