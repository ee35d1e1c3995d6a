// The streaming rate converter: equal rates pass the input unchanged,
// 44.1 -> 48 kHz sines come out close to the ideal sine at the output
// times, and the output count it predicts is the count it gives.
#include "dsp/path/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace brevant {
namespace {

TEST(Resample, EqualRatesPassTheInputUnchanged) {
    auto r = std::make_unique<Resample>();
    r->configure(48000.0f, 48000.0f, 16);
    ASSERT_EQ(r->halfWidth(), 16);
    std::vector<float> in(3000), out;
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.37 * i) * 12000.0 + i % 7);
    int firstAfter = -1;
    for (size_t i = 0; i < in.size(); ++i) {
        r->push(in[i]);
        while (r->hasOutput()) {
            if (firstAfter < 0) firstAfter = static_cast<int>(i) + 1;
            out.push_back(r->nextSample());
        }
    }
    EXPECT_EQ(firstAfter, 16 + 1) << "the first output waits for K + 1 inputs";
    // Without this bound the loop below would also pass on an empty or cut-short output.
    ASSERT_GT(out.size(), 2000u);
    // Output i is compared with input i, with no offset: the wait for 17 inputs delays when a
    // sample comes out, not which sample it is.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

// Error of the converted sine against the sine at each output's read
// position, in dB below the sine.
double snr(float hz, int halfWidth) {
    constexpr double A = 44100.0, B = 48000.0;
    auto r = std::make_unique<Resample>();
    r->configure(static_cast<float>(A), static_cast<float>(B), halfWidth);
    const int n = 20000;
    double e = 0.0, s = 0.0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        r->push(static_cast<float>(10000.0 * std::sin(2.0 * M_PI * hz * i / A)));
        while (r->hasOutput()) {
            const double y = r->nextSample();
            // Worked out afresh from the output index, so no rounding error builds up in the
            // ideal. m has to count the skipped outputs too: the first one scored is m = 2177, at
            // 2177 x 0.91875 = 2000.1 input samples.
            const double t = m * (A / B);  // read position in input samples
            ++m;
            if (t < 2000.0) continue;
            const double ideal = 10000.0 * std::sin(2.0 * M_PI * hz * t / A);
            e += (y - ideal) * (y - ideal);
            s += ideal * ideal;
        }
    }
    return 10.0 * std::log10(s / e);
}

TEST(Resample, SinesAt48kHzFromA44100HzInput) {
    for (const float hz : {100.0f, 1000.0f, 5000.0f, 10000.0f, 15000.0f})
        EXPECT_GE(snr(hz, 16), 50.0) << hz << " Hz, half-width 16";
    EXPECT_GE(snr(1000.0f, 64), 85.0) << "1 kHz, half-width 64";
}

TEST(Resample, CountOutputsPredictsWhatThePushesGive) {
    for (const float target : {48000.0f, 44100.0f, 47990.0f, 96000.0f}) {
        auto r = std::make_unique<Resample>();
        r->configure(48000.0f, target, 8);
        int total = 0;
        for (int block = 0; block < 40; ++block) {
            // Asked before the pushes, since it predicts the next 333 inputs from the present
            // state. Blocks follow each other without a reset, so a position carried over wrongly
            // would show in a later block.
            const int expected = r->countOutputs(333);
            int got = 0;
            for (int i = 0; i < 333; ++i) {
                r->push(1.0f);
                while (r->hasOutput()) {
                    const float y = r->nextSample();
                    // Leaves out the first 666 inputs, where the jump to 1 at the start of the
                    // stream may still be felt.
                    if (block > 1) {
                        EXPECT_NEAR(y, 1.0f, 1e-5f) << "unity gain at DC";
                    }
                    ++got;
                }
            }
            EXPECT_EQ(got, expected) << target << " block " << block;
            total += got;
        }
        // 13320 inputs make about 26640 outputs at 96 kHz and 12238 at 44.1 kHz; the margin of 40
        // leaves room for inputs held back at the start.
        EXPECT_NEAR(total, 40 * 333 * target / 48000.0f, 40.0) << target;
    }
}

TEST(Resample, RatesThatAreNotPositiveGiveUnitRatio) {
    Resample r;
    // NAN compares false with any number, so a bare test for rate <= 0 would not catch it.
    for (const float bad : {0.0f, -1.0f, NAN}) {
        r.setRatio(bad, 48000.0f);
        EXPECT_EQ(r.ratio(), 1.0f);
        EXPECT_EQ(r.step(), 1.0f);
    }
    r.configure(1.0f, 1e9f, 600);
    EXPECT_LE(r.halfWidth(), Resample::kMaxHalfWidth);
    r.setRatio(1e9f, 1.0f);
    EXPECT_GE(r.step(), 0.001f);
}

}  // namespace
}  // namespace brevant
