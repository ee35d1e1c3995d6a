// The processing chain on framework B at 48 kHz stereo, beside the
// framework with an identity chain in the same run: process CPU time (all
// threads) in ns per stereo sample, with every step off and with the path
// stages on, for 1 and 7 workers; and, in the same run, the path stages'
// own calls on one block as bench/stages_bench.cpp makes them (the same
// settings), so the summary after the table sets the chain with its path
// stages beside identity + the sum of the stages (budget: within 10 %).
// Seven copies of those calls side by side on seven threads show what the
// machine itself adds when seven cores work at once.
//
// Then the whole chain through the host block interface at 44.1 kHz (the
// multiplex at 176.4 kHz), set from settings files as the console program
// reads them: the FM chain, the web chain and the start-up chain on 1 and 7
// workers as multiples of real time, and after the table the FM and web
// chains' steps by label (the chain's step timers, one worker) in ns per
// stereo sample.
//
// BM_HostFmChainSelfTest runs the self test's sender and checker on the FM
// chain (looped a second late) and BM_SelfTestCheckerOnItsProgram the
// checker alone on its whole program: their own CPU time in % of one core
// (target: the checker under 2 %), beside BM_HostFmChain/1. Its
// steps_reported counts the step headings of all its reports (a whole
// program reports steps 2 to 12: 11).
//
// BM_CrossCpuHandOver prices one hand-over between threads on two CPUs (a
// wake and a sleep): the summary counts what the context switches that seven
// workers add a block cost at that price.
//
// BM_ChainPathBudget runs the three figures of that budget in turn within
// each iteration, so that the summary's in-turn line compares them free of
// the drift between benchmarks.
//
// The machine's speed drifts by more than the budgets between minutes:
//   chain_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// gives the summary the medians of runs that alternated.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/settings_text.h"
#include "bench/stage_rig.h"
#include "catalogue/binding/host_settings_fill.h"
#include "core/chain/processing_chain.h"
#include "core/chain/stage_settings_snapshots.h"
#include "core/host/block_statistics.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "dsp/path/channel_delay.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/phase_rotation.h"
#include "dsp/path/stereo_delay.h"
#include "dsp/selftest/self_test.h"
#include "engine/framework/framework.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/sample_pool.h"
#include "hosts/console/console_settings.h"
#include "platform/fft/fft.h"
#include "platform/threads/denormals.h"
#include "platform/threads/futex.h"
#include "presets/preset_menu.h"
#include "tests/engine/framework/framework_test_support.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr int kFrames = 48000;  // one second of audio per iteration

// Context switches (a sleep of a thread that waits for another) and minor
// page faults of the whole process, read beside the CPU time.
struct KernelCounts {
    long switches = 0;
    long faults = 0;
};

KernelCounts kernelCounts() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {r.ru_nvcsw + r.ru_nivcsw, r.ru_minflt};
}

// Per second of audio (one iteration), summed over the timed loops.
void addKernelCounters(benchmark::State& state, const KernelCounts& total) {
    const double seconds = static_cast<double>(state.iterations());
    state.counters["switches_per_s"] = static_cast<double>(total.switches) / seconds;
    state.counters["faults_per_s"] = static_cast<double>(total.faults) / seconds;
}

// Framework B on `workers` workers with `chain`, 2^12 frames a block, fed
// a second of sines at a time; `tagFor` gives the settings tag of the
// blocks (none: -1).
struct FrameworkRig {
    FrameworkRig(ChainRunner& chain, int workers, const std::function<int32_t(const Framework&)>& tagFor)
        : fw(FrameworkConfig::instanceB(), &filters, &chain) {
        fw.setWorkerCount(workers);
        if (tagFor) fw.setSettingsTag(tagFor(fw));
        const BlockParams p = computeBlockParams(12, 1.0, kRate, 0.0f, true, 2);
        (void)fw.prepareGeometry(p);
        fw.setBlockParams(p);
        second();  // fill the pipeline
    }
    ~FrameworkRig() { fw.stop(); }
    void second() {
        for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);
    }

    testing::PlainFilters filters;
    Framework fw;
    std::vector<float> buf = testing::sines(kFrames, 2, kRate, 0.4f * kRate, 7);
};

void run(benchmark::State& state, ChainRunner& chain,
         const std::function<int32_t(const Framework&)>& tagFor = {}) {
    FrameworkRig rig(chain, static_cast<int>(state.range(0)), tagFor);
    double cpu = 0.0;
    KernelCounts kernel;
    for (auto _ : state) {
        const KernelCounts k0 = kernelCounts();
        const double c0 = process_cpu_seconds();
        rig.second();
        cpu += process_cpu_seconds() - c0;
        const KernelCounts k1 = kernelCounts();
        kernel.switches += k1.switches - k0.switches;
        kernel.faults += k1.faults - k0.faults;
    }
    state.counters["cpu_ns_per_stereo_sample"] =
        1e9 * cpu / (static_cast<double>(state.iterations()) * kFrames);
    state.counters["switches_per_block"] =
        static_cast<double>(kernel.switches) / (static_cast<double>(state.iterations()) * kFrames / kHop);
    addKernelCounters(state, kernel);
}

