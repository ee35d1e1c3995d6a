// The composite clipper's passes on a stereo block of 4096 samples at
// 48 kHz, whole and split (the second half on a worker thread that waits on
// a condition variable), beside the 4096-point transform pair of both
// channels measured in the same run.  Counters: ns per stereo sample and
// multiples of real time for blocks of 4096 new samples.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/framework/worker_grid.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// Times the composite clipper at three levels: single oversampled passes, the whole END block and
// the pair's multiband clipper, with a transform pair as the yardstick. The fixtures are
// function-local statics, built on first use and kept until exit, so setup stays out of the loops
// and benchmarks share state. BM_CompositePass and BM_PairMultiband drive the same pair from
// rig(), and each sets the pair's split mode before its loop. Split runs go through a ClipColumns
// object that runs column 0 on the caller and hands column 1 over. Each iteration first restores
// its input, because the clipper overwrites it.
constexpr int kExponent = 12;
// 1 << 12 = 4096 samples, which at 48 kHz last about 85.3 ms. The transforms take the exponent and
// the loops take the length, so the two have to change together.
constexpr int kLength = 1 << kExponent;
constexpr float kRate = 48000.0f;

// Column 1 on a thread of its own, started once.
class ThreadColumns final : public ClipColumns {
public:
    explicit ThreadColumns(Clip2Ch& pair) : pair_(pair), thread_([this] { loop(); }) {}
    // stop_ is set under the mutex so the worker cannot test its predicate, miss the change and
    // then sleep through the notification. The join comes before the mutex and condition variable
    // are destroyed.
    ~ThreadColumns() override {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Ignores its arguments: every call runs exactly columns 0 and 1, whatever code or count is
    // passed. Column 1 is released first so that both halves overlap, and the return waits until
    // the worker has cleared pending_. Only one caller at a time may use it, since a single flag
    // stands for the job.
    void dispatch(int, int, bool) override {
        {
            std::lock_guard<std::mutex> g(m_);
            pending_ = true;
        }
        cv_.notify_all();
        pair_.runCommand(0);
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return !pending_; });
    }
    // No failure is tracked here, so both columns always count as completed.
    bool crashed(int) const override { return false; }

private:
    void loop() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            // The flags are tested as well as the wake-up, so a spurious wake-up, or a request set
            // before the worker got here, is handled correctly. If both flags are set, stop_ wins
            // and the job is not run.
            cv_.wait(l, [this] { return pending_ || stop_; });
            if (stop_) return;
            // The mutex guards the flags, not the job. Retaking it before pending_ is cleared
            // makes the worker's writes to the blocks visible to the caller when dispatch()
            // returns.
            l.unlock();
            pair_.runCommand(1);
            l.lock();
            pending_ = false;
            // One condition variable serves both directions: the worker waits for a request, the
            // caller for its completion.
            cv_.notify_all();
        }
    }
    Clip2Ch& pair_;
    std::mutex m_;
    std::condition_variable cv_;
    bool pending_ = false, stop_ = false;
    // Declared last because members are initialised in declaration order: the thread enters loop()
    // at once and needs the mutex, the condition variable and both flags already built.
    std::thread thread_;
};

