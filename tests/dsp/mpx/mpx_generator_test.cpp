// The composite generator: which components each rate carries, their
// levels and phases against the pilot, the bit clock, the symbol low-pass
// and the ready-sample ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/measure.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::angleDiff;
using testing::dB;
using testing::kPi;
using testing::lockIn;

// Bits from a fixed pseudo-random sequence; records the sample count at
// which each bit was asked for.
class TestBits : public RdsBitSource {
public:
    int nextBit() override {
        state = state * 1103515245u + 12345u;
        starts.push_back(samples);
        return static_cast<int>((state >> 16) & 1u);
    }
    uint32_t state = 7;
    long samples = 0;
    std::vector<long> starts;
};

struct Generator {
    explicit Generator(float rate, int length = 4096, int overlap = 0) {
        EXPECT_TRUE(init_fft());
        int e = 0;
        while ((1 << e) < length) ++e;
        desc.exponent = e;
        desc.length = length;
        desc.overlap = overlap;
        desc.rate = rate;
        mpx->stereoOn = 1;
        mpx->rdsOn = 1;
        mpx->pilotLevel = 9.0f;
        mpx->rdsLevel = 4.5f;
        rds->enabled = 1;
    }
    // New samples of `blocks` blocks of one buffer (composite or subWhole).
    std::vector<float> run(int blocks, const float* const Mpx::*buffer) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            mpx->generateBlock(desc, *rds, nullptr);
            const float* x = (*mpx).*buffer;
            out.insert(out.end(), x + desc.overlap, x + desc.length);
        }
        return out;
    }
    std::unique_ptr<RdsData> rds = std::make_unique<RdsData>();
    std::unique_ptr<Mpx> mpx = std::make_unique<Mpx>();
    BlockDesc desc;
};

