#include "dsp/restoration/rari_du_deri_duda.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "engine/framework/worker_grid.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;
constexpr double kPi = std::numbers::pi;

// A periodic noise of 65,536 frames with power density 1/f (pink) or flat
// from 20 Hz up to `topHz`, nothing above: built in the frequency domain.
std::vector<float> bandNoise(double topHz, bool pink, unsigned seed, double rate = kRate) {
    const int order = 16, N = 1 << order;
    std::vector<float> bins(N + 2, 0.0f);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    for (int k = 1; k < N / 2; ++k) {
        const double f = k * rate / N;
        if (f < 20.0 || f > topHz) continue;
        const double a = 2000.0 * N * (pink ? std::sqrt(1000.0 / f) : 1.0) / std::sqrt(N / 2.0);
        const double p = phase(gen);
        bins[2 * k] = static_cast<float>(a * std::cos(p));
        bins[2 * k + 1] = static_cast<float>(a * std::sin(p));
    }
    std::vector<float> x(N + 2);
    fft_inverse(order, bins.data(), x.data());
    x.resize(N);
    return x;
}

// Repeats one period of each channel into planar frames.
std::vector<float> planar(const std::vector<std::vector<float>>& periods, int frames) {
    std::vector<float> out(periods.size() * static_cast<size_t>(frames));
    for (size_t c = 0; c < periods.size(); ++c)
        for (int i = 0; i < frames; ++i) out[c * frames + i] = periods[c][i % periods[c].size()];
    return out;
}

// Mean power density per bin over [lo, hi] Hz of x[from .. from + 65,536),
// Hann-windowed segments of 4,096 at hop 2,048.
double density(const float* x, int from, double lo, double hi, double rate = kRate) {
    const int order = 12, N = 1 << order;
    std::vector<float> seg(N + 2);
    double sum = 0.0;
    int count = 0;
    for (int s = from; s + N <= from + 65536; s += N / 2) {
        for (int i = 0; i < N; ++i)
            seg[i] = x[s + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / N));
        fft_forward_inplace(order, seg.data());
        for (int k = 0; k <= N / 2; ++k) {
            const double f = k * rate / N;
            if (f < lo || f > hi) continue;
            sum += static_cast<double>(seg[2 * k]) * seg[2 * k] +
                   static_cast<double>(seg[2 * k + 1]) * seg[2 * k + 1];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double dB(double powerRatio) {
    return 10.0 * std::log10(std::max(powerRatio, 1e-30));
}

struct Rig {
    explicit Rig(const RariDuDeriDudaSettings& s, int job = RariDuDeriDuda::kAbsoluteHighsJob)
        : settings(s), stage(std::make_unique<RariDuDeriDuda>(&settings, job, &history)) {}
    RariDuDeriDudaSettings settings;
    HighsHistory history;
    std::unique_ptr<RariDuDeriDuda> stage;
    uint8_t toggle = 0;
    bool differenceOnly = false;

    StageBench::Stage call() {
        return [this](StageContext&, BlockDesc& desc, float* planes, int channels) {
            stage->process(nullptr, nullptr, -1, desc, planes, planes, differenceOnly, channels, toggle,
                           false, true);
        };
    }
};

class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(init_fft()); }
};