struct Rig {
    Rig() {
        init_fft();
        settings.spikeOffset = 0.45f;
        settings.spikeExponent = 2.0f;
        settings.spikeScale = 0.56f;
        settings.maximumAsymmetry = 1.0f;
        settings.vezizorazeStrictness = 1;
        pair = std::make_unique<Clip2Ch>();
        pair->attachBlock(first.context(), second.context(), &settings, nullptr, Clip2Ch::kJob);
        pair->setFftOrder(kExponent);
        pair->sampleRate = kRate;
        mpx = std::make_unique<Mpx>();
        // Four times the rate needs four times the points for the same time span: order 14 is
        // 16384 samples at 192 kHz, again 85.3 ms.
        mpx->setFftOrder(kExponent + 2);
        mpx->sampleRate = 4 * kRate;
        for (int i = 0; i < 4 * kLength; ++i) {
            // Phase of a 38 kHz carrier sampled at 192 kHz, about 5.05 samples a cycle. Half the
            // phase gives 19 kHz locked to it, used for the pilot with an amplitude of 0.5 * 0.09
            // * 32767, about 1475. The whole and split tables get equal values, so both modes work
            // on the same signal.
            const double a = 2 * std::numbers::pi * 38000.0 * i / (4.0 * kRate);
            mpx->subWhole[i] = mpx->subSplit[i] = static_cast<float>(std::sin(a));
            mpx->quadWhole[i] = mpx->quadSplit[i] = static_cast<float>(std::cos(a));
            mpx->auxWhole[i] = mpx->auxSplit[i] =
                static_cast<float>(0.5 * 0.09 * 32767 * std::sin(a / 2));  // pilot 9 %
        }
        pair->mpx = mpx.get();
        level.assign(kLength, 1.0f);
        // All four pointers alias one vector of ones. Resizing level later would leave them
        // dangling.
        pair->clipLevel = pair->clipLevelSplit = pair->rfLevel = pair->rfLevelSplit = level.data();
        pair->passShare = 2;
        columns = std::make_unique<ThreadColumns>(*pair);
        // The fixed seed gives the same noise on every run, which keeps timings comparable.
        std::mt19937 rng(5);
        std::normal_distribution<float> n(0.0f, 9000.0f);
        source.assign(2 * kPlaneStride, 0.0f);
        for (int c = 0; c < 2; ++c) {
            float y = 0;
            for (int i = 0; i < kLength; ++i) {
                // One-pole low-pass that tilts the noise towards the lows. Once settled, its
                // deviation is 9000 / sqrt(1 - 0.9 * 0.9), about 20600, so roughly one sample in
                // nine lies beyond 32768 in magnitude.
                y = 0.9f * y + n(rng);
                // Channel c starts at c * kPlaneStride, so the stride must be at least kLength.
                // Anything in a plane past the 4096 samples stays zero.
                source[c * kPlaneStride + i] = y;
            }
        }
        planes.assign(2 * kPlaneStride, 0.0f);
        blocks[0] = planes.data();
        blocks[1] = planes.data() + kPlaneStride;
    }
    // Called inside the timed loops, so the cost of this copy is part of the figures, the
    // transform pair's included.
    void refill() { std::memcpy(planes.data(), source.data(), sizeof(float) * source.size()); }
    ClipSettings settings;
    OwnedStageContext first{false}, second{false};
    std::unique_ptr<Clip2Ch> pair;
    std::unique_ptr<Mpx> mpx;
    // Declared after pair, hence destroyed before it: the worker is joined while the pair it
    // refers to still exists.
    std::unique_ptr<ThreadColumns> columns;
    std::vector<float> level, source, planes;
    float* blocks[2];
};

// The benchmark library may call a benchmark function several times to find its iteration count.
// The static keeps those calls from rebuilding the tables and the thread.
Rig& rig() {
    static Rig r;
    return r;
}

