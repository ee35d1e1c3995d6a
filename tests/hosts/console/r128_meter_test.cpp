// The R128 loudness meter and gain search against libebur128, and the
// console program's R128 passes measured with it.
#include "hosts/console/r128_meter.h"

#include <dirent.h>
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Interleaved stereo in 16-bit units (full scale 32768).
using Signal = std::vector<float>;

void appendTone(Signal& s, int rate, double seconds, double dbfs, double hz = 1000.0) {
    const double a = 32768.0 * std::pow(10.0, dbfs / 20.0);
    const auto frames = static_cast<size_t>(seconds * rate);
    const size_t start = s.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double v = a * std::sin(2.0 * M_PI * hz * static_cast<double>(start + i) / rate);
        s.push_back(static_cast<float>(v));
        s.push_back(static_cast<float>(v));
    }
}

// Independent noise per channel, low-passed at 15 kHz (a windowed-sinc
// filter with more than 70 dB stop band), so that nothing lies above the
// 24 kHz the meter keeps at any rate, RMS `dbfs`.
Signal noise(int rate, double seconds, double dbfs, uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    const auto frames = static_cast<size_t>(seconds * rate);
    constexpr int kTaps = 201, kHalf = kTaps / 2;
    const double fc = 15000.0 / rate;
    std::vector<double> h(kTaps);
    for (int i = 0; i < kTaps; ++i) {
        const double x = i - kHalf;
        const double sinc = x == 0 ? 2 * fc : std::sin(2 * M_PI * fc * x) / (M_PI * x);
        const double w =
            0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) + 0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
        h[static_cast<size_t>(i)] = sinc * w;
    }
    std::vector<double> white(2 * (frames + kTaps));
    for (double& v : white) v = nd(gen);
    Signal s(2 * frames);
    double power = 0.0;
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c) {
            double y = 0.0;
            for (size_t k = 0; k < kTaps; ++k) y += h[k] * white[2 * (i + k) + c];
            s[2 * i + c] = static_cast<float>(y);
            power += y * y;
        }
    const double g =
        32768.0 * std::pow(10.0, dbfs / 20.0) / std::sqrt(power / static_cast<double>(2 * frames));
    for (float& v : s) v = static_cast<float>(v * g);
    return s;
}

double referenceLoudness(const Signal& s, int rate) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> scaled(s.size());
    for (size_t i = 0; i < s.size(); ++i) scaled[i] = s[i] / 32768.0f;
    ebur128_add_frames_float(st, scaled.data(), scaled.size() / 2);
    double out = 0.0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

double meterLoudness(R128Meter& m, const Signal& s, int rate) {
    for (size_t i = 0; i < s.size(); ++i) m.addSample(rate, s[i], static_cast<int>(i & 1));
    return r128Loudness(m);
}

TEST(R128Meter, ReadsTestSignalsAndNoiseLikeLibebur128) {
    auto meter = std::make_unique<R128Meter>();
    for (int rate : {44100, 48000, 96000}) {
        struct Case {
            const char* name;
            Signal s;
            double expected;  // the signal's defined loudness; NaN: noise
        };
        std::vector<Case> cases;
        Signal a, b, c, d;
        appendTone(a, rate, 3.0, -23.0);  // steady tones at -23 and -33
        appendTone(b, rate, 3.0, -33.0);
        for (auto [t, l] : {std::pair{1.5, -36.0}, {4.0, -23.0}, {1.5, -36.0}}) appendTone(c, rate, t, l);
        for (auto [t, l] : {std::pair{1.5, -72.0}, {1.5, -36.0}, {4.0, -23.0}, {1.5, -36.0}, {1.5, -72.0}})
            appendTone(d, rate, t, l);
        cases.push_back({"tone -23", a, -23.0});
        cases.push_back({"tone -33", b, -33.0});
        // Shortened from 10/60/10 s (and 20/20/60/20/20): the blocks across
        // the steps weigh more, the loudness is libebur128's, no longer -23.
        cases.push_back({"relative gate", c, NAN});
        cases.push_back({"both gates", d, NAN});
        cases.push_back({"noise", noise(rate, 4.0, -20.0), NAN});
        cases.push_back({"quiet noise", noise(rate, 4.0, -33.0, 9), NAN});  // within +18 dB of -16
        for (const Case& k : cases) {
            meter->clear();
            const double ours = meterLoudness(*meter, k.s, rate);
            const double ref = referenceLoudness(k.s, rate);
            EXPECT_NEAR(ours, ref, 0.1) << k.name << " at " << rate;
            if (!std::isnan(k.expected)) {
                EXPECT_NEAR(ours, k.expected, 0.1) << k.name << " at " << rate;
            }
            // The gain found makes the programme measure the target.
            for (float target : {-23.0f, -16.0f}) {
                const float g = r128FindGain(*meter, target);
                Signal scaled = k.s;
                for (float& v : scaled) v *= g;
                EXPECT_NEAR(referenceLoudness(scaled, rate), target, 0.1)
                    << k.name << " at " << rate << " to " << target;
            }
        }
    }
}

