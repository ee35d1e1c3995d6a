// The two Compressor2 steps in the chain, run through framework B: the
// post-AGC one takes its threshold relative to the AGC target, the
// single-band one its own; the difference switch gives what they remove;
// their state follows the blocks in order whatever the worker count; their
// attack and release times hold at every host rate and block size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

// Rate for the runChain, tone and amplitude helpers, where 1 kHz has a period of 48 frames. The
// burst test passes its own rates instead.
constexpr float kRate = 48000.0f;

// Everything one run needs besides its ChainSettings. Bands and targets must be set in settings
// before runChain is called.
struct Rig {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
};

// latency is an output: input frame i comes out at frame latency + i, and the tests below index by
// that.
std::vector<float> runChain(Rig& rig, const ChainSettings& cs, const std::vector<float>& in, int workers,
                            int& latency) {
    testing::ChainRun run;
    run.workers = workers;
    run.rate = kRate;
    return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
}

// Interleaved stereo with the same sample in both channels.
std::vector<float> tone(int frames, float amplitude) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        x[2 * static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + 1] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kRate));
    return x;
}

// Amplitude of the 1 kHz component of channel 0 over [from, to).
double amplitude(const std::vector<float>& x, int from, int to) {
    // Correlating with both sine and cosine makes the result independent of the phase the chain's
    // delay gives the tone. A long range keeps the remainder of a partial cycle small.
    double s = 0, c = 0;
    for (int i = from; i < to; ++i) {
        const double a = 2.0 * M_PI * 1000.0 * i / kRate;
        s += x[2 * static_cast<size_t>(i)] * std::sin(a);
        c += x[2 * static_cast<size_t>(i)] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / (to - from);
}

// Takes an amplitude ratio, which must be above zero: 0.5 gives about -6.02 dB.
double db(double r) {
    return 20.0 * std::log10(r);
}

TEST(Compressor2Steps, ThresholdsAndTheDifference) {
    ASSERT_TRUE(init_fft());
    const int frames = 3 * 48000;
    const float A = 16000.0f;
    const auto in = tone(frames, A);
    struct Case {
        const char* name;
        bool postAgc;
        float threshold;  // relative to the AGC target for the post-AGC step
        float target;
        bool difference;
        // Ratio 4 leaves a quarter of the excess, so the gain is 0.75 of the distance to the
        // threshold: 4000 against 16000 is -12.04 dB and gives -9.03 dB. For the difference, the
        // gain at 4096 is 0.256 to the power 0.75, about 0.36, so 0.64 of the tone is removed, or
        // -3.9 dB.
        double expectedDb;
    } cases[] = {
        {"post-AGC, target 4000", true, 1.0f, 4000.0f, false, 0.75 * db(4000.0 / A)},
        {"post-AGC, target 8000", true, 1.0f, 8000.0f, false, 0.75 * db(8000.0 / A)},
        {"post-AGC, below the threshold", true, 2.0f, 16000.0f, false, 0.0},
        {"single-band at 4096", false, 4096.0f, 8000.0f, false, 0.75 * db(4096.0 / A)},
        {"single-band difference", false, 4096.0f, 8000.0f, true, db(1.0 - std::pow(4096.0 / A, 0.75))},
    };
    for (const Case& c : cases) {
        Rig rig;
        BandSettings& band = c.postAgc ? rig.settings->bandB : rig.settings->bandA;
        testing::plainBand(band, c.threshold);
        // Set for the single-band cases too: their target of 8000 must not matter, as the expected
        // level comes from 4096 alone.
        rig.settings->inputAgc.target = c.target;
        band.differenceMonitor = c.difference ? 1 : 0;
        rig.settings->hear.active = c.difference ? 1 : 0;
        rig.settings->hear.selected = 23;
        ChainSettings cs;
        // Just one of the two steps is on in each case, so the measured change belongs to it.
        cs.postAgcCompressor2On = c.postAgc ? 1 : 0;
        cs.singleband2SecondKind = c.postAgc ? 0 : 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        // Measuring starts 1.5 s after the delayed start, when the gain has had time to settle.
        const double level = db(amplitude(out, D + frames / 2, frames - 4096) / A);
        EXPECT_NEAR(level, c.expectedDb, 0.3) << c.name;
    }
}

// Gain in dB of a 1 kHz burst through the single-band Compressor2 step over
// 2 ms windows, and the same burst through the gain law simulated per
// sample at the chain rate; attack and release are the times to 63 % of
// the gain change after each step.
struct BurstTimes {
    // Either time is -1 when the gain never reaches its 63 % point.
    double attackMs, releaseMs;
};

BurstTimes burstTimes(const std::vector<float>& out, const std::vector<float>& in, double rate, int at,
                      int up, int down) {
    // 2 ms spans two cycles of the 1 kHz tone, for instance 96 frames at 48000.
    const int W = static_cast<int>(rate * 0.002);
    // Output level minus input level at the same moment, with at undoing the delay, so the burst's
    // own 20 dB jump cancels out.
    auto gain = [&](int i) {
        const double x = testing::toneLevelDb(in, 1000.0, rate, i - W / 2, i + W / 2, 1.0);
        return testing::toneLevelDb(out, 1000.0, rate, at + i - W / 2, at + i + W / 2, 1.0) - x;
    };
    // The absolute differences let one search serve falling gain (attack) and rising gain
    // (release). It starts half a window after the step so that no window reaches back across it.
    auto crossing = [&](int step, int settleFrom, int end) {
        const double before = gain(step - static_cast<int>(0.3 * rate)), after = gain(settleFrom);
        // Keeps the search grid near 1/48000 s at higher rates: the hop is 4 frames at 192000, and
        // 1 at 44100, where the division truncates to 0.
        const int hop = std::max(1, static_cast<int>(rate / 48000.0));
        for (int i = step + W / 2; i < end; i += hop)
            if (std::fabs(gain(i) - before) >= 0.632 * std::fabs(after - before))
                return 1000.0 * (i - step) / rate;
        return -1.0;
    };
    // The last 40000 frames are the tail burst adds. They are left out of the search so that the
    // delayed output still has frames to read.
    const int frames = static_cast<int>(in.size() / 2);
    return {crossing(up, down - static_cast<int>(0.1 * rate), down),
            crossing(down, frames - W - 40000, frames - 40000)};
}

// The level law of the band gain computer with no gate, limits, peak mode,
// feedback, knee or hold: ratio 4 over `threshold`, level with velocity,
// then the centred moving average of the smoothing frequency.
std::vector<float> lawReference(const std::vector<float>& in, double rate, double attack, double release,
                                double threshold, double smoothingHz) {
    // Worked example for 30/75: ta is 7.5 and tr is 30, so ad is 0.05, H is 5 and G is 20, which
    // gives sa of about 2.64 and sr of about 3.80.
    const double ta = 0.25 * attack, tr = 0.4 * release;
    const double ad = std::min(1.0, std::sqrt(ta * tr) / 300.0);
    const double H = 10.0 * std::sqrt(ta / tr), G = std::max(1.0, 100.0 / H);
    const double aj = std::min(1.0, 0.1 * std::sqrt(ta)), ai = std::min(1.0, 0.1 * std::sqrt(tr));
    const double sa = 2.5 * (((H - 1.0) * ad + 1.0) * aj + 1.0 - aj);
    const double sr = 2.5 * ((ad * (G - 1.0) + 1.0) * ai + 1.0 - ai);
    // The rate enters here, so the per-sample steps shrink as it rises: at 48000 with ta 7.5, ac
    // is about 0.0019.
    const double ac = std::pow(10.0, 300.0 / (ta * rate)) - 1.0,
                 rc = std::pow(10.0, 300.0 / (tr * rate)) - 1.0;
    const double attackDecay = std::pow(1.0 - ac, sa), releaseDecay = std::pow(1.0 - rc, sr);
    const int n = static_cast<int>(in.size() / 2);
    std::vector<double> g(static_cast<size_t>(n));
    // D is the tracked level and v its velocity. D starts above the burst test's threshold of
    // 2000, so the gain needs part of the quiet second to return to 1.
    double D = 4096.0, v = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = std::fabs(in[2 * static_cast<size_t>(i)]) - D;
        // A sample above the level cancels any falling velocity at once, so a release under way
        // cannot hold back the attack.
        if (e > 0.0) v = std::max(v, 0.0);
        v = e + attackDecay * std::max(0.0, v) + releaseDecay * std::min(0.0, v);
        g[static_cast<size_t>(i)] = std::pow(std::min(1.0, threshold / D), 0.75);
        // The floor at threshold holds the gain at 1 through quiet input and makes the next attack
        // start from the threshold. The gain above was taken before this update.
        D = std::max(threshold, D + ac * ac * sa * std::max(0.0, v) + rc * rc * sr * std::min(0.0, v));
    }
    // Rounds the half width to a multiple of 8: at 200 Hz, 48000 gives 120, and 44100 gives 110,
    // which becomes 112.
    const int r = (static_cast<int>(0.5 * rate / smoothingHz) + 4) & ~7;
    std::vector<float> out(in.size());
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        // Near the ends the window is cut short, and the sum is divided by the frames really in
        // it. Being centred, the average adds no delay.
        const int from = std::max(0, i - r), to = std::min(n - 1, i + r);
        for (int k = from; k <= to; ++k) sum += g[static_cast<size_t>(k)];
        // Only channel 0 is written; channel 1 stays zero.
        out[2 * static_cast<size_t>(i)] =
            static_cast<float>(in[2 * static_cast<size_t>(i)] * sum / (to - from + 1));
    }
    return out;
}

