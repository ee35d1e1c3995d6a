// The core's rate-converter filters (OutputFilter, order -14) in the
// framework: a band-limited signal at F = 4 and F = 2 comes out as the input
// delayed by the latency, as with the framework's reference filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/resampling_filters.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

double identityError(ResamplingFilterFactory& filters, float hostRate, int exponent,
                     std::vector<float>* outCopy) {
    Framework fw(FrameworkConfig::instanceB(), &filters);
    const BlockParams p = computeBlockParams(exponent, 1.0, hostRate, 0.0f, true, 2);
    fw.setBlockParams(p);
    const int D = testing::latencyFrames(p, 1);
    const int frames = D + 6 * p.hostLength;
    const auto in = testing::sines(frames, 2, p.hostRate, 0.4f * p.chainRate, 77);
    const auto out = testing::run(fw, in, 2);
    if (outCopy) *outCopy = out;
    return testing::delayedError(in, out, 2, D, D + 3 * p.hostLength, frames);
}

TEST(ConverterFilters, SinesThroughTheFrameworkAtFourAndTwoTimesTheChainRate) {
    ASSERT_TRUE(init_fft());
    ConverterFilters filters;
    testing::PlainFilters reference;
    for (const auto& [rate, exponent] : {std::pair{192000.0f, 12}, std::pair{96000.0f, 11}}) {
        std::vector<float> ours, theirs;
        EXPECT_LT(identityError(filters, rate, exponent, &ours), 1e-5) << rate;
        identityError(reference, rate, exponent, &theirs);
        double worst = 0.0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = testing::worse_of(worst, double(std::abs(ours[i] - theirs[i])));
        EXPECT_LT(worst, 1e-2) << rate;  // the same conversion as the reference filter (full scale 24000)
    }
}

TEST(ConverterFilters, ExposeTheOutputFilterBuffers) {
    ConverterFilter f;
    EXPECT_EQ(f.enableWord(), 1);
    EXPECT_EQ(f.spectrum(), f.filter().channel_spectra[0]);
    EXPECT_EQ(f.spectrumFloats(), 4 * 16384 + 8);
    EXPECT_EQ(f.filter().history_frame, nullptr);  // negative order: no history buffers
    EXPECT_NE(f.filter().extra_spectrum, nullptr);
}

}  // namespace
}  // namespace brevant