// Amplitude of the pilot, the stereo carrier and RDS at a block rate.
TEST(MpxGenerator, EachRateCarriesOnlyWhatFitsBelowItsNyquist) {
    struct Case {
        float rate;
        bool pilot, stereo, rds;
    };
    const Case cases[] = {{38000.0f, false, false, false}, {44100.0f, true, false, false},
                          {48000.0f, true, false, false},  {96000.0f, true, false, false},
                          {116000.0f, true, true, false},  {120000.0f, true, true, true},
                          {192000.0f, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Generator g(c.rate);
        g.mpx->rdsLevel = 0.0f;  // the composite is the pilot alone
        const std::vector<float> comp = g.run(12, &Mpx::composite);
        const std::vector<float> sub = g.run(4, &Mpx::subWhole);
        const int n = static_cast<int>(comp.size()) / 2;
        const double pilot = lockIn(comp.data() + n, n, 19000.0, c.rate).amplitude;
        EXPECT_NEAR(pilot, c.pilot ? 0.09 * 32767 : 0.0, 30.0);
        double subPeak = 0.0;
        for (float v : sub) subPeak = testing::worse_of(subPeak, std::fabs(static_cast<double>(v)));
        EXPECT_NEAR(subPeak, c.stereo ? 1.0 : 0.0, 0.01);
        // RDS alone: the pilot off, the RDS volume on.
        Generator r(c.rate);
        r.mpx->pilotLevel = 0.0f;
        TestBits bits;
        r.rds->bitSource = &bits;
        const std::vector<float> rdsOnly = r.run(12, &Mpx::composite);
        double peak = 0.0;
        for (float v : rdsOnly) peak = testing::worse_of(peak, std::fabs(static_cast<double>(v)));
        if (c.rds)
            EXPECT_GT(peak, 100.0);
        else
            EXPECT_EQ(peak, 0.0);
    }
}

TEST(MpxGenerator, PilotAtItsVolumeSteadyAcrossBlockSeams) {
    Generator g(192000.0f, 4096, 1024);
    g.mpx->rdsLevel = 0.0f;
    const std::vector<float> comp = g.run(10, &Mpx::composite);
    const int window = 192 * 10;  // whole periods
    const double expected = 0.09 * 32767;
    // Windows that straddle the seams (every 3072 new samples) and those between.
    for (int start = 3072 * 2 - window / 2; start + window < static_cast<int>(comp.size()); start += 512) {
        const double a = lockIn(comp.data() + start, window, 19000.0, 192000.0).amplitude;
        EXPECT_NEAR(dB(a / expected), 0.0, 0.01) << start;
    }
}

// The additional input (one value per new sample) joins the composite
// addition sample for sample after the shared head, and the head repeats it.
TEST(MpxGenerator, AdditionalInputJoinsTheNewSamples) {
    const int n = 4096, overlap = 1024, hop = n - overlap;
    Generator g(192000.0f, n, overlap);
    g.mpx->stereoOn = g.mpx->rdsOn = 0;
    std::vector<float> additional(static_cast<size_t>(hop)), previous;
    for (int b = 0; b < 3; ++b) {
        for (int k = 0; k < hop; ++k)
            additional[static_cast<size_t>(k)] =
                static_cast<float>(5000.0 * std::sin(2.0 * kPi * 1000.0 * (b * hop + k) / 192000.0));
        g.mpx->generateBlock(g.desc, *g.rds, additional.data());
        for (int k = 0; k < hop; ++k)
            ASSERT_EQ(g.mpx->composite[overlap + k], additional[k]) << b << " " << k;
        if (b > 0) {
            for (int i = 0; i < overlap; ++i)
                ASSERT_EQ(g.mpx->composite[i], previous[static_cast<size_t>(hop - overlap + i)])
                    << b << " " << i;
        }
        previous = additional;
    }
}

// Mono with RDS: the bit clock and the RDS carrier run on without the
// stereo encoder, and switching the encoder off leaves no pilot sample behind.
TEST(MpxGenerator, MonoCarriesRdsAloneAndNoPilot) {
    Generator g(192000.0f);
    TestBits bits;
    g.rds->bitSource = &bits;
    g.mpx->rdsLevel = 0.0f;
    g.run(2, &Mpx::composite);  // stereo on: the pilot runs
    g.mpx->stereoOn = 0;
    std::vector<float> comp = g.run(1, &Mpx::composite);
    for (size_t i = 0; i < comp.size(); ++i) ASSERT_EQ(comp[i], 0.0f) << i;
    g.mpx->rdsLevel = 4.5f;
    g.mpx->pilotLevel = 0.0f;
    comp = g.run(12, &Mpx::composite);
    const std::vector<float> sub = g.run(1, &Mpx::subWhole);
    for (size_t i = 0; i < sub.size(); ++i) ASSERT_EQ(sub[i], 0.0f) << i;
    // After the symbol low-pass's lag: RDS at its volume.
    double peak = 0.0;
    for (size_t i = 16384; i < comp.size(); ++i)
        peak = testing::worse_of(peak, std::fabs(static_cast<double>(comp[i])));
    EXPECT_NEAR(peak / (0.045 * 32767), 1.0, 0.05);
}

// The RDS share sits on its 57 kHz subcarrier: within 2.4 kHz of it, with
// the baseband below 5 kHz (the symbol's own band) more than 60 dB down.
TEST(MpxGenerator, RdsSitsOnItsSubcarrier) {
    Generator g(192000.0f);
    g.mpx->pilotLevel = 0.0f;
    TestBits bits;
    g.rds->bitSource = &bits;
    const std::vector<float> comp = g.run(12, &Mpx::composite);
    constexpr int kLength = 16384;
    std::vector<float> spectrum(kLength + 2);
    float* work = alloc_fft_work_buffer();
    fft_forward(14, comp.data() + 4 * 4096, spectrum.data(), work);
    free_fft_work_buffer(work);
    const double bin = 192000.0 / kLength;
    double base = 0.0, band = 0.0, total = 0.0;
    for (int k = 0; k <= kLength / 2; ++k) {
        const double p = std::pow(spectrum[2 * k], 2) + std::pow(spectrum[2 * k + 1], 2);
        total += p;
        if (k * bin < 5000.0) base += p;
        if (std::fabs(k * bin - 57000.0) < 2430.0) band += p;
    }
    EXPECT_GT(band / total, 0.99);
    EXPECT_LT(10.0 * std::log10(base / band), -60.0);
}

// The head a block shares with the previous one repeats that block's tail:
// the pilot runs on through every sample of the composite and of half the
// composite addition, and with the pilot off the RDS share is the whole
// composite.
TEST(MpxGenerator, SharedHeadCarriesThePilotOnAndTheRdsShare) {
    const int n = 4096, overlap = 1024, hop = n - overlap;
    Generator g(192000.0f, n, overlap);
    g.mpx->rdsLevel = 0.0f;
    const double amplitude = 0.09 * 32767;
    double phase = 0.0;
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        // The last block's correction signal (the clipper's) does not carry over.
        std::fill(g.mpx->correction, g.mpx->correction + n, 1000.0f);
        g.mpx->generateBlock(g.desc, *g.rds, nullptr);
        for (int i = 0; i < n; ++i) ASSERT_EQ(g.mpx->correction[i], 0.0f) << i;
        if (b == 0) {
            // The phase from whole periods of the new samples.
            phase = lockIn(g.mpx->composite + overlap, 192 * 15, 19000.0, 192000.0, overlap).phaseDeg;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * kPi * 19000.0 * (b * hop + i) / 192000.0 + phase * kPi / 180.0;
            const double expected = amplitude * std::sin(a);
            ASSERT_NEAR(g.mpx->composite[i], expected, 0.05) << i;
            ASSERT_NEAR(2.0 * g.mpx->auxWhole[i], expected, 0.05) << i;
        }
    }
    Generator r(192000.0f, n, overlap);
    r.mpx->pilotLevel = 0.0f;
    TestBits bits;
    r.rds->bitSource = &bits;
    for (int b = 0; b < 6; ++b) {
        r.mpx->generateBlock(r.desc, *r.rds, nullptr);
        for (int i = 0; i < n; ++i) ASSERT_EQ(r.mpx->rdsPart[i], r.mpx->composite[i]) << b << " " << i;
    }
}

