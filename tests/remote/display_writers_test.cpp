// The web's display writers: each writer's words and columns against a
// double-precision model (display_model.py) of what it read, the faults of
// the edge sizes and values, and the bounds of every writer.
#include "remote/display_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/history/old_samples.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "tests/remote/display_model_cases.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using testing::Cases;
// Feeds the display writers known sources and compares the words left in liveWords, or the columns
// of a trace, with an independent calculation. Where the shape matters, a test collects both the
// input and the output in Cases, and expectAllOk hands them to the Python model in one run. Ring
// keeps its own copy of what went into the sample ring, so that the model sees the same samples as
// the writer. Counts, out-of-range sizes and slots, and allocations are checked directly, without
// the model.
const StageContext kNoOwner{};
constexpr int kSlot = 3;

// A ring of 24,000 samples; `values` as stored (truncated), read doubled.
struct Ring {
    OldSamples ring{kNoOwner, 192000, 1};
    // A mirror of everything written to the ring, as whole numbers; its size is the next read
    // position.
    std::vector<int32_t> stored;
    explicit Ring(float rate) { ring.setRate(rate); }
    // Stores the samples, publishes the new end and only then starts kSlot, so a writer called
    // with that slot finds them. A second call continues after the first, since the position is
    // the total number written.
    void write(const std::vector<float>& v) {
        ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 1.0f);
        // The conversion cuts toward zero after limiting to 16 bits: 1234.9 is kept as 1234, and
        // read() gives 2468.0.
        for (const float x : v) stored.push_back(static_cast<int32_t>(std::clamp(x, -32768.0f, 32767.0f)));
        ring.publishReadPosition(static_cast<int64_t>(stored.size()));
        ring.beginRead(kSlot);
    }
    // The n samples a writer reads `back` samples before the read position, as read.
    std::vector<double> read(int32_t n, int32_t back) const {
        std::vector<double> out;
        // back + n must not exceed the samples written, or the unsigned difference wraps. With
        // 20,000 written, 8,192 wanted and 8,448 back, the window is samples 3,360 to 11,551.
        const size_t first = stored.size() - static_cast<size_t>(back) - static_cast<size_t>(n);
        for (int32_t j = 0; j < n; ++j) out.push_back(2.0 * stored[first + static_cast<size_t>(j)]);
        return out;
    }
};

std::vector<float> tone(int32_t n, double hz, double rate, double amplitude) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

// Pink noise (Kellet's filter over seeded white noise).
std::vector<float> pink(int32_t n, double amplitude) {
    // A fixed seed gives the same noise on each run, so a mismatch with the model can be repeated.
    std::mt19937 g(12345);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0;
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) {
        const double w = white(g);
        // Three one-pole filters of different speed and a share of the direct noise add up to a
        // slope near -3 dB an octave. Their states start at zero, so the slowest one needs some
        // samples to reach its usual level.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        x = static_cast<float>(amplitude * (b0 + b1 + b2 + w * 0.1848) / 4.0);
    }
    return v;
}

// Copies the words in use: the end is liveWordCount, not the size of the buffer. They are widened
// to signed integers so that tests can subtract and compare them without wrapping.
std::vector<int32_t> words(const DisplayWriters& d, int32_t from = 0) {
    return std::vector<int32_t>(d.liveWords.begin() + from, d.liveWords.begin() + d.liveWordCount);
}

std::vector<std::vector<int32_t>> columns(const DisplayWriters& d, int32_t w, bool marks) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t x = 0; x < w; ++x) {
        uint16_t c[8];
        const int32_t n = d.columnWords(x, marks, c);
        out.emplace_back(c, c + n);
    }
    return out;
}

class Writers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    std::unique_ptr<DisplayWriters> d = std::make_unique<DisplayWriters>();
    TextArea area;
};

TEST(WeightTable, IsTheEightByEightTableOfIntensities) {
    // Row r, entry e: the four pixels' intensities as listed for the server.
    const char* kRows[8] = {
        "3000 3000 3100 3100 2200 1300 1300 0300", "3000 3000 3100 3100 2200 1300 1300 0300",
        "3010 3010 3110 2100 2200 1200 1301 0301", "3010 3010 2010 2110 2211 1201 0201 0301",
        "2020 2020 2020 2121 2222 1212 0202 0202", "1030 1030 1020 1021 1122 0112 0102 0103",
        "1030 1030 1031 0021 0022 0012 0113 0103", "0030 0030 0031 0031 0022 0013 0013 0003",
    };
    const WeightTable& t = colour_table();
    for (int r = 0; r < 8; ++r) {
        std::string row;
        for (int e = 0; e < 8; ++e) {
            if (e) row += ' ';
            for (int v = 0; v < 4; ++v) row += static_cast<char>('0' + t[r][e][v]);
        }
        EXPECT_EQ(row, kRows[r]) << r;
    }
}

