// Block statistics tick, thread load, display scale, ring rates and the
// peak probe.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/host/block_statistics.h"
#include "core/host/ring_probe.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

void fillTimer(BlockTimer& t, int periods, float busy, float idle) {
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        t.busy[static_cast<size_t>(i)] = i < periods ? busy : 0.0f;
        t.idle[static_cast<size_t>(i)] = i < periods ? idle : 0.0f;
    }
}

TEST(ThreadLoad, EmptyTimerGivesZero) {
    BlockTimer t;
    fillTimer(t, 0, 0, 0);
    ThreadLoad l{5, 5};
    EXPECT_EQ(measureThreadLoad(t, l), 0);
    EXPECT_FLOAT_EQ(l.load, 0.0f);
    EXPECT_FLOAT_EQ(l.median, 0.0f);
}

TEST(ThreadLoad, SteadyLoadGivesItsShare) {
    struct Case {
        int periods;
        float busy, idle, load;
    };
    for (const Case& c : {Case{128, 300, 700, 0.3f}, Case{64, 500, 500, 0.5f}, Case{10, 900, 100, 0.9f}}) {
        BlockTimer t;
        fillTimer(t, c.periods, c.busy, c.idle);
        ThreadLoad l;
        EXPECT_EQ(measureThreadLoad(t, l), c.periods);
        EXPECT_NEAR(l.load, c.load, 1e-6);
        // Every value in bin 128: both median positions 127.5 or so, equal.
        EXPECT_NEAR(l.median, c.load, 0.01);
    }
}

TEST(ThreadLoad, MedianIgnoresRareSpikes) {
    BlockTimer t;
    fillTimer(t, 128, 100, 900);
    for (int i = 0; i < 4; ++i) {  // four long blocks
        t.busy[static_cast<size_t>(i)] = 20000;
        t.idle[static_cast<size_t>(i)] = 1;
    }
    ThreadLoad l;
    measureThreadLoad(t, l);
    EXPECT_GT(l.load, 0.4f);     // the mean sees the spikes
    EXPECT_LT(l.median, 0.15f);  // the median does not
}

// Half the periods exactly fill the bins below the upper half: the median
// position lies in the next occupied bin, not at the end of the lower one.
TEST(ThreadLoad, MedianPositionIsInTheBinThatPassesHalf) {
    BlockTimer t;
    fillTimer(t, 4, 1, 2);
    t.busy[2] = 3;
    t.busy[3] = 3;
    ThreadLoad l;
    EXPECT_EQ(measureThreadLoad(t, l), 4);
    EXPECT_FLOAT_EQ(l.load, 0.5f);
    // Busy mean 2: two values in bin 64, two in bin 192, h = 2: position 191.
    // Idle: all four in bin 128: position 127 + 2 / 4.
    const double b = 2.0 * 191.0, i = 2.0 * 127.5;
    EXPECT_NEAR(l.median, b / (b + i), 1e-5);
}