// The split tables' two ends are crossfaded with the samples beside the
// block's middle by a raised cosine whose length follows the block size
// (doubled at a single-sideband seam), against the weights computed here.
TEST(MpxGenerator, SplitTablesCrossfadeTheirEndsWithTheMiddle) {
    struct Case {
        int length;
        bool ssb, seam;
        int fade, offset;
    };
    const Case cases[] = {{512, false, false, 64, 16},   {1024, false, false, 96, 24},
                          {4096, false, false, 128, 32}, {4096, true, false, 128, 32},
                          {4096, false, true, 128, 32},  {4096, true, true, 256, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 10 + c.ssb * 2 + c.seam);
        Generator g(192000.0f, c.length);
        g.mpx->ssb = c.ssb;
        g.mpx->seamFlag = c.seam;
        g.run(2, &Mpx::composite);
        const int n = c.length, h = n / 2;
        auto weight = [&](int j) {
            const double x = std::clamp(static_cast<double>(j - c.offset) / (c.fade - c.offset), 0.0, 1.0);
            return 0.5 + 0.5 * std::cos(kPi * x);
        };
        const Mpx& m = *g.mpx;
        const std::pair<const float*, const float*> tables[] = {
            {m.subWhole, m.subSplit}, {m.quadWhole, m.quadSplit}, {m.auxWhole, m.auxSplit}};
        for (const auto& [whole, split] : tables) {
            for (int j = 0; j < n; ++j) {
                double expected = whole[j], other = 0.0;
                if (j < c.fade) {
                    const double t = weight(j);
                    other = whole[h + j];
                    expected = whole[j] * (1.0 - t) + other * t;
                } else if (j >= n - c.fade) {
                    const int k = n - 1 - j;
                    const double t = weight(k);
                    other = whole[h - 1 - k];
                    expected = whole[j] * (1.0 - t) + other * t;
                }
                // Single-precision rounding of the two terms.
                const double tolerance = 1e-6 * (1.0 + std::fabs(whole[j]) + std::fabs(other));
                ASSERT_NEAR(split[j], expected, tolerance) << j;
            }
        }
    }
}

// Carriers against the pilot phase, straight from the bit clock.
struct Carriers {
    std::vector<float> pilot, stereo, rdsCarrier, symbol;
    void take(RdsData& rds, int n) {
        for (int i = 0; i < n; ++i) {
            const CarrierSample s = rds.signalStep();
            pilot.push_back(s.pilot);
            stereo.push_back(s.stereoSin);
            rdsCarrier.push_back(s.rdsCarrier);
            symbol.push_back(s.rdsSymbol);
        }
    }
};