TEST(R128Meter, FullScaleSineSilenceAndShortPasses) {
    auto m = std::make_unique<R128Meter>();
    Signal full;
    appendTone(full, 48000, 2.0, 0.0, 997.0);
    EXPECT_NEAR(meterLoudness(*m, full, 48000), 0.0, 0.02);

    // Silence: every block in bin 0, nothing above the gates: the gain
    // climbs to the top of its range.
    m->clear();
    for (int i = 0; i < 2 * 48000; ++i) m->addSample(44100, 0.0f, i & 1);
    EXPECT_GT(m->blocks(), 0);
    EXPECT_EQ(m->histogram()[0], m->blocks());
    EXPECT_FLOAT_EQ(r128FindGain(*m, -23.0f), 8.0f - std::ldexp(1.0f, -22));
    EXPECT_EQ(r128GatedBlocks(*m, 8.0f), 0);

    // Under 400 ms of output, or one channel only: no block.
    m->clear();
    Signal shortTone;
    appendTone(shortTone, 44100, 0.35, -20.0);
    for (size_t i = 0; i < shortTone.size(); ++i) m->addSample(44100, shortTone[i], static_cast<int>(i & 1));
    EXPECT_EQ(m->blocks(), 0);
    m->clear();
    for (size_t i = 0; i < full.size(); i += 2) m->addSample(48000, full[i], 0);
    EXPECT_EQ(m->blocks(), 0);

    EXPECT_NEAR(m->channelFactor(3), 1.188502f, 1e-6f);
    EXPECT_EQ(m->channelFactor(5), 0.0f);
    m->channelWeights()[5] = -90.0f;
    m->reset();
    EXPECT_NEAR(m->channelFactor(5), 0.0000316f, 1e-7f);
}

TEST(R128Meter, EveryPassStartsFromACleanState) {
    // A pass after another one measures exactly what a fresh meter does:
    // no filter, ring or converter keeps the previous pass's history.
    for (int rate : {44100, 48000}) {
        const Signal first = noise(rate, 3.0, -10.0, 3);
        Signal second;
        appendTone(second, rate, 3.0, -30.0, 5000.0);
        auto used = std::make_unique<R128Meter>();
        auto fresh = std::make_unique<R128Meter>();
        for (size_t i = 0; i < first.size(); ++i) used->addSample(rate, first[i], static_cast<int>(i & 1));
        used->clear();
        for (size_t i = 0; i < second.size(); ++i) {
            used->addSample(rate, second[i], static_cast<int>(i & 1));
            fresh->addSample(rate, second[i], static_cast<int>(i & 1));
        }
        ASSERT_EQ(used->blocks(), fresh->blocks());
        for (int k = 0; k < R128Meter::kBins; ++k)
            ASSERT_EQ(used->histogram()[k], fresh->histogram()[k]) << k;
    }
}

TEST(R128Meter, ASampleThatIsNoNumberCountsAsSilence) {
    // One sample that is not a number, or is infinite, measures as a sample
    // of 0: the blocks are those of the programme with 0 there, not blocks
    // made unmeasurable from that sample to the end of the pass.  Also fed
    // out of turn (channel 0 twice).
    struct Case {
        int rate;
        float bad;
        int channel;
        bool outOfTurn;
    } cases[] = {{48000, NAN, 0, false},       {48000, INFINITY, 1, false}, {44100, NAN, 1, false},
                 {44100, -INFINITY, 0, false}, {96000, NAN, 0, false},      {48000, NAN, 0, true},
                 {44100, INFINITY, 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rate << " " << k.bad << " on " << k.channel << " "
                                          << (k.outOfTurn ? "out of turn" : "in turn"));
        const Signal s = noise(k.rate, 3.0, -20.0, 8);
        const size_t at = 2 * static_cast<size_t>(k.rate) + static_cast<size_t>(k.channel);  // 1 s in
        auto feed = [&](R128Meter& m, float value) {
            for (size_t i = 0; i < s.size(); ++i) {
                if (i == at && k.outOfTurn) m.addSample(k.rate, value, 0);
                m.addSample(k.rate, i == at && !k.outOfTurn ? value : s[i], static_cast<int>(i & 1));
            }
        };
        auto bad = std::make_unique<R128Meter>();
        auto zero = std::make_unique<R128Meter>();
        feed(*bad, k.bad);
        feed(*zero, 0.0f);
        EXPECT_GT(zero->blocks(), 20);
        EXPECT_EQ(bad->histogram()[0], 0);
        ASSERT_EQ(bad->blocks(), zero->blocks());
        for (int b = 0; b < R128Meter::kBins; ++b) ASSERT_EQ(bad->histogram()[b], zero->histogram()[b]) << b;
        Signal zeroed = s;
        if (!k.outOfTurn) zeroed[at] = 0.0f;
        EXPECT_NEAR(r128Loudness(*bad), referenceLoudness(zeroed, k.rate), 0.1);
    }
}