TEST(DisplayScale, Cases) {
    EXPECT_FLOAT_EQ(displayScale(1, 0.25f, 2.0f), 1.0f);
    EXPECT_NEAR(displayScale(2, 0.5f, 0.5f), 0.6667f, 1e-4);
    EXPECT_FLOAT_EQ(displayScale(1, 0.25f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(displayScale(0, 0.25f, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ(displayScale(7, 0.25f, 0.4f), 0.4f);
}

TEST(BlockStatistics, OnePointPer1024BaseRateSamples) {
    struct Case {
        float D, F;
        int hop;
        int points;
    };
    // 10 x 4096 host frames per case.
    for (const Case& c : {Case{1, 44100, 2048, 20}, Case{2, 48000, 4096, 20}, Case{4, 48000, 8192, 20},
                          Case{1, 44100, 100, 372}}) {
        HistorySet h;
        StatisticsInputs in;
        in.rateMultiplier = c.D;
        in.baseRate = c.F;
        const int total = (c.D == 1 && c.hop == 100) ? 409600 : 40960 * static_cast<int>(c.D);
        int points = 0;
        for (int done = 0; done + c.hop <= total; done += c.hop) points += blockStatistics(h, c.hop, in);
        // The surplus over 1024 is dropped: a point per ceil(1024 D / hop) calls.
        const int callsPerPoint = (1024 * static_cast<int>(c.D) + c.hop - 1) / c.hop;
        const int expected = total / c.hop / callsPerPoint;
        EXPECT_EQ(points, expected) << c.D << " " << c.hop;
        EXPECT_EQ(points, c.points);
        const HistoryTrack& load = h.track(StatisticsLayout::kLoadFirst);
        EXPECT_EQ(load.writeIndex.load(), points % HistoryTrack::kPoints);
        if (c.hop <= 1024) {
            EXPECT_NEAR(load.tickSeconds.load(), 1024.0f / c.F, 1024.0f / c.F * 0.1f);
        }
    }
}

// The last load track is timer A, measured at the tick; the one before it
// is the value passed in.
TEST(BlockStatistics, TimerAFillsTheLastLoadTrack) {
    BlockTimer timer;
    fillTimer(timer, 128, 300, 700);
    HistorySet h;
    StatisticsInputs in;
    in.baseRate = 44100;
    in.timerA = &timer;
    in.loads[StatisticsLayout::kLoadTracks - 2] = {0.6f, 0.5f};
    ASSERT_TRUE(blockStatistics(h, 1024, in));
    const HistoryTrack& a = h.track(StatisticsLayout::kLoadFirst + StatisticsLayout::kLoadTracks - 1);
    const HistoryTrack& b = h.track(StatisticsLayout::kLoadFirst + StatisticsLayout::kLoadTracks - 2);
    EXPECT_NEAR(a.values[0][0].load(), 0.3f, 1e-6);
    EXPECT_FLOAT_EQ(b.values[0][0].load(), 0.6f);
    EXPECT_FLOAT_EQ(b.values[1][0].load(), 0.5f);
}

TEST(BlockStatistics, TrackWrapsAfter2400Points) {
    HistorySet h;
    StatisticsInputs in;
    in.baseRate = 44100;
    in.loads[0] = {0.25f, 0.2f};
    for (int i = 0; i < 2400; ++i) ASSERT_TRUE(blockStatistics(h, 1024, in));
    const HistoryTrack& t = h.track(StatisticsLayout::kLoadFirst);
    EXPECT_EQ(t.writeIndex.load(), 0);
    in.loads[0] = {0.75f, 0.5f};
    blockStatistics(h, 1024, in);
    EXPECT_EQ(t.writeIndex.load(), 1);
    EXPECT_FLOAT_EQ(t.values[0][0].load(), 0.75f);
    EXPECT_FLOAT_EQ(t.values[1][0].load(), 0.5f);
    EXPECT_FLOAT_EQ(t.values[2][0].load(), -1.0f);
    EXPECT_FLOAT_EQ(t.values[0][2399].load(), 0.25f);
    EXPECT_NEAR(t.tickSeconds.load(), 1024.0f / 44100.0f, 1e-6);
    in.baseRate = 0;  // no base rate: the tick has no duration
    for (int i = 0; i < 1; ++i) blockStatistics(h, 1024, in);
    EXPECT_FLOAT_EQ(t.tickSeconds.load(), -1.0f);
}

TEST(BandMedian, HalfOfTheTotalAndEveryNinthCall) {
    BandHistogram h;
    EXPECT_FLOAT_EQ(bandMedian(h), 0.0f);  // an empty histogram
    h = BandHistogram{};
    h.bins[10] = 4;
    h.bins[20] = 6;
    h.total = 10;
    // half = 5: bins 0..20 summed (4 < 5 after bin 10), so 21 / 128.
    EXPECT_FLOAT_EQ(bandMedian(h), 21.0f / 128.0f);
    h.bins[10] = 100;  // a change shows only at the ninth call
    h.total = 106;
    for (int i = 1; i < 9; ++i) EXPECT_FLOAT_EQ(bandMedian(h), 21.0f / 128.0f) << i;
    EXPECT_FLOAT_EQ(bandMedian(h), 11.0f / 128.0f);
    // All in the last bin: (127 + 1) / 128.
    BandHistogram top;
    top.bins[127] = 3;
    top.total = 3;
    EXPECT_FLOAT_EQ(bandMedian(top), 1.0f);
}

TEST(MeterLevel, RmsOfTheBlocksAndFill) {
    // A full-scale sine's mean square is 32768^2 / 2 per sample.
    MeterTotals m;
    m.count = 40;
    m.expected = 43;
    m.sumSquares = 40.0 * 1024.0 * 32768.0 * 32768.0 / 2.0;
    float fill = 0.0f;
    EXPECT_NEAR(meterLevel(m, fill), 32768.0 / std::sqrt(2.0) * 1.70362e-4, 1e-4);
    EXPECT_NEAR(fill, 40.0f / 43.0f, 1e-6);
    MeterTotals none;  // no block yet: level 0, fill 0, no division by 0
    EXPECT_FLOAT_EQ(meterLevel(none, fill), 0.0f);
    EXPECT_FLOAT_EQ(fill, 0.0f);
}

// Sources with one device of each kind and every stage reading.
class FakeSources : public StatisticsSources {
public:
    void appendStageTracks(HistorySet& h, float t) override { h.track(0).append(0.5f, -1.0f, -1.0f, t); }
    bool readMeter(float& level, float& fill) override {
        level = 2.0f;
        fill = 1.0f;
        return true;
    }
    bool takeMeterRecord(float& value, float& gain) override {
        value = 32767.0f;
        gain = 0.75f;
        return true;
    }
    bool mpxPeaks(float (&peaks)[3], float& composite) override {
        peaks[0] = 51200.0f;
        peaks[1] = 25600.0f;
        peaks[2] = 0.0f;
        composite = 2.0f;
        return true;
    }
    bool fmHissResidual(float& residual) override {
        residual = hiss;
        return true;
    }
    bool chainCounters(float (&n)[2]) override {
        n[0] = 3.0f;
        n[1] = 4.0f;
        return true;
    }
    bool recorderLevel(int slot, float& length, float& fill) override {
        if (slot != 2) return false;
        length = 0.5f;
        fill = 0.25f;
        return true;
    }
    bool playerLevel(int slot, float& length, float& lowest, float& timing) override {
        if (slot != 0) return false;
        length = 1.0f;
        lowest = 0.5f;
        timing = 0.02f;
        return true;
    }
    float hiss = 0.5f;
};

float column(const HistoryTrack& t, int c) {
    const int i = (t.writeIndex.load() + HistoryTrack::kPoints - 1) % HistoryTrack::kPoints;
    return t.values[static_cast<size_t>(c)][static_cast<size_t>(i)].load();
}

TEST(BlockStatistics, SourcesFillTheirTracks) {
    using L = StatisticsLayout;
    HistorySet h;
    FakeSources src;
    StatisticsInputs in;
    in.baseRate = 44100;
    in.sources = &src;
    ASSERT_TRUE(blockStatistics(h, 1024, in));
    const float t = 1024.0f / 44100.0f;
    EXPECT_FLOAT_EQ(column(h.track(0), 0), 0.5f);
    // Loudness reference: 0.25 x level, and 10^(-1) / 0.7943282 at full fill.
    EXPECT_FLOAT_EQ(column(h.track(L::kLoudnessTrack), 0), 0.5f);
    EXPECT_NEAR(column(h.track(L::kLoudnessTrack), 2), 0.1f / 0.7943282f, 1e-6);
    // Sound-card slots 2, 3 (inputs), 4, 0, 1 (outputs); -3 without a device.
    const float rows[5][3] = {{1, -1, 0.25f}, {1, -3, 0}, {0, -3, 0}, {0.25f, -1, 0.02f}, {0, -3, 0}};
    for (int k = 0; k < L::kSoundcardTracks; ++k) {
        const HistoryTrack& tr = h.track(L::kSoundcardFirst + k);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(column(tr, c), rows[k][c]) << k << " " << c;
        EXPECT_FLOAT_EQ(tr.tickSeconds.load(), -1.0f);
    }
    EXPECT_FLOAT_EQ(column(h.track(L::kMpxPeakFirst), 0), 2.0f);  // 51200 x 1.953125e-5 x 2
    EXPECT_FLOAT_EQ(column(h.track(L::kMpxPeakFirst + 1), 0), 1.0f);
    EXPECT_NEAR(column(h.track(L::kMeterTrack), 0), 32767.0f * 3.051851e-5f, 1e-6);
    EXPECT_FLOAT_EQ(column(h.track(L::kMeterTrack), 2), 0.25f);
    EXPECT_FLOAT_EQ(column(h.track(L::kTailFirst), 0), 3.0f);
    EXPECT_FLOAT_EQ(column(h.track(L::kTailFirst + 1), 0), 4.0f);
    EXPECT_NEAR(h.track(L::kMeterTrack).tickSeconds.load(), t, 1e-7);

    // FM hiss: the peak follows the residual and decays by 0.95 per tick.
    EXPECT_FLOAT_EQ(column(h.track(L::kFmHissTrack), 0), 0.0f);  // residual = peak
    src.hiss = 0.25f;
    blockStatistics(h, 1024, in);
    EXPECT_NEAR(column(h.track(L::kFmHissTrack), 0), 1.0f - 0.25f / 0.475f, 1e-6);
    src.hiss = 0.0f;  // nothing left: 1
    blockStatistics(h, 1024, in);
    EXPECT_FLOAT_EQ(column(h.track(L::kFmHissTrack), 0), 1.0f);
}

// A residual that is not a number counts as none: the graph shows 1 for it
// and the peak goes on decaying, so a steady residual afterwards reads as
// usual (an infinite one held the peak at infinity, and the graph at 1, for
// good).
TEST(BlockStatistics, NonFiniteFmHissResidualLeavesThePeakAlone) {
    using L = StatisticsLayout;
    struct Case {
        const char* name;
        float bad;
    };
    const Case cases[] = {{"+inf", INFINITY}, {"-inf", -INFINITY}, {"nan", NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistorySet h;
        FakeSources src;
        StatisticsInputs in;
        in.baseRate = 44100;
        in.sources = &src;
        src.hiss = 0.5f;
        blockStatistics(h, 1024, in);  // peak 0.5
        src.hiss = c.bad;
        blockStatistics(h, 1024, in);
        EXPECT_FLOAT_EQ(column(h.track(L::kFmHissTrack), 0), 1.0f);
        EXPECT_TRUE(std::isfinite(in.fmHissPeak));
        // Back to a steady residual of 0.25: the peak 0.5 x 0.95^2 = 0.45125.
        src.hiss = 0.25f;
        blockStatistics(h, 1024, in);
        EXPECT_NEAR(column(h.track(L::kFmHissTrack), 0), 1.0f - 0.25f / 0.45125f, 1e-5);
        // After many ticks the peak has decayed to the residual: 0.
        for (int i = 0; i < 200; ++i) blockStatistics(h, 1024, in);
        EXPECT_NEAR(column(h.track(L::kFmHissTrack), 0), 0.0f, 1e-6);
    }
}

TEST(BlockStatistics, AbsentSourcesLeaveTheirTracksEmpty) {
    using L = StatisticsLayout;
    HistorySet h;
    StatisticsSources none;
    StatisticsInputs in;
    in.baseRate = 44100;
    in.sources = &none;
    ASSERT_TRUE(blockStatistics(h, 1024, in));
    for (int k : {0, L::kLoudnessTrack, L::kMpxPeakFirst, L::kMeterTrack, L::kFmHissTrack, L::kTailFirst})
        EXPECT_EQ(h.track(k).writeIndex.load(), 0) << k;
    // The devices answer "no device" (status -3) rather than nothing.
    EXPECT_EQ(h.track(L::kSoundcardFirst).writeIndex.load(), 1);
    EXPECT_FLOAT_EQ(h.track(L::kSoundcardFirst).values[1][0].load(), -3.0f);
    EXPECT_EQ(h.track(L::kLoadFirst).writeIndex.load(), 1);
}

TEST(PeakProbe, Cases) {
    OwnedStageContext owner;
    OldSamples ring(owner, 192000, 1);  // 24,000 samples
    const int32_t length = ring.historyLength();
    std::vector<float> v(static_cast<size_t>(length), 0.0f);
    v[static_cast<size_t>(length - 1000)] = -20000.0f;  // 1000 behind the write position
    ring.storeSamples(v.data(), length, 0.5f);
    RingProbe probe;
    probe.strideRate = 1.0f;  // back = 1 x 1024 + 256: covers the last 1280 .. 256
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 20000.0f);
    probe.strideRate = 0.0f;  // back = 256: the peak is older
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 0.0f);
    probe.strideRate = 1.0f;  // a zoom below 1 counts as 1
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 0.01f, false), 20000.0f);
    probe.strideRate = 2.0f;  // zoom 4: 2 / 4 rounds to 1
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 4.0f, false), 20000.0f);

    // Stride 4: the probed values are 4 apart, the result scaled by 4 and,
    // within the span limit, clamped to 16 bits.
    std::vector<float> w(static_cast<size_t>(length), 0.0f);
    for (int i = 0; i < length; i += 4) w[static_cast<size_t>(i)] = 30000.0f;
    ring.storeSamples(w.data(), length, 0.5f);
    probe.stride = 4;
    probe.strideRate = 0.0f;
    probe.referencePosition = 0;
    probe.spanLimit = 1 << 20;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 32767.0f);
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, true), 4 * 30000.0f);
    probe.spanLimit = 0;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 4 * 30000.0f);
    // The start lies 256 x 4 values behind the write position (0), so the
    // reference is 256 strides ahead of it: a limit of 256 still clamps.
    probe.spanLimit = 256;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 32767.0f);
    probe.spanLimit = 255;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 4 * 30000.0f);
    probe.stride = 1;  // stride 1 never clamps (values are 16-bit anyway)
    probe.spanLimit = 1 << 20;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 30000.0f);
}

