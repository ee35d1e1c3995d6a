// The difference switches of the true bass and the absolute highs in their
// chain steps: with one on, the block is what the stage changed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

// The test tones, the chain runs and the bin frequencies in regions share this rate; the tones and
// the region limits are true Hertz values only while all of them use it.
constexpr float kRate = 48000.0f;

using ChainSetup = std::function<void(StageSettings&, ChainSettings&)>;

// Runs the whole chain once over interleaved stereo with settings built afresh, so no switch
// carries over from one run to the next. The setup comes after bassHighsEffectsOn is set and may
// still override it. The latency goes out to the caller, who needs it before comparing two runs
// sample by sample.
std::vector<float> runChain(const ChainSetup& setup, const std::vector<float>& in, int& latency) {
    auto settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
    ChainSettings cs;
    cs.bassHighsEffectsOn = 1;
    setup(*settings, cs);
    testing::ChainRun run;
    run.rate = kRate;
    return testing::runChainOn(*settings, source, cs, in, run, latency);
}

// Interleaved stereo: a 55 Hz tone and a 1 kHz tone, plus noise.
std::vector<float> bassMidNoise(int frames, float noiseLevel) {
    // The noise is overwritten in place: a noiseLevel of 0 leaves the two tones alone, at most
    // 12,000 together. The `+ c` turns the second channel's 55 Hz tone by one radian, so the
    // channels differ in the bass.
    auto in = testing::noise(frames, 2, 23);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double t = i / static_cast<double>(kRate);
            float& x = in[2 * static_cast<size_t>(i) + c];
            x = static_cast<float>(noiseLevel * x + 9000.0 * std::sin(2.0 * M_PI * 55.0 * t + c) +
                                   3000.0 * std::sin(2.0 * M_PI * 1000.0 * t));
        }
    return in;
}

double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    // An empty vector gives 0 instead of 0 / 0.
    return std::sqrt(s / static_cast<double>(std::max<size_t>(1, v.size())));
}

double db(double a, double b) {
    // The floor keeps silence finite: db(0, 1) is -600 and db(0, 0) is 0. A remainder of zero
    // against a change of zero therefore fails an upper limit of -60 dB instead of passing it.
    return 20.0 * std::log10(std::max(a, 1e-30) / std::max(b, 1e-30));
}