TEST(R128Meter, SamplesNearTheFloatRangeSpoilOnlyTheBlocksThatHoldThem) {
    // Twenty samples of alternating sign near the largest float, 1 s into
    // 6 s of a -20 dBFS tone: the blocks that hold them are loud beyond
    // the histogram, every other block reads the tone, at every rate; none
    // is lost to a level that is not a number.
    for (int rate : {48000, 44100, 22050, 96000}) {
        for (float big : {3e38f, std::numeric_limits<float>::max()}) {
            SCOPED_TRACE(::testing::Message() << rate << " " << big);
            Signal s;
            appendTone(s, rate, 6.0, -20.0);
            const size_t at = 2 * static_cast<size_t>(rate);
            for (size_t i = 0; i < 40; ++i) s[at + i] = (i & 2) != 0 ? big : -big;
            auto m = std::make_unique<R128Meter>();
            for (size_t i = 0; i < s.size(); ++i) m->addSample(rate, s[i], static_cast<int>(i & 1));
            EXPECT_GT(m->blocks(), 50);
            EXPECT_EQ(m->histogram()[0], 0);
            EXPECT_EQ(r128GatedBlocks(*m, 1.0f), m->blocks());
            const auto low = static_cast<int>(2.0f * dbToLinear(-20.05f));
            const auto high = static_cast<int>(2.0f * dbToLinear(-19.95f));
            int64_t tone = 0;
            for (int k = low; k <= high; ++k) tone += m->histogram()[k];
            EXPECT_GE(tone, m->blocks() - 8);
        }
    }
}

// A logarithmic sweep from 20 Hz to `top` Hz over `seconds`, amplitude a.
std::vector<float> sweep(int rate, double seconds, double top, double a) {
    const auto n = static_cast<size_t>(seconds * rate);
    const double k = std::log(top / 20.0);
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(
            a * std::sin(2.0 * M_PI * 20.0 * seconds / k * (std::exp(t * k / seconds) - 1.0)));
    }
    return s;
}

TEST(R128Converter, TablesGiveTheEvaluatedSincOnEveryGridRate) {
    // The converter's outputs from the phase tables, one at a time from the
    // rows and both channels in blocks (fed in runs of uneven length, so
    // that blocks straddle them), against the sinc evaluated for every tap:
    // full-scale sweeps up to 20 kHz (or near the input's Nyquist
    // frequency), rising on one channel and falling on the other.
    struct Row {
        int rate;
        int phases;
    } rows[] = {{44100, 160}, {32000, 3}, {22050, 320}, {88200, 80}, {96000, 1}, {176400, 40}, {192000, 1}};
    constexpr double kWithin = 1e-6 * 32768.0;
    auto table = std::make_unique<R128Meter::PhaseTable>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        R128Meter::Converter setUp;
        setUp.configure(row.rate, 48000, 64);
        ASSERT_EQ(setUp.phases, row.phases);
        ASSERT_TRUE(table->build(setUp, r128Kernels().lanes));
        ASSERT_GT(table->patterns(), 0);
        auto copy = [&](const R128Meter::PhaseTable* t) {
            auto c = std::make_unique<R128Meter::Converter>(setUp);
            c->table = t;
            return c;
        };
        auto evaluated0 = copy(nullptr), evaluated1 = copy(nullptr), fromRows = copy(table.get());
        const std::vector<float> up = sweep(row.rate, 1.0, std::min(20000.0, 0.45 * row.rate), 32767.0);
        const std::vector<float> down(up.rbegin(), up.rend());

        // Evaluated, and from the rows; the outputs so far after each frame.
        std::vector<float> want0, want1;
        std::vector<int> ends;
        double worst = 0.0;
        for (size_t i = 0; i < up.size(); ++i) {
            evaluated0->push(up[i]);
            evaluated1->push(down[i]);
            fromRows->push(up[i]);
            while (evaluated0->isAboveThreshold()) {
                want0.push_back(R128Meter::resampleDirect(*evaluated0));
                ASSERT_TRUE(fromRows->isAboveThreshold());
                worst = std::max(
                    worst, std::fabs(static_cast<double>(R128Meter::resample(*fromRows)) - want0.back()));
            }
            ASSERT_FALSE(fromRows->isAboveThreshold());
            while (evaluated1->isAboveThreshold()) want1.push_back(R128Meter::resampleDirect(*evaluated1));
            ASSERT_EQ(want1.size(), want0.size());
            ends.push_back(static_cast<int>(want0.size()));
        }
        // One second in, 48,000 out, less the taps still waiting.
        EXPECT_NEAR(static_cast<double>(want0.size()), 48000.0,
                    48000.0 * (2 * setUp.halfWidth + 1) / row.rate);
        EXPECT_LT(worst, kWithin) << "from the rows";

        auto blocks0 = copy(table.get()), blocks1 = copy(table.get());
        std::vector<float> frames(2 * up.size());
        for (size_t i = 0; i < up.size(); ++i) {
            frames[2 * i] = up[i];
            frames[2 * i + 1] = down[i];
        }
        std::vector<float> got0(want0.size()), got1(want0.size());
        std::vector<int> runEnds(up.size());
        R128Meter::Blocks state;
        size_t done = 0, given = 0;
        for (int run = 0; done < up.size(); ++run) {
            const int n = static_cast<int>(std::min<size_t>(1 + run * 7 % 41, up.size() - done));
            const int out = R128Meter::convertInBlocks(
                *blocks0, *blocks1, state, frames.data() + 2 * done, n, got0.data() + given,
                got1.data() + given, runEnds.data() + done, static_cast<int>(got0.size() - given));
            for (int f = 0; f < n; ++f)
                ASSERT_EQ(static_cast<int>(given) + runEnds[done + static_cast<size_t>(f)],
                          ends[done + static_cast<size_t>(f)]);
            given += static_cast<size_t>(out);
            done += static_cast<size_t>(n);
        }
        ASSERT_EQ(given, want0.size());
        worst = 0.0;
        for (size_t k = 0; k < given; ++k)
            worst = std::max({worst, std::fabs(static_cast<double>(got0[k]) - want0[k]),
                              std::fabs(static_cast<double>(got1[k]) - want1[k])});
        EXPECT_LT(worst, kWithin) << "in blocks";
    }
}

