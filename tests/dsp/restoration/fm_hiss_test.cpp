#include "dsp/restoration/fm_hiss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/signal_measure.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;

// Step FH as the chain runs it: the two channels interleaved into a pool
// set, the stage, and back from the set the stage hands back.
struct Remover {
    FmHissSettings settings;
    std::unique_ptr<FmHiss> stage = std::make_unique<FmHiss>(&settings);
    std::vector<float> work = std::vector<float>(4 * 4608);
    std::vector<float> scratch = std::vector<float>(4 * 4608);

    StageBench::Stage step() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int) {
            float* set = claim_ss(desc.pool);
            ASSERT_NE(set, nullptr);
            for (int i = 0; i < desc.length; ++i) {
                set[2 * i] = planes[i];
                set[2 * i + 1] = planes[kPlaneStride + i];
            }
            stage->process(ctx, work.data(), desc, scratch.data(), &set, settings.difference);
            for (int i = 0; i < desc.length; ++i) {
                planes[i] = set[2 * i];
                planes[kPlaneStride + i] = set[2 * i + 1];
            }
            release_ss(desc.pool, set);
        };
    }
};

double rms(const float* x, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / n);
}

// Planar stereo from mid and side.
std::vector<float> stereo(const std::vector<float>& mid, const std::vector<float>& side) {
    const size_t n = mid.size();
    std::vector<float> x(2 * n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = mid[i] + side[i];
        x[n + i] = mid[i] - side[i];
    }
    return x;
}

// Nothing to remove, or nothing allowed: after the stream's start the
// output is the input, in time.
TEST(FmHiss, UnchangedWithoutReductionOrSide) {
    struct Case {
        const char* what;
        float reduction;
        bool mono;
        int exponent;
    };
    for (const Case c : {Case{"reduction 0", 0.0f, false, 12}, Case{"pure mono", 150.0f, true, 12},
                         Case{"pure mono, 1,024", 150.0f, true, 10}}) {
        SCOPED_TRACE(c.what);
        StageBench bench(c.exponent, 1 << (c.exponent - 1), kRate, 2);
        const int frames = 12 * bench.hop() + bench.length();
        auto mid = testing::tones(frames, kRate, true, 12000.0);
        std::vector<float> side(frames, 0.0f);
        if (!c.mono) testing::add_noise(side, 3000.0, 4);
        const auto in = stereo(mid, side);
        std::vector<float> out(in.size());
        Remover r;
        r.settings.reduction = c.reduction;
        bench.run(in.data(), out.data(), frames, r.step());
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = bench.length(); t < frames - bench.length(); ++t)
                worst =
                    testing::worse_of(worst, std::fabs(double(out[ch * frames + t]) - in[ch * frames + t]));
        EXPECT_LT(worst, 0.05);
    }
}

// Blocks of 2^e frames overlapping by half, cut from planar stereo with the
// block window, interleaved into a pool set as step FH hands them over, and
// overlap-added back with the crossfade window; its tables reach 8,192.
struct BlockRun {
    explicit BlockRun(int exponent)
        : exponent(exponent), pool(SampleSetPool::create()), windows(true, 2, false), desc(&windows, pool) {
        init_fft();
        const int L = 1 << exponent;
        desc.set(exponent, L, L / 2, 1.0f, kRate, false);
    }
    ~BlockRun() { SampleSetPool::destroy(pool); }

    std::vector<float> run(Remover& r, const std::vector<float>& in) {
        const int frames = static_cast<int>(in.size() / 2), L = desc.length;
        const float* analysis = windows.analysisWindow();
        const float* synthesis = windows.synthesisWindow();
        std::vector<float> out(in.size(), 0.0f);
        for (int start = 0; start + L <= frames; start += desc.hop) {
            reset_ss(pool);
            float* set = claim_ss(pool);
            for (int i = 0; i < L; ++i) {
                set[2 * i] = in[start + i] * analysis[i];
                set[2 * i + 1] = in[frames + start + i] * analysis[i];
            }
            r.stage->process(context, r.work.data(), desc, r.scratch.data(), &set, false);
            for (int i = 0; i < L; ++i) {
                out[start + i] += set[2 * i] * synthesis[i];
                out[frames + start + i] += set[2 * i + 1] * synthesis[i];
            }
            release_ss(pool, set);
        }
        return out;
    }

