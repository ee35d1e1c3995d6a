// The core's rate-converter filters (OutputFilter, order -14) in the
// framework: a band-limited signal at F = 4 and F = 2 comes out as the input
// delayed by the latency, as with the framework's reference filter.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/resampling_filters.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/signal_measure.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of the bytes its allocator holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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
    EXPECT_EQ(f.filter().history_frame, nullptr);   // negative order: no history buffers
    EXPECT_EQ(f.filter().extra_spectrum, nullptr);  // the conversions use no extra buffer
}

// Bytes the allocator holds for the program (under a sanitizer, the
// sanitizer's allocator's count).
size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// A converter's filter holds its one spectrum (4 N + 8 floats, N = 2^14)
// and little else: every worker makes one per converter.
TEST(ConverterFilters, HoldOneSpectrumEach) {
    const size_t before = heapBytes();
    auto f = std::make_unique<ConverterFilter>();
    const int64_t held = static_cast<int64_t>(heapBytes()) - static_cast<int64_t>(before);
    constexpr int64_t kSpectrum = (4 * 16384 + 8) * sizeof(float);
    EXPECT_GE(held, kSpectrum);
    EXPECT_LT(held, kSpectrum + (int64_t{16} << 10));
}

// A framework whose converters resample on demand holds no filter of its
// input, host and meter converters (nor the input's padded copy) while the
// host rate is the chain's; a factor of 4 met in the running framework
// makes them, and its sines come out as those of a framework that made
// them at the start.
TEST(ConverterFilters, MadeWhenTheHostRateFirstNeedsThem) {
    ASSERT_TRUE(init_fft());
    ConverterFilters filters;
    const BlockParams p = computeBlockParams(12, 1.0, 192000.0f, 0.0f, true, 2);
    ASSERT_EQ(p.factor, 4);
    const int frames = testing::latencyFrames(p, 1) + 6 * p.hostLength;
    const auto in = testing::sines(frames, 2, p.hostRate, 0.4f * p.chainRate, 77);
    std::vector<float> out[2];
    // Three filters of one spectrum each and the 36,864-float padded copy.
    constexpr int64_t kLeftOut = 3 * (4 * 16384 + 8) * 4 + 36864 * 4;
    int64_t made[2] = {};
    for (const bool onDemand : {false, true}) {
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.resamplingOnDemand = onDemand;
        const size_t before = heapBytes();
        Framework fw(config, &filters);
        made[onDemand] = static_cast<int64_t>(heapBytes()) - static_cast<int64_t>(before);
        if (onDemand) {
            const size_t atStart = heapBytes();
            fw.prepareWindows(12, 4, 4);
            const int64_t grown = static_cast<int64_t>(heapBytes()) - static_cast<int64_t>(atStart);
            EXPECT_GE(grown, kLeftOut);
            EXPECT_LT(grown, kLeftOut + (int64_t{64} << 10));
        }
        fw.setBlockParams(p);
        out[onDemand] = testing::run(fw, in, 2);
    }
    // The threads' own allocations may land on either side.
    EXPECT_GE(made[0] - made[1], kLeftOut - (int64_t{64} << 10));
    EXPECT_LT(made[0] - made[1], kLeftOut + (int64_t{256} << 10));
    ASSERT_EQ(out[0].size(), out[1].size());
    EXPECT_TRUE(out[0] == out[1]);
    EXPECT_LT(testing::delayedError(in, out[1], 2, testing::latencyFrames(p, 1),
                                    testing::latencyFrames(p, 1) + 3 * p.hostLength, frames),
              1e-5);
}

}  // namespace
}  // namespace brevant