TEST_F(Writers, BandMeterOfASineAndOfPinkNoiseMatchTheModel) {
    Cases cases;
    for (const bool noise : {false, true}) {
        Ring r(48000.0f);
        r.write(noise ? pink(20000, 8000.0) : tone(20000, 1000.0, 48000.0, 8000.0));
        ASSERT_EQ(d->bandMeter(&r.ring, kSlot, 0.0f, 0), kMeterWords);
        // words() stops at liveWordCount, so it is set here to the count that bandMeter returned.
        d->liveWordCount = kMeterWords;
        const auto got = words(*d);
        cases.begin("meter", noise ? "pink" : "sine");
        cases.num("rate", 48000.0);
        cases.num("offset", 0.0);
        // The stretch the writer read starts kMeterSamples + 256 samples before that many again to
        // the read position, so the model must be given this same window and not the newest
        // samples.
        cases.list("samples", r.read(kMeterSamples, kMeterSamples + 256));
        cases.list("words", got);
        cases.end();
        if (!noise) {
            // The largest band holds 1 kHz: bin 170.7 of 8,192 at 48 kHz.
            const auto top = std::max_element(got.begin() + 1, got.end()) - got.begin() - 2;
            const double lo = 2.0 * std::exp2(std::max<double>(static_cast<double>(top), 0.0) / 3.0);
            const double hi = 2.0 * std::exp2((static_cast<double>(top) + 2.0) / 3.0);
            EXPECT_LE(lo, 170.7) << top;
            EXPECT_GE(hi, 170.7) << top;
        }
    }
    cases.expectAllOk();
}

TEST_F(Writers, MpxSpectrumShowsThePilotAndTheSubcarrier) {
    Ring r(192000.0f);
    auto v = tone(20000, 19000.0, 192000.0, 2000.0);
    // The product of two sines leaves lines at 37.9 and 38.1 kHz, about four bins on either side
    // of 38 kHz. That is less than half a column, within the tolerance of one column below.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] +=
            static_cast<float>(6000.0 * std::sin(2.0 * M_PI * 38000.0 * static_cast<double>(i) / 192000.0) *
                               std::sin(2.0 * M_PI * 100.0 * static_cast<double>(i) / 192000.0));
    r.write(v);
    PMpx mpx(&area, 10251, &r.ring, 96000, 0);
    constexpr int32_t w = 400, h = 100;
    ASSERT_EQ(d->writeMpx(mpx, kSlot, w, h), w);
    const auto cols = columns(*d, w, false);
    // Column of f: bin f / (192000 / 8192) of 4,096 shown over 399 columns.
    const auto columnOf = [](double f) { return f / (192000.0 / 8192.0) * 399.0 / 4096.0; };
    const auto strongest = [&](double from, double to) {
        // A column's first word is a row counted from the top, so the smallest belongs to the
        // strongest column. On a tie the leftmost column stays.
        int32_t best = -1;
        for (int32_t x = static_cast<int32_t>(columnOf(from)); x <= static_cast<int32_t>(columnOf(to)); ++x)
            if (best < 0 || cols[static_cast<size_t>(x)][0] < cols[static_cast<size_t>(best)][0]) best = x;
        return best;
    };
    // 19 kHz is bin 810.7, column 79.0, and 38 kHz is column 157.9.
    EXPECT_NEAR(strongest(15000.0, 30000.0), columnOf(19000.0), 1.0);
    EXPECT_NEAR(strongest(30000.0, 50000.0), columnOf(38000.0), 1.0);
    Cases cases;
    cases.begin("mpx", "pilot and subcarrier");
    cases.num("w", w);
    cases.num("h", h);
    cases.num("rate", 192000.0);
    cases.num("bandwidth", 96000.0);
    cases.list("samples", r.read(8192, 8192 + 256));
    cases.lists("columns", cols);
    cases.end();
    cases.expectAllOk();
}

// A spectrum of 512 frames a channel whose values the test sets.
struct FakeSpectrum : SpectrumSource {
    std::vector<float> frames = std::vector<float>(static_cast<size_t>(kFrames) * kFrames, 0.0f);
    int32_t counter = kFrames;
    float peak = 0.0f;
    int32_t frameCounter() const override { return counter; }
    const float* frame(int32_t channel, int32_t index) const override {
        return channel == 0 ? frames.data() + static_cast<size_t>(index) * kFrames : nullptr;
    }
    float level(int32_t) const override { return peak; }
};