// The shaping looks back the multiplier times the spacing of the partials
// (plus one bin): a comb of partials every s bins gives 2.5 s + 1 at the
// default multiplier, a flat curve gives 1.
// The magnitude sort against std::sort: spectra of every shape the frames
// give (ties, zeros, denormals, infinities, all equal, shorter lists) and
// values std::sort must take (negative, -0, non-numbers).
// The history's rows as the displays read them while a writer keeps
// republishing them: every row written holds one value in all its bins, so
// a copy that mixes two writes shows two values.
TEST(HighsHistoryRows, CopiesAreNeverTornWhileTheWriterRepublishes) {
    auto h = std::make_unique<HighsHistory>();
    std::vector<float> zeros(HighsHistory::kRowBins, -1.0f);
    ASSERT_TRUE(h->copyRow(HighsHistory::ringB(0), 5, zeros.data(), HighsHistory::kRowBins));
    EXPECT_EQ(*std::max_element(zeros.begin(), zeros.end()), 0.0f);  // zero-filled
    EXPECT_FALSE(h->copyRow(4, 0, zeros.data(), HighsHistory::kRowBins));
    EXPECT_FALSE(h->copyRow(0, HighsHistory::kRows, zeros.data(), HighsHistory::kRowBins));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> copies{0}, torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            std::vector<float> row(HighsHistory::kRowBins);
            while (!stop.load()) {
                for (int k = 0; k < 4; ++k) {
                    if (!h->copyRow(HighsHistory::ringA(0), k, row.data(), HighsHistory::kRowBins)) continue;
                    if (*std::min_element(row.begin(), row.end()) !=
                        *std::max_element(row.begin(), row.end()))
                        torn.fetch_add(1);
                    copies.fetch_add(1);
                }
            }
        });
    std::vector<float> values(HighsHistory::kRowBins);
    for (int n = 1; n <= 200000; ++n) {
        std::fill(values.begin(), values.end(), static_cast<float>(n));
        h->publishRow(HighsHistory::ringA(0), n % 4, values.data());
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(copies.load(), 0);
    std::vector<float> last(HighsHistory::kRowBins);
    ASSERT_TRUE(h->copyRow(HighsHistory::ringA(0), 0, last.data(), HighsHistory::kRowBins));
    EXPECT_EQ(last[512], 200000.0f);
}

TEST(SortDescending, LeavesWhatStdSortLeaves) {
    std::mt19937 rng(21);
    std::exponential_distribution<float> level(0.01f);
    const float special[] = {0.0f,  std::numeric_limits<float>::denorm_min(), 1e-30f,
                             3e38f, std::numeric_limits<float>::infinity(),   -0.0f,
                             -1.0f, std::numeric_limits<float>::quiet_NaN()};
    constexpr int kBins = RariDuDeriDuda::kFrameBins;
    for (const int n : {1, 2, 3, 17, 256, kBins}) {
        // Kinds: 0 levels, 1 levels in few distinct values, 2 all equal, 3-4 with
        // special values that stay sortable (first five), 5 with any of them.
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(::testing::Message() << n << " values, kind " << kind);
            std::vector<float> v(static_cast<size_t>(n));
            for (float& x : v) {
                x = level(rng);
                if (kind == 1) x = std::floor(x * 0.01f);
                if (kind == 2) x = 7.5f;
                if (kind >= 3 && rng() % 4 == 0) x = special[rng() % (kind == 5 ? std::size(special) : 5)];
            }
            std::vector<float> want = v, got = v;
            std::sort(want.begin(), want.end(), std::greater<float>());
            sortDescending(got.data(), n);
            ASSERT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * want.size()), 0);
        }
    }
}

// The window maxima and sums of the fine shaping, eight windows at a time,
// against the loop over each window: the same bits for every length, tail
// and window width (wider than the list too), on levels spanning many
// decades (where another order of the additions shows) and with zeros,
// infinities and non-numbers among them.
TEST(WindowPeaksAndSums, EqualTheLoopOverEachWindow) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> decade(-3.0f, 6.0f);
    const float special[] = {0.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (const int n : {1, 2, 7, 8, 9, 23, 64, 511, 512}) {
        for (const int d : {1, 2, 3, 8, 21, 22, 100, n, n + 5}) {
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(::testing::Message() << n << " levels, window " << d << ", kind " << kind);
                std::vector<float> levels(static_cast<size_t>(n) + 1);
                for (float& x : levels) {
                    x = std::pow(10.0f, decade(rng));
                    if (kind == 1 && rng() % 16 == 0) x = special[rng() % std::size(special)];
                }
                std::vector<float> wantPeak(static_cast<size_t>(n)), wantSum(static_cast<size_t>(n));
                for (int j = 0; j < n; ++j) {
                    float p = 1.0f, s = 1.0f;
                    for (int i = std::max(0, j - d); i < j; ++i) {
                        p = std::max(p, levels[static_cast<size_t>(i)]);
                        s += levels[static_cast<size_t>(i)];
                    }
                    wantPeak[static_cast<size_t>(j)] = p;
                    wantSum[static_cast<size_t>(j)] = s;
                }
                std::vector<float> peak(static_cast<size_t>(n), -1.0f), sum(static_cast<size_t>(n), -1.0f);
                windowPeaksAndSums(levels.data(), n, d, peak.data(), sum.data());
                ASSERT_EQ(std::memcmp(wantPeak.data(), peak.data(), sizeof(float) * peak.size()), 0);
                ASSERT_EQ(std::memcmp(wantSum.data(), sum.data(), sizeof(float) * sum.size()), 0);
            }
        }
    }
}