TEST(R128Kernels, EveryVariantAgreesWithADoubleSumAtOddLengthsAndOffsets) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> w(32 * 600 + 8), x0(4810), x1(4810);
    for (float& v : w) v = u(gen);
    for (size_t i = 0; i < x0.size(); ++i) {
        x0[i] = 30000.0f * u(gen);
        x1[i] = 300.0f * u(gen);
    }
    const std::vector<R128Kernels> variants = r128KernelVariants();
    ASSERT_STREQ(variants.front().name, "plain");
    // Within float rounding of the sum of the terms' sizes.
    auto near = [](double got, double want, double size) {
        return std::fabs(got - want) <= 1e-6 * size + 1e-30;
    };
    for (const R128Kernels& k : variants) {
        SCOPED_TRACE(k.name);
        ASSERT_GE(k.lanes, 1);
        ASSERT_LE(k.lanes, 32);
        for (size_t at : {0, 1, 3}) {
            for (int n : {0, 1, 3, 7, 8, 9, 15, 31, 33, 63, 129, 237, 257, 1023}) {
                double want = 0.0, size = 0.0;
                for (size_t i = at; i < at + static_cast<size_t>(n); ++i) {
                    want += static_cast<double>(w[i]) * x0[i];
                    size += std::fabs(static_cast<double>(w[i]) * x0[i]);
                }
                EXPECT_PRED3(near, k.dot(w.data() + at, x0.data() + at, n), want, size)
                    << n << " from " << at;
            }
            for (int n : {0, 1, 5, 7, 8, 9, 63, 4799, 4800, 4801}) {
                long double want = 0.0L;
                for (size_t i = at; i < at + static_cast<size_t>(n); ++i)
                    want += static_cast<long double>(x0[i]) * static_cast<long double>(x0[i]);
                const double got = k.squares(x0.data() + at, n);
                EXPECT_NEAR(got, static_cast<double>(want), 1e-12 * static_cast<double>(want))
                    << n << " from " << at;
                EXPECT_EQ(got, variants.front().squares(x0.data() + at, n)) << n << " from " << at;
            }
            for (int span : {1, 2, 3, 5, 17, 129, 145, 573}) {
                float y0[32], y1[32];
                k.block(w.data() + at, span, x0.data() + at, x1.data() + at, y0, y1);
                for (int o = 0; o < k.lanes; ++o) {
                    double want0 = 0.0, want1 = 0.0, size0 = 0.0, size1 = 0.0;
                    for (int t = 0; t < span; ++t) {
                        const double v = w[at + static_cast<size_t>(t * k.lanes + o)];
                        want0 += v * x0[at + static_cast<size_t>(t)];
                        want1 += v * x1[at + static_cast<size_t>(t)];
                        size0 += std::fabs(v * x0[at + static_cast<size_t>(t)]);
                        size1 += std::fabs(v * x1[at + static_cast<size_t>(t)]);
                    }
                    EXPECT_PRED3(near, y0[o], want0, size0) << span << " from " << at << " lane " << o;
                    EXPECT_PRED3(near, y1[o], want1, size1) << span << " from " << at << " lane " << o;
                }
            }
        }
    }
}