    int exponent;
    SampleSetPool* pool;
    BlockWindows windows;
    BlockDesc desc;
    OwnedStageContext context;
};

// The stage's own stream of 1,024-point frames over the whole programme,
// without blocks; the output comes 1,024 frames late and is moved back (the
// last 1,024 stay 0).
std::vector<float> streamed(Remover& r, const std::vector<float>& in) {
    const int frames = static_cast<int>(in.size() / 2), lag = 1024;
    init_fft();
    OwnedStageContext context;
    r.stage->attachBlock(context);
    r.stage->sampleRate = kRate;
    std::vector<float> out(in.size(), 0.0f);
    for (int i = 0; i < frames; ++i) {
        r.stage->collectValue(in[i]);
        const float left = r.stage->takeOutput();
        r.stage->collectValue(in[frames + i]);
        const float right = r.stage->takeOutput();
        if (i >= lag) out[i - lag] = left, out[frames + i - lag] = right;
    }
    return out;
}

struct SideResult {
    double sideLoss, midChange, midError, fluctuation;
};

SideResult measureSide(const std::vector<float>& out, const std::vector<float>& mid,
                       const std::vector<float>& side, float fluctuation) {
    const int frames = static_cast<int>(mid.size());
    const int from = 3 * 44100, to = frames - 8192, n = to - from;
    std::vector<float> m(n), s(n), dm(n);
    for (int i = 0; i < n; ++i) {
        const float L = out[from + i], R = out[frames + from + i];
        m[i] = 0.5f * (L + R);
        s[i] = 0.5f * (L - R);
        dm[i] = m[i] - mid[from + i];
    }
    const double midRms = rms(mid.data() + from, n);
    return {20.0 * std::log10(rms(side.data() + from, n) / rms(s.data(), n)),
            20.0 * std::log10(rms(m.data(), n) / midRms), rms(dm.data(), n) / midRms, fluctuation};
}

// Mono tones with noise in the side signal only, 30 dB down: the side
// noise goes, the mid stays.  The stage works on its own 1,024-point
// frames whatever the block, so on blocks of 1,024 to 8,192 frames the
// side loses what it loses in the stage's stream over the whole programme,
// and the history's fluctuation of the steady hiss is the stream's, far
// below the level where it lowers the estimate.
TEST(FmHiss, SideNoiseIsRemovedAndMidKeptOnEveryBlockSize) {
    const int frames = 6 * 44100;
    const auto mid = testing::tones(frames, kRate, true, 10000.0);
    std::vector<float> side(frames, 0.0f);
    const double midRms = rms(mid.data(), frames);
    testing::add_noise(side, midRms * 0.0316 * std::sqrt(3.0), 8);
    const auto in = stereo(mid, side);

    Remover reference;
    const std::vector<float> streamOut = streamed(reference, in);
    const SideResult want = measureSide(streamOut, mid, side, reference.stage->fluctuation);
    RecordProperty("stream_side_loss_db", std::to_string(want.sideLoss));
    RecordProperty("stream_fluctuation", std::to_string(want.fluctuation));
    ASSERT_GE(want.sideLoss, 6.0);
    ASSERT_LT(want.fluctuation, 0.5);

    for (const int exponent : {10, 11, 12, 13}) {
        SCOPED_TRACE("block exponent " + std::to_string(exponent));
        BlockRun blocks(exponent);
        Remover r;
        const std::vector<float> out = blocks.run(r, in);
        const SideResult got = measureSide(out, mid, side, r.stage->fluctuation);
        RecordProperty("side_loss_db_" + std::to_string(exponent), std::to_string(got.sideLoss));
        RecordProperty("fluctuation_" + std::to_string(exponent), std::to_string(got.fluctuation));
        EXPECT_NEAR(got.sideLoss, want.sideLoss, 0.5);
        EXPECT_NEAR(got.fluctuation, want.fluctuation, 0.05);
        EXPECT_LT(std::fabs(got.midChange), 0.1);
        // The mid is the input's, not only at its level.
        EXPECT_LT(got.midError, 0.012);
    }
}

// One frame whose bins have the uncorrelated levels 1 .. 512 (each bin's
// channels opposite), shuffled.
void sideFrame(std::vector<float>& X, float scale) {
    X.assign(4 * 514, 0.0f);
    for (int i = 0; i < 512; ++i) {
        const float v = scale * static_cast<float>((i * 367) % 512 + 1);
        X[4 * i] = v;
        X[4 * i + 2] = -v;
    }
}