// Each case runs the chain four times on one input: without the stage (off), with it (on), with
// its difference switch (listen) and with only the audible part of it (partial). For sign +1 the
// block heard is off - partial, so off - listen - partial leaves nothing; for sign -1 it is
// partial - off, and off + listen - partial cancels likewise.
TEST(EnhancerDifference, TheDifferenceIsWhatTheStageChanged) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        ChainSetup on;       // the stage, difference off
        ChainSetup listen;   // the same with its difference switch on
        ChainSetup partial;  // the stage as far as the difference lets it be heard
        float noise;
        // +1: the block is input minus output, as the difference monitor
        // gives it; -1: output minus input (the gate's change).
        int sign;
    };
    // Both levels are set even for a band that is off, so the enabled flags alone decide which
    // band works. The inner lambda copies the flags, since it runs after this call has returned.
    const auto bass = [](bool band1, bool band2, bool highpass) {
        return [=](StageSettings& st, ChainSettings& cs) {
            st.trueBass.enabled = true;
            st.trueBass.band[0].enabled = band1;
            st.trueBass.band[1].enabled = band2;
            st.trueBass.band[0].level = 4.0f;
            st.trueBass.band[1].level = 4.0f;
            st.trueBass.band[1].peakHz = 85.0f;
            cs.trueBassPlace = 1;
            if (highpass) {
                cs.highpassIirOn = 1;
                st.outputFilter.highpassHz = 30.0f;
            }
        };
    };
    const auto hearBass = [&](bool band1, bool band2, bool hear1, bool hear2, bool highpass) {
        return [=](StageSettings& st, ChainSettings& cs) {
            bass(band1, band2, highpass)(st, cs);
            st.trueBass.band[0].difference = hear1;
            st.trueBass.band[1].difference = hear2;
        };
    };
    const auto highs = [](bool gate) {
        return [=](StageSettings& st, ChainSettings&) {
            st.absoluteHighs.enabled = true;
            st.absoluteHighs.position = 2;
            st.highsGate.bandLevel[1] = gate ? 409.6f : 0.0f;
        };
    };
    const auto hearHighs = [&](bool gate) {
        return [=](StageSettings& st, ChainSettings& cs) {
            highs(gate)(st, cs);
            st.absoluteHighs.difference = true;
        };
    };
    // In the third row both bands work but only band 2 is heard, so partial has band 1 off. In the
    // fourth the high-pass is on and partial keeps both bands although only band 1's flag is set:
    // there that flag is expected to make the whole change audible.
    const Case cases[] = {
        {"true bass, band 1", bass(true, false, false), hearBass(true, false, true, false, false),
         bass(true, false, false), 0.0f, 1},
        {"true bass, both bands heard", bass(true, true, false), hearBass(true, true, true, true, false),
         bass(true, true, false), 0.0f, 1},
        {"true bass, band 2 of two heard", bass(true, true, false), hearBass(true, true, false, true, false),
         bass(false, true, false), 0.0f, 1},
        {"true bass, high-passed, band 1 heard", bass(true, true, true),
         hearBass(true, true, true, false, true), bass(true, true, true), 0.0f, 1},
        {"absolute highs", highs(false), hearHighs(false), highs(false), 1.0f, 1},
        {"absolute highs, gated", highs(true), hearHighs(true), highs(true), 1.0f, -1},
    };
    const int frames = 2 * 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = bassMidNoise(frames, c.noise * 3000.0f);
        int dOff = 0, dOn = 0, dListen = 0, dPartial = 0;
        // Everything but the stage.
        const auto off = runChain(
            [&](StageSettings& st, ChainSettings& cs) {
                // The case's setup runs first and the stages are switched off after it, so the
                // high-pass and the gate level stay as in the other runs and cancel in the
                // differences. In the reverse order the setup would switch the stage on again.
                c.on(st, cs);
                st.trueBass.enabled = false;
                st.absoluteHighs.enabled = false;
            },
            in, dOff);
        const auto on = runChain(c.on, in, dOn);
        const auto listen = runChain(c.listen, in, dListen);
        const auto partial = runChain(c.partial, in, dPartial);
        // Sample by sample subtraction needs equal latency: one frame of shift would leave about
        // 0.13 of the 1 kHz tone, far above the -60 dB allowed.
        ASSERT_EQ(dOn, dOff);
        ASSERT_EQ(dListen, dOff);
        ASSERT_EQ(dPartial, dOff);
        // After the first second, the stages settled.
        std::vector<double> change, changeHeard, rest, heard, level;
        for (int i = 48000; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const size_t k = 2 * static_cast<size_t>(i) + ch;
                change.push_back(static_cast<double>(on[k]) - off[k]);
                changeHeard.push_back(static_cast<double>(partial[k]) - off[k]);
                rest.push_back(static_cast<double>(off[k]) - c.sign * listen[k] - partial[k]);
                heard.push_back(listen[k]);
                level.push_back(on[k]);
            }
        // -40 dB is a hundredth of the output's level. The two lower limits keep a stage without
        // effect or a silent monitor from passing.
        EXPECT_GT(db(rms(change), rms(level)), -40.0) << "the stage changes little";
        EXPECT_GT(db(rms(heard), rms(level)), -40.0) << "nothing heard";
        EXPECT_LT(db(rms(rest), rms(changeHeard)), -60.0);
        EXPECT_LT(db(rms(rest), rms(level)), -60.0);
    }
}

// What the true bass step adds to the block, per block.
class AddedBass final : public ChainTrace {
public:
    // Copies the block before the step (done false) and subtracts that copy after it (done true),
    // so energy gets one sum of squares per block. The one copy serves all blocks, so the two
    // calls of a step must not have another block's true bass step between them.
    void stageCall(const WorkerBlock& b, const ChainStep& s, bool done) override {
        if (s.object != ChainObject::TrueBass || b.processing == nullptr) return;
        const size_t n = static_cast<size_t>(b.processing->length);
        if (!done) {
            before.assign(b.chainBlock, b.chainBlock + n);
            return;
        }
        double e = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(b.chainBlock[i]) - before[i];
            e += d * d;
        }
        energy.push_back(e);
    }
    std::vector<float> before;
    std::vector<double> energy;
};