// The peaks halved per bin, four at a time, against the plain loop in both
// directions: the same bits for every length and tail, on levels spanning
// many decades, with long silent stretches that let a peak decay through
// the denormals (where one product differs from repeated halving), tiny
// and infinite values.
TEST(HalvingPeaks, EqualThePlainLoop) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> decade(-40.0f, 6.0f);
    const float special[] = {0.0f,   std::numeric_limits<float>::denorm_min(), 3.0e-39f, 1.1e-36f,
                             1e-38f, std::numeric_limits<float>::infinity()};
    for (const int n : {1, 3, 4, 5, 8, 11, 511, 512}) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(::testing::Message() << n << " values, kind " << kind);
            // Kinds: 0 levels, 1 with specials, 2 mostly silent, 3 one peak then silence.
            std::vector<float> p(static_cast<size_t>(n));
            for (size_t i = 0; i < p.size(); ++i) {
                float x = std::pow(10.0f, decade(rng));
                if (kind == 1 && rng() % 4 == 0) x = special[rng() % std::size(special)];
                if (kind == 2 && rng() % 64 != 0) x = 0.0f;
                if (kind == 3) x = i == 3 ? 1.7f : i == 200 ? 3.0e-38f : 0.0f;
                p[i] = x;
            }
            for (const int s : {1, -1}) {
                std::vector<float> want(p.size(), -1.0f), got(p.size(), -1.0f);
                const size_t first = s > 0 ? 0 : p.size() - 1;
                float h = 0.0f;
                for (int i = 0; i < n; ++i) {
                    const size_t at = first + static_cast<size_t>(s * i);
                    h = std::max(0.5f * h, p[at]);
                    want[at] = h;
                }
                halvingPeaks(p.data() + first, got.data() + first, n, s);
                ASSERT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * got.size()), 0)
                    << "step " << s;
            }
        }
    }
}

// The fine shaping's weights against the loop over each window taken as it
// stands: the same bits for every length, tail and window width, with the
// generated levels often far above the input's (so that positions lower
// earlier weights), caps that bind or not, and non-numbers among them.
TEST(FineWindowWeights, EqualTheLoopOverEachWindow) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> decade(-2.0f, 5.0f);
    int lowered = 0;
    for (const int n : {1, 3, 9, 30, 255, 512}) {
        for (const int d : {1, 2, 3, 4, 5, 8, 21, 40, n}) {
            if (d > n) continue;
            for (const float z : {1e9f, 300.0f, -0.5f}) {
                for (int kind = 0; kind < 2; ++kind) {
                    SCOPED_TRACE(::testing::Message()
                                 << n << " bins, window " << d << ", cap " << z << ", kind " << kind);
                    const size_t size = static_cast<size_t>(n) + 1;
                    std::vector<float> a(size), g(size), cmp(size);
                    const int Lb = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
                    for (size_t k = 0; k < size; ++k) {
                        a[k] = std::pow(10.0f, decade(rng));
                        g[k] = std::pow(10.0f, decade(rng) + 1.0f);
                        if (kind == 1 && rng() % 32 == 0) a[k] = std::numeric_limits<float>::quiet_NaN();
                        if (kind == 1 && rng() % 32 == 0) g[k] = std::numeric_limits<float>::infinity();
                        cmp[k] = static_cast<int>(k) < Lb ? a[k] : g[k];
                    }
                    std::vector<float> want(size, 1.0f);
                    float r = 1.0f;
                    for (int k = 0; k < n; ++k) {
                        float p = 1.0f, q = 1.0f, S1 = 1.0f, S2 = 1.0f;
                        for (int j = std::max(0, k - d); j < k; ++j) {
                            p = std::max(p, a[j]);
                            q = std::max(q, cmp[j] * want[j]);
                            S1 += cmp[j] * want[j];
                            S2 += a[j];
                        }
                        want[k] = std::clamp(
                            (std::min(std::max({p, q, 2.0f * a[k]}), z) + 1.0f) / (g[k] + 1.0f), 0.0f, 1.0f);
                        r = std::max(std::min(r, S1), S2);
                        if (r < S1) ++lowered;
                        if (k - d / 2 >= 0) want[k - d / 2] *= std::min(1.0f, r / S1);
                    }
                    std::vector<float> got(size, 1.0f), peaks(size), sums(size), products(size);
                    fineWindowWeights(a.data(), g.data(), cmp.data(), n, d, z, got.data(), peaks.data(),
                                      sums.data(), products.data());
                    ASSERT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * static_cast<size_t>(n)),
                              0);
                }
            }
        }
    }
    EXPECT_GT(lowered, 1000);
}