TEST(FmHiss, FrameEstimateIsTheRankedLevel) {
    struct Case {
        float position;
        int rank;
    };
    for (const Case c : {Case{25.0f, 384}, Case{50.0f, 256}, Case{100.0f, 0}, Case{0.0f, 511},
                         Case{-20.0f, 511}, Case{250.0f, 0}}) {
        SCOPED_TRACE(c.position);
        FmHissSettings s;
        s.medianPosition = c.position;
        s.historySeconds = 0.0f;
        FmHiss h(&s);
        h.sampleRate = kRate;
        std::vector<float> X;
        sideFrame(X, 1.0f);
        h.removeHiss(X.data());
        EXPECT_NEAR(h.rawEstimate, 2.0f * (c.rank + 1), 1e-3f * (c.rank + 1));
        EXPECT_EQ(h.noiseEstimate, h.rawEstimate);  // no history below one frame
    }
}

// One frame without history, bin by bin in double precision: the
// uncorrelated and tone-weighted levels, their ranked estimates, and the
// part of each bin taken out, the louder channel's share held within the
// reduction factor of the quieter one's.
struct RemovedFrame {
    std::vector<std::complex<double>> L, R;
    double side = 0.0;
    std::vector<double> levels;  // the bins' uncorrelated levels, ascending
};

RemovedFrame referenceRemoval(const std::vector<float>& X, double J, double mul, double pos) {
    const int n = 512;
    RemovedFrame r;
    std::vector<double> side(n), tone(n), mean(n);
    for (int i = 0; i < n; ++i) {
        const std::complex<double> l(X[4 * i], X[4 * i + 1]), rr(X[4 * i + 2], X[4 * i + 3]);
        r.L.push_back(l);
        r.R.push_back(rr);
        const double a = std::abs(l), b = std::abs(rr), low = std::min(a, b);
        mean[i] = 0.5 * (a + b);
        const double g = (mean[i] - std::abs(0.5 * (l + rr)) + 1e-7) / (low + 1e-7);
        side[i] = low * g;
        tone[i] = low * std::min(1.0, 2.0 * g * g * g);
        r.side += a + b - std::abs(l + rr);
    }
    r.levels = side;
    std::sort(r.levels.begin(), r.levels.end());
    const int k = static_cast<int>(n * (0.99999 - pos * 0.00999));
    auto ranked = [k](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[static_cast<size_t>(k)];
    };
    const double e = ranked(side) * mul, t = ranked(tone) * mul, lim = std::max(J, 1.0);
    for (int i = 0; i < n; ++i) {
        const double m = mean[i];
        const double o = std::min(m, std::max(std::min(e, side[i]), std::min(t, tone[i])) * J);
        const double c = o / (m + 1e-7);
        std::complex<double> A = c * r.L[i], B = c * r.R[i];
        double F = std::abs(A), H = std::abs(B);
        if (F > lim * H) {
            A *= lim * H / F;
            F = lim * H;
        } else if (H > lim * F) {
            B *= lim * F / H;
            H = lim * F;
        }
        if (F > 0.0 && H > 0.0) {
            const std::complex<double> Q = (F / H * B + A) / (1.0 + F / H);
            A -= Q;
            B -= Q;
        }
        r.L[i] -= A;
        r.R[i] -= B;
    }
    return r;
}