// With the incoming copy the bass added after the multibands takes the gain
// that the stages after them give the copy.
TEST(EnhancerDifference, TheBassAfterTheMultibandsTakesTheGainsThatFollow) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        bool bs412;
        bool singleband;
        double gain;
    };
    // The row without gain has to stay first, as its energies become the reference. With both
    // switches on the expected gain is 2, not 2 x 1.5 = 3.
    const Case cases[] = {
        {"no gain", false, false, 1.0},
        {"power limiter input gain", true, false, 2.0},
        {"single-band maximum volume", false, true, 1.5},
        {"power limiter, single-band not counted", true, true, 2.0},
    };
    const int frames = 48000;
    const auto in = bassMidNoise(frames, 0.0f);
    std::vector<double> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = std::make_unique<StageSettings>();
        StageSettings& st = *settings;
        testing::BlockSettingsSource source;
        ChainSettings cs;
        cs.bassHighsEffectsOn = 1;
        cs.trueBassPlace = 2;
        cs.bassBoostOn = 1;  // with it the incoming copy is kept
        // The same exponent in every entry, since the energies of two cases are matched block by
        // block through their index.
        for (int& e : cs.blockExponent) e = 11;
        st.trueBass.enabled = true;
        st.trueBass.band[0].enabled = true;
        st.trueBass.band[0].level = 4.0f;
        // Both gains are set in every case; the two switches below decide which one counts.
        st.bs412.inputAmplification = 2.0f;
        st.singleband.maxVolume = 1.5f;
        cs.bs412On = c.bs412 ? 1 : 0;
        cs.singlebandOn = c.singleband ? 1 : 0;
        AddedBass added;
        testing::ChainRun run;
        run.rate = kRate;
        run.trace = &added;
        int latency = 0;
        (void)testing::runChainOn(st, source, cs, in, run, latency);
        ASSERT_GT(added.energy.size(), 10u);
        if (reference.empty()) reference = added.energy;
        ASSERT_EQ(added.energy.size(), reference.size());
        // Blocks after the first few: the paths' followers have settled.
        double a = 0.0, r = 0.0;
        for (size_t i = 5; i < reference.size(); ++i) a += added.energy[i], r += reference[i];
        // Without any added bass the floor in db would turn 0 against 0 into 0 dB, and the row
        // without gain would pass.
        ASSERT_GT(r, 0.0);
        // The sums are energies, so the root comes before the ratio: a gain of 2 makes `a` four
        // times `r`, and the roots give 6.02 dB.
        EXPECT_NEAR(db(std::sqrt(a), std::sqrt(r)), db(c.gain, 1.0), 0.01);
    }
}

// Energy of the first channel below 200 Hz, up to 6 kHz and above, in dB,
// over 65,536 frames from `from`.
std::array<double, 3> regions(const std::vector<float>& out, int from) {
    // `from` + 65,536 frames must lie within `out`: with the 20,000 used below, 85,536 of 96,000
    // are read.
    constexpr int kOrder = 16, N = 1 << kOrder;
    std::vector<float> x(N + 2), X(N + 2);
    for (int i = 0; i < N; ++i) x[i] = out[2 * static_cast<size_t>(i + from)];
    fft_forward(kOrder, x.data(), X.data());
    std::array<double, 3> e{};
    for (int k = 1; k < N / 2; ++k) {
        // Bins lie 48,000 / 65,536 = 0.73 Hz apart, so bin 273 at 199.95 Hz is the last of the
        // lowest region. Bin 0 is left out, and a constant offset does not count as bass.
        const double f = k * static_cast<double>(kRate) / N;
        e[f < 200.0    ? 0
          : f < 6000.0 ? 1
                       : 2] += static_cast<double>(X[2 * k]) * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];
    }
    // The added 1 gives an empty region 0 dB instead of minus infinity.
    for (double& v : e) v = 10.0 * std::log10(v + 1.0);
    return e;
}

// Multiband compressor 5 combined with 3 takes its bands: with the same band
// count the combination changes the sound and keeps every band; with other
// counts no band of the signal goes missing.
TEST(MultibandCombination, EveryBandOfTheSignalLeavesTheSecondCompressor) {
    ASSERT_TRUE(init_fft());
    const struct {
        int first, second;
        bool combines;
    } cases[] = {{5, 5, true}, {5, 3, false}, {5, 1, false}, {3, 7, false}};
    const int frames = 2 * 48000;
    const auto in = bassMidNoise(frames, 3000.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " and " << c.second << " bands");
        std::vector<float> out[2];
        for (int combine : {0, 1}) {
            int latency = 0;
            out[combine] = runChain(
                [&](StageSettings& st, ChainSettings& cs) {
                    cs.multiband3On = cs.multiband5On = 1;
                    cs.combineMultibands = static_cast<uint8_t>(combine);
                    st.multiband3.bandCount = c.first;
                    st.multiband5.bandCount = c.second;
                },
                in, latency);
        }
        const auto alone = regions(out[0], 20000);
        const auto combined = regions(out[1], 20000);
        // 6 dB is a factor of two in amplitude: room for the changed sound, but not for a region
        // whose signal is gone.
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(combined[r], alone[r], 6.0) << "region " << r;
        std::vector<double> change, level;
        for (int i = 48000; i < frames; ++i) {
            change.push_back(static_cast<double>(out[1][2 * static_cast<size_t>(i)]) -
                             out[0][2 * static_cast<size_t>(i)]);
            level.push_back(out[0][2 * static_cast<size_t>(i)]);
        }
        // For unequal counts nothing is asserted about whether the combination alters the output.
        if (c.combines) {
            EXPECT_GT(db(rms(change), rms(level)), -40.0) << "the bands were not handed over";
        }
    }
}

}  // namespace
}  // namespace brevant