void BM_FftPairStereo(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.refill();
        for (int c = 0; c < 2; ++c) {
            // Both channels can use the first context's work area because they are transformed one
            // after the other on this thread.
            fft_forward_inplace(kExponent, r.blocks[c], r.first.context().fftWork);
            fft_inverse_inplace(kExponent, r.blocks[c], r.first.context().fftWork);
        }
        // Together these two calls make the results count as used and memory as changed, so the
        // compiler cannot drop the work or carry values over between iterations.
        benchmark::DoNotOptimize(r.planes[17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_FftPairStereo);

// Arguments: pass kind (4, 8, 16; 160 the 16x pass with the RF step) and
// split (0 whole, 1 split on two threads).
void BM_CompositePass(benchmark::State& state) {
    Rig& r = rig();
    const int kind = static_cast<int>(state.range(0));
    // The flag and the columns pointer are set together on each entry, because the pair is shared
    // and would otherwise keep the previous run's mode.
    r.pair->multicore = state.range(1) != 0 ? 1 : 0;
    r.pair->columns = state.range(1) != 0 ? r.columns.get() : nullptr;
    r.pair->partialMode = 1;
    int counter = 0;
    for (auto _ : state) {
        r.refill();
        // Cycles through 1, 2, 3, 4, 5 and back to 1, so the time is an average over these pass
        // numbers rather than that of one.
        counter = counter % 5 + 1;
        switch (kind) {
            case 4:
                r.pair->clipShaped4x(r.blocks, r.level.data(), r.level.data(), 32768.0f, 32768.0f, false,
                                     counter, 0.0f, 1.0f, false);
                break;
            case 8:
                r.pair->clipShaped8x(true, r.blocks, r.level.data(), 16384.0f, counter, 0.0f, 1.0f, false,
                                     false);
                break;
            case 16:
                r.pair->clipShaped16x(r.blocks, r.level.data(), 8192.0f, counter, 0.0f, 6, false, false, 1.0f,
                                      false);
                break;
            default:
                // Every call measures (counter 2 .. 4 of 6 passes, strictness 1).
                r.pair->clipShaped16x(r.blocks, r.level.data(), 8192.0f, 2 + counter % 3, 0.0f, 6, true,
                                      false, 1.0f, false);
                break;
        }
        benchmark::DoNotOptimize(r.planes[17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
// Wall-clock time is used since the calling thread's CPU time, the library's default, would leave
// out its wait for the other column.
BENCHMARK(BM_CompositePass)
    ->ArgNames({"rate", "split"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({160, 0})
    ->Args({160, 1})
    ->UseRealTime();

// The worker clip's composite END block: the channel parts' preparation and
// the two-channel block (efficiency mode, oversampling), with the grid's
// row 0 for the split mode.
struct EndRig : ClipColumns, GridJobs {
    // The grid receives this object before clip exists. That holds as long as nothing is
    // dispatched until clip is made below, because runGridJob() uses it unchecked.
    EndRig() : grid(1, *this) {
        init_fft();
        settings.init();
        settings.efficiencyMode = true;
        grid.startRow(0);
        // As the chain's grid: a cell not awake when the caller's half is
        // done has its job run by the caller.
        grid.setStealing(true);
        pool = SampleSetPool::create();
        // Both descriptors share one pool, so it has to be created first. They cover the same time
        // span: 4096 samples with a half of 2048 at 48 kHz, and 16384 with 8192 at 192 kHz.
        desc.pool = quad.pool = pool;
        desc.set(kExponent, kLength, kLength / 2, 1.0f, kRate, false);
        quad.set(kExponent + 2, 4 * kLength, 2 * kLength, 1.0f, 4 * kRate, false);
        for (auto& o : owned) o = std::make_unique<OwnedStageContext>(false);
        for (int c = 0; c < Clip::kParts; ++c) contexts[c] = owned[static_cast<size_t>(c)]->context();
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        const size_t floats = static_cast<size_t>(Clip::kParts) * Clip::kColumn;
        scratch.assign(floats, 0.0f);
        source.assign(floats, 0.0f);
        block.assign(floats, 0.0f);
        mpx.setFftOrder(kExponent + 2);
        mpx.sampleRate = 4 * kRate;
        mpx.quadDesc = &quad;
        for (int i = 0; i < 4 * kLength; ++i) {
            const double a = 2 * std::numbers::pi * 38000.0 * i / (4.0 * kRate);
            mpx.subWhole[i] = mpx.subSplit[i] = static_cast<float>(std::sin(a));
            mpx.quadWhole[i] = mpx.quadSplit[i] = static_cast<float>(std::cos(a));
            mpx.auxWhole[i] = mpx.auxSplit[i] = static_cast<float>(0.5 * 0.09 * 32767 * std::sin(a / 2));
        }
        std::mt19937 rng(9);
        std::normal_distribution<float> n(0.0f, 12000.0f);
        for (int c = 0; c < 2; ++c) {
            float y = 0;
            for (int i = 0; i < kLength; ++i) {
                // The same low-pass as in Rig with stronger noise: the settled deviation is about
                // 27500.
                y = 0.9f * y + n(rng);
                source[c * Clip::kColumn + i] = y;
            }
        }
    }
    // The order matters. The grid stops first so no cell can still enter runGridJob(), and the
    // clip is reset by hand because as a member it would otherwise be destroyed after this body,
    // when the pool is already gone.
    ~EndRig() override {
        grid.stop();
        clip.reset();
        SampleSetPool::destroy(pool);
    }
    // Routes two kinds of job on the one row by their code: a channel's own processing and a
    // column of the two-channel stage. The grid column is passed on as the part or command index,
    // and an unknown code is refused with false.
    bool runGridJob(int code, int, int column) override {
        if (code == Clip::kWorkerJob)
            clip->processChannel(column);
        else if (code == Clip2Ch::kJob)
            clip->twoChannel.runCommand(column);
        else
            return false;
        return true;
    }
    void dispatch(int code, int columns, bool multicore) override {
        // Counts each call, with multicore or not. The total runs for the rig's whole life, so
        // readers take differences.
        ++handOvers;
        grid.dispatch(0, code, columns, multicore, toggle);
    }
    // Column 0 is answered without asking the grid; only columns above it are looked up.
    bool crashed(int column) const override { return column > 0 && grid.cellCrashed(0, column); }
    // The input copy and the pool reset belong to each block and are therefore timed with it.
    // split must steer the multicore flag and the columns pointer alike, and the clip works in
    // place on block.
    void run(bool split) {
        std::copy(source.begin(), source.end(), block.begin());
        reset_ss(pool);
        clip->multicore = split ? 1 : 0;
        clip->processMulticore1ch(contexts, split ? this : nullptr, desc, scratch.data(), block.data(),
                                  block.data(), block.data(), true, 2, true, &mpx, false);
    }

    ClipSettings settings;
    WorkerGrid grid;
    uint8_t toggle = 0;
    int64_t handOvers = 0;
    SampleSetPool* pool = nullptr;
    BlockWindows windows{true, 1, false};
    BlockWindows quadWindows{true, 4, false};
    BlockDesc desc{&windows, nullptr};
    BlockDesc quad{&quadWindows, nullptr};
    std::array<std::unique_ptr<OwnedStageContext>, Clip::kParts> owned;
    StageContext contexts[Clip::kParts];
    std::unique_ptr<Clip> clip;
    Mpx mpx;
    std::vector<float> scratch, source, block;
};

EndRig& endRig() {
    static EndRig r;
    return r;
}

// Arguments: rf (the Vezizoraze RF step, with the stereo mask limit's
// true-peak setting) and split (0 whole on this thread, 1 split on the grid).
// Counters: the grid hand-overs per block and those the caller ran itself.
void BM_CompositeEnd(benchmark::State& state) {
    EndRig& r = endRig();
    const bool rf = state.range(0) != 0;
    const bool split = state.range(1) != 0;
    r.mpx.rfMeasure = rf ? 1 : 0;
    r.clip->stereoMaskLimit = rf ? 1 : 0;
    r.run(split);  // caches and tables
    // Read after the untimed warm-up block, so that block's hand-overs are excluded. For example,
    // a count going from 50 to 2050 over 1000 iterations reports 2 per block.
    const int64_t handOvers = r.handOvers;
    const int64_t stolen = r.grid.stolenJobs();
    for (auto _ : state) {
        r.run(split);
        benchmark::DoNotOptimize(r.block[17]);
        benchmark::ClobberMemory();
    }
    // Reported as it stands after the last block, unlike the two hand-over counters, which are
    // differences divided by the iterations.
    state.counters["passes_16x"] = static_cast<double>(r.clip->twoChannel.passRuns[2]);
    const double blocks = static_cast<double>(state.iterations());
    state.counters["handovers_per_block"] = static_cast<double>(r.handOvers - handOvers) / blocks;
    state.counters["stolen_per_block"] = static_cast<double>(r.grid.stolenJobs() - stolen) / blocks;
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_CompositeEnd)
    ->ArgNames({"rf", "split"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseRealTime();

// The pair's multiband clipper on the same noise with a loud deep bass,
// whole and split: both channel parts analysed once, the bands rebuilt by
// every call.
struct MultibandRig {
    MultibandRig() {
        // Fetching the shared rig first completes it before this object, so as a static it is
        // destroyed later. The parts set up below keep using its contexts and its level table.
        Rig& r = rig();
        settings.init();
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        ones.assign(kLength, 1.0f);
        half.assign(kLength, 0.5f);
        spectrum.assign(kPlaneStride, 0.0f);
        desc.overlap = 0;
        for (int c = 0; c < 2; ++c) {
            Clip1Ch& p = clip->parts[c];
            p.attachBlock(c == 0 ? r.first.context() : r.second.context());
            p.setFftOrder(kExponent);
            p.sampleRate = kRate;
            p.clipLevels = r.level.data();
            p.levelWeights = ones.data();
            p.overlapWindow = half.data();
            p.blockDesc = &desc;
            p.copyBassProtection(settings, false);
            p.composite = 1;
            // Puts this clip's parts into the shared pair, where they remain after the benchmark.
            // This object therefore has to stay alive while the pair is used for multiband work.
            r.pair->parts[c] = &p;
            input[c].assign(r.source.begin() + c * kPlaneStride,
                            r.source.begin() + c * kPlaneStride + kLength);
            // A 45 Hz tone of amplitude 40000, above 32768 even without the noise. The block holds
            // 45 * 4096 / 48000 = 3.84 cycles, in phase in both channels.
            for (int i = 0; i < kLength; ++i)
                input[c][i] +=
                    40000.0f * std::sin(2.0f * 3.14159265f * 45.0f * static_cast<float>(i) / kRate);
            // Done once here, after the part's settings are in place, so the timed loop covers
            // only the pair's work on ceilings already built.
            p.buildCeilings(spectrum.data(), input[c].data(), input[c].data());
        }
        // The pair was attached to the other rig's settings object, so this rig's values are
        // copied over one by one. A later change to settings here would not reach the pair.
        Clip2Ch& t = *r.pair;
        t.compositeAlsoLows = 1;
        t.compositeGain = 0;
        t.strictClippingFreq1 = settings.strictClippingFreq1;
        t.strictClippingFreq2 = settings.strictClippingFreq2;
        t.bassClippingStrictness = settings.bassClippingStrictness;
        t.highsDistortionStrictness = settings.highsDistortionStrictness;
        t.reduceVoiceVibrations = settings.reduceVoiceVibrations;
        t.midsClippingLevel = settings.midsClippingLevel;
        t.highsClippingLevel = settings.highsClippingLevel;
        t.smoothSlope = settings.smoothSlope;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    BlockDesc desc;
    std::vector<float> ones, half, spectrum, input[2];
};

// Argument: split (0 whole, 1 split on two threads).
void BM_PairMultiband(benchmark::State& state) {
    Rig& r = rig();
    // Built on the first call and reused for both split modes, so the parts' analysis is not
    // repeated between them.
    static MultibandRig m;
    r.pair->multicore = state.range(0) != 0 ? 1 : 0;
    r.pair->columns = state.range(0) != 0 ? r.columns.get() : nullptr;
    // The clipper runs on the parts' own first work blocks, not on the rig's planes. The pointers
    // are taken once, ahead of the loop.
    float* b[2] = {m.clip->parts[0].workBlocks[0], m.clip->parts[1].workBlocks[0]};
    for (auto _ : state) {
        // input stays untouched as the master copy. Without this, every iteration after the first
        // would clip material already clipped.
        for (int c = 0; c < 2; ++c) std::memcpy(b[c], m.input[c].data(), sizeof(float) * kLength);
        r.pair->clipMultiband(b, false);
        benchmark::DoNotOptimize(b[0][17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_PairMultiband)->ArgName("split")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
