// The frequency-curve displays: the logarithmic axis against a model in
// long double, the multiband display's level rows, band colours and
// highlight, its peak column per bin and readout, the equaliser curve
// without response points and with values that are not numbers, and
// hostile band data.
#include "ui/displays/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "params/display_sources.h"
#include "params/peq_param.h"
#include "params/stage_displays.h"
#include "ui/paint/primitives.h"
#include "ui/skin/skin_store.h"
#include "ui/text/text.h"
#include "ui/widgets/eq_curve.h"

namespace brevant::ui {
namespace {

constexpr uint32_t kSentinel = 0x123456u;

struct FakeBands : BandDisplaySource {
    void refreshBandDisplay(int, int64_t, int64_t) override {}
    bool takeDisplayChanged() override { return true; }
    int32_t bandCount() const override { return bands; }
    uint8_t bandHighlight(int32_t b) const override { return size_t(b) < lit.size() ? lit[size_t(b)] : 0; }
    const float* bandSpectrum(int32_t b) const override {
        return size_t(b) < spectra.size() ? spectra[size_t(b)].data() : nullptr;
    }
    const float* bandGain(int32_t b) const override {
        return size_t(b) < gains.size() ? gains[size_t(b)].data() : nullptr;
    }
    float spectrumDivisor() const override { return divisor; }
    int32_t fftSize() const override { return size; }
    float sampleRate() const override { return rate; }
    bool hasOutputCurve() const override { return output; }
    // Band b flat at `level`.
    void flat(int32_t b, float level) {
        if (spectra.size() <= size_t(b)) spectra.resize(size_t(b) + 1);
        spectra[size_t(b)].assign(size_t(size / 2), level);
    }
    int32_t bands = 0;
    std::vector<std::vector<float>> spectra, gains;
    std::vector<uint8_t> lit;
    float divisor = 1.0f, rate = 48000.0f;
    int32_t size = 8192;
    bool output = false;
};

struct Surface {
    GuiState gui;
    Surface() {
        load_skin_images(gui, 0);
        gui.resize(1200, 300);
        fill_rect(gui, 0, 0, 1200, 300, kSentinel);
    }
    int32_t changedOutside(int32_t x, int32_t y, int32_t w, int32_t h) const {
        int32_t n = 0;
        for (int32_t r = 0; r < gui.height(); ++r)
            for (int32_t c = 0; c < gui.width(); ++c)
                if ((c < x || c >= x + w || r < y || r >= y + h) && gui.pixel(c, r) != kSentinel) ++n;
        return n;
    }
};

// The column a model in long double gives: (ln f - ln 10) / ln 2400 x W,
// rounded; nullopt-like -1 where the rounding is too close to call.
int32_t modelColumn(long double f, int32_t W) {
    const long double u = (std::log(std::min(f, 24000.0L)) - std::log(10.0L)) / std::log(2400.0L) * W + 0.5L;
    if (std::fabs(u - std::floor(u + 0.5L)) < 1e-5L && std::fabs(u - std::round(u)) < 1e-5L) return -1;
    return int32_t(std::floor(u));
}

TEST(Curves, LogarithmicAxis) {
    for (const int32_t W : {100, 500, 1150}) {
        SCOPED_TRACE(W);
        EXPECT_EQ(frequency_column(10.0, W), 0);
        EXPECT_EQ(frequency_column(1000.0, W), int32_t(0.5917 * W + 0.5));
        EXPECT_EQ(frequency_column(24000.0, W), W);
        EXPECT_EQ(frequency_column(96000.0, W), W);
        EXPECT_EQ(frequency_column(std::numeric_limits<double>::quiet_NaN(), W), 0);
        // Every bin of an 8192-point transform at 48 kHz from 10 Hz up.
        int32_t checked = 0;
        for (int32_t k = 2; k < 4096; ++k) {
            const long double f = k * 48000.0L / 8192.0L;
            const int32_t want = modelColumn(f, W);
            if (want < 0) continue;
            ++checked;
            ASSERT_EQ(frequency_column(double(f), W), want) << k;
        }
        EXPECT_GT(checked, 4000);
    }
    EXPECT_NEAR(frequency_at(0.5), 489.9, 0.05);
}

struct Multiband : ::testing::Test {
    static constexpr int32_t X = 20, Y = 20, Wd = 1152, Hd = 200;
    static constexpr int32_t W = Wd - 2, G = Hd - 2;
    TextArea area;
    FakeBands src;
    PMbBands element{&area, 10474, &src, 0, 0};
    Surface s;
    void paint(MultibandContext ctx = {}) { paint_multiband(s.gui, X, Y, Wd, Hd, element, ctx); }
    // The row of band colour c at the axis column of 1 kHz (-1: none).
    int32_t rowOf(uint32_t c) const {
        const int32_t col = X + 1 + frequency_column(1000.0, W);
        for (int32_t r = 0; r <= G; ++r)
            if (s.gui.pixel(col, Y + 1 + r) == c) return r;
        return -1;
    }
};

TEST_F(Multiband, LevelsAndBandColours) {
    // 0 dB on the top row, -48 dB on the last but one.
    src.bands = 2;
    src.flat(0, 1.0f);
    src.flat(1, 0.003981f);
    paint();
    EXPECT_EQ(rowOf(0xFFFF00u), 0);
    EXPECT_EQ(rowOf(0x00FFFFu), G - 1);
    EXPECT_EQ(s.gui.pixel(X, Y), 0xC0C0C0u);
    EXPECT_EQ(s.changedOutside(X, Y, Wd, Hd), 0);

    // Two of five bands highlighted: white; the others at the dim level,
    // coloured by band mod 3.  With the output curve the spectrum pass is
    // at 95 (31 dimmed) and the gain pass at 255 (95).
    const struct {
        bool output;
        uint32_t lit, dim, gainLit, gainDim;
    } cases[] = {{false, 255, 95, 0, 0}, {true, 95, 31, 255, 95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        src = FakeBands{};
        src.bands = 5;
        src.output = c.output;
        src.lit = {0, 1, 0, 1, 0};
        src.gains.assign(5, std::vector<float>(4096, 0.5f));  // -6 dB
        for (int32_t j = 0; j < 5; ++j) src.flat(j, std::pow(10.0f, -float(5 + 8 * j) / 20.0f));
        element.pollBands(0, 0, 0);
        s.gui.resize(1200, 300);
        fill_rect(s.gui, 0, 0, 1200, 300, kSentinel);
        paint();
        const int32_t col = X + 1 + frequency_column(1000.0, W);
        auto colour = [](int32_t j, uint32_t L) {
            return j % 3 == 0 ? L << 16 | L << 8 : j % 3 == 1 ? L << 8 | L : L << 16 | L;
        };
        for (int32_t j = 0; j < 5; ++j) {
            SCOPED_TRACE(j);
            const double level = std::pow(10.0, -double(5 + 8 * j) / 20.0);
            const int32_t row = int32_t(std::log(level) * (-0.18095604 * G) - 0.5);
            const bool lit = src.lit[size_t(j)] != 0;
            const uint32_t spectrumColour = lit ? c.lit * 0x010101u : colour(j, c.dim);
            EXPECT_EQ(s.gui.pixel(col, Y + 1 + row), spectrumColour);
            if (c.output) {
                const int32_t gainRow = int32_t(std::log(level * 0.5) * (-0.18095604 * G) - 0.5);
                EXPECT_EQ(s.gui.pixel(col, Y + 1 + gainRow),
                          lit ? c.gainLit * 0x010101u : colour(j, c.gainDim));
            }
        }
        EXPECT_EQ(s.changedOutside(X, Y, Wd, Hd), 0);
    }
}

// One bin at 0 dB among silent ones: the only pixel on the top row is the
// bin's axis column.
TEST_F(Multiband, PeakColumnPerBin) {
    src.bands = 1;
    src.flat(0, 0.0f);
    for (int32_t k = 3; k < 4096; k += 97) {
        SCOPED_TRACE(k);
        std::fill(src.spectra[0].begin(), src.spectra[0].end(), 0.0f);
        src.spectra[0][size_t(k)] = 1.0f;
        fill_rect(s.gui, 0, 0, 1200, 300, kSentinel);
        paint();
        std::vector<int32_t> top;
        for (int32_t c = 0; c < W; ++c)
            if (s.gui.pixel(X + 1 + c, Y + 1) == 0xFFFF00u) top.push_back(c);
        const int32_t want = modelColumn(k * 48000.0L / 8192.0L, W);
        if (want < 0) continue;
        EXPECT_EQ(top, std::vector<int32_t>{std::min(want, W - 1)});
    }
}

// The readout is the text "490 Hz" drawn over the display at (4, 4).
TEST_F(Multiband, HoverReadout) {
    src.bands = 1;
    src.flat(0, 0.1f);
    MultibandContext ctx;
    ctx.hovered = true;
    ctx.hoverFraction = 0.5f;
    paint(ctx);
    Surface ref;
    paint_multiband(ref.gui, X, Y, Wd, Hd, element, MultibandContext{});
    draw_text(ref.gui, "490 Hz", false, X + 4, Y + 4, 192, 16, kAlignLeft, false, true);
    int32_t differ = 0, inked = 0;
    for (int32_t r = Y; r < Y + Hd; ++r)
        for (int32_t c = X; c < X + Wd; ++c) differ += s.gui.pixel(c, r) != ref.gui.pixel(c, r) ? 1 : 0;
    Surface plain;
    paint_multiband(plain.gui, X, Y, Wd, Hd, element, MultibandContext{});
    for (int32_t r = Y; r < Y + 24; ++r)
        for (int32_t c = X; c < X + 200; ++c) inked += s.gui.pixel(c, r) != plain.gui.pixel(c, r) ? 1 : 0;
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked, 20);
}

// Bands above any table, spectra that are missing, empty, not numbers or
// infinite, transforms of odd sizes and rates, rectangles of 1 to 4
// pixels: nothing outside the display.
TEST_F(Multiband, HostileBandData) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t bands, size;
        float rate, divisor, value;
    } cases[] = {
        {1000, 8192, 48000.0f, 1.0f, 1.0f}, {3, 0, 48000.0f, 1.0f, 1.0f},   {3, -8, 48000.0f, 1.0f, 1.0f},
        {3, 1, 48000.0f, 1.0f, 1.0f},       {3, 8192, nan, 1.0f, 1.0f},     {3, 8192, 48000.0f, nan, 1.0f},
        {3, 8192, 48000.0f, 0.0f, 1.0f},    {3, 8192, 48000.0f, 1.0f, nan}, {3, 8192, 48000.0f, 1.0f, inf},
        {3, 8192, 48000.0f, 1.0f, -1.0f},   {3, 8192, 1e9f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bands);
        src = FakeBands{};
        src.size = std::max(c.size, 0);
        src.flat(0, c.value);
        src.flat(2, c.value);  // band 1 has no spectrum
        src.size = c.size;
        src.bands = c.bands;
        src.rate = c.rate;
        src.divisor = c.divisor;
        src.output = true;
        src.lit.assign(12, 1);
        element.pollBands(0, 0, 0);
        fill_rect(s.gui, 0, 0, 1200, 300, kSentinel);
        paint();
        EXPECT_EQ(s.changedOutside(X, Y, Wd, Hd), 0);
    }
    // A divisor that is not a number or below 0.0001 counts as 0.0001.
    for (const float divisor : {nan, 0.0f, 1e-4f}) {
        src = FakeBands{};
        src.bands = 1;
        src.flat(0, 1e-4f);
        src.divisor = divisor;
        element.pollBands(0, 0, 0);
        fill_rect(s.gui, 0, 0, 1200, 300, kSentinel);
        paint();
        EXPECT_EQ(rowOf(0xFFFF00u), 0) << divisor;
    }
    src = FakeBands{};
    src.bands = 1;
    src.flat(0, 1.0f);
    for (int32_t w = 1; w <= 4; ++w)
        for (int32_t h = 1; h <= 4; ++h)
            for (const int32_t at : {-2, 0, 1197}) {
                fill_rect(s.gui, 0, 0, 1200, 300, kSentinel);
                paint_multiband(s.gui, at, at > 0 ? 297 : at, w, h, element, MultibandContext{});
                ASSERT_EQ(s.changedOutside(at, at > 0 ? 297 : at, w, h), 0) << w << "x" << h;
            }
}