TEST(R128Meter, QueuedFramesMeasureAsSamplesFedOneByOne) {
    // The meter takes channels 0 and 1 in runs of frames, K-weighted side by
    // side and converted in blocks.  The same samples K-weighted one at a
    // time in the order they came (filterAndGate, from converters of its
    // own, one frame at a time) give the same blocks, bin for bin.  Odd
    // lengths: no whole number of runs, and a last frame of channel 0 only.
    for (int rate : {48000, 44100, 32000, 88200}) {
        SCOPED_TRACE(rate);
        Signal s = noise(rate, 2.5, -20.0, 5);
        s.push_back(1000.0f);
        auto queued = std::make_unique<R128Meter>();
        auto single = std::make_unique<R128Meter>();
        for (size_t i = 0; i < s.size(); ++i) queued->addSample(rate, s[i], static_cast<int>(i & 1));
        if (rate == 48000) {
            for (size_t i = 0; i < s.size(); ++i) single->filterAndGate(s[i], static_cast<int>(i & 1), 2);
        } else {
            auto c0 = std::make_unique<R128Meter::Converter>();
            c0->configure(rate, 48000, 64);
            auto table = std::make_unique<R128Meter::PhaseTable>();
            ASSERT_TRUE(table->build(*c0, r128Kernels().lanes));
            c0->table = table.get();
            auto c1 = std::make_unique<R128Meter::Converter>(*c0);
            R128Meter::Blocks state;
            for (size_t f = 0; f + 1 < s.size(); f += 2) {
                float y0[8], y1[8];
                int end = 0;
                const int n = R128Meter::convertInBlocks(*c0, *c1, state, &s[f], 1, y0, y1, &end, 8);
                for (int j = 0; j < n; ++j) single->filterAndGate(y0[j], 0, 2);
                for (int j = 0; j < n; ++j) single->filterAndGate(y1[j], 1, 2);
            }
        }
        EXPECT_GT(queued->blocks(), 15);
        ASSERT_EQ(queued->blocks(), single->blocks());
        for (int k = 0; k < R128Meter::kBins; ++k)
            ASSERT_EQ(queued->histogram()[k], single->histogram()[k]) << k;
    }
    // Out of turn (channel 2 between the frames, channel 0 twice, channel 1
    // first): each sample in its place.
    const Signal s = noise(48000, 2.0, -20.0, 6);
    auto queued = std::make_unique<R128Meter>();
    auto single = std::make_unique<R128Meter>();
    for (size_t i = 0; i < s.size(); ++i) {
        int c = static_cast<int>(i & 1);
        if (i % 3001 == 0) c = 2;
        if (i % 4001 == 1) c = 0;
        if (i % 5003 == 0) c = 1;
        queued->addSample(48000, s[i], c);
        single->filterAndGate(s[i], c, 2);
    }
    EXPECT_GT(queued->blocks(), 10);
    ASSERT_EQ(queued->blocks(), single->blocks());
    for (int k = 0; k < R128Meter::kBins; ++k) ASSERT_EQ(queued->histogram()[k], single->histogram()[k]) << k;
}

TEST(R128Meter, RatesOffTheGridOrBeyondTheTableAreMeasuredToo) {
    // 44,101 Hz has 48,000 phases; 96,012 Hz has 4,000, of 257 taps each,
    // more than the table holds: both evaluate the sinc for every tap.
    auto meter = std::make_unique<R128Meter>();
    for (int rate : {44101, 96012}) {
        auto c = std::make_unique<R128Meter::Converter>();
        c->configure(rate, 48000, 64);
        EXPECT_FALSE(std::make_unique<R128Meter::PhaseTable>()->build(*c, 8)) << rate;
        meter->clear();
        const Signal s = noise(rate, 3.0, -20.0, 4);
        EXPECT_NEAR(meterLoudness(*meter, s, rate), referenceLoudness(s, rate), 0.1) << rate;
    }
}