TEST_F(Writers, WaterfallRowsByteOrderAndHeights) {
    FakeSpectrum source;
    for (size_t i = 0; i < source.frames.size(); ++i)
        source.frames[i] = static_cast<float>((i * 7919) % 40000) / 10.0f;
    source.frames[5 * 512 + 300] = NAN;
    source.peak = 3000.0f;
    PSpectrum spectrum(&area, 10300, &source, 0);
    ASSERT_TRUE(spectrum.pollChanged(kSlot));
    Cases cases;
    struct Case {
        // f and n are the expected bins for a row and rows in a column, with n = 512 / f rounded
        // down: 512 / 5 = 102, 512 / 2 = 256, and 512 / 513 = 0, a column without rows.
        int32_t w, h, f, n;
    };
    // h = 8 gave a division by zero; 1023 x 1023 four times the buffer.
    for (const Case c : {Case{100, 100, 5, 102}, Case{7, 9, 513, 0}, Case{7, 8, 513, 0}, Case{3, 0, 513, 0},
                         Case{1023, 1023, 5, 102}, Case{400, 65535, 2, 256}}) {
        d->writeWaterfall(spectrum, kSlot, c.w, c.h);
        const auto got = words(*d);
        // One word for n and then the rows two to a word: 102 rows take 1 + 52 = 53 words, and a
        // column without rows still takes 2. At a width of 1023 that makes 54,219 words, whereas
        // 128 rows would need 67,518.
        const int32_t perColumn = 1 + (c.n + 2) / 2;
        EXPECT_LE(d->liveWordCount, kLiveWords);
        ASSERT_EQ(d->liveWordCount, c.w * perColumn) << c.w << "x" << c.h;
        EXPECT_EQ(got[0], c.n);
        std::vector<std::vector<float>> frames;
        // Column 0 is the oldest, so the frame's age runs down from w - 1 to 0. length starts at
        // 0, so a column for which readFrame sets no length goes to the model as an empty frame.
        for (int32_t x = 0; x < c.w; ++x) {
            float f[SpectrumSource::kFrameBins];
            int32_t length = 0;
            spectrum.readFrame(kSlot, 0, c.w - 1 - x, f, SpectrumSource::kFrameBins, &length);
            frames.emplace_back(f, f + length);
        }
        cases.begin("waterfall", std::to_string(c.w) + "x" + std::to_string(c.h));
        cases.num("w", c.w);
        cases.num("h", c.h);
        cases.num("peak", source.peak);
        cases.num("expect_f", c.f);
        cases.num("expect_n", c.n);
        cases.lists("frames", frames);
        cases.list("words", got);
        cases.end();
    }
    // The earlier row in the low byte: row 0 of the oldest column.
    d->writeWaterfall(spectrum, kSlot, 100, 100);
    float oldest[SpectrumSource::kFrameBins];
    spectrum.readFrame(kSlot, 0, 99, oldest, SpectrumSource::kFrameBins, nullptr);
    // Row 0 comes from the highest bin, on a fourth-root scale: with the peak at 3000, a value of
    // 100 gives 1024 x 0.639 / 4 = 163. From about 600 upward the limit of 1023 applies and the
    // byte is 255.
    const int32_t row0 =
        static_cast<int32_t>(std::min(1023.0, 1024.0 * std::pow(5.0 * oldest[511] / 3000.0, 0.25)) / 4);
    EXPECT_EQ(d->liveWords[1] & 0xFF, row0);
    // A negative channel or no width writes nothing.
    PSpectrum none(&area, 10301, &source, -1);
    d->writeWaterfall(none, kSlot, 100, 100);
    EXPECT_EQ(d->liveWordCount, 0);
    d->writeWaterfall(spectrum, kSlot, 0, 100);
    EXPECT_EQ(d->liveWordCount, 0);
    cases.expectAllOk();
}

struct FakeRf : RfDisplaySource {
    std::array<float, kCurveEntries> first{}, second{};
    // Starts at a value that three reads do not produce, so the check at the end also fails if the
    // writer never came through readCurvesSince.
    uint32_t lastMarker = 99;
    int32_t changeCounter() const override { return 1; }
    void clearHolds() override {}
    bool readCurves(float* a, float* b) override {
        std::copy(first.begin(), first.end(), a);
        std::copy(second.begin(), second.end(), b);
        return true;
    }
    // The writer reads through a marker of its own, which the source moves.
    bool readCurvesSince(uint32_t& marker, float* a, float* b) override {
        // Keeps the marker as it was before this read and then moves it on. After three reads it
        // holds 2 if the writer's marker began at 0 and was kept between the calls.
        lastMarker = marker++;
        return readCurves(a, b);
    }
};