double phaseAgainstPilot(const std::vector<float>& x, double harmonic, const std::vector<float>& pilot,
                         double rate, int from, int n) {
    const double p = lockIn(pilot.data() + from, n, 19000.0, rate, from).phaseDeg;
    const double h = lockIn(x.data() + from, n, 19000.0 * harmonic, rate, from).phaseDeg;
    return angleDiff(h, harmonic * p);
}

TEST(RdsCarriers, StereoAndRdsCarriersFollowThePilotPhase) {
    for (float rate : {192000.0f, 176400.0f, 191999.0f, 190000.5f}) {
        SCOPED_TRACE(rate);
        auto rds = std::make_unique<RdsData>();
        rds->enabled = 1;
        rds->rebuildTables(rate);
        Carriers c;
        c.take(*rds, 192 * 441);
        const int n = 192 * 400;
        EXPECT_NEAR(phaseAgainstPilot(c.stereo, 2.0, c.pilot, rate, 0, n), 0.0, 0.1);
        EXPECT_NEAR(phaseAgainstPilot(c.rdsCarrier, 3.0, c.pilot, rate, 0, n), 0.0, 0.1);
        EXPECT_NEAR(lockIn(c.pilot.data(), n, 19000.0, rate).amplitude, 1.0, 1e-3);
    }
}

// The tables hold one carrier period of the common rates (192 samples at
// 192 kHz), not a second's worth; a rate whose period is longer (191,999
// samples at 191,999 Hz) gives the same exact carriers and bit clock
// computed sample by sample.
TEST(RdsCarriers, TablesHoldAPeriodAndLongerPeriodsStayExact) {
    auto rds = std::make_unique<RdsData>(false);
    EXPECT_LE(rds->tableBytes(), size_t{128} * 1024);
    for (const float rate : {192000.0f, 191999.0f}) {
        SCOPED_TRACE(rate);
        rds->enabled = 1;
        TestBits bits;
        rds->bitSource = &bits;
        rds->rebuildTables(rate);
        EXPECT_EQ(rds->tableLength(), rate == 192000.0f ? 192 : 191999);
        const int n = static_cast<int>(rate) / 4;
        for (int i = 0; i < n; ++i) {
            bits.samples = i;
            const CarrierSample s = rds->signalStep();
            const double theta = 2.0 * kPi * 19000.0 * (i + 1) / rate;
            ASSERT_NEAR(s.pilot, std::sin(theta), 1e-6) << i;
            ASSERT_NEAR(s.stereoCos, std::cos(2.0 * theta), 1e-6) << i;
            ASSERT_NEAR(s.rdsCarrier, std::sin(3.0 * theta), 1e-6) << i;
        }
        // A bit every 16 pilot periods.
        ASSERT_GT(bits.starts.size(), 2u);
        for (size_t b = 1; b < bits.starts.size(); ++b) {
            const double expected = 16.0 * rate / 19000.0;
            EXPECT_NEAR(static_cast<double>(bits.starts[b] - bits.starts[b - 1]), expected, 1.0) << b;
        }
        rds->bitSource = nullptr;
    }
}

// The pilot and the stereo carrier go on through the change without a jump.
TEST(RdsCarriers, QuadratureTurnsTheRdsCarrierAtAnUnchangedRate) {
    auto rds = std::make_unique<RdsData>();
    rds->enabled = 1;
    rds->rebuildTables(192000.0f);
    Carriers before;
    const int n = 192 * 100, seam = n + 50;  // the change in mid-table
    before.take(*rds, seam);
    rds->setRdsPhase90(true);
    rds->rebuildTables(192000.0f);  // the next block, same rate
    Carriers after;
    after.take(*rds, n);
    EXPECT_NEAR(phaseAgainstPilot(before.rdsCarrier, 3.0, before.pilot, 192000.0, 0, n), 0.0, 0.1);
    EXPECT_NEAR(phaseAgainstPilot(after.rdsCarrier, 3.0, after.pilot, 192000.0, 0, n), 90.0, 0.1);
    EXPECT_NEAR(phaseAgainstPilot(after.stereo, 2.0, after.pilot, 192000.0, 0, n), 0.0, 0.1);
    const double pilotBefore = lockIn(before.pilot.data(), n, 19000.0, 192000.0).phaseDeg;
    const double pilotAfter = lockIn(after.pilot.data(), n, 19000.0, 192000.0, seam).phaseDeg;
    EXPECT_NEAR(angleDiff(pilotAfter, pilotBefore), 0.0, 0.1);
}