TEST(PeakProbe, WrapsToTheRingStart) {
    OwnedStageContext owner;
    OldSamples ring(owner, 19200, 1);  // 2400 samples
    const int32_t length = ring.historyLength();
    std::vector<float> v(static_cast<size_t>(length) + 100, 0.0f);
    v[static_cast<size_t>(length + 10)] = 8000.0f;  // lands at position 10 after the wrap
    ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 0.5f);
    ASSERT_EQ(ring.writePosition(), 100);
    RingProbe probe;
    probe.strideRate = 0.0f;  // start = 100 - 256, wrapped: the 1024 steps pass the end
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 8000.0f);
}

// A ring stored while read and then left without readers reports no
// peak: what it holds is no longer the signal.
TEST(PeakProbe, RingWithoutReadersHasNoPeak) {
    OwnedStageContext owner;
    OldSamples ring(owner, 19200, 1);
    std::vector<float> v(static_cast<size_t>(ring.historyLength()), 0.0f);
    v[v.size() - 1000] = 12000.0f;
    ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 0.5f);
    RingProbe probe;
    probe.strideRate = 1.0f;
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 12000.0f);
    ring.detachReader();
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 0.0f);
    ring.attachReader();
    ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 0.5f);
    EXPECT_FLOAT_EQ(peakProbe(ring, probe, 1.0f, false), 12000.0f);
}