void BM_FrameworkIdentity(benchmark::State& state) {
    init_fft();
    testing::PassChain chain;
    run(state, chain);
}
BENCHMARK(BM_FrameworkIdentity)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The path stages' settings of bench/stages_bench.cpp: an equaliser curve of
// +-6 dB, 2 ms more delay below 150 Hz in the phase equaliser, a 2 ms channel
// delay, the eighth-order high-pass at 100 Hz, the low-pass at 15 kHz.
void pathSettings(StageSettings& s) {
    s.equalizer.init();
    for (int i = 0; i < s.equalizer.curve.valueCount; ++i)
        s.equalizer.curve.values[i] = 6.0f * std::sin(0.05f * i);
    ++s.equalizer.curve.changeCounter;
    s.equalizer.publishCurve();
    s.phaseEqualizer.init();
    CurveTable& c = s.phaseEqualizer.delayCurve;
    for (int i = 0; i < c.valueCount; ++i)
        c.values[i] = i < 90 ? 2.0f : i > 135 ? 0.0f : 2.0f * (135 - i) / 45.0f;
    ++c.changeCounter;
    s.phaseEqualizer.publishDelayCurve();
    s.channelDelay.delay = 0.002f;
    s.iirFilter.highpassOrder = 8;
    s.outputFilter.highpassHz = 100.0f;
    s.outputFilter.lowpassHz = 15000.0f;
    s.outputFilter.highpassOn = 1;
}

// The chain with every step off, or with the path stages on, and the
// settings record its blocks are stamped with.
struct PathChainRig {
    explicit PathChainRig(bool pathStages) {
        init_fft();
        settings->equalizer.init();
        settings->phaseEqualizer.init();
        if (pathStages) pathSettings(*settings);
        if (pathStages) {
            cs.highpassIirOn = cs.phaseRotatorEarlyOn = cs.stereoDelayOn = cs.channelDelayOn = 1;
            cs.phaseEqualizerOn = cs.equalizerOn = cs.bandpassOn = 1;
        }
    }
    ~PathChainRig() { (void)chain.stop_threads(); }
    int32_t tagFor(const Framework& fw) {
        const int slot = snaps->beginWrite();
        snaps->slot(slot).copyValues(*settings);
        snaps->publish(slot);
        (void)snaps->adoptNewest();
        return snaps->refresh(cs, 1, [&fw](int32_t t) { return fw.blocksHolding(t); });
    }

    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    ChainSettings cs;
    std::unique_ptr<StageSettingsSnapshots> snaps = std::make_unique<StageSettingsSnapshots>();
    ProcessingChain chain{ChainEnvironment{nullptr, settings.get(), nullptr, snaps.get()}};
};

void chainBench(benchmark::State& state, bool pathStages) {
    PathChainRig rig(pathStages);
    run(state, rig.chain, [&](const Framework& fw) { return rig.tagFor(fw); });
}

void BM_ChainAllOff(benchmark::State& state) {
    chainBench(state, false);
}
BENCHMARK(BM_ChainAllOff)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainPathStages(benchmark::State& state) {
    chainBench(state, true);
}
BENCHMARK(BM_ChainPathStages)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stage calls of the path steps on one block (2^12 frames, 2048 new), one
// after another as in the chain, each as bench/stages_bench.cpp measures it:
// II, PR ETC, SD, DL, PE, EQ, the output filter (LP ETC) and the output
// pass's low-pass, which the band-pass switch turns on as well (C/L, 100 Hz
// above the output filter's, no high-pass).
struct PathStageCalls {
    PathStageCalls() {
        rig.fillPlanarNoise(rig.source.data(), 8000.0f);
        pathSettings(*s);
        iir->cutoff_hz = s->outputFilter.highpassHz;
        for (OutputFilter* f : {filter.get(), passLowpass.get()}) {
            f->sampleRate = bench::kRate;
            f->configure(kExponent);
        }
        filter->settings->lowpassHz = s->outputFilter.lowpassHz;
        filter->settings->highpassOn = 1;
        passLowpass->settings->lowpassHz = s->outputFilter.lowpassHz + 100.0f;
        passLowpass->settings->highpassOn = 0;
    }
    void block() {
        PlanarRig& r = rig;
        float* b = r.refill(true);
        iir->process(r.desc, b, 2, r.toggle);
        rotation->sampleRate = bench::kRate;
        rotation->setFftOrder(kExponent);
        rotation->updateResponse();
        rotation->applyFrequencyResponse(r.ctx, b, 2, r.toggle);
        stereoDelay->process(r.ctx, r.desc, b);
        channelDelay->process(r.desc, b);
        phaseEq->process(r.ctx, r.desc, b, 2, r.toggle);
        eq->process(r.ctx, r.desc, b, 2, r.toggle, 0);
        filter->process(r.ctx, b, 2, r.toggle);
        passLowpass->process(r.ctx, b, 2, r.toggle);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }

    PlanarRig rig;
    std::unique_ptr<StageSettings> s = std::make_unique<StageSettings>();
    std::unique_ptr<OutputFilterIIR> iir = std::make_unique<OutputFilterIIR>(&s->iirFilter);
    std::unique_ptr<PhaseRotation> rotation = std::make_unique<PhaseRotation>(&s->phaseRotation);
    std::unique_ptr<StereoDelay> stereoDelay = std::make_unique<StereoDelay>(&s->stereoDelay);
    std::unique_ptr<ChannelDelay> channelDelay = std::make_unique<ChannelDelay>(&s->channelDelay);
    std::unique_ptr<PhaseEqualizer> phaseEq = std::make_unique<PhaseEqualizer>(&s->phaseEqualizer);
    std::unique_ptr<Equalizer> eq = std::make_unique<Equalizer>(&s->equalizer);
    std::unique_ptr<OutputFilter> filter = std::make_unique<OutputFilter>(0, 0, 0, false);
    std::unique_ptr<OutputFilter> passLowpass = std::make_unique<OutputFilter>(0, 0, 0, false);
};

// ns per new stereo frame.
void BM_PathStageCalls(benchmark::State& state) {
    static PathStageCalls calls;
    for (auto _ : state) calls.block();
    perSampleCounter(state, "ns_per_stereo_sample");
}
BENCHMARK(BM_PathStageCalls)->Unit(benchmark::kMicrosecond);

// What the machine itself gives seven workers: seven copies of the stage
// calls, each with its own stages and block, on seven threads at once (no
// block crosses a thread, nothing waits); their threads' CPU time in ns per
// stereo sample, for the summary beside the calls on one thread.
void BM_SideBySideStageCalls(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr int kBlocks = 2 * kFrames / kHop;
    std::vector<std::unique_ptr<PathStageCalls>> calls;
    for (int i = 0; i < n; ++i) calls.push_back(std::make_unique<PathStageCalls>());
    double cpu = 0.0;
    for (auto _ : state) {
        std::vector<double> seconds(static_cast<size_t>(n));
        std::latch start(n);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                enable_flush_to_zero();
                calls[static_cast<size_t>(i)]->block();  // warm
                start.arrive_and_wait();
                const double t0 = thread_cpu_seconds();
                for (int k = 0; k < kBlocks; ++k) calls[static_cast<size_t>(i)]->block();
                seconds[static_cast<size_t>(i)] = thread_cpu_seconds() - t0;
            });
        for (std::thread& t : threads) t.join();
        for (const double c : seconds) cpu += c;
    }
    state.counters["cpu_ns_per_stereo_sample"] =
        1e9 * cpu / (static_cast<double>(state.iterations()) * n * kBlocks * kHop);
}
BENCHMARK(BM_SideBySideStageCalls)->Arg(kMaxWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one hand-over between threads on two CPUs costs this machine: two
// threads, each pinned to its own CPU of those the process may use, take
// turns through a futex word, each sleeping until the other wakes it (as a
// block waiting at a group, or the collect thread waiting for a worker,
// does); each turn first works `range(0)` microseconds, so that the other
// sleeps as long (a CPU asleep longer costs more to wake).  Process CPU time
// per hand-over (one wake and one sleep) beyond that work.
void BM_CrossCpuHandOver(benchmark::State& state) {
    constexpr int kTurns = 500;
    const auto work = std::chrono::microseconds(state.range(0));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    (void)sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    auto pin = [&](size_t i) {
        if (i >= cpus.size()) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[i], &one);
        (void)sched_setaffinity(0, sizeof one, &one);
    };
    std::atomic<uint32_t> word{0};
    // Turn t belongs to the first thread when even.
    auto turns = [&](uint32_t first) {
        for (uint32_t t = first; t < 2 * kTurns; t += 2) {
            for (uint32_t seen = word.load(); seen != t; seen = word.load()) futex_wait(word, seen);
            const auto end = std::chrono::steady_clock::now() + work;
            while (std::chrono::steady_clock::now() < end) {
            }
            word.store(t + 1);
            futex_wake(word, 1);
        }
    };
    double cpu = 0.0;
    for (auto _ : state) {
        word.store(0);
        const double c0 = process_cpu_seconds();
        std::thread other([&] {
            pin(1);
            turns(1);
        });
        pin(0);
        turns(0);
        other.join();
        cpu += process_cpu_seconds() - c0;
    }
    // This thread runs the benchmarks after this one.
    (void)sched_setaffinity(0, sizeof allowed, &allowed);
    const double handOvers = static_cast<double>(state.iterations()) * 2 * kTurns;
    state.counters["cpu_ns_per_hand_over"] =
        1e9 * cpu / handOvers - 1e3 * static_cast<double>(state.range(0));
}
// A block asleep at the stereo delay's group on seven workers sleeps about
// half a millisecond.
BENCHMARK(BM_CrossCpuHandOver)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three figures of the budget in turn within each iteration, so that
// the machine's drift between them cancels: a second of audio through the
// identity framework, a second through the path-stage chain (process CPU
// time), and the stage calls on as many new frames (their thread's CPU
// time), in ns per stereo sample; and the chain's excess over identity +
// stages in per cent.  Each framework's second ends with a pause counted to
// it: the blocks still in flight (up to one per worker) finish there, not
// in the next figure's time.
void BM_ChainPathBudget(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    init_fft();
    testing::PassChain pass;
    FrameworkRig identity(pass, workers, {});
    PathChainRig path(true);
    FrameworkRig chain(path.chain, workers, [&](const Framework& fw) { return path.tagFor(fw); });
    PathStageCalls calls;
    constexpr int kBlocks = kFrames / kHop;
    constexpr auto kDrain = std::chrono::milliseconds(20);
    double cpu[3] = {};
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        identity.second();
        std::this_thread::sleep_for(kDrain);
        const double c1 = process_cpu_seconds();
        chain.second();
        std::this_thread::sleep_for(kDrain);
        const double c2 = process_cpu_seconds();
        // The calls on this thread alone: the frameworks' threads may still
        // poll for a next block meanwhile.
        const double t0 = thread_cpu_seconds();
        for (int k = 0; k < kBlocks; ++k) calls.block();
        const double t1 = thread_cpu_seconds();
        cpu[0] += c1 - c0;
        cpu[1] += c2 - c1;
        cpu[2] += t1 - t0;
    }
    const double n = static_cast<double>(state.iterations());
    const double id = 1e9 * cpu[0] / (n * kFrames), ch = 1e9 * cpu[1] / (n * kFrames);
    const double st = 1e9 * cpu[2] / (n * kBlocks * kHop);
    state.counters["identity_ns"] = id;
    state.counters["chain_ns"] = ch;
    state.counters["stages_ns"] = st;
    state.counters["excess_pct"] = 100.0 * (ch - (id + st)) / (id + st);
}
BENCHMARK(BM_ChainPathBudget)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the whole chain through the host block interface ---------------------

