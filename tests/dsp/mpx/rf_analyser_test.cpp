#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/mpx/rf.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr double kPi = std::numbers::pi;

struct Analyser {
    explicit Analyser(double rate) : rf(std::make_unique<Rf>(ctx.context(), nullptr)) {
        rf->sampleRate = static_cast<float>(rate);
    }
    // Fills the frame ring with f(n), clears the holds, then runs three
    // more frames.
    template <typename F>
    void run(F f) {
        int n = 0;
        for (; n < 2 * Rf::kMaxBlock; ++n) rf->addSample(static_cast<float>(f(n)));
        rf->clearHolds();
        sinceClear = rf->currentBands.published();
        for (int k = 0; k < 3 * 3 * Rf::kMaxBlock / 4; ++k, ++n) rf->addSample(static_cast<float>(f(n)));
    }
    // The current spectrum of the frames since the clear, as a reader with
    // that marker takes it.
    std::vector<float> currentSinceClear() {
        std::vector<float> out(Rf::kBands);
        rf->currentBands.collect(sinceClear, out.data(), Rf::kBands);
        return out;
    }
    uint32_t sinceClear = 0;
    int loudestBand() const {
        int loudest = 0;
        for (int j = 1; j < Rf::kBands; ++j)
            if (rf->heldBand(j) > rf->heldBand(loudest)) loudest = j;
        return loudest;
    }
    double carrierDb(double reference) const {
        return 20.0 * std::log10(rf->heldBand(Rf::kCarrierBand) / reference);
    }
    OwnedStageContext ctx{false};
    std::unique_ptr<Rf> rf;
};

struct RfAnalyser : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
};

// What the bands show of an unmodulated carrier `shift` Hz off the centre:
// each bin is the Gaussian window's transform at the bin's distance from
// the carrier (relative to its peak), the bands interpolate linearly.
std::vector<double> carrierBands(double rate, double shift) {
    const double width = static_cast<double>(9.369141e-7f * static_cast<float>(rate));
    const double c = 255.0 / 2.0;
    double w[256], S = 0.0;
    for (int i = 0; i < 256; ++i) S += w[i] = std::exp(-0.5 * std::pow((i - c) / (width * c), 2));
    const double carrier = 64.0 + shift / (4.0 * rate / 256.0);
    auto bin = [&](int b) {
        if (b < 0 || b >= 128) return 0.0;
        std::complex<double> sum = 0.0;
        for (int i = 0; i < 256; ++i) sum += w[i] * std::polar(1.0, -2.0 * kPi * (b - carrier) * i / 256.0);
        return std::abs(sum) / S;
    };
    std::vector<double> bands(Rf::kBands);
    for (int j = 0; j < Rf::kBands; ++j) {
        const double p = 64.0 * (1.0 + (-610000.0 + 5000.0 * j) / (4.0 * rate));
        const double i = std::floor(p), f = p - i;
        bands[static_cast<size_t>(j)] =
            bin(static_cast<int>(i)) * (1.0 - f) + bin(static_cast<int>(i) + 1) * f;
    }
    return bands;
}

// Silence is the bare carrier in the middle band; a constant input u moves
// it by -u x 75 kHz / 32,768 (bands are 1,250 Hz apart).
TEST_F(RfAnalyser, ConstantInputIsACarrierMovedByItsDeviation) {
    struct Case {
        double input;
        int band;
    };
    for (const Case c :
         {Case{0.0, Rf::kCarrierBand}, Case{-5461.3333, 132}, Case{10922.667, 102}, Case{-21845.333, 162}}) {
        Analyser a(192000.0);
        a.run([&](int) { return c.input; });
        EXPECT_EQ(a.loudestBand(), c.band) << c.input;
        const std::vector<double> model = carrierBands(192000.0, -c.input * 75000.0 / 32768.0);
        const std::vector<float> current = a.currentSinceClear();
        for (int j = 0; j < Rf::kBands; ++j) {
            ASSERT_NEAR(a.rf->heldBand(j), model[static_cast<size_t>(j)], 2e-3) << c.input << " " << j;
            ASSERT_EQ(current[static_cast<size_t>(j)], a.rf->heldBand(j));
        }
    }
}

