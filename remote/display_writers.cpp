/*
 * Turns waves, spectra, band curves and level meters into 16-bit words or per-column row spans for
 * the web remote. The column writers draw through drawTrace or drawSpectrum and return a width,
 * after which columnWords packs the result one column at a time. The word writers restart
 * liveWordCount at 0 and append to liveWords. Both groups reuse the same few buffers, so one
 * display has to be read out before the next is written.
 */
#include "remote/display_writers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/history/old_samples.h"
#include "engine/stage/block_routines.h"
#include "params/observer_flags.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/windowed_transform.h"

namespace brevant {

namespace {

constexpr int kBandsDrawn = 3;

// A finite float, else 0.
float finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// The integer of a finite double within int32 (else 0 or the limit).
int32_t toInt(double v) {
    // Only NaN differs from itself, and it becomes 0. The limits come before the cast, since
    // converting an out-of-range double to int32_t is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

bool validSlot(int slot) {
    return slot >= 0 && slot < kObserverSlots;
}

uint16_t word16(int32_t v) {
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

int32_t ringStepOf(const OldSamples& h) {
    const int32_t m = h.mode();
    return m >= 2 ? m : 1;
}

double ringRateOf(const OldSamples& h) {
    const double r = h.rate();
    return r > 0.0 && std::isfinite(r) ? r : 0.0;
}

WeightTable makeColourTable() {
    // Rows: the row's eighth; entries: the column's eighth; values: the
    // intensities of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
    static constexpr uint8_t kRows[8][8][4] = {
        {{3, 0, 0, 0},
         {3, 0, 0, 0},
         {3, 1, 0, 0},
         {3, 1, 0, 0},
         {2, 2, 0, 0},
         {1, 3, 0, 0},
         {1, 3, 0, 0},
         {0, 3, 0, 0}},
        {{3, 0, 0, 0},
         {3, 0, 0, 0},
         {3, 1, 0, 0},
         {3, 1, 0, 0},
         {2, 2, 0, 0},
         {1, 3, 0, 0},
         {1, 3, 0, 0},
         {0, 3, 0, 0}},
        {{3, 0, 1, 0},
         {3, 0, 1, 0},
         {3, 1, 1, 0},
         {2, 1, 0, 0},
         {2, 2, 0, 0},
         {1, 2, 0, 0},
         {1, 3, 0, 1},
         {0, 3, 0, 1}},
        {{3, 0, 1, 0},
         {3, 0, 1, 0},
         {2, 0, 1, 0},
         {2, 1, 1, 0},
         {2, 2, 1, 1},
         {1, 2, 0, 1},
         {0, 2, 0, 1},
         {0, 3, 0, 1}},
        {{2, 0, 2, 0},
         {2, 0, 2, 0},
         {2, 0, 2, 0},
         {2, 1, 2, 1},
         {2, 2, 2, 2},
         {1, 2, 1, 2},
         {0, 2, 0, 2},
         {0, 2, 0, 2}},
        {{1, 0, 3, 0},
         {1, 0, 3, 0},
         {1, 0, 2, 0},
         {1, 0, 2, 1},
         {1, 1, 2, 2},
         {0, 1, 1, 2},
         {0, 1, 0, 2},
         {0, 1, 0, 3}},
        {{1, 0, 3, 0},
         {1, 0, 3, 0},
         {1, 0, 3, 1},
         {0, 0, 2, 1},
         {0, 0, 2, 2},
         {0, 0, 1, 2},
         {0, 1, 1, 3},
         {0, 1, 0, 3}},
        {{0, 0, 3, 0},
         {0, 0, 3, 0},
         {0, 0, 3, 1},
         {0, 0, 3, 1},
         {0, 0, 2, 2},
         {0, 0, 1, 3},
         {0, 0, 1, 3},
         {0, 0, 0, 3}},
    };
    WeightTable t{};
    for (int r = 0; r < 8; ++r)
        for (int e = 0; e < 8; ++e)
            for (int v = 0; v < 4; ++v) t[r][e][v] = kRows[r][e][v];
    return t;
}

// Rows 0 .. h - 2 of a wave value, centred in the middle five sevenths.
double waveRow(int32_t v, int32_t h) {
    // Values beyond 400000 either way land on the middle row. For h = 100, d is 72 and centre 49,
    // so 32768 maps to 49 - 35.5 = 13.5 and -32768 to 84.5. The final clamp needs h of at least 2.
    if (v < -400000 || v > 400000) return h / 2;
    const int32_t d = h - 2 * (h / 7);
    const int32_t centre = h / 7 + (d - 1) / 2;
    const double row = centre - static_cast<double>(v) * (d - 1) / 65536.0;
    return std::clamp(row, 0.0, static_cast<double>(h - 2));
}

}  // namespace

const WeightTable& colour_table() {
    static const WeightTable table = makeColourTable();
    return table;
}

void EngineBandCurve::buildBandCurve(const PeqBands& curve, float maxFrequency, int32_t points, float* out,
                                     uint8_t mode) const {
    const BandCurveView view{curve.values, std::clamp<int32_t>(curve.count, 0, PeqBands::kMaxBands),
                             curve.gainDb, curve.marker};
    build_band_curve(view, maxFrequency, points, out, mode != 0);
}

DisplayWriters::DisplayWriters()
    : context_(true),
      analyser_(context_.context()),
      work_(static_cast<size_t>(kWorkFloats) + 8),
      curve_(static_cast<size_t>(kWorkFloats) + 8) {
    for (auto& t : traces_) t.allocate(kTraceValues);
    resetColumns(kColumnEntries);
}

void DisplayWriters::resetColumns(int32_t w) {
    const int32_t n = std::clamp(w + 4, 0, kColumnEntries + 8);
    for (int a = 0; a < 8; ++a) {
        // Starts and lower marks shrink through min, so their empty value is the large kNoStart;
        // ends and upper marks grow through max from 0.
        const bool startArray = a < 3 || a == 7;
        std::fill(columns_[a], columns_[a] + n, startArray ? kNoStart : 0);
    }
}

void DisplayWriters::extendPoint(double x, double y) {
    // Rounds to eighths of a pixel: (10.3, 5.5) gives x8 = 82 and y8 = 44, hence pixel (10, 5)
    // with eighths 2 and 4. That weight entry is {2, 0, 2, 0}, so rows 5 and 6 of column 10 join
    // the outer and middle bands.
    const int32_t x8 = toInt(std::floor(x * 8.0 + 0.5));
    const int32_t y8 = toInt(std::floor(y * 8.0 + 0.5));
    if (x8 < 0 || y8 < 0) return;
    const int32_t cx = x8 >> 3, cy = y8 >> 3;
    const auto& weights = colour_table()[static_cast<size_t>(y8 & 7)][static_cast<size_t>(x8 & 7)];
    for (int p = 0; p < 4; ++p) {
        const int v = weights[static_cast<size_t>(p)];
        const int32_t px = cx + (p & 1), py = cy + (p >> 1);
        if (v == 0 || px >= kColumnEntries) continue;
        for (int b = 0; b < v && b < kBandsDrawn; ++b) {
            int32_t& s = start(b)[px];
            int32_t& e = end(b)[px];
            // Just the extreme rows are kept, so the rows between count as filled and the drawing
            // order does not matter.
            s = std::min(s, py);
            e = std::max(e, py);
        }
    }
}

void DisplayWriters::extendMark(double x, double y, int32_t h) {
    const int32_t px = toInt(std::floor(x + 0.5));
    const int32_t py = toInt(std::floor(y + 0.5));
    if (px < 0 || px >= kColumnEntries) return;
    // In the upper half the lowest marked row wins, in the lower half the highest. The + 2 keeps a
    // mark on row 0 distinct from the empty value 0.
    if (py < h / 2)
        marksUp()[px] = std::max(marksUp()[px], py + 2);
    else
        marksDown()[px] = std::min(marksDown()[px], py);
}

void DisplayWriters::drawLine(double x0, double y0, double x1, double y1, bool mark, int32_t h) {
    // A step covers at most one column, and a vertical line still gets one step; 3.2 columns take
    // 4 steps of 0.8. The loop starts at s = 1 because callers have already placed the first
    // point.
    const int32_t steps = std::max<int32_t>(1, toInt(std::ceil(std::fabs(x1 - x0))));
    for (int32_t s = 1; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        const double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        if (mark)
            extendMark(x, y, h);
        else
            extendPoint(x, y);
    }
}

bool DisplayWriters::drawTrace(const int32_t* values, const int32_t* marks, int32_t n, int32_t k, int32_t w,
                               int32_t h) {
    w = std::min(w, kLargestWidth);
    // Clearing comes before the argument checks, so a rejected trace leaves empty columns and not
    // the previous picture.
    resetColumns(std::max(w, 0));
    if (w < 2 || h < 8 || n < 1 || values == nullptr) return false;
    const double scale = static_cast<double>(w - 1) / n;
    double px = 0.0, py = waveRow(values[0], h);
    extendPoint(px, py);
    for (int32_t i = 1; i < n; ++i) {
        const double x = i * scale, y = waveRow(values[i], h);
        drawLine(px, py, x, y, false, h);
        px = x;
        py = y;
    }
    if (marks != nullptr) {
        // Successive marks at most 2^k values apart are joined along the wave itself: with k = 3,
        // marks at 8 and 16 are joined, while 8 and 24 with none between stay separate.
        const int32_t spacing = 1 << std::clamp(k, 0, 8);
        int32_t last = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (marks[i] == 0) continue;
            const double x = i * scale, y = waveRow(values[i], h);
            extendMark(x, y, h);
            if (last >= 0 && i - last <= spacing) {
                for (int32_t j = last; j < i; ++j)
                    drawLine(j * scale, waveRow(values[j], h), (j + 1) * scale, waveRow(values[j + 1], h),
                             true, h);
            }
            last = i;
        }
    }
    return true;
}

bool DisplayWriters::drawSpectrum(const float* bins, int32_t count, int32_t w, int32_t h) {
    w = std::min(w, kLargestWidth);
    resetColumns(std::max(w, 0));
    if (w < 2 || h < 8 || count < 1 || bins == nullptr) return false;
    const double scale = static_cast<double>(w - 1) / count;
    double m1 = 0.0, m2 = 0.0;  // the two bins before
    double px = 0.0, py = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double re = bins[2 * i], im = bins[2 * i + 1];
        double m = 0.5 * std::sqrt(re * re + im * im);
        // A non-finite bin counts as 0, or it would also spoil the next two sums through m1 and
        // m2.
        if (!std::isfinite(m)) m = 0.0;
        const double sum = m2 + m1 + m;
        // A sum of 1.1e8 gives level 0, the top row, and each factor of 10 below adds 0.2222, so
        // the bottom comes 4.5 decades down. The 1e-35 keeps the logarithm finite for a zero sum.
        double level = -0.09650988 * std::log(sum * 9.090909e-9 + 1e-35);
        level = std::clamp(level, 0.0, 2.0);
        // The cap h - 1.1 rounds to h - 1.125 in eighths, so the extra row extendPoint may touch
        // is at most h - 1.
        const double y = std::min(level * h, h - 1.1);
        const double x = i * scale;
        if (i == 0)
            extendPoint(x, y);
        else
            drawLine(px, py, x, y, false, h);
        px = x;
        py = y;
        m2 = m1;
        m1 = m;
    }
    return true;
}

int32_t DisplayWriters::columnWords(int32_t x, bool marks, uint16_t* out) const {
    const auto at = [&](int a) {
        const int32_t v = columns_[a][x];
        return marks ? std::clamp(v, 0, 32767) : v;
    };
    int32_t so = at(0), sm = at(1), si = at(2), ei = at(3), em = at(4), eo = at(5);
    // Missing bands borrow from a neighbour, and ends are sent one past the last row. With only an
    // outer band over rows 4 to 9 the words are 4, 4, 4, 5, 5, 10. An empty column yields 9999
    // three times, then 10000 three times.
    if (sm == kNoStart) sm = so;
    if (si == kNoStart) si = sm;
    if (ei == 0) ei = si;
    if (em == 0 && eo == 0) {
        em = eo = ei;
    } else if (em == 0) {
        em = ei != 0 ? ei : eo;
    } else if (eo == 0) {
        eo = em;
    }
    if (ei == 0) ei = em;
    if (si == 0) si = ei;
    if (sm == 0) sm = si;
    if (so == 0) so = sm;
    out[0] = word16(so);
    out[1] = word16(sm);
    out[2] = word16(si);
    out[3] = word16(ei + 1);
    out[4] = word16(em + 1);
    out[5] = word16(eo + 1);
    if (!marks) return 6;
    // Marks of the column to the left are merged in; column 0 is compared with itself.
    const int32_t before = x > 0 ? x - 1 : 0;
    out[6] = word16(std::max(columns_[6][before], columns_[6][x]));
    out[7] = word16(std::min(columns_[7][before], columns_[7][x]));
    return 8;
}

bool DisplayWriters::readRing(OldSamples& ring, int slot, int32_t n, double back) {
    if (n < 1 || n > kWorkFloats) return false;
    OldSamples::ReadScope scope(ring, slot);
    const int32_t s = ringStepOf(ring);
    // Samples lie s entries apart, so n = 8192 with s = 2 needs 16384 entries. Each false return
    // comes before the first write, and work_ then keeps its old contents.
    if (scope.length() / s < n) return false;
    const int64_t end =
        static_cast<int64_t>(ring.readerPosition(slot)) - static_cast<int64_t>(std::llround(back));
    const int64_t first = end - static_cast<int64_t>(n) * s;
    float* w = work_.data();
    for (int32_t j = 0; j < n; ++j)
        w[j] = static_cast<float>(2 * s * scope.sample(first + static_cast<int64_t>(j) * s));
    return true;
}

void DisplayWriters::transformWork(int order) {
    // The size is set before windowValues() is read, so that the window belongs to this order.
    analyser_.setSizeBits(order);
    windowed_transform(order, analyser_.windowValues(), work_.data(), context_.context().fftWork);
}

int32_t DisplayWriters::writeWave(PWave& wave, int slot, int32_t w, int32_t h) {
    w = std::clamp(w, 0, kLargestWidth);
    // Too small an area returns 0, no columns at all; a bad slot or a failed read returns w with
    // cleared columns, an empty picture.
    if (w < 2 || h < 8) {
        resetColumns(w);
        return 0;
    }
    PWave::Picture picture;
    if (!validSlot(slot)) {
        resetColumns(w);
        return w;
    }
    picture.first = trace(0);
    picture.second = trace(1);
    picture.length = std::clamp(wave.samplesPerStep(), 0, kTraceValues);
    const bool read = picture.length > 0 && wave.readPicture(slot, displayDelay, picture);
    if (!read) {
        resetColumns(w);
        return w;
    }
    drawTrace(trace(0), picture.dual ? trace(1) : nullptr, picture.count, picture.ratioShift, w, h);
    return w;
}

int32_t DisplayWriters::writeLevelHistory(PDcWave& history, int, int32_t w, int32_t h) {
    w = std::clamp(w, 0, kLargestWidth);
    if (w < 2 || h < 8) {
        resetColumns(w);
        return 0;
    }
    float* window[4] = {curve_.data(), curve_.data() + PDcWave::kMaxPoints, nullptr, nullptr};
    const int32_t points =
        std::clamp(history.readWindow(window), 0, static_cast<int32_t>(PDcWave::kMaxPoints));
    int32_t* levels = trace(0);
    int32_t* marks = trace(1);
    // Levels of 1.0 reach the top of the trace, as a full-scale sample's would.
    for (int32_t i = 0; i < points; ++i) {
        // The clamp to 2.0 caps the result at 65536, inside waveRow's 400000 limit, so an
        // excessive level sticks to the edge and does not jump to the middle.
        levels[i] = toInt(std::clamp(static_cast<double>(finite(window[0][i])), -2.0, 2.0) * 32768.0);
        marks[i] = finite(window[1][i]) != 0.0f ? 1 : 0;
    }
    if (points < 1)
        resetColumns(w);
    else
        drawTrace(levels, marks, points, 0, w, h);
    return w;
}

int32_t DisplayWriters::writeMpx(PMpx& mpx, int slot, int32_t w, int32_t h) {
    w = std::clamp(w, 0, kLargestWidth);
    resetColumns(w);
    if (w < 2 || h < 8) return 0;
    OldSamples* ring = mpx.getSource();
    if (ring == nullptr || !validSlot(slot)) return w;
    const int order = std::clamp(nearest_window_order(mpx.samplesPerStep()), 1, kMeterOrder);
    const int32_t n = 1 << order;
    const double r = ringRateOf(*ring);
    const int32_t s = ringStepOf(*ring);
    // Counted in ring entries. With n = 8192, s = 1 and no delay this is 8448, and as readRing
    // steps back another n, the block covers 16640 to 8449 entries before the read position.
    const double back = displayDelay == 0.0f ? static_cast<double>(n + 256) * s
                                             : r * displayDelay + static_cast<double>(n) * s;
    if (!readRing(*ring, slot, n, back)) return w;
    transformWork(order);
    // Bins above the bandwidth are left out: 60000 at a rate of 192000 gives 0.3125, so 2560 of
    // 8192 are drawn.
    const double share = r > 0.0 ? std::min(0.5, mpx.getBandwidth() / r) : 0.5;
    const int32_t count = toInt(n * share);
    drawSpectrum(work_.data(), std::clamp(count, 0, n / 2), w, h);
    return w;
}

void DisplayWriters::writeWaterfall(PSpectrum& spectrum, int slot, int32_t w, int32_t h) {
    liveWordCount = 0;
    const int32_t channel = spectrum.getChannel();
    if (channel < 0 || w < 1 || !validSlot(slot)) return;
    w = std::min(w, kLargestWidth);
    const float peak = finite(spectrum.recentPeak(slot, w));
    const double norm = 1.0 / std::max(512.0, static_cast<double>(peak));
    const int32_t e = kWaterfallValues;
    // One row stands for f values. For w = 1023 and h = 136, f = 513 / 128 = 4 needs 66 words a
    // column, 67518 in all, which is too many; f = 5 needs 53 and fits.
    int32_t f = h >= 9 ? (e + 1) / (h - 8) : e + 1;
    f = std::max(f, 1);
    // Fewer rows until every column fits.
    const auto words = [&](int32_t ff) { return int64_t{w} * (1 + (e / ff + 2) / 2); };
    while (words(f) > kLiveWords) ++f;
    const int32_t n = e / f;
    for (int32_t x = 0; x < w; ++x) {
        float frame[SpectrumSource::kFrameBins];
        int32_t length = 0;
        const bool got =
            spectrum.readFrame(slot, channel, w - 1 - x, frame, SpectrumSource::kFrameBins, &length);
        liveWords[static_cast<size_t>(liveWordCount++)] = word16(n);
        uint8_t bytes[kWaterfallValues + 2];
        for (int32_t k = 0; k <= n; ++k) {
            double v = 0.0;
            // Row 0 takes the highest value and each further row lies f lower; a short frame
            // repeats its last value.
            const int32_t index = std::min(e - k * f, length - 1);
            if (got && index >= 0) v = finite(frame[index]);
            // The fourth root lifts weak values: a product of 1/16 gives 0.5 and byte 128, while 1
            // or more gives 255.
            const double root = std::sqrt(std::sqrt(std::max(0.0, f * v * norm)));
            bytes[k] = static_cast<uint8_t>(static_cast<int32_t>(std::min(1023.0, 1024.0 * root)) / 4);
        }
        int32_t count = n + 1;
        // Bytes go out in pairs, so an odd count repeats the last row. At n = 512 this uses the
        // array up to its last element.
        if (count % 2 != 0) {
            bytes[count] = bytes[count - 1];
            ++count;
        }
        // The earlier row in the low byte.
        for (int32_t k = 0; k < count; k += 2)
            liveWords[static_cast<size_t>(liveWordCount++)] =
                static_cast<uint16_t>(bytes[k] | bytes[k + 1] << 8);
    }
}

void DisplayWriters::restartRf(PRf& rf) {
    constexpr int32_t kEntries = RfDisplaySource::kCurveEntries;
    float* curves = curve_.data();
    // The curves read here are dropped; the read is made so that rfMarker_ passes what has already
    // arrived.
    if (RfDisplaySource* source = rf.getSource())
        source->readCurvesSince(rfMarker_, curves, curves + kEntries);
}

void DisplayWriters::writeRf(PRf& rf, int32_t w, int32_t h) {
    liveWordCount = 0;
    w = std::clamp(w, 0, kLargestWidth);
    if (w < 1) return;
    for (int32_t i = 0; i < w; ++i) {
        // The distance from the centre on a scale of -170 to 170. The branches meet at limits 15
        // and 30 and reach 40 at 152.5, beyond which the limit is 0 again.
        const double d = std::fabs(340.0 * i / w - 170.0);
        double limit = 0.0;
        if (d <= 74.0)
            limit = 0.0;
        else if (d <= 107.5)
            limit = 0.44776118 * (d - 74.0);
        else if (d <= 124.0)
            limit = 15.0 + 0.90909094 * (d - 107.5);
        else if (d <= 152.5)
            limit = 30.0 + 0.3508772 * (d - 124.0);
        liveWords[static_cast<size_t>(liveWordCount++)] = word16(toInt(limit * 0.02 * h + 0.5));
    }
    constexpr int32_t kEntries = RfDisplaySource::kCurveEntries;
    float* curves = curve_.data();
    std::fill(curves, curves + 2 * kEntries, 0.0f);
    if (RfDisplaySource* source = rf.getSource())
        source->readCurvesSince(rfMarker_, curves, curves + kEntries);
    for (int32_t i = 0; i < w; ++i) {
        const double p = (static_cast<double>(i) / w - 0.5) * 272.0;
        const int32_t k = toInt(std::floor(p));
        const double fraction = p - k;
        // The curves cover -122 to 122 while p starts at -136; columns outside send h twice,
        // keeping two words for each.
        if (k < -122 || k > 122) {
            liveWords[static_cast<size_t>(liveWordCount++)] = word16(h);
            liveWords[static_cast<size_t>(liveWordCount++)] = word16(h);
            continue;
        }
        const int32_t a = k + 122, b = std::min(a + 1, kEntries - 1);
        for (int c = 0; c < 2; ++c) {
            const float* curve = curves + c * kEntries;
            const double va = finite(curve[a]), vb = finite(curve[b]);
            // A value of 1 gives row 0 and each factor of 10 below adds 0.4 of the height. The
            // floor keeps the logarithm finite; values well above 1 give negative rows.
            const double x = std::max(0.0001, va + (vb - va) * fraction);
            liveWords[static_cast<size_t>(liveWordCount++)] =
                word16(-toInt(std::log(x) * 0.17371778 * h + 0.5));
        }
    }
}

int32_t DisplayWriters::bandMeterOfWork(float rate, float offset, int32_t at) {
    transformWork(kMeterOrder);
    const float* bins = work_.data();
    liveWords[static_cast<size_t>(at)] = kMeterBands;
    const double base = 96000.0 / rate;
    for (int32_t i = -1; i <= 31; ++i) {
        // At a rate of 48000 base is 2, so i = 3 sums bins 4 to 6. From i = 0 on, a band reaches
        // two thirds of an octave above its lower edge and overlaps the next; 4095 is the last bin
        // in work_.
        const int32_t lo = toInt(std::min(4095.0, base * std::exp2(std::max(i, 0) / 3.0)));
        const int32_t hi = toInt(std::min(4095.0, base * std::exp2((i + 2) / 3.0)));
        double energy = 0.0;
        for (int32_t j = std::max(lo, 0); j <= hi; ++j) {
            const double re = bins[2 * j], im = bins[2 * j + 1];
            energy += re * re + im * im;
        }
        if (!std::isfinite(energy)) energy = 0.0;
        // The + 1 turns silence into log(1) = 0. Steps are 1/32: with offset 84, a root of 1e7
        // gives 96.71 - 84 = 12.71 and is sent as 407.
        const double v =
            std::min(32767.0, std::max(0.0, 6.0 * std::log(std::sqrt(energy) + 1.0) - offset) * 32.0 + 0.5);
        liveWords[static_cast<size_t>(at + 2 + i)] = word16(toInt(v));
    }
    return kMeterWords;
}

int32_t DisplayWriters::bandMeter(OldSamples* ring, int slot, float offset, int32_t at) {
    if (at < 0 || at + kMeterWords > kLiveWords) {
        // When the meter does not fit, a lone 0 still announces no bands, as long as one word is
        // left.
        if (at >= 0 && at < kLiveWords) {
            liveWords[static_cast<size_t>(at)] = 0;
            return 1;
        }
        return 0;
    }
    const double r = ring != nullptr && validSlot(slot) ? ringRateOf(*ring) : 0.0;
    if (r <= 0.0) {
        liveWords[static_cast<size_t>(at)] = 0;
        return 1;
    }
    const int32_t s = ringStepOf(*ring);
    const double back = displayDelay == 0.0f ? static_cast<double>(kMeterSamples + 256) * s
                                             : r * displayDelay + static_cast<double>(kMeterSamples) * s;
    // Too little history is metered as silence, so the reply still has all kMeterWords words.
    if (!readRing(*ring, slot, kMeterSamples, back))
        std::fill(work_.data(), work_.data() + kMeterSamples, 0.0f);
    return bandMeterOfWork(static_cast<float>(r), offset, at);
}

void DisplayWriters::writeMultiband(PMbBands& element, int slot, int32_t w, int32_t h, bool full) {
    liveWordCount = 0;
    BandDisplaySource* source = element.getSource();
    const int32_t bands = source != nullptr ? std::clamp(source->bandCount(), 0, 64) : 0;
    const bool second = full && source != nullptr && source->hasOutputCurve();
    liveWords[0] = full ? (second ? 2 : 1) : 0;
    liveWords[1] = full ? word16(bands) : 0;
    liveWordCount = 2;
    w = std::clamp(w, 0, kLargestWidth);
    h = std::max(h, 0);
    if (full && source != nullptr) {
        const int32_t e = std::clamp(source->fftSize(), 0, 2 * kWorkFloats);
        // NaN must be replaced here: it never equals itself, so the comparison below would rebuild
        // the column table on each call.
        const float rate = finite(source->sampleRate());
        if (rate != tableRate_ || w != tableWidth_ || e != tableLength_) {
            tableRate_ = rate;
            tableWidth_ = w;
            tableLength_ = e;
            for (int32_t j = 0; j < e / 2; ++j) {
                const double f = std::clamp(static_cast<double>(j) * rate / e, 1.0, 24000.0);
                // Maps 10 to 24000 onto the width logarithmically: about 490 falls in the middle,
                // 24000 on w, which the drawing loop skips, and less than 10 gets -1.
                binColumn_[static_cast<size_t>(j)] =
                    f >= 10.0 ? toInt((std::log(f) - std::log(10.0)) * w / std::log(2400.0) + 0.5) : -1;
            }
        }
        bool anyShown = false;
        for (int32_t b = 0; b < bands; ++b) anyShown = anyShown || source->bandHighlight(b) != 0;
        const double divisor = std::max(static_cast<double>(finite(source->spectrumDivisor())), 0.0001);
        float* rows = curve_.data();
        for (int curve = 0; curve < (second ? 2 : 1); ++curve) {
            for (int32_t b = 0; b < bands; ++b) {
                // A band is written whole or not at all; at w = 1023 it takes 1024 words, so 63
                // bands fit. Returning here also leaves out the meters.
                if (!room(1 + w)) return;
                liveWords[static_cast<size_t>(liveWordCount++)] =
                    !anyShown || source->bandHighlight(b) != 0 ? 1 : 0;
                const float* mag = source->bandSpectrum(b);
                const float* gain = curve == 1 ? source->bandGain(b) : nullptr;
                std::fill(rows, rows + w, -1.0f);
                int32_t lastColumn = -1;
                for (int32_t j = 0; mag != nullptr && j < e / 2; ++j) {
                    const int32_t c = binColumn_[static_cast<size_t>(j)];
                    if (c < 0 || c >= w) continue;
                    double level = finite(mag[j]) / divisor;
                    if (curve == 1) level *= gain != nullptr ? finite(gain[j]) : 1.0;
                    // The height spans 48 dB: level 0.5 at h = 240 gives 30.1 - 0.5 = 29.6, sent
                    // as 29.
                    double y = level > 0.0 ? -20.0 * std::log10(level) * h / 48.0 - 0.5 : h;
                    y = std::clamp(y, 0.0, static_cast<double>(h));
                    // Where several bins share a column the loudest, with the smallest row, wins;
                    // -1 means no bin so far.
                    if (rows[c] < 0.0f || y < rows[c]) rows[c] = static_cast<float>(y);
                    // Low bins can lie more than a column apart; the columns skipped are filled
                    // along a straight line between both rows.
                    if (lastColumn >= 0 && c > lastColumn + 1) {
                        for (int32_t x = lastColumn + 1; x < c; ++x)
                            rows[x] = static_cast<float>(rows[lastColumn] + (y - rows[lastColumn]) *
                                                                                (x - lastColumn) /
                                                                                (c - lastColumn));
                    }
                    lastColumn = std::max(lastColumn, c);
                }
                for (int32_t x = 0; x < w; ++x)
                    liveWords[static_cast<size_t>(liveWordCount++)] =
                        word16(rows[x] < 0.0f ? h : toInt(rows[x]));
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        const int32_t written =
            bandMeter(source != nullptr ? source->meterRing(k) : nullptr, slot, 84.0f, liveWordCount);
        if (written == 0) return;
        liveWordCount += written;
    }
}

void DisplayWriters::writePeq(PPeq& peq, int slot, bool full) {
    liveWordCount = 0;
    const int32_t range = peq.displayRange();
    liveWords[0] = word16(range);
    liveWords[1] = peq.noSlopeLimit();
    liveWordCount = 2;
    liveWordCount +=
        bandMeter(peq.meterRing(), slot, 108.0f - 4.0f * static_cast<float>(range), liveWordCount);
    const int32_t bands = full ? std::clamp(peq.bandCount(), 0, PeqBands::kMaxBands) : 0;
    liveWords[static_cast<size_t>(liveWordCount++)] = word16(bands);
    if (!full) return;
    // Rounded to 1/512 and shifted by 32768: 1.0 becomes 512 - 32768 = -32256 and is sent as
    // 33280, 0.0 as 32768.
    for (int32_t b = 0; b < bands; ++b)
        liveWords[static_cast<size_t>(liveWordCount++)] =
            word16(toInt(finite(peq.band(b)) * 512.0 + 0.5) - 32768);
    // The element's own point count, else the engine's, else the writer's.
    const int32_t own = peq.pointCount(), engine = peq.enginePointCount();
    const int32_t wanted = own >= 1 ? own : engine >= 1 ? engine : kPeqPoints;
    const PeqBands curve = peq.curve();
    for (const float rate : {44100.0f, 48000.0f}) {
        // As many points as the curve buffer and the words left take.
        const int32_t words = kLiveWords - liveWordCount - 1;
        // One word is kept for the count, and two points make one value. The lower limit of 2 can
        // still exceed what is left, which the room check catches.
        const int32_t points = std::clamp(wanted, 2, std::max(2, std::min(kPeqLargestPoints, 2 * words)));
        curves_.buildBandCurve(curve, rate, points, curve_.data(), peq.noSlopeLimit());
        const int32_t values = points / 2;
        if (!room(1 + values)) return;
        liveWords[static_cast<size_t>(liveWordCount++)] = word16(values);
        for (int32_t i = 0; i < values; ++i)
            liveWords[static_cast<size_t>(liveWordCount++)] =
                word16(toInt(finite(curve_[static_cast<size_t>(i)]) * 512.0 + 0.5) - 32768);
    }
}

}  // namespace brevant
