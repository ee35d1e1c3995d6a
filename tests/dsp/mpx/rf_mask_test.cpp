#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/mpx/rf.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// The mask's attenuation in dB at d kHz from the carrier (ITU-R SM.1268
// points), -100 where it constrains nothing.
double attenuation(double d) {
    double m = -100;
    if (d <= 74)
        m = 0;
    else if (d <= 107.5)
        m = (d - 74) * 0.4477612;
    else if (d <= 124)
        m = (d - 107.5) * 0.9090909 + 15;
    else if (d <= 152.5)
        m = (d - 124) * 0.3508772 + 30;
    return m < 15 ? -100 : m;
}

struct RfFixture : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        rf = std::make_unique<Rf>(first.context(), nullptr);
        rf->secondWork = second.context().fftWork;
        rf->setFftOrder(10);
        rf->sampleRate = 4.0f * 48000.0f;
    }
    OwnedStageContext first{false};
    OwnedStageContext second{false};
    std::unique_ptr<Rf> rf;
};

TEST_F(RfFixture, MaskTableFollowsTheMaskInDouble) {
    const double r = rf->sampleRate;
    const double width = 2.03125e-6 * r;
    rf->prepareTables(static_cast<float>(width), 1);
    const int W = 128;
    const double c = (W - 1) / 2.0;
    double S = 0;
    for (int i = 0; i < W; ++i) {
        const double w = std::exp(-0.5 * std::pow((i - c) / (width * c), 2));
        EXPECT_NEAR(rf->window[i], w, 1e-5) << i;
        S += w;
    }
    EXPECT_NEAR(rf->windowSum, S, 1e-4 * S);
    for (int b = 0; b < W / 2; ++b) {
        const double d = std::abs(b * 4 * r / W - r) / 1000;
        const double t = 1 / (0.25 * S * S * std::pow(10.0, (-1 - attenuation(d)) / 10));
        EXPECT_NEAR(rf->maskWeight[b], t, 1e-4 * t) << b;
    }
    // Carrier at bin 32, bins 6 kHz apart: the constrained bins are 7..14
    // and 50..57, rounded outwards to multiples of 8.
    EXPECT_EQ(rf->maskRanges[0], 0);
    EXPECT_EQ(rf->maskRanges[1], 16);
    EXPECT_EQ(rf->maskRanges[2], 48);
    EXPECT_EQ(rf->maskRanges[3], 64);
}

TEST_F(RfFixture, TablesRebuiltOnlyWhenTheirInputsChange) {
    rf->prepareTables(0.39f, 1);
    rf->maskWeight[3] = -1.0f;
    rf->prepareTables(0.39f, 1);
    EXPECT_EQ(rf->maskWeight[3], -1.0f);
    rf->sampleRate = 4.0f * 44100.0f;
    rf->prepareTables(0.39f, 1);
    EXPECT_NE(rf->maskWeight[3], -1.0f);
}

TEST_F(RfFixture, ZeroCompositeIsAPureCarrierInsideTheMask) {
    const int L = 1024;
    std::vector<float> x(16 * L, 0.0f), level(L, 1.0f), excess(16 * L / 32, -1.0f);
    for (float area : {1.0f, 0.5f}) {
        std::fill(excess.begin(), excess.end(), -1.0f);
        rf->measureMaskExcess(3, x.data(), level.data(), excess.data(), false, true, area);
        const int m = 512 * static_cast<int>((1 - area) * 0.5f * 16 * L / 512);
        for (int i = m / 32; i < (16 * L - m) / 32; ++i) ASSERT_EQ(excess[i], 0.04f) << i;
        std::fill(excess.begin(), excess.end(), -1.0f);
        rf->measureMaskExcess(1, x.data(), level.data(), excess.data(), true, false, area);
        rf->measureMaskExcess(2, x.data(), level.data(), excess.data(), true, false, area);
        for (int i = m / 32; i < (16 * L - m) / 32; ++i) ASSERT_EQ(excess[i], 0.04f) << i;
    }
}

// The second half is measured as if the block's end came right before it:
// a composite loud only over the block's last 128 samples (outside the
// measured area) flags the first entries of the second half, quiet
// elsewhere.
TEST_F(RfFixture, SecondHalfReadsTheBlocksEndAsItsRunIn) {
    const int L = 1024, total = 16 * L, half = 8 * L;
    const double base = 48000;
    std::vector<float> x(total, 0.0f), level(L, 1.0f), excess(total / 32, 0.0f);
    for (int n = total - 128; n < total; ++n) {
        const double t = n / (16 * base);
        x[n] = static_cast<float>(4096 * (0.7 * std::sin(2 * std::numbers::pi * 53000 * t) +
                                          0.5 * std::sin(2 * std::numbers::pi * 17000 * t + 1)));
    }
    // The first half builds the tables, as in the clipper's pass.
    rf->measureMaskExcess(1, x.data(), level.data(), excess.data(), false, true, 0.5f);
    rf->measureMaskExcess(2, x.data(), level.data(), excess.data(), false, true, 0.5f);
    EXPECT_GT(excess[half / 32], 1.0f);
    for (int i = half / 32 + 4; i < (total - 4096) / 32; ++i) ASSERT_EQ(excess[i], 0.04f) << i;
}

