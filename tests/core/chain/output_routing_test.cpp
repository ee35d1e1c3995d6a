// Where the chain's end puts the main output, the second output and the
// block for each signal selection, emphasis route and streaming option,
// measured with a 1 kHz and a 10 kHz tone against the analytic emphasis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/core_chain.h"
#include "engine/framework/block_params.h"
#include "engine/framework/framework_feeds.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/emphasis_response.h"

namespace brevant {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 32768;
constexpr float kAmplitude = 1000.0f;

// Hands the framework channel 0 of the main output and of the second
// output as the host output's two channels; the meter ring takes the block.
class OutputSplit : public ChainCalls {
public:
    explicit OutputSplit(CoreChain& chain) : ChainCalls(chain) {}
    ChainOutputs runProcessingChain(WorkerBlock& b) override {
        const ChainOutputs outs = ChainCalls::runProcessingChain(b);
        const size_t bytes = sizeof(float) * b.processing->length;
        const float* main = outs.outputInSpare ? b.spareBlock : b.chainBlock;
        const float* second = outs.meterOutput ? b.chainOutput : b.chainBlock;
        // Plane 1 first: the main output may be plane 0 of the spare block.
        std::memcpy(b.spareBlock + kPlaneStride, second, bytes);
        if (main != b.spareBlock) std::memcpy(b.spareBlock, main, bytes);
        return {true, false};
    }
};

// Channel 0 of the three signals, each as the host output would give it.
struct Outputs {
    std::vector<float> main, second, block;
};

Outputs runSplit(StageSettings& settings, const ChainSettings& cs, const std::vector<float>& in,
                 int& latency) {
    testing::BlockSettingsSource source;
    ProcessingChain chain(ChainEnvironment{nullptr, &settings, nullptr, source.snaps.get()});
    OutputSplit runner(chain);
    testing::PlainFilters filters;
    Outputs outs;
    {
        Framework fw(FrameworkConfig::instanceB(), &filters, &runner);
        const BlockParams p = computeBlockParams(11, 1.0, kRate, 0.0f, true, 2);
        EXPECT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        fw.setWorkerCount(1);
        fw.setSettingsTag(source.publish(settings, cs, &fw));
        latency = testing::latencyFrames(p, 1);
        const std::vector<float> host = testing::run(fw, in, 2);
        EXPECT_EQ(fw.bypassedBlocks(), 0);
        fw.stop();
        // The host output reads the rings one hop less late than its latency;
        // the meter ring holds the whole run.
        const size_t frames = host.size() / 2, lag = static_cast<size_t>(latency - p.hostHop());
        EXPECT_LT(frames, static_cast<size_t>(fw.config().ringFrames));
        const float* meter = fw.outputRing(kMeterRing);
        for (size_t t = 0; t < frames; ++t) {
            outs.main.push_back(host[2 * t]);
            outs.second.push_back(host[2 * t + 1]);
            outs.block.push_back(t < lag ? 0.0f : meter[kFrameFloats * (t - lag)]);
        }
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    (void)chain.stop_threads();
    return outs;
}

// Level of the `hz` component of mono `x` from frame `from` on, in dB of
// the input amplitude.
double levelDb(const std::vector<float>& x, double hz, int from) {
    std::vector<float> pairs(2 * x.size());
    for (size_t i = 0; i < x.size(); ++i) pairs[2 * i] = x[i];
    return testing::toneLevelDb(pairs, hz, kRate, from, kFrames, kAmplitude);
}

enum class Emph { Flat, Pre };

struct Case {
    const char* name;
    int32_t selection;
    bool am;           // AM with the NRSC curve, else FM at `standard`
    int32_t standard;  // 0: 50 us, 1: 75 us
    bool transmitter;  // the transmitter takes flat audio: the chain's pre-emphasis is taken out
    bool composite;
    float streamUs;  // the streaming output's own pre-emphasis (0: none)
    bool nonPhaseLinear;
    Emph main, second, block;
};

// 1 kHz and 10 kHz at kAmplitude each, the same on both channels
// (interleaved).
std::vector<float> twoTones() {
    std::vector<float> in(2 * static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / static_cast<double>(kRate);
        const float v =
            kAmplitude * static_cast<float>(std::sin(2 * M_PI * 1000 * t) + std::sin(2 * M_PI * 10000 * t));
        in[2 * static_cast<size_t>(i)] = in[2 * static_cast<size_t>(i) + 1] = v;
    }
    return in;
}

TEST(OutputRouting, EachSelectionGetsItsEmphasis) {
    ASSERT_TRUE(init_fft());
    const std::vector<float> in = twoTones();
    using E = Emph;
    const Case cases[] = {
        {"normal, transmitter", 3, false, 0, true, false, 0, false, E::Flat, E::Pre, E::Flat},
        {"normal, encoder", 3, false, 1, false, false, 0, false, E::Flat, E::Pre, E::Pre},
        {"normal, non-phase-linear", 3, false, 1, false, false, 0, true, E::Flat, E::Pre, E::Pre},
        {"preemp, transmitter", 4, false, 0, true, false, 0, false, E::Pre, E::Pre, E::Flat},
        {"preemp, encoder", 4, false, 1, false, false, 0, false, E::Pre, E::Pre, E::Pre},
        {"preemp, transmitter, composite", 4, false, 0, true, true, 0, false, E::Pre, E::Pre, E::Flat},
        {"preemp, encoder, composite", 4, false, 1, false, true, 0, false, E::Pre, E::Pre, E::Pre},
        {"deemp, transmitter", 5, false, 0, true, false, 0, false, E::Flat, E::Pre, E::Flat},
        {"deemp, encoder", 5, false, 1, false, false, 0, false, E::Flat, E::Pre, E::Pre},
        {"deemp, transmitter, composite", 5, false, 1, true, true, 0, false, E::Flat, E::Pre, E::Flat},
        {"deemp, encoder, composite", 5, false, 0, false, true, 0, false, E::Flat, E::Pre, E::Pre},
        {"deemp, transmitter, non-phase-linear", 5, false, 1, true, false, 0, true, E::Flat, E::Pre, E::Flat},
        {"streaming, transmitter", 6, false, 0, true, false, 0, false, E::Flat, E::Pre, E::Flat},
        {"streaming, encoder", 6, false, 1, false, false, 0, false, E::Flat, E::Pre, E::Pre},
        {"streaming, own 25 us", 6, false, 1, true, false, 25, false, E::Flat, E::Pre, E::Flat},
        {"streaming, own 25 us, non-phase-linear", 6, false, 0, false, false, 25, true, E::Flat, E::Pre,
         E::Pre},
        {"AM normal, transmitter", 3, true, 0, true, false, 0, false, E::Flat, E::Pre, E::Flat},
        {"AM deemp, encoder", 5, true, 0, false, false, 0, false, E::Flat, E::Pre, E::Pre},
        {"AM streaming, own 25 us", 6, true, 0, true, false, 25, false, E::Flat, E::Pre, E::Flat},
    };
    for (const Case& c : cases) {
        StageSettings settings;
        settings.emphasis1.mode = c.standard;
        settings.emphasis2.mode = 1 - c.standard;   // the de-emphasis follows the pre-emphasis block
        settings.outputFilter.amLowpassOn = false;  // 10 kHz stays in the AM band
        ChainSettings cs;
        cs.outputSelection = c.selection;
        cs.fmOn = c.am ? 0 : 1;
        cs.fmPreemphasisOn = c.am ? 0 : 1;
        cs.amOnly = c.am ? 1 : 0;
        cs.amPreemphasisOn = c.am ? 1 : 0;
        cs.preemphasisActive = 1;
        cs.preemphasisRoute = c.transmitter ? 1 : 0;
        cs.transmitterPreemphasis = c.transmitter ? 1 : 0;
        cs.compositeClipActive = c.composite ? 1 : 0;
        cs.lossyOutputOn = c.streamUs > 0 ? 1 : 0;
        cs.lossyPreemphasisUs = c.streamUs;
        cs.nonPhaseLinearDeemphasis = c.nonPhaseLinear ? 1 : 0;
        const double zeroUs = c.am ? 75.0 : c.standard == 0 ? 50.0 : 75.0;
        const double poleUs = c.am ? 1e6 / (2 * M_PI * 8700.0) : 0.0;
        int D = 0;
        const Outputs outs = runSplit(settings, cs, in, D);
        const struct {
            const char* what;
            const std::vector<float>& out;
            Emph want;
        } picks[] = {
            {"main", outs.main, c.main}, {"second", outs.second, c.second}, {"block", outs.block, c.block}};
        for (const auto& [what, out, want] : picks) {
            const double low = levelDb(out, 1000, D + 8192), high = levelDb(out, 10000, D + 8192);
            const double wantLow = want == Emph::Pre ? testing::emphasisDb(1000, zeroUs, poleUs) : 0.0;
            const double wantHigh = want == Emph::Pre ? testing::emphasisDb(10000, zeroUs, poleUs) : 0.0;
            EXPECT_NEAR(low, wantLow, 0.1) << c.name << ": " << what;
            EXPECT_NEAR(high, wantHigh, 0.1) << c.name << ": " << what;
        }
    }
}

// The main output at 1 and 10 kHz gainDb flat, the second and block
// outputs with 50 us of pre-emphasis on top.
void expectLevels(const Outputs& outs, int D, double gainDb) {
    const struct {
        const char* what;
        const std::vector<float>& out;
        bool pre;
    } picks[] = {{"main", outs.main, false}, {"second", outs.second, true}, {"block", outs.block, true}};
    for (const auto& [what, out, pre] : picks)
        for (const double hz : {1000.0, 10000.0}) {
            const double want = gainDb + (pre ? testing::emphasisDb(hz, 50.0, 0.0) : 0.0);
            EXPECT_NEAR(levelDb(out, hz, D + 8192), want, 0.1) << what << " " << hz;
        }
}

// The asymmetry headroom reduction scales the block before the routing:
// every output, emphasized or not, comes out that much lower.
TEST(OutputRouting, TheFinalGainLowersEveryOutput) {
    ASSERT_TRUE(init_fft());
    const std::vector<float> in = twoTones();
    for (const int32_t selection : {3, 5}) {
        StageSettings settings;
        settings.emphasis1.mode = 0;
        settings.emphasis2.mode = 1;
        ChainSettings cs;
        cs.outputSelection = selection;
        cs.fmOn = 1;
        cs.fmPreemphasisOn = 1;
        cs.preemphasisActive = 1;
        cs.finalGain = 0.5f;
        int D = 0;
        const Outputs outs = runSplit(settings, cs, in, D);
        SCOPED_TRACE(selection);
        expectLevels(outs, D, 20.0 * std::log10(0.5));
    }
}

// Pre-emphasized clipping for a lossy codec, FM and AM off: the block
// takes the codec's own time constant (not the pre-emphasis block's
// standard) and "Normal" gets it taken out once.
TEST(OutputRouting, TheLossyCodecEmphasisIsTakenOutOnce) {
    ASSERT_TRUE(init_fft());
    const std::vector<float> in = twoTones();
    StageSettings settings;
    settings.emphasis1.mode = 1;  // 75 us, which the codec's 50 us replaces
    settings.emphasis2.mode = 1;
    ChainSettings cs;
    cs.outputSelection = 3;
    cs.lossyPreemphasisOn = 1;
    cs.lossyPreemphasisUs = 50.0f;
    cs.preemphasisActive = 1;
    cs.preemphasisRoute = 1;
    int D = 0;
    const Outputs outs = runSplit(settings, cs, in, D);
    expectLevels(outs, D, 0.0);
}

}  // namespace
}  // namespace brevant