TEST(R128Meter, ARateOnTheSameGridAsTheLastStepsItsOwnWay) {
    // 16 and 32 kHz both step on 3 phases (12 and 36 kHz on 4, 8 and 40 kHz
    // on 6), with steps of 1/3 and 2/3: after one, the other reads a -23
    // dBFS tone at -23 LUFS, in a new pass as a fresh meter does, bin for
    // bin, and within one pass too.
    struct Pair {
        int first, second;
    } pairs[] = {{32000, 16000}, {16000, 32000}, {12000, 36000}, {8000, 40000}, {44100, 44700}};
    auto used = std::make_unique<R128Meter>();
    auto fresh = std::make_unique<R128Meter>();
    for (const Pair& p : pairs) {
        SCOPED_TRACE(::testing::Message() << p.first << " then " << p.second);
        Signal before, after;
        appendTone(before, p.first, 2.0, -20.0);
        appendTone(after, p.second, 3.0, -23.0);
        used->clear();
        fresh->clear();
        for (size_t i = 0; i < before.size(); ++i)
            used->addSample(p.first, before[i], static_cast<int>(i & 1));
        used->clear();
        const double second = meterLoudness(*used, after, p.second);
        EXPECT_NEAR(second, -23.0, 0.01);
        EXPECT_NEAR(second, referenceLoudness(after, p.second), 0.1);
        EXPECT_DOUBLE_EQ(meterLoudness(*fresh, after, p.second), second);
        ASSERT_EQ(used->blocks(), fresh->blocks());
        for (int k = 0; k < R128Meter::kBins; ++k)
            ASSERT_EQ(used->histogram()[k], fresh->histogram()[k]) << k;

        Signal steady;
        appendTone(steady, p.first, 2.0, -23.0);
        used->clear();
        for (size_t i = 0; i < steady.size(); ++i)
            used->addSample(p.first, steady[i], static_cast<int>(i & 1));
        EXPECT_NEAR(meterLoudness(*used, after, p.second), -23.0, 0.01);
    }
}

TEST(R128Meter, BlocksLouderThanTheHistogramAreMeasuredAtTheirLevel) {
    // The first R128 pass meters its output raised by about 40 dB: blocks
    // of a loud programme lie above the histogram's top bin (+30 dBFS).
    // Raised, the same noise reads as much louder as it was raised.
    auto meter = std::make_unique<R128Meter>();
    const Signal base = noise(44100, 4.0, -10.0, 5);
    const double unraised = meterLoudness(*meter, base, 44100);
    for (double raiseDb : {50.0, 90.0}) {
        meter->clear();
        Signal s = base;
        const auto raise = static_cast<float>(std::pow(10.0, raiseDb / 20.0));
        for (float& v : s) v *= raise;
        const double ours = meterLoudness(*meter, s, 44100);
        EXPECT_NEAR(ours - raiseDb, unraised, 0.002) << raiseDb;
        EXPECT_NEAR(ours, referenceLoudness(s, 44100), 0.1) << raiseDb;
        int64_t loud = 0;
        for (int j = 0; j < R128Meter::kOverflowBins; ++j) loud += meter->overflow()[j];
        EXPECT_EQ(loud, meter->blocks()) << raiseDb;
        EXPECT_EQ(r128GatedBlocks(*meter, 1.0f), meter->blocks()) << raiseDb;
        const float g = r128FindGain(*meter, -23.0f);
        for (float& v : s) v *= g;
        EXPECT_NEAR(referenceLoudness(s, 44100), -23.0, 0.1) << raiseDb;
    }
    // Clearing empties the overflow too.
    meter->clear();
    EXPECT_NEAR(meterLoudness(*meter, base, 44100), unraised, 1e-4);
    for (int j = 0; j < R128Meter::kOverflowBins; ++j) ASSERT_EQ(meter->overflow()[j], 0) << j;
}

TEST(R128GainSearch, FindsTheGainToTheTarget) {
    auto m = std::make_unique<R128Meter>();
    Signal s;
    appendTone(s, 48000, 4.0, -23.0);
    for (size_t i = 0; i < s.size(); ++i) m->addSample(48000, s[i], static_cast<int>(i & 1));
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -23.0f)), 0.0, 0.02);
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -16.0f)), 7.0, 0.02);
    EXPECT_NEAR(20.0 * std::log10(r128FindGain(*m, -40.0f)), -17.0, 0.02);
    // Out of reach: the ends of the range.
    EXPECT_FLOAT_EQ(r128FindGain(*m, 10.0f), 8.0f - std::ldexp(1.0f, -22));
    EXPECT_NEAR(dbToLinear(-70.0f), 7.93976f, 1e-4f);
    EXPECT_NEAR(dbToLinear(-23.0f), 1777.49f, 0.02f);
    EXPECT_NEAR(linearToDb(0.0f), -207.99615f, 1e-4f);
}

// ---- the program's R128 passes -------------------------------------------------------

std::vector<int16_t> toWords(const Signal& s) {
    std::vector<int16_t> w(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        w[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -32768.0f, 32767.0f)));
    return w;
}

Signal toSignal(const std::vector<int16_t>& w) {
    return Signal(w.begin(), w.end());
}