constexpr int kHostRate = 44100;
constexpr int kHostBlock = 512;

enum class HostChain { Fm, Web, WebOneCore, StartUp };

// The FM chain: the defaults with FM (stereo encoder, RDS, pre-emphasis),
// composite clipping with extra loudness, multiband compressor 3 and the
// AGC; the web chain the same without FM.  Multicore processing keeps its
// default (on), so one worker may still hand stage jobs to the grid's
// columns; WebOneCore turns it off, the web chain on a single core.
std::vector<Edit> chainEdits(HostChain c, int workers) {
    const bool fm = c == HostChain::Fm;
    const bool multicore = c != HostChain::WebOneCore;
    return {{"[FM Transmitter]", "Enabled=", fm ? "1" : "0"},
            {"[FM Transmitter]", "Stereo encoder enabled=", "1"},
            {"[FM Transmitter]", "RDS encoder enabled=", "1"},
            {"[BS412]", "Use composite clipping=", fm ? "1" : "0"},
            {"[Common]", "Extra loudness - Enabled=", "1"},
            {"[Multiband Compressor 3]", "Enabled=", "1"},
            {"[Pre Compressor]", "Enabled=", "1"},
            {"[Brevant Configuration]", "CPU threads=", std::to_string(workers)},
            {"[Brevant Configuration]", "Allow multicore processing (new)=", multicore ? "1" : "0"}};
}

class HostChainRig {
public:
    HostChainRig(HostChain which, int workers) {
        enable_flush_to_zero();
        (void)init_fft();
        CoreOptions options;
        options.chain = [this](const ChainEnvironment& env) -> std::unique_ptr<CoreChain> {
            auto c = std::make_unique<ProcessingChain>(env);
            chain = c.get();
            return c;
        };
        core = ProcessorCore::create(std::move(options));
        host = std::make_unique<HostInterface>(*core);
        settings = std::make_unique<console::ConsoleSettings>(*core);
        if (which == HostChain::StartUp) {
            PresetMenu presets(false);
            settings->applyFactoryPreset(presets);
        } else {
            // The reset state (a file that names no value), exported, edited, read.
            const std::string dir = "/tmp/chain_bench_" + std::to_string(::getpid());
            (void)std::system(("mkdir -p " + dir).c_str());
            writeText(dir + "/seed.bvp", "[Common]\r\n");
            (void)settings->loadSettingsFile(dir + "/seed.bvp");
            settings->list().loadFromEngine(settings->engine());
            (void)settings->saveSettingsFile(dir + "/reset.bvp", true);
            writeText(dir + "/run.bvp", edited(readText(dir + "/reset.bvp"), chainEdits(which, workers)));
            (void)settings->loadSettingsFile(dir + "/run.bvp");
            (void)std::system(("rm -rf " + dir).c_str());
        }
        HostSettings hs;
        fillHostSettings(settings->engine(), hs);
        settings->list().loadFromEngine(settings->engine());
        hs.threads = workers;
        host->publishSettings(hs);
        // Programme: noise bursts and tones, a second.
        std::mt19937 rng(3);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        in.resize(2 * kHostRate);
        for (int i = 0; i < kHostRate; ++i) {
            const float burst = (i / 4410) % 3 == 0 ? 0.0f : 6000.0f;
            in[2 * i] = burst * noise(rng) + 8000.0f * std::sin(2.0f * 3.14159265f * 440.0f * i / kHostRate);
            in[2 * i + 1] =
                burst * noise(rng) + 5000.0f * std::sin(2.0f * 3.14159265f * 3100.0f * i / kHostRate);
        }
        out.resize(in.size());
        second();  // fill the pipeline
    }
    ~HostChainRig() { core->frameworkB().stop(); }
    // One second of audio through the block driver.
    void second() {
        for (int f = 0; f + kHostBlock <= kHostRate; f += kHostBlock)
            host->Modify_samples(in.data() + 2 * f, out.data() + 2 * f, kHostBlock, 16, 2, kHostRate);
    }