// The equaliser curve: an element with one response point draws its band
// curve only; band values that are not numbers lie on the floor.
struct Response : BandCurveBuilder {
    void buildBandCurve(const PeqBands&, float rate, int32_t n, float* out, uint8_t) const override {
        for (int32_t j = 0; j < n; ++j) out[j] = rate < 46000.0f ? 3.0f : -3.0f;
    }
};

TEST(EqualiserCurve, WithoutResponsePointsAndWithValuesThatAreNotNumbers) {
    TextArea area;
    std::vector<float> values(32, 0.0f);
    values[10] = std::numeric_limits<float>::quiet_NaN();
    const PeqSource one{values.data(), 32, 9, 1, 0, -2}, many{values.data(), 32, 9, -1, 0, -2};
    Response response;
    std::vector<float> buffer(kEqResponsePoints);
    for (const PeqSource* source : {&one, &many}) {
        PPeq curve(&area, 12, 0, *source, 0, HostNames{}, "", "", LabelSet{});
        Surface s;
        EqCurveInput in;
        in.builder = &response;
        in.response = buffer.data();
        paint_eq_curve(s.gui, 100, 50, 300, 100, curve, in);
        int32_t white = 0, grey = 0, band = 0;
        for (int32_t r = 51; r < 149; ++r)
            for (int32_t c = 101; c < 399; ++c) {
                const uint32_t p = s.gui.pixel(c, r);
                white += p == 0xFFFFFFu ? 1 : 0;
                grey += p == 0x808080u ? 1 : 0;
                band += p == 0x408030u ? 1 : 0;
            }
        EXPECT_GT(band, 200);
        EXPECT_EQ(white > 0, source == &many);
        EXPECT_EQ(grey > 0, source == &many);
        // Band 10 at column 10 x 298 / 32 on the floor row (98).
        EXPECT_EQ(s.gui.pixel(101 + 10 * 298 / 32, 51 + 98), 0x408030u);
        EXPECT_EQ(s.changedOutside(100, 50, 300, 100), 0);
    }
}

}  // namespace
}  // namespace brevant::ui