TEST_F(Writers, RfMaskIsTheFormulaAndTheEdgesSitAtTheBottom) {
    FakeRf source;
    for (int i = 0; i < FakeRf::kCurveEntries; ++i) {
        source.first[static_cast<size_t>(i)] = std::exp(-0.05f * static_cast<float>(std::abs(i - 122)));
        // Taken from the first curve before the NaN goes into it, so entry 10 of the second curve
        // stays a number.
        source.second[static_cast<size_t>(i)] = 0.5f * source.first[static_cast<size_t>(i)];
    }
    source.first[10] = NAN;
    source.second[244] = 0.75f;  // the last entry: read, never the one after it
    PRf rf(&area, 10521, &source);
    Cases cases;
    for (const auto& [w, h] : {std::pair{400, 100}, std::pair{1023, 37}, std::pair{2, 9}}) {
        d->writeRf(rf, w, h);
        // A word a column for the mask comes first, then a pair a column for the edges; the pair
        // of column i starts at w + 2 * i.
        ASSERT_EQ(d->liveWordCount, 3 * w);
        const auto got = words(*d);
        if (w == 400) {
            // |k| above 122 in the first 21 columns and the last 19.
            int edges = 0;
            // A column counts as an edge when both words of its pair are h: 21 on the left and 19
            // on the right make 40, and column 21 is the first one inside the curve.
            for (int32_t i = 0; i < w; ++i)
                if (got[static_cast<size_t>(w + 2 * i)] == h && got[static_cast<size_t>(w + 2 * i + 1)] == h)
                    ++edges;
            EXPECT_EQ(edges, 40);
            for (int32_t i : {0, 20, 381, 399}) EXPECT_EQ(got[static_cast<size_t>(w + 2 * i)], h) << i;
            EXPECT_NE(got[static_cast<size_t>(w + 2 * 21)], h);
        }
        cases.begin("rf", std::to_string(w) + "x" + std::to_string(h));
        cases.num("w", w);
        cases.num("h", h);
        cases.list("first", source.first.data(), source.first.size());
        cases.list("second", source.second.data(), source.second.size());
        cases.list("words", got);
        cases.end();
    }
    EXPECT_EQ(source.lastMarker, 2u);  // the third read through the writer's marker
    cases.expectAllOk();
}

TEST_F(Writers, WaveColumnsHoldTheTraceAndTheMarks) {
    Cases cases;
    constexpr int32_t n = 2000;
    std::vector<int32_t> sine(n), square(n), silence(n, 0), marks(n, 0), marks4(n, 0);
    for (int32_t i = 0; i < n; ++i) {
        sine[static_cast<size_t>(i)] = static_cast<int32_t>(30000.0 * std::sin(2.0 * M_PI * i / 400.0));
        square[static_cast<size_t>(i)] = (i / 250) % 2 ? 25000 : -25000;
        if (i > 300 && i < 700) marks[static_cast<size_t>(i)] = 1;
        if (i % 4 == 0 && i > 900 && i < 1500) marks4[static_cast<size_t>(i)] = 7;
    }
    struct Trace {
        const char* name;
        const std::vector<int32_t>* values;
        const std::vector<int32_t>* marks;
        int32_t k;
    };
    // About 20 samples fall into a column at a width of 100 and about two at 1023, so a dense and
    // a sparse trace are both compared.
    for (const int32_t w : {100, 1023}) {
        for (const Trace t : {Trace{"sine", &sine, nullptr, 0}, Trace{"square", &square, nullptr, 0},
                              Trace{"silence", &silence, nullptr, 0}, Trace{"dual", &sine, &marks, 0},
                              Trace{"dual4", &square, &marks4, 2}}) {
            constexpr int32_t h = 100;
            ASSERT_TRUE(d->drawTrace(t.values->data(), t.marks ? t.marks->data() : nullptr, n, t.k, w, h));
            const auto cols = columns(*d, w, true);
            if (t.values == &silence) {
                // One row: the centre, 14 + 71 / 2 = 49.
                for (const auto& c : cols) {
                    EXPECT_EQ(c[0], 49);
                    EXPECT_EQ(c[5], 50);
                }
            }
            cases.begin("wave", std::string(t.name) + " " + std::to_string(w));
            cases.num("w", w);
            cases.num("h", h);
            cases.list("values", *t.values);
            if (t.marks) cases.list("marks", *t.marks);
            cases.lists("columns", cols);
            cases.end();
        }
    }
    cases.expectAllOk();
}