// Bins of every kind: opposite channels, equal ones, one channel up to four
// times the other, at random phases; at reductions of 60, 100 and 250 %.
TEST(FmHiss, EachBinLosesItsUncorrelatedPartAsDoublePrecisionDoes) {
    for (const float reduction : {60.0f, 100.0f, 250.0f}) {
        SCOPED_TRACE(reduction);
        FmHissSettings s;
        s.reduction = reduction;
        s.historySeconds = 0.0f;
        FmHiss h(&s);
        h.sampleRate = kRate;
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<float> X(4 * 514, 0.0f);
        for (int i = 0; i < 512; ++i) {
            const double a = 1000.0 * (0.2 + u(rng)), ratio = 0.25 + 3.75 * u(rng);
            const double pl = testing::kTwoPi * u(rng);
            const double pr = i % 3 == 0 ? pl + std::numbers::pi : i % 3 == 1 ? pl : testing::kTwoPi * u(rng);
            X[4 * i] = static_cast<float>(a * std::cos(pl));
            X[4 * i + 1] = static_cast<float>(a * std::sin(pl));
            X[4 * i + 2] = static_cast<float>(a * ratio * std::cos(pr));
            X[4 * i + 3] = static_cast<float>(a * ratio * std::sin(pr));
        }
        const RemovedFrame want = referenceRemoval(X, reduction * 0.01, s.medianMultiplier, s.medianPosition);
        const std::vector<float> in = X;
        h.removeHiss(X.data());
        int changed = 0;
        for (int i = 0; i < 512; ++i) {
            const double scale =
                1e-5 * (std::hypot(in[4 * i], in[4 * i + 1]) + std::hypot(in[4 * i + 2], in[4 * i + 3]));
            ASSERT_NEAR(X[4 * i], want.L[i].real(), scale) << i;
            ASSERT_NEAR(X[4 * i + 1], want.L[i].imag(), scale) << i;
            ASSERT_NEAR(X[4 * i + 2], want.R[i].real(), scale) << i;
            ASSERT_NEAR(X[4 * i + 3], want.R[i].imag(), scale) << i;
            changed += std::abs(want.L[i] - std::complex<double>(in[4 * i], in[4 * i + 1])) >
                       0.05 * std::abs(want.L[i]);
        }
        EXPECT_GT(changed, 100);
        EXPECT_NEAR(h.sideSum, want.side, 1e-4 * want.side);
    }
}

// The display record: nothing until a display wants it; then per frame the
// bins' uncorrelated levels in ascending order (as double precision ranks
// them), the nine display values in their order and the median position.
TEST(FmHiss, TheDisplayRecordHoldsTheSortedLevelsAndTheValuesOnceWanted) {
    FmHissSettings s;
    s.historySeconds = 0.0f;
    s.medianPosition = 40.0f;
    FmHiss h(&s);
    h.sampleRate = kRate;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<float> X(4 * 514, 0.0f);
    for (int i = 0; i < 512; ++i) {
        const double a = 1000.0 * (0.2 + u(rng)), pl = testing::kTwoPi * u(rng),
                     pr = testing::kTwoPi * u(rng);
        X[4 * i] = static_cast<float>(a * std::cos(pl));
        X[4 * i + 1] = static_cast<float>(a * std::sin(pl));
        X[4 * i + 2] = static_cast<float>(a * (0.5 + u(rng)) * std::cos(pr));
        X[4 * i + 3] = static_cast<float>(a * (0.5 + u(rng)) * std::sin(pr));
    }
    const RemovedFrame want = referenceRemoval(X, s.reduction * 0.01, s.medianMultiplier, s.medianPosition);
    std::vector<float> frame = X;
    h.removeHiss(frame.data());
    EXPECT_EQ(h.display.length.load(), 0);
    EXPECT_EQ(h.display.levels[100].load(), 0.0f);
    EXPECT_EQ(h.display.values[5].load(), 1.0f);  // the fixed value from the start

    h.display.wanted.store(true);
    frame = X;
    h.removeHiss(frame.data());
    ASSERT_EQ(h.display.length.load(), 1024);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(h.display.levels[i].load(), want.levels[static_cast<size_t>(i)],
                    1e-5 * want.levels.back())
            << i;
    const float values[FmHiss::kDisplayValues] = {h.historyLevel,      h.rawEstimate,     h.limitedEstimate,
                                                  h.noiseEstimate,     h.fluctuation,     1.0f,
                                                  h.removedSum.load(), h.inputSum.load(), h.sideSum};
    for (int i = 0; i < FmHiss::kDisplayValues; ++i) EXPECT_EQ(h.display.values[i].load(), values[i]) << i;
    // The raw estimate is the level at the median position's rank.
    EXPECT_FLOAT_EQ(h.display.values[1].load(), s.medianMultiplier * h.display.levels[307].load());
    EXPECT_EQ(h.display.medianPosition.load(), 40.0f);
}