    ProcessingChain* chain = nullptr;
    CorePtr core;
    std::unique_ptr<HostInterface> host;
    std::unique_ptr<console::ConsoleSettings> settings;
    std::vector<float> in, out;
};

void hostChainBench(benchmark::State& state, HostChain which) {
    HostChainRig rig(which, static_cast<int>(state.range(0)));
    double cpu = 0.0, wall = 0.0, host = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        const double h0 = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        rig.second();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        host += thread_cpu_seconds() - h0;
        cpu += process_cpu_seconds() - c0;
    }
    const double frames = static_cast<double>(state.iterations()) * (kHostRate / kHostBlock) * kHostBlock;
    state.counters["x_realtime"] = frames / kHostRate / wall;
    state.counters["cpu_ns_per_stereo_sample"] = 1e9 * cpu / frames;
    state.counters["host_thread_ns"] = 1e9 * host / frames;
}

void BM_HostFmChain(benchmark::State& state) {
    hostChainBench(state, HostChain::Fm);
}
BENCHMARK(BM_HostFmChain)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_HostWebChain(benchmark::State& state) {
    hostChainBench(state, HostChain::Web);
}
BENCHMARK(BM_HostWebChain)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_HostWebChainOneCore(benchmark::State& state) {
    hostChainBench(state, HostChain::WebOneCore);
}
BENCHMARK(BM_HostWebChainOneCore)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_HostStartUpChain(benchmark::State& state) {
    hostChainBench(state, HostChain::StartUp);
}
BENCHMARK(BM_HostStartUpChain)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The self test on the FM chain at 44.1 kHz, one worker: framework B's
// sender and checker, the output looped back to the input a second later,
// so that the checker runs the program's tests (marker, headers, the sweep
// and noise rows) while the chain runs.  Beside BM_HostFmChain/1 (the chain
// alone, same run): the checker's and the sender's own CPU time as a
// percentage of one core (target: the checker under 2 %).
class TimedSelfTest final : public SelfTestPoints {
public:
    explicit TimedSelfTest(SelfTest& st) : st_(st) {}
    void inputBlock(const BlockDesc& block, int channels, const float* planes, int stride) override {
        const double t0 = thread_cpu_seconds();
        st_.inputBlock(block, channels, planes, stride);
        checkerNs.fetch_add(static_cast<int64_t>(1e9 * (thread_cpu_seconds() - t0)));
    }
    bool outputBlock(int group, float rate, int length, int exponent, int channels, int frames, float* planes,
                     int stride) override {
        const double t0 = thread_cpu_seconds();
        const bool sent = st_.outputBlock(group, rate, length, exponent, channels, frames, planes, stride);
        senderNs.fetch_add(static_cast<int64_t>(1e9 * (thread_cpu_seconds() - t0)));
        return sent;
    }
    std::atomic<int64_t> checkerNs{0}, senderNs{0};

private:
    SelfTest& st_;
};

void BM_HostFmChainSelfTest(benchmark::State& state) {
    HostChainRig rig(HostChain::Fm, 1);
    const std::string folder = "/tmp/chain_bench_selftest_" + std::to_string(::getpid());
    (void)std::system(("mkdir -p " + folder).c_str());
    SelfTestReport report(false);
    report.setFolder(folder);
    SelfTest st(&report);
    TimedSelfTest timed(st);
    rig.core->frameworkB().setSelfTest(&timed);
    st.sending = 1;
    st.checking = 1;
    double cpu = 0.0, frames = 0.0;
    int64_t checker = 0, sender = 0;
    for (auto _ : state) {
        rig.in = rig.out;  // the loop, a second late
        const int64_t c0 = timed.checkerNs.load(), s0 = timed.senderNs.load();
        const double p0 = process_cpu_seconds();
        rig.second();
        cpu += process_cpu_seconds() - p0;
        checker += timed.checkerNs.load() - c0;
        sender += timed.senderNs.load() - s0;
        frames += (kHostRate / kHostBlock) * kHostBlock;
        // The program again once it ended (about 275 s): a second with the
        // sender off restarts it, looped like every other second.
        if (st.groups[0].row == 0) {
            st.sending = 0;
            rig.in = rig.out;
            rig.second();
            st.sending = 1;
        }
        (void)report.writePending();
    }
    rig.core->frameworkB().setSelfTest(nullptr);
    // The steps all reports show: each program begins a report, named by
    // the minute it began in (programs begun in one minute share a file).
    report.flush();
    (void)report.writePending();
    int steps = 0, reports = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string text = readText(file.path().string());
        for (size_t at = 0; (at = text.find("\nStep ", at)) != std::string::npos; ++at) ++steps;
        for (size_t at = 0; (at = text.find("Automatic Self Test", at)) != std::string::npos; ++at) ++reports;
    }
    (void)std::system(("rm -rf " + folder).c_str());
    const double seconds = frames / kHostRate;
    state.counters["checker_pct_core"] = 100.0 * 1e-9 * static_cast<double>(checker) / seconds;
    state.counters["sender_pct_core"] = 100.0 * 1e-9 * static_cast<double>(sender) / seconds;
    state.counters["process_pct_core"] = 100.0 * cpu / seconds;
    state.counters["steps_reported"] = steps;
    state.counters["reports"] = reports;
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_HostFmChainSelfTest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(20.0);