TEST_F(Writers, LevelHistoryIsCentredOnItsPeak) {
    std::array<float, 512> level{}, marks{};
    for (int i = 0; i < 512; ++i) level[static_cast<size_t>(i)] = 0.1f;
    level[400] = 0.9f;  // the window of 200 points is centred here
    std::atomic<uint8_t> changed{1};
    std::atomic<int32_t> points{200};
    PDcWave history(&area, 2700, &changed, &points, level.data(), marks.data(), nullptr, nullptr, nullptr,
                    nullptr, 0, 0, 0, 0);
    // 200 points over 201 columns put about one point on each, so the middle of the window, entry
    // 400, falls on column 100.
    constexpr int32_t w = 201, h = 100;
    ASSERT_EQ(d->writeLevelHistory(history, kSlot, w, h), w);
    const auto cols = columns(*d, w, true);
    const auto top = std::min_element(cols.begin(), cols.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    EXPECT_NEAR(static_cast<double>(top - cols.begin()), 100.0, 1.0);
}

struct FakeBands : BandDisplaySource {
    int32_t bands = 2;
    int32_t e = 1024;
    float rate = 48000.0f;
    bool second = true;
    std::vector<std::vector<float>> mags, gains;
    std::vector<uint8_t> shown;
    // The rings belong to the test; a null one yields a meter of a single word.
    OldSamples* rings[2] = {};
    void refreshBandDisplay(int, int64_t, int64_t) override {}
    bool takeDisplayChanged() override { return true; }
    int32_t bandCount() const override { return bands; }
    uint8_t bandHighlight(int32_t b) const override { return shown[static_cast<size_t>(b)]; }
    const float* bandSpectrum(int32_t b) const override { return mags[static_cast<size_t>(b)].data(); }
    const float* bandGain(int32_t b) const override { return gains[static_cast<size_t>(b)].data(); }
    float spectrumDivisor() const override { return 2.0f; }
    int32_t fftSize() const override { return e; }
    float sampleRate() const override { return rate; }
    bool hasOutputCurve() const override { return second; }
    OldSamples* meterRing(int k) const override { return rings[k]; }
};

TEST_F(Writers, MultibandCurvesOfFlatAndTiltedBands) {
    Ring meter(48000.0f);
    meter.write(tone(20000, 1000.0, 48000.0, 8000.0));
    FakeBands source;
    // rings[0] stays null, so the display ends in one meter of a single word and one of
    // kMeterWords, as the count below expects.
    source.rings[1] = &meter.ring;
    for (int b = 0; b < 2; ++b) {
        std::vector<float> m(512), g(512);
        // With the divisor of 2, band 0 is at 1 / 2 throughout, and band 1 falls 20 dB in 256
        // bins, to nearly -40 dB at bin 511.
        for (int j = 0; j < 512; ++j) {
            // Band 0 flat at -6 dB of the divisor; band 1 tilted.
            m[static_cast<size_t>(j)] =
                b == 0 ? 1.0f : 2.0f * std::pow(10.0f, -static_cast<float>(j) / 256.0f);
            g[static_cast<size_t>(j)] = 0.5f;
        }
        m[7] = b == 1 ? NAN : m[7];
        source.mags.push_back(m);
        source.gains.push_back(g);
    }
    Cases cases;
    for (const auto& shown : {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{0, 1}}) {
        source.shown = shown;
        PMbBands bands(&area, 10890, &source, 0, 0);
        constexpr int32_t w = 300, h = 96;
        // With the full flag there are two head words, two curves for each of two bands at 1 + 300
        // words, and the meters: 1,207 + kMeterWords in all. Without it 3 + kMeterWords remain.
        d->writeMultiband(bands, kSlot, w, h, true);
        // Two curves of two bands, then no meter and a meter.
        ASSERT_EQ(d->liveWordCount, 2 + 2 * 2 * (1 + w) + 1 + kMeterWords);
        const auto got = words(*d);
        cases.begin("multiband", shown[1] ? "one shown" : "none shown");
        cases.num("w", w);
        cases.num("h", h);
        cases.num("e", source.e);
        cases.num("rate", source.rate);
        cases.num("divisor", 2.0);
        cases.num("second", 1);
        cases.lists("mags", source.mags);
        cases.lists("gains", source.gains);
        cases.list("shown", shown);
        cases.list("words", got);
        cases.end();
    }
    // Without the full flag: the heads and the meters.
    PMbBands bands(&area, 10890, &source, 0, 0);
    d->writeMultiband(bands, kSlot, 300, 96, false);
    EXPECT_EQ(d->liveWordCount, 2 + 1 + kMeterWords);
    cases.expectAllOk();
}

// An equaliser stage as its curve display reads it.
struct FakeEqualizer : PeqDisplaySource {
    int32_t points = 0;
    OldSamples* ring = nullptr;
    int32_t pointCount() const override { return points; }
    OldSamples* meterRing() const override { return ring; }
};

// A curve of `n` bands tilted from -6 to +6 dB with a notch at band n / 3.
std::vector<float> tiltedBands(int32_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    // Needs n of at least 2 because of the division by n - 1. For 32 bands the notch is at band
    // 10, where the tilt alone would give -2.1 dB.
    for (int32_t j = 0; j < n; ++j)
        v[static_cast<size_t>(j)] = -6.0f + 12.0f * static_cast<float>(j) / (n - 1);
    v[static_cast<size_t>(n / 3)] = -9.0f;
    return v;
}

TEST_F(Writers, PeqValuesAndCurvesAtBothRatesMatchTheModel) {
    const struct Case {
        const char* name;
        int32_t own, engine;  // the element's point count, its stage's
        uint8_t mode;         // 1: the floor instead of the slope limit
        float gainDb;         // the floor
        int32_t marker;       // -1 minimum, 1 maximum, else the mean
        int32_t points;       // the curves' points
    } cases[] = {
        {"the stage's 4096 points", -1, 4096, 0, 0.0f, -2, 4096},
        {"the element's own 64 points", 64, 4096, 0, 0.0f, -2, 64},
        {"no stage: the writer's points", -1, 0, 0, 0.0f, -2, kPeqPoints},
        {"floor and maximum at 512 points", -1, 512, 1, 2.0f, 1, 512},
        {"minimum at 1024 points", -1, 1024, 0, 0.0f, -1, 1024},
    };
    const std::vector<float> values = tiltedBands(32);
    Cases model;
    for (const Case& c : cases) {
        FakeEqualizer stage;
        stage.points = c.engine;
        PeqSource source{values.data(), 32, 12, c.own, 0, c.marker};
        PPeq peq(&area, 1004, c.mode, source, 0, HostNames{}, "S", "PEQ", LabelSet{});
        peq.setGainDb(c.gainDb);
        peq.setSource(&stage);
        d->writePeq(peq, kSlot, true);
        const auto got = words(*d);
        // Range, mode, the single word of an absent meter and the band count, then 32 values and
        // two curves with a count word each: 36 + 2 x 2,049 = 4,134 words for 4,096 points.
        ASSERT_EQ(got.size(), 2u + 1 + 1 + 32 + 2 * (1 + static_cast<size_t>(c.points / 2))) << c.name;
        model.begin("peq", c.name);
        model.num("range", 12);
        model.num("mode", c.mode);
        model.num("points", c.points);
        model.num("floor", c.gainDb);
        model.num("combine", c.marker);
        model.list("values", values);
        model.list("words", got);
        model.end();
    }
    model.expectAllOk();
}

TEST_F(Writers, PeqCountsStayConsistentForEveryPointCount) {
    std::vector<float> values(256, 3.0f);
    values[5] = -1.5f;
    Ring meter(44100.0f);
    meter.write(tone(20000, 440.0, 44100.0, 6000.0));
    FakeEqualizer stage;
    stage.ring = &meter.ring;
    // (own, engine): the points the curves take.
    const struct {
        int32_t own, engine, points;
    } cases[] = {
        {-1, 0, kPeqPoints},
        {0, -5, kPeqPoints},
        {0, 1, 2},
        {3, 4096, 3},
        {-1, 16384, 16384},
        {16384, 0, 16384},
        {1000000, 0, kPeqLargestPoints},
        {0, 1 << 30, kPeqLargestPoints},
    };
    // The element's count wins when it is positive, then the stage's, then kPeqPoints. The result
    // is held between 2 and kPeqLargestPoints, as the stage count of 1 and the two huge counts
    // show.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + std::to_string(c.engine));
        stage.points = c.engine;
        PeqSource source{values.data(), 256, 9, c.own, 0, -2};
        PPeq peq(&area, 1004, 1, source, 0, HostNames{}, "S", "PEQ", LabelSet{});
        peq.setSource(&stage);
        d->writePeq(peq, kSlot, true);
        const auto got = words(*d);
        ASSERT_GE(got.size(), 2u + kMeterWords + 1 + 256);
        EXPECT_EQ(got[0], 9);
        EXPECT_EQ(got[1], 1);
        EXPECT_EQ(got[2], kMeterBands);
        // Walks the words from here on: past the range, the mode and a full meter, then over the
        // band values and both curves, each step resting on a count that has just been checked.
        size_t at = 2 + kMeterWords;
        ASSERT_EQ(got[at++], 256);
        // A value is sent in steps of 1/512, rounded and offset by 32,768: 3.0 becomes 1,536 and
        // is sent as 34,304. Adding 32,768 again and keeping 16 bits removes the offset. For -1.5
        // the expected number is -767, because the conversion cuts -767.5 toward zero.
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ((got[at++] + 32768) & 0xFFFF,
                      static_cast<int32_t>(values[static_cast<size_t>(b)] * 512 + 0.5f) & 0xFFFF)
                << b;
        for (int k = 0; k < 2; ++k) {
            ASSERT_LT(at, got.size());
            // A curve carries half as many values as it has points, rounded down, so 3 points
            // leave one value.
            ASSERT_EQ(got[at], c.points / 2);
            at += 1 + static_cast<size_t>(c.points / 2);
        }
        EXPECT_EQ(at, got.size());
        EXPECT_LE(d->liveWordCount, kLiveWords);
    }
    // A flat curve reads back its value at both rates; no stage, no meter.
    std::vector<float> flat(32, 3.0f);
    PeqSource source{flat.data(), 32, 9, 256, 0, -2};
    PPeq peq(&area, 1004, 0, source, 0, HostNames{}, "S", "PEQ", LabelSet{});
    d->writePeq(peq, kSlot, true);
    const auto got = words(*d);
    // The index of the first curve's count: range, mode, the one-word meter, the band count and 32
    // values come before it.
    size_t at = 2 + 1 + 1 + 32;
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(got[at], 128);
        for (int i = 1; i <= 128; ++i)
            EXPECT_EQ(got[at + static_cast<size_t>(i)], 1536 + 32768) << c << " " << i;
        at += 129;
    }
    // Without the full flag: range, mode, meter, 0.
    d->writePeq(peq, kSlot, false);
    EXPECT_EQ(words(*d), (std::vector<int32_t>{9, 0, 0, 0}));
}