class AnalysisRings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        for (auto& c : contexts_) c.fftWork = alloc_fft_work_buffer();
        analysis_ = std::make_unique<AnalysisSet>(contexts_, &phase_);
    }
    void TearDown() override {
        analysis_.reset();
        for (auto& c : contexts_) free_fft_work_buffer(c.fftWork);
    }
    // One value 1000 samples behind the write position of ring `r`.
    void storePeak(int r, float value) {
        OldSamples& ring = analysis_->ring(r);
        std::vector<float> v(static_cast<size_t>(ring.historyLength()), 0.0f);
        v[v.size() - 1000] = value;
        ring.storeSamples(v.data(), static_cast<int32_t>(v.size()), 0.5f);
        probes_[static_cast<size_t>(r)].strideRate = 1.0f;  // probes 1280 .. 256 back
    }
    StageContext contexts_[7];
    PhaseRotationSettings phase_;
    std::unique_ptr<AnalysisSet> analysis_;
    RingProbeTable probes_;
};

TEST_F(AnalysisRings, RingRatesByRingAndStride) {
    for (RingProbe& p : probes_) p.stride = 2;
    setRingRates(*analysis_, probes_, 1000.0f, 2000.0f, 3000.0f, 4000.0f);
    for (int i = 0; i < AnalysisSet::kRings; ++i) {
        const float rate = i == 19                ? 1000.0f
                           : (i == 10 || i == 11) ? 4000.0f
                           : (i >= 16 && i <= 18) ? 3000.0f
                                                  : 2000.0f;
        EXPECT_FLOAT_EQ(probes_[static_cast<size_t>(i)].strideRate.load(), 2.0f * rate) << "ring " << i;
    }
}

