// Block statistics: one point per 1024 base-rate samples for every time
// graph of the history set, and the small measures it uses.  Audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/history_set.h"
#include "core/host/ring_probe.h"
#include "core/track_helpers.h"
#include "platform/threads/block_timer.h"

namespace brevant {

struct ThreadLoad {
    float load = 0.0f;
    float median = 0.0f;
};

// Over the timer's 128 periods (those with busy or idle time): busy share,
// and the share built from the histogram medians of busy and idle.  Returns
// the number of counted periods.  Reads the timer only (its owner thread
// keeps writing it).
int measureThreadLoad(const BlockTimer& timer, ThreadLoad& out);

// Where the graphs sit in the history set's table: the chain stages'
// graphs first, then loudness reference, sound-card fill, peaks, multiplex
// peaks, meter, FM hiss, processor load and the chain's two counters.
struct StatisticsLayout {
    static constexpr int kPeakTracks = 6;
    static constexpr int kLoadTracks = 11;  // 7 workers of B, 2 of A, timer B, timer A
    static constexpr int kTailTracks = 2;
    static constexpr int kMpxPeakTracks = 3;
    static constexpr int kSoundcardTracks = 5;
    static constexpr int kLoadFirst = HistorySet::kTracks - kTailTracks - kLoadTracks;
    static constexpr int kFmHissTrack = kLoadFirst - 1;
    static constexpr int kMeterTrack = kFmHissTrack - 1;
    static constexpr int kMpxPeakFirst = kMeterTrack - kMpxPeakTracks;
    static constexpr int kPeakFirst = kMpxPeakFirst - kPeakTracks;
    static constexpr int kSoundcardFirst = kPeakFirst - kSoundcardTracks;
    static constexpr int kLoudnessTrack = kSoundcardFirst - 1;
    static constexpr int kStageTracks = kLoudnessTrack;  // 0 .. kStageTracks - 1
    static constexpr int kTailFirst = kLoadFirst + kLoadTracks;
    // The analysis rings of the peak tracks: input, processed input and host
    // output, left then right.
    static constexpr int kPeakRings[kPeakTracks] = {0, 2, 12, 1, 3, 13};
    // Sound-card slots of the fill tracks: inputs 2, 3, then outputs 4, 0, 1.
    static constexpr int kSoundcardSlots[kSoundcardTracks] = {2, 3, 4, 0, 1};
};

// Readings of objects the statistics do not own: the chain's stages, the
// meter, the multiplex and the devices.  Each is asked once per tick, on
// the audio thread; false means the source does not exist (yet) and its
// track gets no point (the sound-card tracks then show status -3).
class StatisticsSources {
public:
    virtual ~StatisticsSources() = default;
    // The stage graphs 0 .. kStageTracks - 1 in table order, with the resets
    // the stages define (lowest gains back to 1, read marks).
    virtual void appendStageTracks(HistorySet& /*history*/, float /*tick*/) {}
    // Metering::readLevel: level and fill.
    virtual bool readMeter(float& /*level*/, float& /*fill*/) { return false; }
    // The meter record's value and gain; the source then resets them to 0 and 1.
    virtual bool takeMeterRecord(float& /*value*/, float& /*gain*/) { return false; }
    // The three multiplex peaks and the composite factor.
    virtual bool mpxPeaks(float (&/*peaks*/)[3], float& /*compositeFactor*/) { return false; }
    // The FM hiss stage's residual.
    virtual bool fmHissResidual(float& /*residual*/) { return false; }
    // The chain record of two counters.
    virtual bool chainCounters(float (&/*counters*/)[2]) { return false; }
    // AudioRecorder::bufferLevel of a slot's recorder: ring length / 2 and
    // valid samples / 2, in seconds; false without an open recorder.
    virtual bool recorderLevel(int /*slot*/, float& /*length*/, float& /*fill*/) { return false; }
    // AudioPlayer::bufferLevel of a slot's player: buffer length and lowest
    // fill since the last query, and the device timing value; false when not running.
    virtual bool playerLevel(int /*slot*/, float& /*length*/, float& /*lowestFill*/, float& /*timing*/) {
        return false;
    }
};

// SoundcardSet::inputFill and outputFill over the sources: status -1 and the
// level when the slot's device answers, else status -3 (level 0).
int inputFill(StatisticsSources& sources, int slot, float& level);
int outputFill(StatisticsSources& sources, int slot, float& level, float& timing);

// Metering::readLevel's arithmetic: the meter's sum of squares over `count`
// blocks of 1024 samples and its expected block count.
struct MeterTotals {
    double sumSquares = 0.0;
    int32_t count = 0;
    int32_t expected = 0;
};
float meterLevel(const MeterTotals& totals, float& fill);

struct StatisticsInputs {
    float rateMultiplier = 1.0f;                      // D
    float baseRate = 0.0f;                            // F
    ThreadLoad loads[StatisticsLayout::kLoadTracks];  // timer A is measured here
    const BlockTimer* timerA = nullptr;
    AnalysisSet* analysis = nullptr;
    RingProbeTable* probes = nullptr;
    float outputScale = 1.0f;  // framework B's first value
    float zoom = 1.0f;
    StatisticsSources* sources = nullptr;  // null: none of them
    float fmHissPeak = 1e-6f;              // decays by 0.95 per tick
};

// Advances the tick by frames / D; at 1024 appends one point to each track
// it owns.  True when a point was appended.
bool blockStatistics(HistorySet& history, int frames, StatisticsInputs& in);

}  // namespace brevant