TEST(Compressor2Steps, AttackAndReleaseTimesHoldAtEveryRateAndLatency) {
    ASSERT_TRUE(init_fft());
    struct Speeds {
        float attack, release;
    } speeds[] = {{30.0f, 75.0f}, {5.0f, 300.0f}};
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const int exponents[] = {9, 12};
    // The threshold lies between the quiet peak of 1000 and the loud one of 10000, so each step of
    // the burst moves the gain.
    const float threshold = 2000.0f, A = 1000.0f;
    for (const Speeds& sp : speeds)
        for (float rate : rates) {
            const double chainRate = rate / hostRateFactor(rate);
            // 1 s quiet, 1 s 20 dB louder, 2 s quiet again, at the chain rate
            // for the reference and at the host rate for the chain.
            auto burst = [&](double fs) {
                const int up = static_cast<int>(fs), down = 2 * up, frames = 4 * up + 40000;
                std::vector<float> x(2 * static_cast<size_t>(frames));
                for (int i = 0; i < frames; ++i)
                    x[2 * static_cast<size_t>(i)] = x[2 * static_cast<size_t>(i) + 1] =
                        (i >= up && i < down ? 10.0f : 1.0f) * A *
                        static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / fs));
                return x;
            };
            const auto slow = burst(chainRate);
            // The reference has no latency, hence the 0. It depends on rate and speeds only, so
            // both block sizes are held to the same times.
            const auto expected =
                burstTimes(lawReference(slow, chainRate, sp.attack, sp.release, threshold, 200.0), slow,
                           chainRate, 0, static_cast<int>(chainRate), 2 * static_cast<int>(chainRate));
            const auto in = burst(rate);
            for (int e : exponents) {
                Rig rig;
                BandSettings& b = rig.settings->bandA;
                testing::plainBand(b, threshold);
                b.attack = sp.attack, b.release = sp.release;
                // These settings must stay in line with what lawReference models; the 200 Hz
                // filter below is also the smoothing frequency passed to it.
                b.attackMultiplier = b.releaseMultiplier = b.aggressiveness = 1.0f;
                Compressor2BandSettings& s = rig.settings->compressorA2;
                s.autoFixAttackShape = s.autoFixReleaseShape = true;
                s.attackShape = s.releaseShape = 1.0f;
                s.maxAttackSpeed = s.maxReleaseSpeed = 50.0f;
                s.exponentialRelease = 0.0f, s.peakMode = 1.0f, s.attackDecayOn = 1;
                s.lookahead = 0.0f, s.lowpassFilterFrequency = 200.0f, s.window = 0.0f;
                s.feedbackTimeScaling = 0;
                ChainSettings cs;
                cs.singleband2SecondKind = 1;
                testing::ChainRun run;
                run.rate = rate;
                run.exponent = e;
                int D = 0;
                const auto out = testing::runChainOn(*rig.settings, rig.source, cs, in, run, D);
                const auto got =
                    burstTimes(out, in, rate, D, static_cast<int>(rate), 2 * static_cast<int>(rate));
                const std::string name = std::to_string(int(rate)) + " Hz, block 2^" + std::to_string(e) +
                                         ", " + std::to_string(int(sp.attack)) + "/" +
                                         std::to_string(int(sp.release));
                // The tolerance is 4 % of the time measured on the reference, not of the nominal
                // attack or release setting.
                EXPECT_NEAR(got.attackMs, expected.attackMs, 0.04 * expected.attackMs) << name;
                EXPECT_NEAR(got.releaseMs, expected.releaseMs, 0.04 * expected.releaseMs) << name;
            }
        }
}