TEST(FmHiss, HistoryLevelIsTheRankedEstimate) {
    struct Case {
        float seconds;
        int frames;  // fed, the estimates rising 2, 4, ...
        float level;
    };
    // 2.5 s at 44.1 kHz: 215 frames, element 16; 20 s: capped at 1,023
    // frames (the last 1,023 of 1,100), element 76.
    for (const Case c : {Case{2.5f, 215, 2.0f * 17 * 1.5f}, Case{20.0f, 1100, 2.0f * (78 + 76) * 1.5f}}) {
        SCOPED_TRACE(c.seconds);
        FmHissSettings s;
        s.historySeconds = c.seconds;
        FmHiss h(&s);
        h.sampleRate = kRate;
        std::vector<float> X(4 * 514, 0.0f);
        for (int j = 0; j < c.frames; ++j) {
            X.assign(X.size(), 0.0f);
            for (int i = 0; i < 512; ++i) X[4 * i] = static_cast<float>(j + 1), X[4 * i + 2] = -X[4 * i];
            h.removeHiss(X.data());
        }
        EXPECT_NEAR(h.historyLevel, c.level, 1e-3f * c.level);
    }
}

// The tone watch, counted in frames of an 8-frame history: a tone above 1.5
// times the noise estimate starts a hold of 2.5 x 8 frames; after it, a tone
// within the next 16 frames mutes the tone level for 16 frames.  Frames of
// opposite channels carry a tone level equal to their raw estimate.
TEST(FmHiss, ToneWatchHoldsThenMutesRecurringTones) {
    FmHissSettings s;
    s.historySeconds = 0.1f;
    FmHiss h(&s);
    h.sampleRate = kRate;
    const int f = static_cast<int>(0.1 * kRate / 512.0);
    bool hold = true;
    int held = 0, window = 0, mute = 0, muted = 0, tones = 0;
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> level(0.0, 1.0);
    for (int frame = 0; frame < 200; ++frame) {
        std::vector<float> X(4 * 514, 0.0f);
        // Quiet stretches with frames up to four times louder.
        const float v =
            static_cast<float>(level(rng) < 0.3 ? 250.0 + 600.0 * level(rng) : 200.0 + 50.0 * level(rng));
        for (int i = 0; i < 512; ++i) X[4 * i] = v, X[4 * i + 2] = -v;
        h.removeHiss(X.data());
        if (h.rawEstimate > 1.5f * h.noiseEstimate) {
            ++tones;
            if (window <= 0)
                hold = true;
            else
                window = mute = 2 * f;
        }
        if (hold) {
            if (held + 1 > static_cast<int>(2.5 * f)) {
                hold = false;
                held = 0;
                window = 2 * f;
            } else {
                ++held;
            }
        }
        if (mute > 0) --mute, ++muted;
        if (window > 0) --window;
        ASSERT_EQ(h.toneHold, hold) << frame;
        ASSERT_EQ(h.toneWindow, window) << frame;
        ASSERT_EQ(h.toneMute, mute) << frame;
    }
    EXPECT_GT(tones, 10);
    EXPECT_GT(muted, 10);
}

// Frames whose estimates jump between 200 and 2,000 at random: the history
// level, the smoothed estimate, the fluctuation and the noise estimate that
// it lowers follow the history rules in double precision, frame by frame.
TEST(FmHiss, FluctuatingEstimatesFollowTheHistoryRules) {
    for (const float median : {7.5f, 15.0f}) {
        SCOPED_TRACE(median);
        FmHissSettings s;
        s.historySeconds = 0.1f;  // 8 frames of 512 at 44.1 kHz
        s.historyMedian = median;
        FmHiss h(&s);
        h.sampleRate = kRate;
        const int f = static_cast<int>(0.1 * kRate / 512.0);
        const double hm = median, r = std::min(1.0, 0.025 / 0.1);
        std::vector<double> history(f + 1, 0.0);
        double smoothed = 0.0;
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> level(100.0, 1000.0);
        int lowered = 0, silenced = 0;
        for (int frame = 0; frame < 60; ++frame) {
            std::vector<float> X(4 * 514, 0.0f);
            const float v = static_cast<float>(level(rng));
            for (int i = 0; i < 512; ++i) X[4 * i] = v, X[4 * i + 2] = -v;
            h.removeHiss(X.data());
            const double raw = h.rawEstimate;
            std::copy_backward(history.begin(), history.end() - 1, history.end());
            history[0] = raw;
            std::vector<double> sorted(history.begin(), history.begin() + f);
            std::sort(sorted.begin(), sorted.end());
            const double level15 = sorted[static_cast<size_t>(hm * 0.00999 * f)] * 1.5;
            double e = std::min(raw, level15);
            smoothed = e * r + (1.0 - r) * smoothed;
            double S = 0.0, V = 0.0;
            for (int j = 0; j < f; ++j) S += history[j];
            for (int j = 0; j < f; ++j)
                V += std::pow(std::max(0.0, history[j] - smoothed), 2) / (S / f + 1e-7);
            const double F = (1.0 / 3.0) / (S + 1e-7) * V, T = 0.01 * hm, T2 = 0.02 * hm;
            if (F > T) e = F >= T2 ? 0.0 : e * (T2 - F) / (T + 1e-7);
            lowered += F > T && F < T2;
            silenced += F >= T2;
            const double tol = 1e-4 * raw;
            ASSERT_NEAR(h.historyLevel, level15, tol) << frame;
            ASSERT_NEAR(h.smoothedEstimate, smoothed, tol) << frame;
            ASSERT_NEAR(h.fluctuation, F / T, 1e-3 * F / T + 1e-6) << frame;
            ASSERT_NEAR(h.noiseEstimate, e, tol) << frame;
        }
        EXPECT_GT(lowered, 3);
        EXPECT_GT(silenced + lowered, 10);
    }
}