TEST(PeakDistance, FollowsThePartialSpacing) {
    const int count = 196;  // 9,200 Hz at 48 kHz, 512 bins
    std::vector<float> levels(count), scratch(count), logs(count);
    for (int spacing : {3, 5, 7, 9, 12, 16, 20, 25, 30}) {
        for (int k = 0; k < count; ++k) levels[k] = k % spacing == 0 ? 10000.0f : 10.0f;
        EXPECT_NEAR(RariDuDeriDuda::peakDistance(levels.data(), count, 2.5f, scratch.data(), logs.data()),
                    2.5 * spacing + 1.0, 1.0)
            << "spacing " << spacing;
    }
    std::fill(levels.begin(), levels.end(), 500.0f);
    EXPECT_EQ(RariDuDeriDuda::peakDistance(levels.data(), count, 2.5f, scratch.data(), logs.data()), 1);
}

// A sine on bin 557, generated without shaping: its second harmonic has
// 4 / (3 pi) of the amplitude each band gives the sine, summed over the bands
// that hold bin 557.
TEST_F(PresenceTest, NestedGenerationPutsTheSecondHarmonicAtTheRectifiedLevel) {
    RariDuDeriDudaSettings s;
    Rig rig(s);
    StageBench bench(12, 2048, kRate, 1);
    const int N = 4096;
    const double A = 8000.0;
    std::vector<float> in(kPlaneStride, 0.0f), out(kPlaneStride, 0.0f);
    for (int i = 0; i < N; ++i) in[i] = static_cast<float>(A * std::cos(2 * kPi * 557 * i / N + 0.4));
    rig.stage->process(nullptr, nullptr, -1, bench.desc(), in.data(), out.data(), true, 1, rig.toggle, true,
                       false);
    // Reference: the band window and the band starts from their formulas.
    const int n = 64;
    const int first = static_cast<int>(0.5 / kRate * 9200.0 * N);
    const int last = N / 4 - n;
    const int hop = static_cast<int>(n * 0.5 + 0.9);
    double weights = 0.0;
    for (int b = first; b <= last; b += hop)
        if (557 >= b && 557 < b + n)
            weights += 0.5 + 0.5 * std::cos(kPi * (2.0 * (557 - b + 1) / (n + 2) - 1.0));
    const double expected = 4.0 / (3.0 * kPi) * A * weights;
    std::vector<float> bins(N + 2);
    fft_forward(12, out.data(), bins.data());
    const double measured = 2.0 * std::hypot(bins[2 * 1114], bins[2 * 1114 + 1]) / N;
    EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.1) << measured << " " << expected;
}

// Absolute highs with the defaults on pink noise cut at 10 kHz: new content
// at 12-16 kHz near the level of the model, the band below 8 kHz unchanged;
// the difference output is the generated part S, and output = input - S.
TEST_F(PresenceTest, AbsoluteHighsFillTheOctaveAboveACutAndKeepTheBandBelow) {
    const int frames = 65536 * 2 + 8192;
    const auto in = planar({bandNoise(10000.0, true, 1), bandNoise(10000.0, true, 2)}, frames);
    std::vector<float> out(in.size()), diff(in.size());
    {
        Rig rig{RariDuDeriDudaSettings{}};
        StageBench bench(12, 2048, kRate, 2);
        bench.run(in.data(), out.data(), frames, rig.call());
    }
    {
        Rig rig{RariDuDeriDudaSettings{}};
        rig.differenceOnly = true;
        StageBench bench(12, 2048, kRate, 2);
        bench.run(in.data(), diff.data(), frames, rig.call());
    }
    const int from = 65536;
    for (int c = 0; c < 2; ++c) {
        const float* x = in.data() + static_cast<size_t>(c) * frames;
        const float* y = out.data() + static_cast<size_t>(c) * frames;
        const float* d = diff.data() + static_cast<size_t>(c) * frames;
        const double reference = density(x, from, 5000.0, 10000.0);
        const double highs = density(y, from, 12000.0, 16000.0);
        EXPECT_NEAR(dB(highs / reference), -10.0, 6.0) << "channel " << c;
        EXPECT_NEAR(dB(density(y, from, 100.0, 8000.0) / density(x, from, 100.0, 8000.0)), 0.0, 0.1);
        double worst = 0.0, peak = 0.0;
        for (int i = from; i < from + 65536; ++i) {
            worst = std::max(worst, static_cast<double>(std::fabs(y[i] - (x[i] - d[i]))));
            peak = std::max(peak, static_cast<double>(std::fabs(d[i])));
        }
        EXPECT_GT(peak, 10.0);
        EXPECT_LT(worst, 1e-5 * peak + 0.05);
    }
}

