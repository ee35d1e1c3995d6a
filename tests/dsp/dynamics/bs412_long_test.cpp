// Ten minutes of loud noise with level steps through both steps of the
// multiplex power limiter, the way a worker runs them on overlapping
// blocks; the output is fed back to the measurement as the collect thread
// would, and an integrator of its own checks every minute of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/dynamics/bs412.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr double kZeroDbr = 5869.854;
constexpr float kRate = 48000.0f;
constexpr int kMpxFactor = 4;  // the multiplex at 192 kHz
constexpr double kSubcarrierHz = 38000.0;

enum class Feed { Multiplex, StereoEstimate };

// Power of every 60-s window (1-s steps) of ((L+R)/2)^2 + ((L-R)/2)^2 / 2
// relative to 0 dBr, in dB.
std::vector<double> runMinutes(int exponent, Feed feed, bool deEsser, double seconds) {
    init_fft();
    const int n = 1 << exponent, hop = n / 2;
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, pool);
    desc.set(exponent, n, n - hop, 2.0f * static_cast<float>(n - hop) / static_cast<float>(n), kRate, false);
    OwnedStageContext context;
    std::vector<float> spectrum(40000), work(40000);

    BS412Settings settings;
    const double a = std::pow(10.0, 2.75 / 20.0), e = std::pow(10.0, 1.0 / 20.0);
    const double h = std::sqrt(1.0 - 0.1 * 0.15);
    settings.referenceLevel = static_cast<float>(kZeroDbr);
    settings.audioTarget = static_cast<float>(kZeroDbr * h);
    settings.mainTarget = static_cast<float>(kZeroDbr * h * a);
    settings.deEsserFactor = settings.deBasserFactor = static_cast<float>(e / a * h);
    settings.mpxRate = feed == Feed::Multiplex ? kRate * kMpxFactor : kRate;
    auto limiter = std::make_unique<BS412>(&settings);
    CurveSettings curve;
    curve.mode = 1;
    Emphasis pre(true, &curve), de(false, &curve);
    limiter->deEsserOn = deEsser ? 1 : 0;

    // Input noise: +5 dBr with 3 dB steps every 20 s, mid and side.
    std::mt19937 rng(4121);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    int64_t generated = 0;
    float lowM = 0.0f, lowQ = 0.0f;
    auto nextFrame = [&](float& l, float& r) {
        const double t = static_cast<double>(generated++) / kRate;
        const double step = (static_cast<int>(t / 20.0) % 3) * 3.0 - 3.0;
        const float level = static_cast<float>(kZeroDbr * std::pow(10.0, (5.0 + step) / 20.0));
        // Programme-like: most of the power below 1 kHz (one pole at about
        // 900 Hz, scaled back to unit variance).
        lowM += 0.12f * (noise(rng) - lowM);
        lowQ += 0.12f * (noise(rng) - lowQ);
        const float m = 3.96f * lowM, q = 3.96f * lowQ;
        l = level * (m + 0.6f * q);
        r = level * (m - 0.6f * q);
    };

    std::vector<float> input(2 * static_cast<size_t>(n)), output(2 * static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n - hop; ++i) nextFrame(input[2 * i], input[2 * i + 1]);
    const float* analysis = windows.analysisWindow();
    const float* synthesis = windows.synthesisWindow();
    std::vector<double> secondPower;
    double acc = 0.0;
    int inSecond = 0;
    int64_t subcarrier = 0;
    const int64_t blocks = static_cast<int64_t>(seconds * kRate) / hop;
    for (int64_t k = 0; k < blocks; ++k) {
        for (int i = n - hop; i < n; ++i) nextFrame(input[2 * i], input[2 * i + 1]);
        float* block = claim_ss(pool);
        for (int i = 0; i < n; ++i) {
            block[2 * i] = input[2 * i] * analysis[i];
            block[2 * i + 1] = input[2 * i + 1] * analysis[i];
        }
        limiter->process(context, work.data(), desc, spectrum.data(), block, pre, de);
        limiter->reference = settings.referenceLevel;
        limiter->limitMpxPower(desc, block);
        for (int i = 0; i < 2 * n; ++i) output[i] += block[i] * synthesis[i / 2];
        release_ss(pool, block);
        // The first hop is final: measure it and feed it back.
        for (int i = 0; i < hop; ++i) {
            const double l = output[2 * i], r = output[2 * i + 1];
            const double m = (l + r) * 0.5, s = (l - r) * 0.5;
            acc += m * m + 0.5 * s * s;
            if (++inSecond == static_cast<int>(kRate)) {
                secondPower.push_back(acc);
                acc = 0.0;
                inSecond = 0;
            }
            if (feed == Feed::StereoEstimate) {
                limiter->accumulateMpxStereo(output[2 * i], output[2 * i + 1]);
            } else {
                // Sample-and-hold to 192 kHz: sum plus difference on the subcarrier.
                for (int j = 0; j < kMpxFactor; ++j, ++subcarrier) {
                    const double phase = 2.0 * M_PI * kSubcarrierHz *
                                         static_cast<double>(subcarrier % 192000) / (kRate * kMpxFactor);
                    limiter->accumulateMpx(static_cast<float>(m + s * std::sin(phase)));
                }
            }
        }
        std::copy(output.begin() + 2 * hop, output.end(), output.begin());
        std::fill(output.end() - 2 * hop, output.end(), 0.0f);
        std::copy(input.begin() + 2 * hop, input.end(), input.begin());
    }
    SampleSetPool::destroy(pool);

    std::vector<double> db;
    double window = 0.0;
    for (size_t i = 0; i < secondPower.size(); ++i) {
        window += secondPower[i];
        if (i >= 60) window -= secondPower[i - 60];
        if (i >= 59) db.push_back(10.0 * std::log10(window / (60.0 * kRate) / (kZeroDbr * kZeroDbr)));
    }
    return db;
}

TEST(BS412Long, EveryMinuteOfTenStaysAtTheTarget) {
    struct Case {
        int exponent;
        Feed feed;
        bool deEsser;
    };
    const Case cases[] = {{9, Feed::Multiplex, false},     {9, Feed::StereoEstimate, false},
                          {12, Feed::Multiplex, false},    {12, Feed::StereoEstimate, false},
                          {9, Feed::StereoEstimate, true}, {12, Feed::Multiplex, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "N = " << (1 << c.exponent)
                                          << (c.feed == Feed::Multiplex ? ", multiplex" : ", stereo estimate")
                                          << (c.deEsser ? ", de-esser" : ""));
        const std::vector<double> db = runMinutes(c.exponent, c.feed, c.deEsser, 600.0);
        ASSERT_GE(db.size(), 540u);
        for (size_t i = 0; i < db.size(); ++i) ASSERT_LE(db[i], 0.2) << "window at " << i << " s";
        // The de-esser takes out highs after the compressor that sets the
        // level: the minute then stays under the target by what it removed.
        if (!c.deEsser) {
            EXPECT_GE(*std::max_element(db.begin(), db.end()), -1.0);
        }
    }
}

}  // namespace
}  // namespace brevant