// A frame of NaN, infinite or overflowing bins, at the highest
// history rank, is forgotten as the frames after it come: the smoothed
// estimate ends where a run without it ends.
TEST(FmHiss, ANonFiniteFrameDoesNotStayInTheEstimates) {
    const auto run = [](float bad) {
        FmHissSettings s;
        s.historyMedian = 100.0f;
        FmHiss h(&s);
        h.sampleRate = kRate;
        std::vector<float> X;
        for (int j = 0; j < 3000; ++j) {
            sideFrame(X, 1.0f + 0.5f * static_cast<float>(j % 7));
            if (j == 100) std::fill(X.begin(), X.end(), bad);  // as a bad sample's transform
            h.removeHiss(X.data());
        }
        return h.smoothedEstimate;
    };
    const float clean = run(1.0f);
    for (const float bad : {NAN, INFINITY, 1e30f}) {
        SCOPED_TRACE(bad);
        const float got = run(bad);
        ASSERT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, clean, 0.01f * clean);
    }
}

// Blocks below 1,024 samples are one transform each, without the stream's
// delay: with nothing to remove the block comes back as it went in, and
// "Difference" leaves what was removed.
TEST(FmHiss, ShortBlocksAreOneTransform) {
    for (bool difference : {false, true}) {
        SCOPED_TRACE(difference);
        StageBench bench(9, 256, kRate, 2);
        const int frames = 40 * bench.hop();
        const auto mid = testing::tones(frames, kRate, true, 12000.0);
        const auto in = stereo(mid, std::vector<float>(frames, 0.0f));
        std::vector<float> out(in.size());
        Remover r;
        r.settings.difference = difference;
        bench.run(in.data(), out.data(), frames, r.step());
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 512; t < frames - 512; ++t) {
                const double want = difference ? 0.0 : in[ch * frames + t];
                worst = testing::worse_of(worst, std::fabs(out[ch * frames + t] - want));
            }
        EXPECT_LT(worst, 0.05);
    }
}

// After construction the first 1,024 pops are 0 and the next 1,023 are the
// first pushed floats unchanged; then processed frames follow.
TEST(FmHiss, StreamStart) {
    FmHissSettings s;
    OwnedStageContext ctx;
    FmHiss h(&s);
    h.attachBlock(ctx);
    h.sampleRate = kRate;
    for (int k = 0; k < 1024; ++k) {
        h.collectValue(static_cast<float>(k + 1));
        ASSERT_EQ(h.takeOutput(), 0.0f) << k;
    }
    for (int k = 0; k < 1023; ++k) {
        h.collectValue(static_cast<float>(k + 1025));
        ASSERT_EQ(h.takeOutput(), static_cast<float>(k + 1)) << k;
    }
    EXPECT_FALSE(h.takeFrame());
    h.collectValue(0.0f);  // completes the second frame step: the first frame runs
    EXPECT_TRUE(h.takeFrame());
    EXPECT_FALSE(h.takeFrame());
}

}  // namespace
}  // namespace brevant