TEST(Compressor2Steps, OneAndFourWorkersGiveTheSameBytes) {
    ASSERT_TRUE(init_fft());
    const int frames = 6 * 48000;
    auto in = testing::noise(frames, 2, 5);
    // The index counts interleaved samples, so the level switches tenfold every 15000 frames,
    // about 0.31 s, and keeps the gains moving across block borders.
    for (size_t i = 0; i < in.size(); ++i) in[i] *= (i / 30000) % 2 ? 20000.0f : 2000.0f;
    Rig rig;
    testing::plainBand(rig.settings->bandA, 3000.0f);
    // Relative to the target of 10000 set below, 0.5 puts this threshold at 5000.
    testing::plainBand(rig.settings->bandB, 0.5f);
    rig.settings->bandB.peakCeiling = 20000.0f;
    rig.settings->bandA.channelSeparation = 0.3f;
    rig.settings->inputAgc.target = 10000.0f;
    ChainSettings cs;
    cs.postAgcCompressor2On = 1;
    cs.singleband2SecondKind = 1;
    int d1 = 0, d4 = 0;
    const auto one = runChain(rig, cs, in, 1, d1);
    const auto four = runChain(rig, cs, in, 4, d4);
    // The two runs may differ in latency, so the four-worker output is read this many frames
    // later.
    const int shift = d4 - d1;
    ASSERT_GE(shift, 0);
    size_t differing = 0, compressed = 0;
    for (int i = d1 + 4096; i + shift < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const size_t at = 2 * static_cast<size_t>(i) + c;
            // Compares as floats without tolerance: a NaN would count as differing, while 0 and -0
            // would count as equal.
            if (one[at] != four[at + 2 * static_cast<size_t>(shift)]) ++differing;
            // Counts samples more than 10 % below the input they came from.
            if (std::fabs(one[at]) < 0.9f * std::fabs(in[2 * static_cast<size_t>(i - d1) + c])) ++compressed;
        }
    EXPECT_EQ(differing, 0u);
    // Guards against equal outputs from steps that did nothing: more than 72000 samples must be
    // clearly reduced.
    EXPECT_GT(compressed, static_cast<size_t>(frames) / 4);
}

}  // namespace
}  // namespace brevant
