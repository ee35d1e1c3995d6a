// The display window and its transform, and the BlackmanHarris analyser,
// against numpy's windows and transforms (display_model.py).
#include "dsp/analysis/blackman_harris.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/fft/fft.h"
#include "platform/fft/windowed_transform.h"
#include "tests/remote/display_model_cases.h"

namespace brevant {
namespace {

using testing::Cases;

// Checks a window-and-transform analyser in two ways: direct assertions on lengths, table ends and
// mirror symmetry, and recorded cases that one Cases object gathers and judges together at the
// end. The transform test sets a size, fills the interleaved buffer, calls storeHistory and then
// reads the spectrum from that same buffer, so these steps must keep their order. The free window
// functions are also tested alone, on short constant frames.
class Analyser : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    OwnedStageContext context;
};

TEST_F(Analyser, ConstructionSetsTheLengthsOfOrderEleven) {
    BlackmanHarris b(context);
    EXPECT_EQ(b.sizeBits(), 11);
    EXPECT_EQ(b.n, 2048);
    EXPECT_EQ(b.m, 1024);
    EXPECT_EQ(b.twoN, 4096);
    EXPECT_EQ(b.c, 2048);
    EXPECT_EQ(b.twoNLess4M, 0);
    // Half a window is tabulated: it rises from almost 0 at index 0 to almost 1 at index 1023, the
    // last of 1024 values.
    EXPECT_NEAR(b.windowValues()[0], 0.0003628, 1e-7);
    EXPECT_NEAR(b.windowValues()[1023], 1.0, 1e-4);
    // The same exponent recomputes nothing; another one does.
    const int computed = b.windowComputations();
    b.setSizeBits(11);
    EXPECT_EQ(b.windowComputations(), computed);
    b.setSizeBits(13);
    EXPECT_EQ(b.windowComputations(), computed + 1);
    EXPECT_EQ(b.m, 4096);
}

TEST_F(Analyser, WindowsAndTransformsMatchNumpy) {
    Cases cases;
    BlackmanHarris b(context);
    std::mt19937 g(7);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    for (const int order : {11, 13}) {
        b.setSizeBits(order);
        const int n = 1 << order;
        cases.begin("window", "window " + std::to_string(n));
        cases.num("order", order);
        cases.list("values", b.windowValues(), static_cast<size_t>(n / 2));
        cases.end();
        std::vector<float> x(static_cast<size_t>(n)), y;
        for (auto& v : x) v = u(g);
        // The window is applied in place, so x keeps the input for the record.
        y = x;
        apply_periodic_window(order, b.windowValues(), y.data());
        cases.begin("windowed", "windowed " + std::to_string(n));
        cases.num("order", order);
        cases.list("input", x);
        cases.list("output", y);
        cases.end();
        // A stereo frame in the transform buffer's entries.
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            left[static_cast<size_t>(i)] = 3000.0f * std::sin(0.05f * static_cast<float>(i)) + u(g);
            right[static_cast<size_t>(i)] = u(g);
            // An entry is four floats, with left at offset 0 and right at offset 2: sample 3 goes
            // to indices 12 and 14.
            b.transformBuffer()[4 * i] = left[static_cast<size_t>(i)];
            b.transformBuffer()[4 * i + 2] = right[static_cast<size_t>(i)];
        }
        b.storeHistory();
        EXPECT_TRUE(b.spectrumReady);
        cases.begin("stereo", "stereo " + std::to_string(n));
        cases.num("order", order);
        cases.list("left", left);
        cases.list("right", right);
        // Bins 0 to n / 2 inclusive at four floats each, which is 4100 values for order 11.
        cases.list("spectrum", b.transformBuffer(), static_cast<size_t>(4 * (n / 2 + 1)));
        cases.end();
    }
    cases.expectAllOk();
}

TEST(PeriodicWindow, EveryValueInsideTheBufferAndSymmetric) {
    // Order 1 is the edge case: the half table has one value and the mirror loop below runs zero
    // times.
    for (const int order : {1, 2, 4, 11}) {
        const int n = 1 << order;
        std::vector<float> half(static_cast<size_t>(n / 2));
        nuttall_half_window(half.data(), n / 2);
        // A constant frame and one value after it that must stay as it is.
        std::vector<float> v(static_cast<size_t>(n) + 1, 2.0f);
        v[static_cast<size_t>(n)] = -7.0f;
        apply_periodic_window(order, half.data(), v.data());
        EXPECT_EQ(v[static_cast<size_t>(n)], -7.0f) << order;
        EXPECT_EQ(v[0], 2.0f * half[0]) << order;
        EXPECT_EQ(v[static_cast<size_t>(n / 2)], 2.0f) << order;  // the peak, 1.0
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_EQ(v[static_cast<size_t>(k)], 2.0f * half[static_cast<size_t>(k)]) << order << " " << k;
            EXPECT_EQ(v[static_cast<size_t>(n - k)], v[static_cast<size_t>(k)]) << order << " " << k;
        }
    }
    EXPECT_EQ(nearest_window_order(8192), 13);
    // Nearest is meant in the exponent, not in samples: log2(6000) is about 12.55 and rounds to
    // 13, although 4096 is closer than 8192; log2(5000) is about 12.29 and gives 12.
    EXPECT_EQ(nearest_window_order(6000), 13);
    EXPECT_EQ(nearest_window_order(5000), 12);
    EXPECT_EQ(nearest_window_order(0), 0);
}

}  // namespace
}  // namespace brevant