// A strength outside 0 .. 2 (both users' ranges together) acts as the
// nearest end, bit for bit: at 1e30 the generated highs left the float
// range the chain keeps (with a multiband on, quendra wrote silence).
TEST_F(PresenceTest, StrengthOutsideItsRangeActsAsItsNearestEnd) {
    const int frames = 65536 + 8192;
    const auto in = planar({bandNoise(10000.0, true, 1), bandNoise(10000.0, true, 2)}, frames);
    auto run = [&](float strength) {
        RariDuDeriDudaSettings s;
        s.strength = strength;
        Rig rig{s};
        std::vector<float> out(in.size());
        StageBench bench(12, 2048, kRate, 2);
        bench.run(in.data(), out.data(), frames, rig.call());
        return out;
    };
    struct Case {
        float strength, acts;
    };
    for (const Case c : {Case{1e30f, 2.0f}, Case{5.0f, 2.0f}, Case{-1.0f, 0.0f}})
        EXPECT_TRUE(run(c.strength) == run(c.acts)) << c.strength;
}

// One block of two channels of noise, planar.
std::vector<float> noiseBlock(unsigned seed) {
    std::vector<float> x(static_cast<size_t>(8) * kPlaneStride, 0.0f);
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 3000.0f);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 4096; ++i) x[static_cast<size_t>(kPlaneStride) * c + i] = n(gen);
    return x;
}

bool sameBlock(const std::vector<float>& a, const std::vector<float>& b, int channels, int frames) {
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            if (a[static_cast<size_t>(kPlaneStride) * c + i] != b[static_cast<size_t>(kPlaneStride) * c + i])
                return false;
    return true;
}

// Collecting the shape takes 65 blocks of two channels, 129 of one; with
// "Block on startup" off they pass unchanged meanwhile, with it on the first
// block is already processed.
TEST_F(PresenceTest, ShapeCollectionPassesTheBlocksItTakes) {
    const auto in = noiseBlock(3);
    struct Case {
        int channels;
        bool block;
        int passing;
    } cases[] = {{2, false, 65}, {1, false, 129}, {2, true, 0}, {1, true, 0}};
    for (const Case& k : cases) {
        RariDuDeriDudaSettings s;
        s.blockDuringShape = k.block;
        Rig rig(s);
        StageBench bench(12, 2048, kRate, k.channels);
        int passed = 0;
        for (int b = 0; b < k.passing + 1; ++b) {
            std::vector<float> out(in.size(), 0.0f);
            rig.stage->process(nullptr, nullptr, -1, bench.desc(), in.data(), out.data(), false, k.channels,
                               rig.toggle, false, true);
            if (!sameBlock(in, out, k.channels, 4096)) break;
            ++passed;
        }
        EXPECT_EQ(passed, k.passing) << k.channels << " channels, block " << k.block;
        EXPECT_EQ(rig.stage->shapeCounter, -1);
        // Half the smoothed correction, capped at 4 times its smallest value:
        // the gains span a factor of 8 at most, as the cap binds in the bins
        // below the generated band.
        const float* g = rig.stage->shapeGainTable();
        float lo = g[0], hi = g[0];
        for (int b = 0; b <= 2048; ++b) lo = std::min(lo, g[2 * b]), hi = std::max(hi, g[2 * b]);
        EXPECT_GT(lo, 0.0f);
        EXPECT_NEAR(hi / lo, 8.0f, 1e-4f);
    }
}