size_t entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TEST(ConsoleR128, NormalisesToTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    // The reset state: the gain search measures a path without dynamics,
    // not the start-up preset's.
    for (const std::string& d : {dir / "config", dir / "config/brevant"}) ::mkdir(d.c_str(), 0700);
    const std::string seed = resetSettings(dir.path());
    writeFile(dir / "config/brevant/dsp_brevant.ini", std::vector<uint8_t>(seed.begin(), seed.end()));
    struct Row {
        const char* name;
        Signal input;
        int rate;
        std::vector<std::string> options;
        double target;
    } rows[] = {
        {"soft noise", noise(44100, 5.0, -38.0), 44100, {}, -23.0},
        {"loud noise to -16", noise(48000, 5.0, -14.0), 48000, {"--r128-target", "16"}, -16.0},
        {"very loud noise", noise(44100, 4.0, -10.0, 5), 44100, {}, -23.0},
        {"tone, precision 0.2",
         toSignal(toWords([] {
             Signal t;
             appendTone(t, 44100, 6.0, -30.0, 440.0);
             return t;
         }())),
         44100,
         {"--r128-precision", "0.2"},
         -23.0},
    };
    for (const Row& row : rows) {
        WavLayout layout;
        layout.rate = static_cast<uint32_t>(row.rate);
        writeFile(dir / "in.wav", makeWav(toWords(row.input), layout));
        std::vector<std::string> args{"-1", "-q", dir / "in.wav", dir / "out.wav"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const RunResult r = runQuendra(args, dir.path(), "", tmp);
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        // The decision texts appear also when quiet.
        EXPECT_NE(r.err.find("R128 "), std::string::npos);
        const auto out = readFile(dir / "out.wav");
        const double precision = row.options.size() == 2 && row.options[0] == "--r128-precision" ? 0.2 : 0.1;
        EXPECT_NEAR(referenceLoudness(toSignal(audioOf(out)), row.rate), row.target, precision + 0.02)
            << row.name << "\n"
            << r.err;
        EXPECT_EQ(entries(tmp), 0u) << row.name;
        if (&row == &rows[0]) {
            // Dithered output: a second run, and the same through pipes,
            // give the same bytes.
            ASSERT_EQ(runQuendra(args, dir.path(), "", tmp).exitCode, 0);
            EXPECT_EQ(readFile(dir / "out.wav"), out);
            const RunResult piped = runQuendra({"-1", "-q", "-", "-"}, dir.path(), dir / "in.wav", tmp);
            ASSERT_EQ(piped.exitCode, 0) << piped.err;
            EXPECT_EQ(piped.out, out);
        }
    }
}

// Writes "neutral.bvp" in `dir`: every stage off, a linear path (the
// start-up preset's clipper would make the gain search take more passes).
bool writeNeutralSettings(const TempDir& dir) {
    const std::string neutral = editSettings(resetSettings(dir.path()), {});
    writeFile(dir / "neutral.bvp", std::vector<uint8_t>(neutral.begin(), neutral.end()));
    return !neutral.empty();
}

TEST(ConsoleR128, AFirstPassGainThatIsFinalTakesNoFurtherMeasuringPass) {
    // The passes as the run announces them: the first pass, the measuring
    // passes after it, then the final one.
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    ASSERT_TRUE(writeNeutralSettings(dir));
    struct Row {
        const char* name;
        Signal input;
        int rate;
        int measuringPasses;
    } rows[] = {
        {"soft noise", noise(44100, 4.0, -38.0), 44100, 1},
        {"very loud noise", noise(44100, 4.0, -10.0, 5), 44100, 1},
        {"loudest noise", noise(48000, 4.0, -6.0, 8), 48000, 1},
        // Still too soft after the first pass: the gain search asks for
        // another one.
        {"very soft noise", noise(44100, 4.0, -70.0, 3), 44100, 2},
    };
    for (const Row& row : rows) {
        WavLayout layout;
        layout.rate = static_cast<uint32_t>(row.rate);
        writeFile(dir / "in.wav", makeWav(toWords(row.input), layout));
        const RunResult r = runQuendra({"-1", "-s", dir / "neutral.bvp", dir / "in.wav", dir / "out.wav"},
                                       dir.path(), "", tmp);
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        int passes = 0;
        for (size_t at = r.err.find("R128 pass "); at != std::string::npos;
             at = r.err.find("R128 pass ", at + 1))
            ++passes;
        EXPECT_EQ(passes, row.measuringPasses) << row.name << "\n" << r.err;
        EXPECT_NE(r.err.find("R128 final pass: "), std::string::npos) << row.name;
        EXPECT_NEAR(referenceLoudness(toSignal(audioOf(readFile(dir / "out.wav"))), row.rate), -23.0, 0.1)
            << row.name;
    }
}

// The level bar of two peaks as the progress line draws it: 6.5 characters,
// channel 0 the upper half, channel 1 the lower.
std::string levelBar(double left, double right) {
    std::string bar;
    for (int c = 0; c < 7; ++c) {
        const bool up = left * 7.5 > c, down = right * 7.5 > c;
        bar += up && down ? "\u2588" : up ? "\u2580" : down ? "\u2584" : "\u2500";
    }
    return bar;
}

TEST(ConsoleR128, TheFirstPassShowsTheOutputLevelNotTheStoredScale) {
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    // A linear path: the output peaks are the tone's.
    ASSERT_TRUE(writeNeutralSettings(dir));
    struct Row {
        int rate;
        double left, right;  // tone peaks, full scale 1
    } rows[] = {{44100, 0.5, 0.2}, {96000, 0.05, 0.9}};
    for (const Row& row : rows) {
        const auto frames = static_cast<size_t>(4 * row.rate);
        std::vector<int16_t> words(2 * frames);
        for (size_t i = 0; i < frames; ++i) {
            const double s = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / row.rate);
            words[2 * i] = static_cast<int16_t>(std::lround(32768.0 * row.left * s));
            words[2 * i + 1] = static_cast<int16_t>(std::lround(32768.0 * row.right * s));
        }
        WavLayout layout;
        layout.rate = static_cast<uint32_t>(row.rate);
        writeFile(dir / "in.wav", makeWav(words, layout));
        const RunResult r = runQuendra({"-1", "-s", dir / "neutral.bvp", dir / "in.wav", dir / "out.wav"},
                                       dir.path(), "", tmp);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The progress lines of the first pass, each ending in the input and
        // the output bar; the first and the last also cover the silence
        // before and after the tone.
        const size_t from = r.err.find("R128 pass 1"), to = r.err.find("R128 output");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        std::vector<std::string> bars;
        const std::string glyphs = r.err.substr(from, to - from);
        for (size_t end = glyphs.find('\r'); end != std::string::npos; end = glyphs.find('\r', end + 1)) {
            const size_t start = glyphs.rfind('K', end);
            if (start != std::string::npos) bars.push_back(glyphs.substr(start, end - start));
        }
        ASSERT_GE(bars.size(), 4u) << r.err;
        const std::string expected = levelBar(row.left, row.right);
        for (size_t k = 1; k + 1 < bars.size(); ++k) {
            const std::string& line = bars[k];
            const size_t output = line.rfind(' ');
            ASSERT_NE(output, std::string::npos);
            const size_t input = line.rfind(' ', output - 1);
            ASSERT_NE(input, std::string::npos);
            EXPECT_EQ(line.substr(input + 1, output - input - 1), expected) << row.rate << " line " << k;
            EXPECT_EQ(line.substr(output + 1), expected) << row.rate << " line " << k;
        }
    }
}

