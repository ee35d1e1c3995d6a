// The web remote's display writers: each display kind reduced to the
// numbers (liveWords) or the column spans (the column arrays) the live data
// reply sends.  The server owns one DisplayWriters and uses it under its
// request mutex; nothing here allocates after construction.
//
// Column spans: per pixel column the start rows SO, SM, SI and end rows EI,
// EM, EO of three nested bands (outer, middle, inner; kNoStart marks an
// empty start, 0 an empty end) and the marks RE (upper, empty 0) and RS
// (lower, empty kNoStart).  Points are placed with one-eighth-pixel
// precision; the weight table (row: the eighth of the row, entry: the
// eighth of the column) gives the intensity 0-3 of the four pixels around
// a point, (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1); intensity 1
// extends the outer band, 2 also the middle one, 3 all three.
//
// Every writer is bounded by its buffer: a payload that would not fit
// stops at the bound (the waterfall takes fewer rows first), and the word
// count says what was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/analysis/blackman_harris.h"
#include "engine/stage/aligned.h"
#include "engine/stage/stage_context.h"
#include "params/peq_param.h"

namespace brevant {

class OldSamples;
class PWave;
class PMpx;
class PDcWave;
class PSpectrum;
class PRf;
class PMbBands;
class PPeq;

constexpr int32_t kLiveWords = 65536;
constexpr int32_t kColumnEntries = 4096;
constexpr int32_t kWorkFloats = 8192;
constexpr int32_t kNoStart = 9999;
// Widths above this are not served.
constexpr int32_t kLargestWidth = 1023;
// The band meter's transform: 8,192 samples.
constexpr int32_t kMeterSamples = 8192;
constexpr int32_t kMeterOrder = 13;
constexpr int32_t kMeterBands = 33;
constexpr int32_t kMeterWords = kMeterBands + 1;
// The waterfall's rows from a frame of this many values.
constexpr int32_t kWaterfallValues = 512;
// PEQ curves sampled with this many points when neither the element nor its
// engine stage has a count; at most kPeqLargestPoints (half as many values
// and one more fill the curve buffer).
constexpr int32_t kPeqPoints = 1024;
constexpr int32_t kPeqLargestPoints = 2 * kWorkFloats;

// The weight table: [row eighth][column eighth][pixel].
using WeightTable = std::array<std::array<std::array<uint8_t, 4>, 8>, 8>;
const WeightTable& colour_table();

// The engine's band-curve routine (build_band_curve) as the PEQ display
// samples it: the levels of the bins of a `points`-point transform at the
// rate maxFrequency, as a stage running at that rate applies them.
class EngineBandCurve final : public BandCurveBuilder {
public:
    void buildBandCurve(const PeqBands& curve, float maxFrequency, int32_t points, float* out,
                        uint8_t mode) const override;
};

class DisplayWriters {
public:
    enum Band { kOuter = 0, kMiddle = 1, kInner = 2 };

    DisplayWriters();
    DisplayWriters(const DisplayWriters&) = delete;
    DisplayWriters& operator=(const DisplayWriters&) = delete;

    // ---- liveWords writers (liveWordCount: the words written) ----------

    // The spectrum waterfall of w columns, oldest first.
    void writeWaterfall(PSpectrum& spectrum, int slot, int32_t w, int32_t h);
    // The RF mask (w words), then two words a column.
    void writeRf(PRf& rf, int32_t w, int32_t h);
    // The RF record's traces start again (its click): what arrived before
    // now is not shown by the next record.
    void restartRf(PRf& rf);
    // The multiband curves and the two band meters.
    void writeMultiband(PMbBands& bands, int slot, int32_t w, int32_t h, bool full);
    // The PEQ range, mode, band meter, band values and curves.
    void writePeq(PPeq& peq, int slot, bool full);

    // ---- column writers: the columns drawn (0: a record without columns) --

    int32_t writeWave(PWave& wave, int slot, int32_t w, int32_t h);
    int32_t writeLevelHistory(PDcWave& history, int slot, int32_t w, int32_t h);
    int32_t writeMpx(PMpx& mpx, int slot, int32_t w, int32_t h);

    // ---- the parts (also for tests) --------------------------------------

    // All arrays of columns 0 .. w + 3 empty.
    void resetColumns(int32_t w);
    // The column arrays of a trace of n values (marks: n values or null,
    // one mark per 2^k values).  False (nothing drawn) for w < 2 or h < 8.
    bool drawTrace(const int32_t* values, const int32_t* marks, int32_t n, int32_t k, int32_t w, int32_t h);
    // The spectrum of `count` bins of the packed transform `bins` into the
    // column arrays.  False for w < 2 or h < 8.
    bool drawSpectrum(const float* bins, int32_t count, int32_t w, int32_t h);
    // The six (or, with marks, eight) words of column x, as the reply sends them.
    int32_t columnWords(int32_t x, bool marks, uint16_t* out) const;
    // The band meter of `ring` for a reader slot into liveWords[at ...];
    // returns the words written (1 without a ring or a rate; 34 else; 0
    // when it does not fit).
    int32_t bandMeter(OldSamples* ring, int slot, float offset, int32_t at);
    // The band meter of the kMeterSamples samples in the work area (rate r).
    int32_t bandMeterOfWork(float rate, float offset, int32_t at);

    // ---- the drawing state --------------------------------------------
    std::array<uint16_t, kLiveWords> liveWords{};
    int32_t liveWordCount = 0;
    // SO, SM, SI, EI, EM, EO, RE, RS.
    int32_t* start(int band) { return columns_[band]; }
    int32_t* end(int band) { return columns_[5 - band]; }
    int32_t* marksUp() { return columns_[6]; }
    int32_t* marksDown() { return columns_[7]; }
    const int32_t* column(int array) const { return columns_[array]; }
    float* work() { return work_.data(); }
    int32_t* trace(int k) { return traces_[k].data(); }
    BlackmanHarris& analyser() { return analyser_; }
    // The server's display delay in seconds (nothing sets it).
    float displayDelay = 0.0f;

    static constexpr int32_t kTraceValues = 65536;

private:
    void extendPoint(double x, double y);
    void extendMark(double x, double y, int32_t h);
    void drawLine(double x0, double y0, double x1, double y1, bool mark, int32_t h);
    // Reads n samples s apart, times 2s, ending `back` samples before the
    // slot's read position, into the work area; false when the ring holds
    // too few.
    bool readRing(OldSamples& ring, int slot, int32_t n, double back);
    // Windows and transforms work[0 .. 2^order - 1] in place.
    void transformWork(int order);
    bool room(int32_t words) const { return liveWordCount + words <= kLiveWords; }

    OwnedStageContext context_;
    BlackmanHarris analyser_;
    int32_t columns_[8][kColumnEntries + 8];
    AlignedArray<float> work_;
    std::array<AlignedArray<int32_t>, 2> traces_;
    AlignedArray<float> curve_;  // the multiband rows, PEQ curves
    uint32_t rfMarker_ = 0;      // the RF record's own marker of the current spectrum
    // The multiband column table and what it was built for.
    std::array<int32_t, kWorkFloats> binColumn_{};
    float tableRate_ = -1.0f;
    int32_t tableWidth_ = -1;
    int32_t tableLength_ = -1;
    EngineBandCurve curves_;
};

}  // namespace brevant