TEST(MpxGenerator, PolarPilotLeavesNoAliasAt48k) {
    Generator g(48000.0f);
    setPilotFrequency(*g.rds, true);
    g.mpx->rdsLevel = 0.0f;
    const std::vector<float> comp = g.run(12, &Mpx::composite);
    const int n = 48000;
    EXPECT_LT(lockIn(comp.data(), n, 16750.0, 48000.0).amplitude, 1e-3);
    // Polar at 192 kHz: pilot and stereo carrier both at 31,250 Hz.
    auto rds = std::make_unique<RdsData>();
    setPilotFrequency(*rds, true);
    rds->rebuildTables(192000.0f);
    Carriers c;
    c.take(*rds, 768 * 20);
    EXPECT_NEAR(lockIn(c.pilot.data(), 768 * 20, 31250.0, 192000.0).amplitude, 1.0, 1e-3);
    EXPECT_NEAR(lockIn(c.stereo.data(), 768 * 20, 31250.0, 192000.0).amplitude, 1.0, 1e-3);
}

// Up to the multiplex rates of the fastest hosts: a bit of 647 samples at
// 768 kHz is one whole shape too.
TEST(RdsCarriers, EachBitIsOneSignedShapeOfSixteenPilotPeriods) {
    for (const float rate : {192000.0f, 384000.0f, 705600.0f, 768000.0f}) {
        auto rds = std::make_unique<RdsData>();
        rds->enabled = 1;
        TestBits bits;
        rds->bitSource = &bits;
        rds->rebuildTables(rate);
        const int samples = static_cast<int>(rate);
        std::vector<float> symbol;
        for (int i = 0; i < samples; ++i) {
            bits.samples = i;
            symbol.push_back(rds->signalStep().rdsSymbol);
        }
        ASSERT_GT(bits.starts.size(), 1000u) << rate;
        // Samples per bit: the rate over 1187.5, rounded.
        const double shape = std::floor(rate / 1187.5 + 0.5);
        const long shortest = static_cast<long>(std::floor(rate / 1187.5));
        uint32_t replay = 7;
        int diff = 0;
        for (size_t b = 0; b + 1 < bits.starts.size(); ++b) {
            const long len = bits.starts[b + 1] - bits.starts[b];
            EXPECT_TRUE(len == shortest || len == shortest + 1) << rate << " " << b << ": " << len;
            replay = replay * 1103515245u + 12345u;
            diff ^= static_cast<int>((replay >> 16) & 1u);
            const float sign = diff ? 1.0f : -1.0f;
            // The bit asked for at sample s shapes samples s + 1 .. s + len.
            for (long j = 0; j < len; ++j) {
                const float expected = sign * static_cast<float>(std::sin(2.0 * kPi * j / shape));
                ASSERT_NEAR(symbol[static_cast<size_t>(bits.starts[b] + 1 + j)], expected, 1e-6)
                    << rate << " " << b << " " << j;
            }
        }
        // 16 pilot periods a bit: 1187.5 bits a second.
        EXPECT_NEAR(static_cast<double>(bits.starts.size()), 1187.5, 1.5) << rate;
    }
}

TEST(RdsCarriers, RingSamplesPlayFirstAndAFullRingDrops) {
    auto rds = std::make_unique<RdsData>();
    rds->enabled = 1;
    rds->rebuildTables(192000.0f);
    CarrierSample s;
    s.pilot = 0.25f;
    s.rdsSymbol = -0.5f;
    int pushed = 0;
    while (rds->pushReady(s)) ++pushed;
    EXPECT_EQ(pushed, RdsData::kRingLength - 1);
    EXPECT_EQ(rds->readyDropped(), 1);
    EXPECT_FALSE(rds->pushReady(s));
    EXPECT_EQ(rds->readyDropped(), 2);
    for (int i = 0; i < pushed; ++i) {
        const CarrierSample r = rds->signalStep();
        ASSERT_EQ(r.pilot, 0.25f);
        ASSERT_EQ(r.rdsSymbol, -0.5f);
    }
    // Empty again: the tables are back in charge.
    const CarrierSample t = rds->signalStep();
    EXPECT_NE(t.pilot, 0.25f);
    EXPECT_TRUE(rds->pushReady(s));
}