// What restarts the collection: the geometry and the band layout; the
// frequencies of the final highpass and the strength do not.
TEST_F(PresenceTest, GeometryAndBandChangesRestartTheShape) {
    const auto in = noiseBlock(4);
    struct Case {
        const char* name;
        void (*edit)(RariDuDeriDudaSettings&, RariDuDeriDuda&);
        int exponent, overlap;
        bool restarts;
    } cases[] = {
        {"overlap", [](RariDuDeriDudaSettings&, RariDuDeriDuda&) {}, 12, 1024, true},
        {"exponent", [](RariDuDeriDudaSettings&, RariDuDeriDuda&) {}, 11, 1024, true},
        {"band width", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.bandWidth = 40; }, 12, 2048, true},
        {"band distance", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.bandDistance = 0.3f; }, 12, 2048,
         true},
        {"first bin", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.generationAbove = 8000.0f; }, 12,
         2048, true},
        {"last bin", [](RariDuDeriDudaSettings&, RariDuDeriDuda& r) { r.upperFrequency = 6000.0f; }, 12, 2048,
         true},
        {"slope", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.slopeUpTo = 9000.0f; }, 12, 2048, false},
        {"strength", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.strength = 0.5f; }, 12, 2048, false},
        {"follow", [](RariDuDeriDudaSettings&, RariDuDeriDuda& r) { r.followFrequency = 12000.0f; }, 12, 2048,
         false},
        {"difference", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.difference = true; }, 12, 2048,
         false},
        {"threshold", [](RariDuDeriDudaSettings& s, RariDuDeriDuda&) { s.threshold = 2.0f; }, 12, 2048,
         false},
    };
    for (const Case& k : cases) {
        RariDuDeriDudaSettings s;
        s.blockDuringShape = false;
        Rig rig(s);
        StageBench bench(12, 2048, kRate, 2);
        std::vector<float> out(in.size());
        for (int b = 0; b < 66; ++b)
            rig.stage->process(nullptr, nullptr, -1, bench.desc(), in.data(), out.data(), false, 2,
                               rig.toggle, false, true);
        ASSERT_EQ(rig.stage->shapeCounter, -1);
        k.edit(rig.settings, *rig.stage);
        StageBench other(k.exponent, k.overlap, kRate, 2);
        rig.stage->process(nullptr, nullptr, -1, other.desc(), in.data(), out.data(), false, 2, rig.toggle,
                           false, true);
        EXPECT_EQ(rig.stage->shapeCounter, k.restarts ? 2 : -1) << k.name;
    }
}

RariDuDeriDudaSettings holeFillerDefaults() {
    auto all = std::make_unique<StageSettings>();
    return all->holeFiller;
}

// The hole filler's tonal measure: a spectrum cut steeply at 16 kHz turns
// the channel factor fully on within 0.1 s; white noise keeps it off.
TEST_F(PresenceTest, HoleFillerFactorFollowsACutSpectrumOnly) {
    struct Case {
        double top;
        bool cut;
    } cases[] = {{16000.0, true}, {22050.0, false}};
    for (const Case& k : cases) {
        Rig rig(holeFillerDefaults(), RariDuDeriDuda::kHoleFillerJob);
        const int frames = 65536;
        const auto in = planar({bandNoise(k.top, false, 5), bandNoise(k.top, false, 6)}, frames);
        std::vector<float> out(in.size());
        StageBench bench(12, 2048, kRate, 2);
        int blocks = 0;
        float lowest = 1.0f, highest = 0.0f;
        bench.run(in.data(), out.data(), frames, [&](StageContext& ctx, BlockDesc& desc, float* p, int ch) {
            rig.call()(ctx, desc, p, ch);
            const int end = 2048 * blocks + 4096;
            ++blocks;
            for (int c = 0; c < 2; ++c) {
                const float f = rig.stage->channelFactor[static_cast<size_t>(c)];
                if (end <= 4410) lowest = std::min(lowest, f);
                highest = std::max(highest, f);
                if (k.cut && end > 4410) {
                    EXPECT_EQ(f, 1.0f) << "block " << blocks;
                }
            }
        });
        if (k.cut)
            EXPECT_EQ(lowest, 1.0f);
        else
            EXPECT_EQ(highest, 0.0f);
    }
}

struct Jobs : GridJobs {
    RariDuDeriDuda* stage = nullptr;
    bool runGridJob(int, int, int column) override {
        stage->processChannel(column);
        return true;
    }
};