TEST_F(RfAnalyser, CountsOneSpectrumPerThreeQuartersOfAFrame) {
    Analyser a(192000.0);
    for (int n = 0; n < 3071; ++n) a.rf->addSample(0.0f);
    EXPECT_EQ(a.rf->changeCounter(), 0);
    a.rf->addSample(0.0f);
    EXPECT_EQ(a.rf->changeCounter(), 1);
    for (int n = 0; n < 3 * 3072; ++n) a.rf->addSample(0.0f);
    EXPECT_EQ(a.rf->changeCounter(), 4);
}

TEST_F(RfAnalyser, SineModulationLeavesTheCarrierAtTheBesselValue) {
    Analyser silent(192000.0);
    silent.run([](int) { return 0.0; });
    const double carrier = silent.rf->heldBand(Rf::kCarrierBand);
    struct Case {
        double hz;
        double toleranceDb;  // < 0: at least that far below the carrier
    };
    for (const Case c : {Case{31188.0, -40.0}, Case{25000.0, 0.5}, Case{40000.0, 0.5}}) {
        Analyser a(192000.0);
        const double w = 2.0 * kPi * c.hz / 192000.0;
        a.run([&](int n) { return 32768.0 * std::sin(w * n); });
        const double db = a.carrierDb(carrier);
        const double beta = 75000.0 / c.hz;
        if (c.toleranceDb < 0.0)
            EXPECT_LT(db, c.toleranceDb) << c.hz;
        else
            EXPECT_NEAR(db, 20.0 * std::log10(std::abs(std::cyl_bessel_j(0.0, beta))), c.toleranceDb) << c.hz;
    }
}

// Each analyser's window and band positions follow its own rate, whichever
// built its tables first.
TEST_F(RfAnalyser, TablesFollowEachAnalysersOwnRate) {
    for (const bool lowFirst : {true, false}) {
        Analyser low(176400.0), high(192000.0);
        Analyser* order[2] = {lowFirst ? &low : &high, lowFirst ? &high : &low};
        for (Analyser* a : order) a->run([](int) { return 0.0; });
        for (Analyser* a : order) {
            const double r = a->rf->sampleRate;
            const double width = static_cast<double>(9.369141e-7f * static_cast<float>(r));
            const double c = 255.0 / 2.0;
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR(a->rf->window[i], std::exp(-0.5 * std::pow((i - c) / (width * c), 2)), 2e-5)
                    << r << " " << i;
            for (int j = 0; j < Rf::kBands; ++j) {
                const double p = 64.0 * (1.0 + (-610000.0 + 5000.0 * j) / (4.0 * r));
                ASSERT_NEAR(a->rf->bandIndex[j] + a->rf->bandWeight[j], p, 1e-5) << r << " " << j;
            }
            EXPECT_EQ(a->loudestBand(), Rf::kCarrierBand) << r;
        }
    }
}

// Below 51.1 kHz the outer band positions lie beyond the measured bins:
// those bands read nothing and the carrier stays in the middle.
TEST_F(RfAnalyser, LowRateOuterBandsReadZero) {
    Analyser a(48000.0);
    a.run([](int n) { return 16384.0 * std::sin(2.0 * kPi * 1000.0 * n / 48000.0); });
    for (int j = 0; j < Rf::kBands; ++j) ASSERT_TRUE(std::isfinite(a.rf->heldBand(j))) << j;
    EXPECT_EQ(a.rf->heldBand(0), 0.0f);
    EXPECT_EQ(a.rf->heldBand(Rf::kBands - 1), 0.0f);
    Analyser s(48000.0);
    s.run([](int) { return 0.0; });
    EXPECT_EQ(s.loudestBand(), Rf::kCarrierBand);
}

// A non-finite or huge sample spoils no hold: the bands stay finite.
TEST_F(RfAnalyser, NonFiniteInputLeavesTheHoldsFinite) {
    for (const double bad : {std::nan(""), HUGE_VAL, 1e30}) {
        Analyser a(192000.0);
        a.run([&](int n) { return n == 9000 ? bad : 0.0; });
        for (int j = 0; j < Rf::kBands; ++j) ASSERT_TRUE(std::isfinite(a.rf->heldBand(j))) << bad << " " << j;
    }
}

}  // namespace
}  // namespace brevant