TEST_F(Writers, RingsWithoutRateOrSlotWriteNoMeter) {
    // A rate of zero, a negative one and NaN each give a meter of one word holding 0, in the place
    // where a full meter has its band count.
    for (const float rate : {0.0f, -1.0f, NAN}) {
        Ring r(rate);
        r.write(tone(20000, 1000.0, 48000.0, 8000.0));
        EXPECT_EQ(d->bandMeter(&r.ring, kSlot, 0.0f, 0), 1) << rate;
        EXPECT_EQ(d->liveWords[0], 0);
    }
    Ring r(48000.0f);
    r.write(tone(20000, 1000.0, 48000.0, 8000.0));
    for (const int slot : {-1, 19, 40}) {
        EXPECT_EQ(d->bandMeter(&r.ring, slot, 0.0f, 0), 1) << slot;
        EXPECT_EQ(d->liveWords[0], 0);
    }
    EXPECT_EQ(d->bandMeter(nullptr, kSlot, 0.0f, 0), 1);
    // At the end of the buffer: one word, then none.
    EXPECT_EQ(d->bandMeter(&r.ring, kSlot, 0.0f, kLiveWords - 10), 1);
    EXPECT_EQ(d->bandMeter(&r.ring, kSlot, 0.0f, kLiveWords), 0);
}