// Eight channels on the worker's grid give the bytes one thread gives, and
// the same published cut-off.
TEST_F(PresenceTest, EightChannelsOnTheGridEqualOneThread) {
    const int frames = 65536 / 2;
    std::vector<std::vector<float>> periods;
    for (int c = 0; c < 8; ++c) periods.push_back(bandNoise(11000.0 + 1000.0 * c, c % 2 == 0, 10 + c));
    const auto in = planar(periods, frames);
    for (bool hole : {false, true}) {
        std::vector<float> outputs[2];
        std::vector<float> published[2];
        for (int threaded = 0; threaded < 2; ++threaded) {
            Rig rig(hole ? holeFillerDefaults() : RariDuDeriDudaSettings{},
                    hole ? RariDuDeriDuda::kHoleFillerJob : RariDuDeriDuda::kAbsoluteHighsJob);
            Jobs jobs;
            jobs.stage = rig.stage.get();
            WorkerGrid grid(1, jobs);
            grid.startRow(0);
            rig.stage->useAuxiliaryThreads = threaded == 1;
            StageBench bench(12, 2048, kRate, 8);
            outputs[threaded].resize(in.size());
            bench.run(in.data(), outputs[threaded].data(), frames,
                      [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                          rig.stage->process(nullptr, &grid, 0, desc, p, p, false, ch, rig.toggle, false,
                                             true);
                          published[threaded].push_back(rig.stage->publishedFrequency);
                      });
            grid.stop();
        }
        EXPECT_TRUE(outputs[0] == outputs[1]) << "hole filler " << hole;
        EXPECT_EQ(published[0], published[1]);
        if (hole) {
            EXPECT_GT(*std::max_element(published[1].begin(), published[1].end()), 0.0f);
        }
    }
}

// The cut-off the hole filler published moves the absolute highs' lower edge
// up when "follows Delossifier" is on: the generated part S then has nothing
// between the generation start and the cut-off.
TEST_F(PresenceTest, FollowedCutOffRaisesTheLowerEdge) {
    const int frames = 65536 + 16384;
    const auto in = planar({bandNoise(10000.0, true, 7), bandNoise(10000.0, true, 8)}, frames);
    struct Case {
        float follow;
        int followSwitch;
        bool contentBelow;
    } cases[] = {{-1.0f, 1, true}, {14000.0f, 1, false}, {14000.0f, 0, true}};
    double unfollowed = 0.0;
    for (const Case& k : cases) {
        RariDuDeriDudaSettings s;
        s.followDelossifier = k.followSwitch;
        Rig rig(s);
        rig.differenceOnly = true;
        rig.stage->followFrequency = k.follow;
        std::vector<float> diff(in.size());
        StageBench bench(12, 2048, kRate, 2);
        bench.run(in.data(), diff.data(), frames, rig.call());
        const double below = density(diff.data(), 8192, 10500.0, 13000.0);
        const double above = density(diff.data(), 8192, 14500.0, 16000.0);
        ASSERT_GT(above, 0.0);
        // Above the followed cut-off the highs are whole: the rise ends at
        // 0.9 of it, below the lower edge.
        if (k.follow < 0.0f) unfollowed = above;
        EXPECT_LT(std::fabs(dB(above / unfollowed)), 0.5) << k.follow << " " << k.followSwitch;
        if (k.contentBelow)
            EXPECT_GT(dB(below / above), -20.0) << k.follow << " " << k.followSwitch;
        else
            EXPECT_LT(dB(below / above), -60.0) << k.follow << " " << k.followSwitch;
    }
}

// A block entry allocates nothing, shape collection included, on the caller
// and on the grid.
TEST_F(PresenceTest, BlocksAllocateNothing) {
    const auto in = noiseBlock(9);
    for (bool hole : {false, true}) {
        Rig rig(hole ? holeFillerDefaults() : RariDuDeriDudaSettings{});
        Jobs jobs;
        jobs.stage = rig.stage.get();
        WorkerGrid grid(1, jobs);
        grid.startRow(0);
        StageBench bench(12, 2048, kRate, 2);
        std::vector<float> out(in.size());
        int64_t allocations = 0;
        for (int b = 0; b < 4; ++b) {
            rig.stage->useAuxiliaryThreads = b % 2 == 1;
            testing::AllocationScope scope;
            rig.stage->process(nullptr, &grid, 0, bench.desc(), in.data(), out.data(), false, 2, rig.toggle,
                               false, true);
            allocations += scope.count();
        }
        grid.stop();
        EXPECT_EQ(allocations, 0) << "hole filler " << hole;
    }
}

}  // namespace
}  // namespace brevant
