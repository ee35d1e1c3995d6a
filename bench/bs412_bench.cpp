// The multiplex power limiter and the final clipper at 48 kHz beside an FFT
// round trip of the same block order, measured in the same run:
//   - the block gain at N = 512, hop 256 (11,250 hop entries, 28 walks);
//   - the collect thread's measurement in ns per multiplex sample;
//   - the final clipper on a stereo block of N = 4096, hop 2048;
//   - the step before the clipper (de-esser on) at N = 4096, hop 2048.
// The counter x_realtime is the audio time of one call over its run time.
//
//   bs412_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/stage_rig.h"
#include "core/chain/final_clipper.h"
#include "dsp/dynamics/bs412.h"
#include "engine/stage/aligned.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// These describe the small block of the limiter and FFT benchmarks: 512 frames, of which 256 are
// new. The clipper and pre-clipper benchmarks use larger blocks and must not take their length or
// hop from here.
constexpr float kRate = 48000.0f;
constexpr int kExponent = 9;
constexpr int kLength = 1 << kExponent;
constexpr int kHop = kLength / 2;

BlockDesc blockDesc() {
    BlockDesc d;
    d.exponent = kExponent;
    d.length = kLength;
    d.overlap = kLength - kHop;
    d.hop = kHop;
    d.rate = kRate;
    return d;
}

// The fixed seed gives every call the same sequence, scaled by level, so runs and benchmarks
// compare on equal input. level is the standard deviation, not a peak: single samples go well
// beyond it.
std::vector<float> noise(size_t n, float level) {
    std::mt19937 rng(412);
    std::normal_distribution<float> g(0.0f, level);
    std::vector<float> x(n);
    for (float& v : x) v = g(rng);
    return x;
}

void realTime(benchmark::State& state, double audioSeconds) {
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    init_fft();
    std::unique_ptr<float, void (*)(float*)> work(alloc_fft_work_buffer(), free_fft_work_buffer);
    AlignedArray<float> block;
    // Room for two channels of 512 + 8 floats: channel 0 starts at 0, channel 1 at 520, and each
    // has 8 spare floats behind its samples.
    block.allocate(2 * static_cast<size_t>(kLength) + 16);
    const std::vector<float> x = noise(2 * static_cast<size_t>(kLength), 8000.0f);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            float* b = block.data() + static_cast<size_t>(c) * (kLength + 8);
            // The transforms overwrite their input, so each pass reloads it from x, where channel
            // 1 starts at 512 rather than 520. This copy is part of the measured time.
            for (int i = 0; i < kLength; ++i) b[i] = x[static_cast<size_t>(c * kLength + i)];
            fft_forward_inplace(kExponent, b, work.get());
            fft_inverse_inplace(kExponent, b, work.get());
        }
        benchmark::DoNotOptimize(block.data());
    }
    // A block of 512 frames advances the signal by one hop only, so the round trip of both
    // channels is credited with 256 frames.
    realTime(state, kHop / kRate);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

void BM_LimitMpxPower(benchmark::State& state) {
    BS412Settings settings;
    settings.mpxRate = kRate;
    // The limiter is given a pointer to settings, so settings is declared first and outlives it.
    auto limiter = std::make_unique<BS412>(&settings);
    limiter->reference = 5869.854f;
    const BlockDesc d = blockDesc();
    const std::vector<float> x = noise(2 * static_cast<size_t>(kLength), 8000.0f);
    std::vector<float> block(x.size());
    // A full minute of history first.
    for (int k = 0; k < 11250; ++k) {
        // 11250 hops of 256 frames are 2,880,000 frames, 60 s at 48 kHz. The history is fed from
        // the block after the limiter has worked on it, and only from its first 256 interleaved
        // frames.
        block = x;
        limiter->limitMpxPower(d, block.data());
        for (int i = 0; i < kHop; ++i) limiter->accumulateMpxStereo(block[2 * i], block[2 * i + 1]);
    }
    for (auto _ : state) {
        // Restores the input, so that no pass limits an already limited block. Nothing is
        // accumulated in this loop, which leaves accumulateMpxStereo out of the timing.
        block = x;
        limiter->limitMpxPower(d, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    realTime(state, kHop / kRate);
}
BENCHMARK(BM_LimitMpxPower);

void BM_AccumulateMpx(benchmark::State& state) {
    BS412Settings settings;
    settings.mpxRate = 192000.0f;
    auto limiter = std::make_unique<BS412>(&settings);
    std::vector<float> silent(2 * static_cast<size_t>(kLength), 0.0f);
    // accumulateMpx takes a bare sample, so this call on a silent block is where the limiter gets
    // the block description, before the first sample arrives.
    limiter->limitMpxPower(blockDesc(), silent.data());
    const std::vector<float> x = noise(4096, 8000.0f);
    for (auto _ : state) {
        for (float v : x) limiter->accumulateMpx(v);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
    // Inverting the rate gives seconds per sample, which the console prints with a prefix: 4096
    // samples in 8.192 us are 2e-9, shown as "2n".
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(x.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccumulateMpx);

void BM_FinalClipper(benchmark::State& state) {
    FinalClipperSettings settings;
    settings.enabled = true;
    settings.preLimiterOn = true;
    settings.preLimiterLevel = 1.0f;
    auto clipper = std::make_unique<FinalClipper>(&settings);
    // A descriptor of its own, as blockDesc() describes 512 frames. 4096 less the overlap of 2048
    // leaves 2048 new frames, the audio time credited below.
    BlockDesc d;
    d.exponent = 12;
    d.length = 4096;
    d.overlap = 2048;
    d.rate = kRate;
    const std::vector<float> x = noise(2 * static_cast<size_t>(kPlaneStride), 30000.0f);
    std::vector<float> block(x.size());
    bool toggle = false;
    for (auto _ : state) {
        block = x;
        clipper->process(d, block.data(), 2, toggle);
        benchmark::DoNotOptimize(block.data());
    }
    realTime(state, 2048 / kRate);
}
BENCHMARK(BM_FinalClipper);

void BM_Bs412BeforeClipper(benchmark::State& state) {
    bench::StageRig rig;
    BS412Settings settings;
    settings.audioTarget = 5825.0f;
    settings.mainTarget = 7996.0f;
    settings.deEsserFactor = settings.deBasserFactor = 0.81f;
    auto limiter = std::make_unique<BS412>(&settings);
    limiter->deEsserOn = 1;
    CurveSettings curve;
    curve.mode = 1;
    auto pre = std::make_unique<Emphasis>(true, &curve);
    auto de = std::make_unique<Emphasis>(false, &curve);
    // The length comes from the rig's bench::kLength, not the file's own kLength of 512, to match
    // rig.desc.
    const std::vector<float> x = noise(2 * static_cast<size_t>(bench::kLength), 12000.0f);
    // The buffers belong to the rig's pool and are handed back after the loop, in reverse order
    // and while rig still exists. An early return from the loop would have to release them too.
    float* block = claim_ss(rig.pool);
    float* spectrum = claim_ss(rig.pool);
    float* work = claim_ss(rig.pool);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), block);
        limiter->process(rig.ctx, work, rig.desc, spectrum, block, *pre, *de);
        benchmark::DoNotOptimize(block);
    }
    release_ss(rig.pool, work);
    release_ss(rig.pool, spectrum);
    release_ss(rig.pool, block);
    // Hop and rate are the rig's as well; the local kHop would credit the wrong audio time.
    realTime(state, bench::kHop / bench::kRate);
}
BENCHMARK(BM_Bs412BeforeClipper);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