// Independent model in double: the FM signal of the composite, windowed
// 128-point power spectra (naive DFT) weighed against the mask.
TEST_F(RfFixture, FlaggedWindowsMatchADoubleModel) {
    const int L = 1024;
    const int total = 16 * L;
    const double base = 48000;
    std::vector<float> x(total), level(L, 1.0f), excess(total / 32, 0.0f);
    // A composite at 120 % with loud highs in bursts, the first at the start.
    for (int n = 0; n < total; ++n) {
        const double t = n / (16 * base);
        const double burst = (n / 2048) % 2 ? 0.2 : 1.0;  // loud from the first window on
        x[n] = static_cast<float>(4096 * burst *
                                  (0.7 * std::sin(2 * std::numbers::pi * 53000 * t) +
                                   0.5 * std::sin(2 * std::numbers::pi * 17000 * t + 1)));
    }

    const double r = 4 * base;
    const double width = 2.03125e-6 * r;
    const int W = 128;
    const double c = (W - 1) / 2.0;
    std::vector<double> win(W), weight(W / 2);
    double S = 0;
    for (int i = 0; i < W; ++i) S += win[i] = std::exp(-0.5 * std::pow((i - c) / (width * c), 2));
    for (int b = 0; b < W / 2; ++b)
        weight[b] =
            1 / (0.25 * S * S * std::pow(10.0, (-1 - attenuation(std::abs(b * 4 * r / W - r) / 1000)) / 10));
    // Phase in cycles; the model's own rounding of the increments to the
    // 4096-entry sine table.
    std::vector<double> fm(total);
    int p = 0;
    const double w = 75000 / (16 * base);
    for (int n = 0; n < total; ++n) {
        fm[n] = std::sin(2 * std::numbers::pi * p / 4096.0);
        p = (p + static_cast<int>(1024 - static_cast<double>(x[n]) * w)) & 4095;
    }
    std::vector<double> g(total / 32, 0.0);
    for (int s0 = 0; s0 + 128 <= total; s0 += 32) {
        double best = 0;
        for (int k = 0; k < W / 2; ++k) {
            if (weight[k] <= 1e-7) continue;
            double re = 0, im = 0;
            for (int j = 0; j < W; ++j) {
                const double a = 2 * std::numbers::pi * k * j / W;
                re += fm[s0 + j] * win[j] * std::cos(a);
                im -= fm[s0 + j] * win[j] * std::sin(a);
            }
            best = std::max(best, (re * re + im * im) * weight[k]);
        }
        g[s0 / 32] = best;
    }
    // Every window at hop 32 on the last measure; otherwise every other
    // one, from the first or, on an odd step, from the second.
    struct Steps {
        bool odd, last;
        int offset, hop;
    };
    for (const Steps st :
         {Steps{false, true, 0, 32}, Steps{true, false, 32, 64}, Steps{false, false, 0, 64}}) {
        SCOPED_TRACE(st.odd * 2 + st.last);
        std::fill(excess.begin(), excess.end(), 0.0f);
        rf->measureMaskExcess(3, x.data(), level.data(), excess.data(), st.odd, st.last, 1.0f);
        int flagged = 0, checked = 0;
        for (int e = 0; e < total / 32; ++e) {
            // The windows that cover entry e start at e-3 .. e.
            double most = 0;
            bool near = false;
            for (int s = std::max(0, e - 3); s <= e; ++s) {
                if (s * 32 + 128 > total || s * 32 < st.offset || (s * 32 - st.offset) % st.hop != 0)
                    continue;
                most = std::max(most, g[s]);
                near = near || std::abs(g[s] - 1) < 0.05;
            }
            if (near) continue;
            ++checked;
            if (most > 1) {
                ++flagged;
                EXPECT_NEAR(excess[e], std::sqrt(most), 0.05 * std::sqrt(most)) << e;
            } else {
                EXPECT_EQ(excess[e], 0.04f) << e;
            }
        }
        EXPECT_GT(flagged, 20);
        EXPECT_GT(checked - flagged, 20);
    }
}

}  // namespace
}  // namespace brevant
