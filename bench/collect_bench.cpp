// The collect thread's feeds per collected block: output histories, tilt
// captures, power limiter and meter feeds, the RF spectrum analyser, slots
// 0 and 4 (slot 4 rate-matched) through the wave players.  Monitor at 192 kHz, host output
// at 48 kHz.  Reported in ns per monitor sample and as the share of one
// core at 192 kHz, beside a plain copy of the same ring regions measured in
// the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/analysis_set.h"
#include "core/audio_player.h"
#include "core/core_feeds.h"
#include "core/soundcard_set.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/path/metering.h"
#include "dsp/path/tilt.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;

constexpr int kRingFrames = 172032;
constexpr int kMonitorHop = 1024;  // per block at 192 kHz
constexpr int kHostHop = 256;      // the same block at 48 kHz
constexpr double kMonitorRate = 192000.0;

// A device that plays every header at once.
class InstantDevice : public WaveOutDevice {
public:
    bool write(WaveHeader& h) override {
        h.done.store(1, std::memory_order_release);
        return true;
    }
};

struct Rig {
    StageContext contexts[7];
    PhaseRotationSettings phase;
    std::unique_ptr<AnalysisSet> analysis;
    std::vector<float> rings[kOutputRings];
    std::vector<float> input;
    std::vector<float> staging = std::vector<float>(8 * static_cast<size_t>(SoundcardSet::kPlaneFrames));
    std::unique_ptr<SoundcardSet> cards = std::make_unique<SoundcardSet>();
    InstantDevice devices[2];
    AudioPlayer players[2];
    Tilt tilt;
    BS412Settings bs412Settings;
    std::unique_ptr<BS412> limiter;
    Metering metering;
    CoreFeeds feeds{nullptr};
    int32_t position = 0, hostPosition = 0;
    int64_t number = 0;

    Rig() {
        init_fft();
        for (auto& c : contexts) c.fftWork = alloc_fft_work_buffer();
        analysis = std::make_unique<AnalysisSet>(contexts, &phase);
        for (auto& r : rings) {
            r.resize(static_cast<size_t>(kRingFrames) * kFrameFloats);
            for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<float>(8000.0 * std::sin(0.001 * i));
        }
        input = rings[kHostOutputRing];
        cards->deviceRate = 48000;
        cards->active[0] = 1;
        cards->prepareRateMatching();
        cards->active[4] = 1;
        cards->device[0] = 1;
        cards->device[4] = 2;  // another device: slot 4 is rate-matched
        cards->fillWatch[0] = 1;
        cards->fillWatch[4] = 1;
        players[0].configure(&devices[0], 192000, 1.0f);
        players[1].configure(&devices[1], 48000, 1.0f);
        cards->players[0] = &players[0];
        cards->players[4] = &players[1];
        tilt.rc_seconds = 0.01f;
        bs412Settings.mpxRate = 192000.0f;
        limiter = std::make_unique<BS412>(&bs412Settings);
        metering.rate.store(192000.0f);
        feeds.setDeclipActivity(nullptr, analysis.get());
        feeds.setOutputs(cards.get(), &tilt);
        feeds.setLimiter(limiter.get());
        feeds.setMetering(&metering);
        feeds.setMeteringOn(true);
        feeds.setBs412Feed(true, false, true);
        feeds.setDisplayValues(true, true, false);
    }
    ~Rig() {
        analysis.reset();
        for (auto& c : contexts) free_fft_work_buffer(c.fftWork);
    }
    CollectedBlock next() {
        CollectedBlock cb;
        cb.channels = 2;
        cb.marker = static_cast<int>(number % 8);
        cb.number = number++;
        cb.ringFrames = kRingFrames;
        for (int e = 0; e < kOutputRings; ++e) {
            cb.ring[e] = rings[e].data();
            const bool monitor = e < 2;
            cb.rings[e] = {true,
                           monitor ? position : hostPosition,
                           monitor ? kMonitorHop : kHostHop,
                           monitor ? kMonitorHop : kHostHop,
                           0,
                           monitor ? 192000.0f : 48000.0f};
        }
        cb.inputRing = input.data();
        cb.stagingBuffer = staging.data();
        cb.stagingStride = SoundcardSet::kPlaneFrames;
        cb.chainRate = 48000.0f;
        cb.chainOverlap = 256;
        cb.chainMpxLength = kMonitorHop;
        position = (position + kMonitorHop) % kRingFrames;
        hostPosition = (hostPosition + kHostHop) % kRingFrames;
        return cb;
    }
};

void report(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * kMonitorHop;
    state.counters["ns_per_monitor_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Share of one core while the monitor runs at 192 kHz.
    state.counters["core_share_192k"] =
        benchmark::Counter(samples / kMonitorRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument: the RF spectrum analyser on (1, all feeds) or off (0).
void BM_CollectFeeds(benchmark::State& state) {
    Rig rig;
    rig.feeds.setDisplayValues(true, true, state.range(0) != 0);
    for (int i = 0; i < 64; ++i) rig.feeds.collected(rig.next());  // warm-up
    for (auto _ : state) rig.feeds.collected(rig.next());
    report(state);
}
BENCHMARK(BM_CollectFeeds)->Arg(1)->Arg(0);

// The RF analyser alone, fed the monitor's channel 0 at 192 kHz.
void BM_RfAnalyser(benchmark::State& state) {
    Rig rig;
    Rf& rf = rig.analysis->rfAnalyser();
    rf.sampleRate = 192000.0f;
    const float* x = rig.rings[kMonitorRing].data();
    int32_t p = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMonitorHop; ++i)
            rf.addSample(x[static_cast<size_t>((p + i) % kRingFrames) * kFrameFloats]);
        p = (p + kMonitorHop) % kRingFrames;
    }
    benchmark::DoNotOptimize(rf.heldBand(Rf::kCarrierBand));
    report(state);
}
BENCHMARK(BM_RfAnalyser);

// Reference: the staging copies alone (four ring regions, two channels).
void BM_CopyRegions(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        const CollectedBlock cb = rig.next();
        for (int e = 0; e < kOutputRings; ++e) {
            const RingRegion& r = cb.rings[e];
            for (int32_t i = 0; i < r.hop; ++i) {
                const float* f =
                    cb.ring[e] + static_cast<size_t>((r.position + i) % kRingFrames) * kFrameFloats;
                rig.staging[static_cast<size_t>(i)] = f[0];
                rig.staging[static_cast<size_t>(SoundcardSet::kPlaneFrames + i)] = f[1];
            }
        }
        benchmark::DoNotOptimize(rig.staging.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_CopyRegions);

}  // namespace

BENCHMARK_MAIN();