// Every array of every column empty.
bool allEmpty(const DisplayWriters& d) {
    for (int a = 0; a < 8; ++a) {
        // Arrays 0, 1, 2 and 7 are empty at kNoStart, the four between at 0. All kColumnEntries
        // are compared, so leftovers beyond the requested width are found too.
        const int32_t empty = a < 3 || a == 7 ? kNoStart : 0;
        for (int32_t x = 0; x < kColumnEntries; ++x)
            if (d.column(a)[x] != empty) return false;
    }
    return true;
}

TEST_F(Writers, HostileSizesStayInTheirBuffers) {
    Ring r(48000.0f);
    r.write(tone(20000, 1000.0, 48000.0, 8000.0));
    FakeSpectrum spectrum;
    PSpectrum waterfall(&area, 10300, &spectrum, 0);
    waterfall.pollChanged(kSlot);
    FakeRf rfSource;
    PRf rf(&area, 10521, &rfSource);
    FakeBands bandsSource;
    bandsSource.bands = 64;
    bandsSource.e = 16384;
    bandsSource.mags.assign(64, std::vector<float>(8192, 1.0f));
    bandsSource.gains.assign(64, std::vector<float>(8192, 1.0f));
    bandsSource.shown.assign(64, 0);
    bandsSource.rings[0] = bandsSource.rings[1] = &r.ring;
    PMbBands bands(&area, 10890, &bandsSource, 0, 0);
    PMpx mpx(&area, 10251, &r.ring, 96000, 0);
    PWave wave(&area, 2612, &r.ring, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
    std::vector<float> values(64, 1.0f);
    PeqSource peqSource{values.data(), 64, 9, 100000, 0, -2};
    PPeq peq(&area, 10760, 0, peqSource, 0, HostNames{}, "S", "PEQ", LabelSet{});
    peq.setMeterRing(&r.ring);
    const int32_t sizes[] = {-1, 0, 1, 2, 7, 8, 9, 1023, 1024, 65535};
    for (const int32_t w : sizes) {
        for (const int32_t h : sizes) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            for (const bool full : {false, true}) {
                d->writeMultiband(bands, kSlot, w, h, full);
                EXPECT_LE(d->liveWordCount, kLiveWords);
                d->writePeq(peq, kSlot, full);
                EXPECT_LE(d->liveWordCount, kLiveWords);
            }
            d->writeWaterfall(waterfall, kSlot, w, h);
            EXPECT_LE(d->liveWordCount, kLiveWords);
            d->writeRf(rf, w, h);
            // A negative width counts as none and a width above kLargestWidth is cut to it; the RF
            // display has three words a column whatever the height.
            EXPECT_EQ(d->liveWordCount, 3 * std::clamp(w, 0, kLargestWidth));
            // Narrow or low traces draw no column and leave every array empty.
            const bool drawn = w >= 2 && h >= 8;
            EXPECT_EQ(d->writeMpx(mpx, kSlot, w, h), drawn ? std::min(w, kLargestWidth) : 0);
            // A refused draw has to clear the columns and not just return 0: the same writers have
            // drawn traces in earlier rounds, and their columns would otherwise still be there to
            // read.
            EXPECT_TRUE(drawn || allEmpty(*d));
            EXPECT_EQ(d->writeWave(wave, kSlot, w, h), drawn ? std::min(w, kLargestWidth) : 0);
            EXPECT_TRUE(drawn || allEmpty(*d));
            std::vector<int32_t> trace(500, 20000);
            EXPECT_EQ(d->drawTrace(trace.data(), trace.data(), 500, 0, w, h), drawn);
            EXPECT_TRUE(drawn || allEmpty(*d));
        }
    }
    // A full multiband display of 64 bands at 1023 x 1023 stops at the buffer.
    d->writeMultiband(bands, kSlot, 1023, 1023, true);
    // A curve takes 1 + 1,023 words, so 63 of them end at 64,514 and a 64th would end at 65,538.
    // The writer stops before the curve that does not fit instead of writing part of it, and no
    // meter follows.
    EXPECT_EQ(d->liveWordCount, 2 + 63 * 1024);
}