// The six peak tracks take rings 0, 2, 4 (input, processed, host output
// left) and 1, 3, 5 (right), each peak / 2^15, limited to 1 unless the
// peak times the output scale reaches full scale, then to 16.
TEST_F(AnalysisRings, PeakTracksTakeTheirRingsAndClipLevel) {
    // The host output pair is on rings 12 and 13 (4 and 5 hold the input again).
    for (int r : {0, 1, 2, 3, 4, 5, 12, 13}) storePeak(r, 1024.0f * static_cast<float>(r + 1));
    HistorySet h;
    StatisticsInputs in;
    in.baseRate = 44100;
    in.analysis = analysis_.get();
    in.probes = &probes_;
    ASSERT_TRUE(blockStatistics(h, 1024, in));
    const int rings[6] = {0, 2, 12, 1, 3, 13};
    for (int k = 0; k < 6; ++k) {
        const HistoryTrack& t = h.track(StatisticsLayout::kPeakFirst + k);
        EXPECT_FLOAT_EQ(t.values[0][0].load(), 1024.0f * static_cast<float>(rings[k] + 1) / 32768.0f) << k;
        EXPECT_FLOAT_EQ(t.values[1][0].load(), -1.0f);
    }
    // A full-scale negative value probes as 65536: 2.0 shown only at the clip level 16.
    storePeak(0, -65536.0f);
    for (const auto& [scale, shown] : {std::pair{0.5f, 2.0f}, std::pair{0.25f, 1.0f}}) {
        in.outputScale = scale;
        ASSERT_TRUE(blockStatistics(h, 1024, in));
        const HistoryTrack& t = h.track(StatisticsLayout::kPeakFirst);
        EXPECT_FLOAT_EQ(t.values[0][t.writeIndex.load() - 1].load(), shown) << scale;
    }
}

}  // namespace
}  // namespace brevant