TEST(ConsoleR128, SilenceAndShortInputsAreReportedNotLooped) {
    TempDir dir("quendra");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    for (size_t frames : {size_t{44100 * 3}, size_t{8000}}) {
        std::vector<int16_t> words(2 * frames, 0);
        if (frames == 8000) {
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<int16_t>(static_cast<int>((i * 7919) % 20000) - 10000);
        }
        writeFile(dir / "in.wav", makeWav(words));
        const RunResult r = runQuendra({"-1", "-q", dir / "in.wav", dir / "out.wav"}, dir.path(), "", tmp);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("R128 input cannot be measured"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir / "out.wav"));
        EXPECT_EQ(entries(tmp), 0u);
    }
    // A target below the absolute gate is out of reach, not a silent input:
    // the output is written at the low end of the gain range.
    ASSERT_TRUE(writeNeutralSettings(dir));
    writeFile(dir / "in.wav", makeWav(toWords(noise(44100, 3.0, -20.0))));
    for (const char* target : {"75", "150"}) {
        const RunResult far = runQuendra(
            {"-1", "-q", "-s", dir / "neutral.bvp", "--r128-target", target, dir / "in.wav", dir / "out.wav"},
            dir.path(), "", tmp);
        EXPECT_EQ(far.exitCode, 0) << target << "\n" << far.err;
        EXPECT_EQ(far.err.find("cannot be measured"), std::string::npos) << target;
        const std::vector<int16_t> audio = audioOf(readFile(dir / "out.wav"));
        ASSERT_EQ(audio.size(), 2u * 44100 * 3) << target;
        int peak = 0;
        for (int16_t w : audio) peak = std::max(peak, std::abs(static_cast<int>(w)));
        EXPECT_LT(peak, 100) << target;
        EXPECT_EQ(entries(tmp), 0u);
    }
    // No temporary folder to write to.
    writeFile(dir / "in.wav", makeWav(std::vector<int16_t>(1000, 3)));
    const RunResult r =
        runQuendra({"-1", "-q", dir / "in.wav", dir / "out.wav"}, dir.path(), "", dir / "nosuch");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot create temporary file - sorry!\n"), std::string::npos);
    // The message names the folder the file was to be made in.
    EXPECT_NE(r.err.find("(in " + dir / "nosuch" + ": No such file or directory)"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace brevant::testing