TEST_F(Writers, WritersAllocateNothing) {
    Ring r(192000.0f);
    r.write(tone(20000, 19000.0, 192000.0, 8000.0));
    PMpx mpx(&area, 10251, &r.ring, 96000, 0);
    FakeSpectrum spectrum;
    PSpectrum waterfall(&area, 10300, &spectrum, 0);
    waterfall.pollChanged(kSlot);
    FakeRf rfSource;
    PRf rf(&area, 10521, &rfSource);
    PWave wave(&area, 2612, &r.ring, nullptr, nullptr, false, 0.01f, 0, 0, HostNames{}, "", "");
    d->writeMpx(mpx, kSlot, 400, 100);    // the analyser's window for this order
    d->writeWave(wave, kSlot, 400, 100);  // the slot's trace buffers
    // Counting starts here, so the two warm-up draws and the construction of the parameters are
    // left out. The sizes below are larger than those of the warm-up, so a buffer that grew with
    // the display would be counted.
    testing::AllocationScope scope;
    d->writeMpx(mpx, kSlot, 1023, 400);
    d->writeWaterfall(waterfall, kSlot, 1023, 400);
    d->writeRf(rf, 1023, 400);
    d->bandMeter(&r.ring, kSlot, 0.0f, 0);
    d->writeWave(wave, kSlot, 1023, 400);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