// The symbol low-pass against the same windowed filter computed here in
// double precision with a direct transform of the kept bins.
TEST(LowpassStreamTest, EqualsTheWindowedOverlapAddFilter) {
    ASSERT_TRUE(init_fft());
    constexpr int N = LowpassStream::kSize, H = LowpassStream::kHop;
    const double rate = 192000.0;
    // The RDS symbol's low-pass, and a band-pass with a low cut.
    struct Band {
        double cutoff, lowCut;
    };
    for (const Band band : {Band{2430.0, 0.0}, Band{7000.0, 3000.0}}) {
        SCOPED_TRACE(band.lowCut);
        auto lp =
            std::make_unique<LowpassStream>(static_cast<float>(band.cutoff), static_cast<float>(band.lowCut));
        lp->rate = static_cast<float>(rate);
        const int total = 6 * H;
        std::vector<double> x(static_cast<size_t>(total));
        uint32_t st = 3;
        for (double& v : x) {
            st = st * 1664525u + 1013904223u;
            v = static_cast<double>(static_cast<int32_t>(st)) / 2147483648.0;
        }
        std::vector<float> y;
        for (double v : x) y.push_back(lp->step(static_cast<float>(v)));
        const int kc = static_cast<int>(band.cutoff * N / rate + 0.5);
        const int kl = static_cast<int>(band.lowCut * N / rate + 0.5);
        std::vector<double> w(N);
        for (int j = 0; j < N; ++j)
            w[static_cast<size_t>(j)] = std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * (j + 0.5) / N));
        // Filtered frame m covers inputs (m - 1) H .. (m + 1) H.
        auto frame = [&](int m) {
            std::vector<double> f(N, 0.0), out(N, 0.0);
            for (int j = 0; j < N; ++j) {
                const int t = (m - 1) * H + j;
                f[static_cast<size_t>(j)] =
                    t >= 0 && t < total ? x[static_cast<size_t>(t)] * w[static_cast<size_t>(j)] : 0.0;
            }
            for (int k = kl; k <= kc; ++k) {
                double re = 0, im = 0;
                for (int j = 0; j < N; ++j) {
                    re += f[static_cast<size_t>(j)] * std::cos(2 * kPi * k * j / N);
                    im -= f[static_cast<size_t>(j)] * std::sin(2 * kPi * k * j / N);
                }
                for (int j = 0; j < N; ++j) {
                    const double a = 2 * kPi * k * j / N;
                    out[static_cast<size_t>(j)] +=
                        (k == 0 ? 1.0 : 2.0) * (re * std::cos(a) - im * std::sin(a)) / N;
                }
            }
            return out;
        };
        // Output at (m + 1) H + j = w[j] F_m[j] + w[H + j] F_(m-1)[H + j].
        for (int m = 1; m <= 4; ++m) {
            const std::vector<double> now = frame(m), before = frame(m - 1);
            double worst = 0.0;
            for (int j = 0; j < H; ++j) {
                const double ref = w[static_cast<size_t>(j)] * now[static_cast<size_t>(j)] +
                                   w[static_cast<size_t>(H + j)] * before[static_cast<size_t>(H + j)];
                worst = testing::worse_of(worst, std::fabs(ref - y[static_cast<size_t>((m + 1) * H + j)]));
            }
            EXPECT_LT(worst, 1e-5) << m;
        }
    }
}

TEST(MpxGenerator, RdsPeakIsTheRdsVolume) {
    Generator g(192000.0f);
    g.mpx->pilotLevel = 0.0f;
    TestBits bits;
    g.rds->bitSource = &bits;
    const std::vector<float> comp = g.run(200, &Mpx::composite);
    double peak = 0.0;
    for (size_t i = 8192 + 4096; i < comp.size(); ++i)
        peak = testing::worse_of(peak, std::fabs(static_cast<double>(comp[i])));
    const double expected = 0.045 * 32767;
    EXPECT_NEAR(peak / expected, 1.0, 0.03);
}

}  // namespace
}  // namespace brevant