// The checker alone on its own program, looped offline in the 44.1 kHz
// geometry (4096-frame blocks, 2048 hop), so that every step is measured
// and reported: its CPU time (this thread) as a percentage of one core.
void BM_SelfTestCheckerOnItsProgram(benchmark::State& state) {
    (void)init_fft();
    constexpr int kLength = 4096, kHop = 2048;
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, pool);
    desc.set(12, kLength, kLength - kHop, 0.0f, kHostRate, false);
    const std::string folder = "/tmp/chain_bench_checker_" + std::to_string(::getpid());
    (void)std::system(("mkdir -p " + folder).c_str());
    SelfTestReport report(false);
    report.setFolder(folder);
    SelfTest sender(nullptr), checker(&report);
    checker.checking = 1;
    std::vector<float> hop(2 * kHop), planes(2 * kLength);
    double cpu = 0.0, frames = 0.0;
    for (auto _ : state) {
        sender.sending = 0;
        (void)sender.generateSelfTestSignal(kHostRate, kLength, 12, 0, 2, kHop, hop.data(), kHop);
        sender.sending = 1;
        while (sender.generateSelfTestSignal(kHostRate, kLength, 12, 0, 2, kHop, hop.data(), kHop)) {
            for (int c = 0; c < 2; ++c) {
                float* p = planes.data() + c * kLength;
                std::copy(p + kHop, p + kLength, p);
                std::copy_n(hop.data() + c * kHop, kHop, p + kLength - kHop);
            }
            const double t0 = thread_cpu_seconds();
            checker.inputBlock(desc, 2, planes.data(), kLength);
            cpu += thread_cpu_seconds() - t0;
            frames += kHop;
        }
        (void)report.writePending();
    }
    SampleSetPool::destroy(pool);
    (void)std::system(("rm -rf " + folder).c_str());
    state.counters["checker_pct_core"] = 100.0 * cpu / (frames / kHostRate);
    state.counters["steps"] = checker.lastPrintedStep;
}
BENCHMARK(BM_SelfTestCheckerOnItsProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

// The block statistics with every row (the stage tracks read from the
// start-up chain's stages, kept tracks) beside the chain that fills them:
// the share of the chain's process time the ticks of a second cost.
class ChainSources : public StatisticsSources {
public:
    explicit ChainSources(ProcessingChain* chain) : chain_(chain) {}
    void appendStageTracks(HistorySet& h, float tick) override { chain_->appendStageTracks(h, tick); }

private:
    ProcessingChain* chain_;
};

void BM_StartUpStatisticsShare(benchmark::State& state) {
    HostChainRig rig(HostChain::StartUp, 1);
    HistorySet history(true);
    ChainSources sources(rig.chain);
    StatisticsInputs in;
    in.baseRate = kHostRate;
    in.timerA = &rig.core->timerA;
    in.analysis = rig.core->analysis.get();
    in.probes = &rig.host->ringProbes();
    in.sources = &sources;
    constexpr int kTicks = kHostRate / 1024;  // a second's ticks
    double chainCpu = 0.0, ticksCpu = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        rig.second();
        const double c1 = process_cpu_seconds();
        const double t0 = thread_cpu_seconds();
        for (int k = 0; k < kTicks; ++k) benchmark::DoNotOptimize(blockStatistics(history, 1024, in));
        ticksCpu += thread_cpu_seconds() - t0;
        chainCpu += c1 - c0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["statistics_us_per_tick"] = 1e6 * ticksCpu / (n * kTicks);
    state.counters["chain_cpu_ms_per_second"] = 1e3 * chainCpu / n;
    state.counters["statistics_percent_of_chain"] = 100.0 * ticksCpu / chainCpu;
}
BENCHMARK(BM_StartUpStatisticsShare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The timers' rows of at least 1 ns per stereo sample of `frames`, and
// their sum.
void printTimerRows(const StepTimers& timers, double frames) {
    const auto steps = chainSteps();
    double total = 0.0;
    for (size_t r = 0; r < timers.rows(); ++r) {
        const double ns = static_cast<double>(timers.nanoseconds(r)) / frames;
        total += ns;
        if (ns < 1.0) continue;
        char group[24];
        const char* label = r < steps.size() ? steps[r].label : "MPX";
        const char* code = r < steps.size() ? steps[r].code : "MPX";
        if (r < steps.size() && steps[r].kind == StepKind::Group) {
            std::snprintf(group, sizeof group, "group %d (wait)", steps[r].group);
            label = group;
        }
        std::printf("  %-8s %-34s %9.1f\n", code, label, ns);
    }
    std::printf("  %-43s %9.1f  (the block driver, front and collect threads besides)\n", "all steps", total);
}

// The path-stage chain's steps (or, `pathStages` false, the group waits
// of the chain with every step off) on `workers` workers over `seconds` of
// audio at 48 kHz (wall ns per stereo sample summed over the workers),
// beside the process CPU time of the same seconds.
void printPathSteps(int workers, int seconds, bool pathStages = true) {
    PathChainRig chain(pathStages);
    FrameworkRig rig(chain.chain, workers, [&](const Framework& fw) { return chain.tagFor(fw); });
    StepTimers& timers = chain.chain.stepTimers();
    timers.reset();
    timers.enable(true);
    const ChainProgress& progress = chain.chain.progress();
    const int64_t sleeps0 = progress.sleeps(), wakes0 = progress.wakeCalls();
    const KernelCounts k0 = kernelCounts();
    const double c0 = process_cpu_seconds();
    for (int k = 0; k < seconds; ++k) rig.second();
    const double cpu = process_cpu_seconds() - c0;
    const KernelCounts k1 = kernelCounts();
    timers.enable(false);
    const double frames = static_cast<double>(seconds) * kFrames;
    const double blocks = frames / 2048.0;
    std::printf(
        "\n%s, %d worker%s, steps by label (ns per stereo sample, summed over the workers; "
        "process CPU %.1f):\n",
        pathStages ? "Path stages" : "All steps off", workers, workers == 1 ? "" : "s", 1e9 * cpu / frames);
    printTimerRows(timers, frames);
    // Each sleep and wake-up costs the process CPU time of its own.
    std::printf("  per block: %.2f group waits asleep, %.2f wake calls, %.2f context switches (process)\n",
                static_cast<double>(progress.sleeps() - sleeps0) / blocks,
                static_cast<double>(progress.wakeCalls() - wakes0) / blocks,
                static_cast<double>(k1.switches - k0.switches) / blocks);
}

// The steps of `which` on `workers` workers by label, timed by the chain
// over `seconds` of audio: ns per stereo sample of the input rate, summed
// over the workers.  With several workers the group rows show the waits for
// the block before; each worker's busy share of the wall time follows (one
// worker waits for the host thread's next block and the hand-overs).
void printSteps(const char* name, HostChain which, int seconds, int workers) {
    HostChainRig rig(which, workers);
    StepTimers& timers = rig.chain->stepTimers();
    timers.reset();
    timers.enable(true);
    Framework& fw = rig.core->frameworkB();
    const auto t0 = std::chrono::steady_clock::now();
    double busy[kMaxWorkers] = {};
    int32_t seen[kMaxWorkers] = {};
    for (int w = 0; w < workers; ++w) seen[w] = fw.timer(w).index.load(std::memory_order_relaxed);
    for (int k = 0; k < seconds; ++k) {
        rig.second();
        // Each second (about 22 blocks) stays inside the timers' rings.
        for (int w = 0; w < workers; ++w) {
            const BlockTimer& t = fw.timer(w);
            const int32_t end = t.index.load(std::memory_order_acquire);
            for (int32_t i = seen[w]; i != end; i = (i + 1) % BlockTimer::kRingSize)
                busy[w] +=
                    static_cast<double>(t.busy[static_cast<size_t>(i)].load(std::memory_order_relaxed));
            seen[w] = end;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    timers.enable(false);
    const double frames = static_cast<double>(seconds) * (kHostRate / kHostBlock) * kHostBlock;
    std::printf(
        "\n%s chain, %d worker%s, steps by label (ns per stereo sample at 44.1 kHz, summed over the "
        "workers; %.1fx real time with the timers on):\n",
        name, workers, workers == 1 ? "" : "s", seconds / wall);
    printTimerRows(timers, frames);
    std::printf("  busy share of the wall time by worker:");
    for (int w = 0; w < workers; ++w)
        std::printf(" %.0f %%", 100.0 * busy[w] / BlockTimer::kTicksPerSecond / wall);
    std::printf("\n");
}

// Keeps the per-sample figure of every run, for the summary: with
// --benchmark_repetitions (and --benchmark_enable_random_interleaving, so
// the runs of a comparison alternate in the same minutes) the median of the
// repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            // The framework runs count CPU nanoseconds; the stage calls give
            // seconds per sample (an inverted rate).
            if (auto it = r.counters.find("cpu_ns_per_stereo_sample"); it != r.counters.end())
                figures[r.benchmark_name()].push_back(double(it->second));
            if (auto it = r.counters.find("ns_per_stereo_sample"); it != r.counters.end())
                figures[r.benchmark_name()].push_back(1e9 * double(it->second));
            if (auto it = r.counters.find("x_realtime"); it != r.counters.end())
                realtime[r.benchmark_name()].push_back(double(it->second));
            // The in-turn budget's figures, each under its counter's name.
            for (const char* c : {"identity_ns", "chain_ns", "stages_ns", "excess_pct", "switches_per_block",
                                  "cpu_ns_per_hand_over"})
                if (auto it = r.counters.find(c); it != r.counters.end())
                    figures[std::string(c) + ":" + r.benchmark_name()].push_back(double(it->second));
        }
    }
    std::map<std::string, std::vector<double>> figures;
    std::map<std::string, std::vector<double>> realtime;
};

double figure(const std::map<std::string, std::vector<double>>& figures, const std::string& prefix) {
    for (const auto& [name, runs] : figures) {
        if (name.rfind(prefix, 0) != 0 || runs.empty()) continue;
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    }
    return NAN;
}

double figure(const SummaryReporter& r, const std::string& prefix) {
    return figure(r.figures, prefix);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double stages = figure(reporter, "BM_PathStageCalls");
    std::printf("\npath stages' own calls: %.1f ns per stereo sample\n", stages);
    const double sideBySide = figure(reporter, "BM_SideBySideStageCalls");
    if (!std::isnan(sideBySide))
        std::printf(
            "the same calls, %d copies side by side on as many threads: %.1f ns per stereo sample each "
            "(%+.1f %% over one alone)\n",
            kMaxWorkers, sideBySide, 100.0 * (sideBySide - stages) / stages);
    for (const int w : {1, 7}) {
        char a[8];
        std::snprintf(a, sizeof a, "/%d/", w);
        const double identity = figure(reporter, std::string("BM_FrameworkIdentity").append(a));
        const double allOff = figure(reporter, std::string("BM_ChainAllOff").append(a));
        const double path = figure(reporter, std::string("BM_ChainPathStages").append(a));
        const double bound = identity + stages;
        std::printf(
            "%d worker%s: identity %.1f, all steps off %.1f (+%.1f), path stages %.1f ns per stereo sample; "
            "identity + stages %.1f: %+.1f %% (budget +10 %%)\n",
            w, w == 1 ? "" : "s", identity, allOff, allOff - identity, path, bound,
            100.0 * (path - bound) / bound);
    }
    // The context switches the seven-worker chain adds to the one-worker
    // chain's (a block asleep at a serial group, the collect thread waiting
    // for a worker), each a hand-over between CPUs at this machine's price.
    const double handOver = figure(reporter, "cpu_ns_per_hand_over:BM_CrossCpuHandOver/500/");
    if (!std::isnan(handOver)) {
        std::printf(
            "a hand-over between threads on two CPUs (one wake and one sleep): %.1f us of CPU, %.1f us after "
            "half a millisecond asleep\n",
            1e-3 * figure(reporter, "cpu_ns_per_hand_over:BM_CrossCpuHandOver/0/"), 1e-3 * handOver);
        const double one = figure(reporter, "switches_per_block:BM_ChainPathStages/1/");
        const double seven = figure(reporter, "switches_per_block:BM_ChainPathStages/7/");
        const double stagesBound = figure(reporter, "BM_FrameworkIdentity/7/") + stages;
        const double path = figure(reporter, "BM_ChainPathStages/7/");
        if (!std::isnan(one) && !std::isnan(seven)) {
            const double ns = (seven - one) * handOver / kHop;
            std::printf(
                "7 workers, path stages: %.2f context switches a block against %.2f on 1 worker; the %.2f "
                "more "
                "at that price: %.1f ns per stereo sample (%.1f %% of identity + stages); the excess besides "
                "them: "
                "%+.1f %%\n",
                seven, one, seven - one, ns, 100.0 * ns / stagesBound,
                100.0 * (path - ns - stagesBound) / stagesBound);
        }
    }
    for (const int w : {1, 7}) {
        const std::string key = ":BM_ChainPathBudget/" + std::to_string(w) + "/";
        const double excess = figure(reporter, "excess_pct" + key);
        if (std::isnan(excess)) continue;
        std::printf(
            "%d worker%s, in turn: identity %.1f, path stages %.1f, stage calls %.1f ns per stereo sample: "
            "%+.1f %% (budget +10 %%)\n",
            w, w == 1 ? "" : "s", figure(reporter, "identity_ns" + key), figure(reporter, "chain_ns" + key),
            figure(reporter, "stages_ns" + key), excess);
    }
    struct Target {
        const char* name;
        int workers;
        double least;
    };
    for (const Target& t : {Target{"BM_HostFmChain", 1, 4.0}, Target{"BM_HostFmChain", 7, 20.0},
                            Target{"BM_HostWebChain", 1, 30.0}, Target{"BM_HostWebChain", 7, 0.0},
                            Target{"BM_HostWebChainOneCore", 1, 0.0}, Target{"BM_HostStartUpChain", 1, 0.0},
                            Target{"BM_HostStartUpChain", 7, 0.0}}) {
        const std::string key = std::string(t.name) + "/" + std::to_string(t.workers) + "/";
        const double x = figure(reporter.realtime, key);
        if (std::isnan(x)) continue;
        std::printf("%s, %d worker%s: %.1fx real time, %.1f ns per stereo sample of CPU", t.name + 3,
                    t.workers, t.workers == 1 ? "" : "s", x, figure(reporter, key));
        if (t.least > 0.0) std::printf(" (target %.0fx: %s)", t.least, x >= t.least ? "met" : "missed");
        std::printf("\n");
    }
    if (!std::isnan(figure(reporter, "BM_ChainPathStages"))) {
        printPathSteps(1, 10);
        printPathSteps(kMaxWorkers, 10);
        printPathSteps(kMaxWorkers, 10, false);
    }
    if (!reporter.realtime.empty()) {
        printSteps("FM", HostChain::Fm, 5, 1);
        printSteps("Web", HostChain::Web, 5, 1);
        printSteps("Web (one core)", HostChain::WebOneCore, 5, 1);
        printSteps("FM", HostChain::Fm, 5, kMaxWorkers);
    }
    benchmark::Shutdown();
    return 0;
}
