// The stage tracks: the table, the workers' hand-over of plain stage fields
// (publishDisplays, in the stage's own step) and the points of a tick
// (appendStageTracks, the host's audio thread).  Neither allocates, locks
// or calls the system.
#include "core/chain/stage_tracks.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/chain/processing_chain.h"
#include "core/history_set.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/agc.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/stereo.h"
#include "dsp/path/stereo_boost.h"
#include "dsp/path/stereo_delay.h"
#include "dsp/path/vezo_ruva.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/rari_du_deri_duda.h"

namespace brevant {

namespace {

using O = ChainObject;
using L = StageTrackLayout;
constexpr auto kRelaxed = std::memory_order_relaxed;
// Bits 0 to 2 mark the columns a, b and c as used, bits 4 to 6 mark the same columns as gain
// reductions. kABC | kRC is 7 + 64 = 71, for example.
constexpr unsigned kA = 1, kAB = 3, kAC = 5, kABC = 7, kRA = 16, kRB = 32, kRC = 64;

// Limits a gain to 0..1: 1.5 gives 1 and -0.25 gives 0. Callers that show 1 minus the result
// therefore always get a reduction in 0..1, and a NaN gain shows as full reduction.
float unit(float g) {
    return g >= 0.0f ? std::min(g, 1.0f) : 0.0f;  // NaN gives 0
}

// The three multiband stages in their table order.
constexpr O kMultibandObjects[3] = {O::RavodudUrudezor, O::Multiband3, O::Multiband5};

// The order of the rows is the track numbering, and appendStageTracks finds its tracks by offsets
// from the layout's constants, so a row added or moved here must be matched there. The four AGC
// power rows take tracks 0 to 3, the six AGC band rows 4 to 9, and the left Compressor 10.
void fillTable(std::array<StageTrackInfo, StatisticsLayout::kStageTracks>& t) {
    int i = 0;
    // Shared by the two lambdas below: named fills it and row copies it into the table. The comma
    // between the two calls guarantees that order.
    char name[sizeof t[0].name];
    // columns: bit c for a used column, bit 4 + c for a gain reduction.
    const auto row = [&](O object, unsigned columns, O alternate = O::None) {
        StageTrackInfo& r = t[static_cast<size_t>(i++)];
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.object = object;
        r.alternate = alternate;
        // For kABC | kRA | kRB, which is 55, columns becomes 7 and reductions 55 >> 4 = 3, meaning
        // a and b.
        r.columns = static_cast<uint8_t>(columns & 7);
        r.reductions = static_cast<uint8_t>(columns >> 4);
    };
    const auto named = [&name](const char* format, auto... v) {
        // A name without values is copied through "%s", so a percent sign in it would be kept as
        // text and not read as a conversion.
        if constexpr (sizeof...(v) == 0)
            std::snprintf(name, sizeof name, "%s", format);
        else
            std::snprintf(name, sizeof name, format, v...);
    };
    const char* const side[2] = {"left", "right"};
    static constexpr const char* kAgcValues[4] = {"AGC power bass left", "AGC power bass right",
                                                  "AGC power highs left", "AGC power highs right"};
    for (const char* n : kAgcValues) named("%s", n), row(O::InputAgc, kAB);
    // Left and right alternate within each band, so a track is the group's first plus 2 * s + c.
    // Band 2 right has s = 1 and c = 1, offset 3.
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c) named("AGC band %d %s", s + 1, side[c]), row(O::InputAgc, kABC | kRC);
    for (int c = 0; c < 2; ++c) named("Compressor %s", side[c]), row(O::CompressorB, kABC | kRC);
    for (int c = 0; c < 2; ++c) named("Compressor 2 %s", side[c]), row(O::CompressorB2, kABC | kRC);
    // Bands count from 1 here and in the stage, so the offset is 2 * (b - 1) + c: band 10 right is
    // offset 19.
    for (int b = 1; b <= 10; ++b)
        for (int c = 0; c < 2; ++c)
            named("Multiband band %d %s", b, side[c]), row(O::Multiband10, kABC | kRA | kRB);
    for (int b = 1; b <= 7; ++b)
        for (int c = 0; c < 2; ++c) named("Noise gate band %d %s", b, side[c]), row(O::NoiseGate, kA | kRA);
    // The output passes' clip and the hole filler are no chain objects.
    for (int c = 0; c < 2; ++c) named("Clipper gain %s", side[c]), row(O::None, kA | kRA);
    for (int c = 0; c < 2; ++c) named("Clipper bass gains %s", side[c]), row(O::None, kAB | kRA | kRB);
    named("Stereo boost ratios"), row(O::StereoBoost, kAB);
    named("Stereo boost side ratio"), row(O::StereoBoost, kA);
    named("Stereo boost processed ratio"), row(O::StereoBoost, kA);
    static constexpr const char* kStereo[6] = {"Stereo measures 1",      "Stereo measures 2",
                                               "Stereo azimuth valid",   "Stereo azimuth detected",
                                               "Stereo azimuth applied", "Stereo azimuth new"};
    // The alternate names the second stage that can feed the same tracks. Here the tick picks
    // Stereo2 or Stereo by the history's boostPath; the de-esser and output AGC rows below are
    // shared in the same way.
    for (int k = 0; k < 6; ++k) named("%s", kStereo[k]), row(O::Stereo, k < 2 ? kAB : kA, O::Stereo2);
    named("Stereo delay added"), row(O::StereoDelay, kA);
    named("Stereo delay width"), row(O::StereoDelay, kAC | kRC);
    named("De-esser"), row(O::SmartDeesser, kA | kRA, O::AgcDeesser);
    for (int c = 0; c < 2; ++c) named("Bass AGC %s", side[c]), row(O::BassAgc, kAC | kRC);
    for (int c = 0; c < 2; ++c) named("Bass boost %s", side[c]), row(O::BassBoost, kAB);
    for (int p = 1; p <= 2; ++p)
        for (int c = 0; c < 2; ++c) named("Vezo Ruva %d %s", p, side[c]), row(O::TrueBass, kA);
    for (int c = 0; c < 2; ++c) named("Declipper %s", side[c]), row(O::DeclipWrapper, kAB);
    for (int c = 0; c < 2; ++c) named("Output AGC %s", side[c]), row(O::FinalAgc, kAC | kRC, O::Singleband);
    for (int c = 0; c < 2; ++c) named("Compressor SB2 %s", side[c]), row(O::CompressorA, kABC | kRC);
    for (int c = 0; c < 2; ++c) named("Compressor ICN2 %s", side[c]), row(O::CompressorA2, kABC | kRC);
    // Each enhancer band takes four rows, the usual pair and then the lowest pair, so its tracks
    // start at 4 * (b - 1). The right lowest row of band 2 is offset 4 + 2 + 1 = 7.
    for (int b = 1; b <= L::kMultibandBands; ++b) {
        for (int c = 0; c < 2; ++c)
            named("Enhancer band %d %s", b, side[c]), row(O::RavodudUrudezor, kABC | kRC);
        for (int c = 0; c < 2; ++c)
            named("Enhancer band %d lowest %s", b, side[c]), row(O::RavodudUrudezor, kA | kRA);
    }
    for (O o : {O::Multiband3, O::Multiband5})
        for (int b = 1; b <= L::kMultibandBands; ++b)
            for (int c = 0; c < 2; ++c)
                named("Multiband Compressor %d band %d %s", o == O::Multiband3 ? 3 : 5, b, side[c]),
                    row(o, kABC | kRC);
    for (int c = 0; c < 2; ++c) named("Hole filler MPEG %s", side[c]), row(O::None, kA);
    while (i < StatisticsLayout::kStageTracks) named("Unused %d", i), row(O::None, 0);
}

// Callers pass -1 for a column that has no reading this time.
void put(HistorySet& h, int track, float a, float b, float c, float t) {
    h.track(track).append(a, b, c, t);
}

// A Compressor's two display values and its lowest limiter gain (reset).
struct CompressorPoint {
    // The first two go to columns a and b. lowest is a gain in 0..1 where 1 means no reduction,
    // and column c usually shows 1 - lowest.
    float a, b, lowest;
};
// The exchange uses up the lowest gain, so this may be called only once per detector and tick. A
// lowest gain of 0.7 shows as a reduction of 0.3; a second call at once would find 1 and show 0.
CompressorPoint compressorPoint(Compressor& k, int c) {
    return {k.displayGain[c].load(kRelaxed), k.displayGainFirst[c].load(kRelaxed),
            unit(k.displayMinLimiterGain[c].exchange(1.0f, kRelaxed))};
}
// Turns the reduction into a gain so that both compressor kinds fill the same struct: 0.3 becomes
// a lowest gain of 0.7, which the callers turn back into 0.3.
CompressorPoint compressor2Point(Compressor2& k, int c) {
    const float reduction = k.takeActivity(c);
    return {k.minGainOf(c), k.minTotalGainOf(c), unit(1.0f - reduction)};
}

// The median of a Compressor's histogram of detector c, refilled when the
// ninth-call counter comes round.
float compressorMedian(const Compressor& k, int c, BandHistogram& h) {
    // On the other calls bandMedian works from the bins already held in h, which saves reading the
    // whole histogram each time.
    if (h.counter == 0) {
        int64_t total = 0;
        for (int i = 0; i < BandHistogram::kBins; ++i) {
            const auto v = static_cast<int64_t>(k.histogram[c][i].load(kRelaxed));
            h.bins[static_cast<size_t>(i)] = v;
            total += v;
        }
        // The bins and the count are separate relaxed loads and need not agree if the worker adds
        // meanwhile. The larger one is kept, so the total is never below the sum of the bins: a
        // sum of 1002 with a count of 1000 gives 1002.
        h.total = std::max<int64_t>(total, static_cast<int64_t>(k.histogramCount[c].load(kRelaxed)));
    }
    return bandMedian(h);
}

}  // namespace

const std::array<StageTrackInfo, StatisticsLayout::kStageTracks>& stageTrackTable() {
    // Built on the first call. The language runs this initialisation once even if threads arrive
    // together, and the table is constant afterwards.
    static const auto table = [] {
        std::array<StageTrackInfo, StatisticsLayout::kStageTracks> t{};
        fillTable(t);
        return t;
    }();
    return table;
}

StageDisplays::StageDisplays() {
    for (auto& s : sectionGain)
        for (auto& c : s)
            for (auto& v : c) v = 0.01f;
    for (int c = 0; c < 2; ++c) {
        bassGain[c] = 0.0f;
        finalGain[c] = 0.0f;
        singlebandGain[c] = 1.0f;
    }
    for (int k = 0; k < 3; ++k) {
        // 0 selects the Compressor2 bands in appendStageTracks, and the 0 below keeps medians
        // hidden until the stage publishes its own choice.
        firstKind[k] = 0;
        medianShown[k] = 0;
    }
}

// Copies readings the tick should not take from the stage's plain fields while a worker may be
// changing them. It must run in the step of stage o, on the settings of the block just processed,
// so that readings and settings belong together.
void ProcessingChain::publishDisplays(ChainObject o, const BlockSettings& bs) {
    StageDisplays& d = displays_;
    // Counted for every stage, including those that reach the default case and publish nothing
    // else; displayRuns reads it.
    d.runs[objectIndex(o)].fetch_add(1, kRelaxed);
    switch (o) {
        case O::InputAgc: {
            auto& agc = objectAs<AgcMultiband>(o);
            const Agc* sections[3] = {agc.bandAgc1.get(), agc.bandAgc2.get(), agc.bandAgc3.get()};
            for (int s = 0; s < 3; ++s) {
                // A section that does not exist keeps the values shown last, or those from the
                // constructor.
                if (sections[s] == nullptr) continue;
                for (int c = 0; c < 2; ++c) {
                    d.sectionGain[s][c][0] = sections[s]->maxGain[c].load(kRelaxed);
                    d.sectionGain[s][c][1] = sections[s]->mainGain[c];
                }
            }
            // Only the first section's gate is published, and the tick shows it on all six section
            // tracks.
            if (sections[0] != nullptr) d.gate = sections[0]->gateFactor;
            d.ratio = bs.stages.inputAgc.ratio;
            d.ratioDb = bs.stages.inputAgc.ratioDbStyle ? 1 : 0;
            break;
        }
        case O::BassAgc: {
            const Agc* a = objectAs<AgcBass>(o).agc.get();
            // Several blocks can pass between two ticks, so the reading goes through lower() and
            // is collected with take(), where a plain store would show the last block alone.
            if (a != nullptr)
                for (int c = 0; c < 2; ++c) d.bassLowest[c].lower(a->peakReductionMin[c]);
            break;
        }
        case O::AgcDeesser: {
            const Agc* a = objectAs<AgcDeesser>(o).agc.get();
            // The de-esser has a single track, so the stronger reduction of the two channels is
            // handed over: gains of 0.8 and 0.6 give 0.6, shown as 0.4.
            if (a != nullptr) d.deesserLowest.lower(std::min(a->peakReductionMin[0], a->peakReductionMin[1]));
            break;
        }
        case O::FinalAgc: {
            const Agc* a = objectAs<SinglebandFinalAgc>(o).agc.get();
            if (a != nullptr)
                for (int c = 0; c < 2; ++c) d.finalLowest[c].lower(a->peakReductionMin[c]);
            break;
        }
        case O::Singleband: {
            const Singleband& s = objectAs<Singleband>(o);
            // With one slot both channels show gain[0], because the index is min(c, slots - 1).
            // The lower limit keeps that index from going below 0.
            const int slots = std::clamp(s.channelSlots, 1, 2);
            for (int c = 0; c < 2; ++c) d.singlebandGain[c] = s.gain[std::min(c, slots - 1)];
            break;
        }
        case O::RavodudUrudezor:
        case O::Multiband3:
        case O::Multiband5: {
            // Must follow the order of kMultibandObjects, since appendStageTracks reads firstKind
            // and medianShown with the index of that table.
            const int k = o == O::RavodudUrudezor ? 0 : o == O::Multiband3 ? 1 : 2;
            const Multiband3Settings& s = k == 0   ? bs.stages.ravodudUrudezor
                                          : k == 1 ? bs.stages.multiband3
                                                   : bs.stages.multiband5;
            const auto& m = objectAs<Multiband3>(o);
            // Either the mode or the variant asks for the first kind, but it counts only once its
            // compressors are made; until then the tick looks at the second kind.
            d.firstKind[k] = (s.mode == 1 || m.variantND) && m.firstKindMade() ? 1 : 0;
            d.medianShown[k] = s.hideMedian ? 0 : 1;
            break;
        }
        default:
            break;
    }
}

int64_t ProcessingChain::displayRuns(ChainObject o) const {
    return displays_.runsOf(o);
}

// Appends one point at time t to the tracks of every stage that exists; a missing stage leaves its
// tracks as they are. Readings that cover an interval are restarted here, either by exchanging the
// value or by setting a flag for the stage, so a second caller would take away part of the first
// one's readings.
void ProcessingChain::appendStageTracks(HistorySet& h, float t) {
    StageDisplays& d = displays_;
    StageTrackState& st = *trackState_;

    // Input AGC: the largest extra gains of the last block, power bass and
    // power highs per channel (0 for a curve that is off), shown above 1;
    // then the three sections per detector.
    if (auto* agc = static_cast<AgcMultiband*>(object(O::InputAgc))) {
        const float v[4] = {agc->extraMax[0].load(kRelaxed), agc->extraMax[1].load(kRelaxed),
                            agc->extraMax[4].load(kRelaxed), agc->extraMax[5].load(kRelaxed)};
        // An extra gain of 1.25 shows as 0.25 and a gain of 1 as 0, while a curve that is off
        // gives -1.
        for (int k = 0; k < 4; ++k) put(h, L::kAgcValues + k, v[k] - 1.0f, 0.0f, -1.0f, t);
        const float range = d.ratio;
        // The lower limit of 1 prevents a division by zero and keeps r at 1 or below: a ratio of 4
        // gives 0.25, a ratio of 0.5 gives 1. Below Agc::kPlainMix the scale is mode 0, whatever
        // the dB style says.
        const float r = 1.0f / std::max(1.0f, range);
        const int m = r < Agc::kPlainMix ? 0 : d.ratioDb ? 2 : 1;
        const float gate = 1.0f - unit(d.gate);
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < 2; ++c)
                put(h, L::kAgcSections + 2 * s + c,
                    displayScale(m, r, d.sectionGain[s][c][0] * range * 100.0f),
                    displayScale(m, r, d.sectionGain[s][c][1] * range * 100.0f), gate, t);
    }

    // The compressors of steps AG-C and AG-C2 (and SB2, ICN2 further down).
    const auto compressorTracks = [&](O o, int first) {
        if (auto* k = static_cast<Compressor*>(object(o)))
            for (int c = 0; c < 2; ++c) {
                // Taken into a local because reading a point resets its lowest gain, and put needs
                // all three values from one reading.
                const CompressorPoint p = compressorPoint(*k, c);
                put(h, first + c, p.a, p.b, 1.0f - p.lowest, t);
            }
    };
    const auto compressor2Tracks = [&](O o, int first) {
        if (auto* k = static_cast<Compressor2*>(object(o)))
            for (int c = 0; c < 2; ++c) {
                const CompressorPoint p = compressor2Point(*k, c);
                put(h, first + c, p.a, p.b, 1.0f - p.lowest, t);
            }
    };
    compressorTracks(O::CompressorB, L::kCompressorB);
    compressor2Tracks(O::CompressorB2, L::kCompressorB2);

    // The ten-band multiband compressor: per band and channel the reduction
    // or the clipped share, whichever is larger; every band marked read.
    if (auto* mb = static_cast<Multiband2Compressor10*>(object(O::Multiband10))) {
        const uint64_t snapshots = mb->snapshots.load(kRelaxed);
        // Subtracted as integers before the conversion, because a float cannot hold large counts
        // exactly: 100,000,003 - 100,000,000 is 3, but as floats both would be 100,000,000. A
        // result of 0 means no new snapshot since the last tick.
        const float n = static_cast<float>(snapshots - st.multibandSnapshots);
        st.multibandSnapshots = snapshots;
        for (int b = 1; b <= Multiband2Compressor10::kBands; ++b)
            for (int c = 0; c < 2; ++c) {
                const float g = unit(mb->currentGain[b][c].load(kRelaxed));
                // The clipped share is scaled by the band's gain before the comparison. With a
                // gain of 0.8 and a clip amount of 0.5 it is 0.4, which exceeds the reduction of
                // 0.2 and is the value shown.
                const float clipped = unit(mb->clipAmount[b][c][1].load(kRelaxed)) * g;
                // Set only after the clip amount has been loaded, so the request follows the
                // reading it ends.
                mb->clipReset[b][c].store(true, kRelaxed);
                put(h, L::kMultiband10 + 2 * (b - 1) + c, std::max(1.0f - g, clipped), clipped, n, t);
            }
    }
    if (auto* gate = static_cast<Multiband2Gate7*>(object(O::NoiseGate)))
        for (int b = 1; b <= Multiband2Gate7::kBands; ++b)
            for (int c = 0; c < 2; ++c)
                put(h, L::kNoiseGate + 2 * (b - 1) + c, 1.0f - unit(gate->currentGain[b][c].load(kRelaxed)),
                    -1.0f, -1.0f, t);

    // Stereo boost: side and processed side against the level, from sums
    // of more than 10,000 samples (then restarted), else the last ratios.
    if (auto* boost = static_cast<StereoBoostWrapper*>(object(O::StereoBoost))) {
        Multiband2Meters& m = boost->bands().meters;
        // Only the first channel's count is tested, but the sums of both channels are used and
        // both are restarted.
        if (m.count[0].load(kRelaxed) > 10000u) {
            const float a = m.levelSum[0].load(kRelaxed) + m.levelSum[1].load(kRelaxed);
            const float b = m.sideSum[0].load(kRelaxed) + m.sideSum[1].load(kRelaxed);
            const float c = m.processedSide[0].load(kRelaxed) + m.processedSide[1].load(kRelaxed);
            // The small constant on both sides avoids 0 / 0, so silence gives a ratio of 1.
            // Otherwise it hardly matters: a side of 0.5 against a level of 2 gives about 0.25.
            st.boostRatio[0] = (b + 1e-6f) / (a + 1e-6f);
            st.boostRatio[1] = (c + 1e-6f) / (a + 1e-6f);
            m.restart[0].store(true, kRelaxed);
            m.restart[1].store(true, kRelaxed);
        }
        // The same two ratios go out three times, together on the first track and singly on the
        // next two, as the table names them.
        put(h, L::kStereoBoost, st.boostRatio[0], st.boostRatio[1], -1.0f, t);
        put(h, L::kStereoBoost + 1, st.boostRatio[0], -1.0f, -1.0f, t);
        put(h, L::kStereoBoost + 2, st.boostRatio[1], -1.0f, -1.0f, t);
    }

    // The live stereo stage: the second while the image follows the boost.
    if (auto* s = static_cast<Stereo*>(object(h.boostPath ? O::Stereo2 : O::Stereo))) {
        put(h, L::kStereo, s->measures[0].load(kRelaxed), s->measures[1].load(kRelaxed), -1.0f, t);
        put(h, L::kStereo + 1, s->measures[2].load(kRelaxed), s->measures[3].load(kRelaxed), -1.0f, t);
        // The first and last values are converted to float so that all four fit one array, in the
        // order of the table's azimuth rows.
        const float n[4] = {static_cast<float>(s->valid_history[0].load(kRelaxed)),
                            s->detected_history[0].load(kRelaxed), s->applied_history[0].load(kRelaxed),
                            static_cast<float>(s->history_new.load(kRelaxed))};
        for (int k = 0; k < 4; ++k) put(h, L::kStereo + 2 + k, n[k], -1.0f, -1.0f, t);
    }
    if (auto* s = static_cast<StereoDelay*>(object(O::StereoDelay))) {
        put(h, L::kStereoDelay, s->shown_added.load(kRelaxed), -1.0f, -1.0f, t);
        put(h, L::kStereoDelay + 1, s->shown_width.load(kRelaxed), -1.0f,
            1.0f - unit(s->shown_gain.load(kRelaxed)), t);
    }

    // The de-esser: the smart one with FM pre-emphasis (or AM alone with
    // the NRSC pre-emphasis), else the AGC de-esser.
    const bool smart = (h.fmOn && h.fmPreemphasis) || (h.amOnly && h.nrscPreemphasis);
    // The switches alone decide. If the smart stage is chosen but does not exist, no point is
    // appended, even when an AGC de-esser is there.
    if (smart) {
        if (auto* s = static_cast<SmartDeesser*>(object(O::SmartDeesser)))
            put(h, L::kDeesser, 1.0f - unit(s->takeMinBlend()), -1.0f, -1.0f, t);
    } else if (object(O::AgcDeesser) != nullptr) {
        put(h, L::kDeesser, 1.0f - unit(d.deesserLowest.take()), -1.0f, -1.0f, t);
    }

    if (auto* bass = static_cast<AgcBass*>(object(O::BassAgc)))
        if (const Agc* a = bass->agc.get())
            for (int c = 0; c < 2; ++c)
                put(h, L::kBassAgc + c, a->maxGain[c].load(kRelaxed), -1.0f,
                    1.0f - unit(d.bassLowest[c].take()), t);
    if (auto* boost = static_cast<BassBoost*>(object(O::BassBoost))) {
        for (int c = 0; c < 2; ++c)
            put(h, L::kBassBoost + c, boost->in_max[c].load(kRelaxed), boost->out_max[c].load(kRelaxed),
                -1.0f, t);
        // One flag restarts both channels, so it is set after both have been read.
        boost->meter_restart.store(true, kRelaxed);
    }

    // Bass harmonics: the harmonics' share per path and channel, only over
    // intervals the stage ran in; the sums then start again.
    if (auto* v = static_cast<VezoRuva*>(object(O::TrueBass))) {
        for (int p = 0; p < 2; ++p) {
            std::atomic<float>* sums = v->path(p).level_sums;
            for (int c = 0; c < 2; ++c) {
                const float bass = sums[c].load(kRelaxed), harmonics = sums[2 + c].load(kRelaxed);
                // Both sums must be positive, which skips an interval without signal and avoids 0
                // / 0. A bass sum of 3 with harmonics of 1 gives a share of 0.25.
                if (bass > 0.0f && harmonics > 0.0f)
                    put(h, L::kVezoRuva + 2 * p + c, harmonics / (bass + harmonics), -1.0f, -1.0f, t);
            }
            // Elements 0 and 1 are the bass sums and 2 and 3 the harmonics, so the clearing waits
            // until both channels have been read. It happens even when no point was appended.
            for (int k = 0; k < 4; ++k) sums[k].store(0.0f, kRelaxed);
        }
    }

    // Declipper: input and output peaks per channel since the last tick.
    if (auto* w = static_cast<DeclipperWrapper*>(object(O::DeclipWrapper))) {
        // The peaks are scaled by 1 / 65536, so a peak of 32768 shows as 0.5. Elements 0 and 1 are
        // the input, 2 and 3 the output.
        for (int c = 0; c < 2; ++c)
            put(h, L::kDeclipper + c, w->peaks[c].load(kRelaxed) * (1.0f / 65536.0f),
                w->peaks[2 + c].load(kRelaxed) * (1.0f / 65536.0f), -1.0f, t);
        // Release keeps the peak loads above ahead of the request, so a worker that acquires the
        // flag cannot clear peaks this tick has still to read.
        w->restartPeaks.store(true, std::memory_order_release);
    }

    // Output AGC (the single-band compressor's RMS style) or the follower.
    if (h.rmsStyle) {
        // Both the stage and its inner AGC may be missing; then nothing is appended and the lowest
        // gains are not taken.
        if (auto* f = static_cast<SinglebandFinalAgc*>(object(O::FinalAgc)))
            if (const Agc* a = f->agc.get())
                for (int c = 0; c < 2; ++c)
                    put(h, L::kOutputAgc + c, a->maxGain[c].load(kRelaxed) * 100.0f, -1.0f,
                        1.0f - unit(d.finalLowest[c].take()), t);
    } else if (object(O::Singleband) != nullptr) {
        // The follower publishes no reduction, so column c, which the RMS style fills, gets -1
        // here.
        for (int c = 0; c < 2; ++c)
            put(h, L::kOutputAgc + c, d.singlebandGain[c] / (1e-5f + 1.0f), -1.0f, -1.0f, t);
    }

    compressorTracks(O::CompressorA, L::kCompressorA);
    compressor2Tracks(O::CompressorA2, L::kCompressorA2);

    // The output passes' clip: per channel its lowest clipping gain, and its
    // multiband clipper's lowest deep-bass and bass gains (all set back to 1).
    // Read through its published pointer: it may be made while blocks run.
    if (Clip* clip = preclipClip()) {
        // These tracks hold the lowest gain itself, 1 meaning no clipping, while the compressor
        // tracks hold 1 minus it.
        for (int c = 0; c < 2; ++c)
            put(h, L::kClipRecord + c, Clip::takeReading(clip->clipReading[c]), -1.0f, -1.0f, t);
        for (int c = 0; c < 2; ++c)
            put(h, L::kClipRecord + 2 + c, Clip::takeReading(clip->deepBassReading[c]),
                Clip::takeReading(clip->bassReading[c]), -1.0f, t);
    }
    // The hole filler's MPEG detection per channel.
    if (const HighsHistory* holes = holeFillerHistory())
        for (int c = 0; c < 2; ++c)
            put(h, L::kHoleFillerMpeg + c, holes->mpegDetection[static_cast<size_t>(c)].load(kRelaxed), -1.0f,
                -1.0f, t);

    // The three multiband stages, nine bands each.
    for (int k = 0; k < 3; ++k) {
        auto* m = static_cast<Multiband3*>(object(kMultibandObjects[k]));
        if (m == nullptr) continue;
        // Checked again here because the flag comes from the stage's last published run;
        // m->compressor is asked for only if the first kind exists.
        const bool first = d.firstKind[k] && m->firstKindMade();
        const bool coupled = m->couplingInUseCopy.load(kRelaxed) != 0;
        for (int b = 0; b < L::kMultibandBands; ++b) {
            // At most one of the two pointers is set, and either may be null for a band, which
            // then falls through to the defaults below.
            Compressor* c1 = first ? m->compressor(b) : nullptr;
            Compressor2* c2 = first ? nullptr : m->compressor2(b);
            // A band without a compressor shows gains of 0 and, from the lowest gain of 1, no
            // reduction. A median of -1 stands for none shown.
            CompressorPoint p[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
            float medians[2] = {-1.0f, -1.0f};
            for (int c = 0; c < 2; ++c) {
                if (c1 != nullptr) {
                    p[c] = compressorPoint(*c1, c);
                    if (k > 0 && (coupled || m->linkFlagsCopy[b].load(kRelaxed) != 0)) {
                        // The gain after coupling and linking, against the band's own.
                        const float own = c1->displayGain[c].load(kRelaxed);
                        // With an own gain of 0.5 and a meter of 0.4 the factor is 0.8, so a
                        // second value of 0.6 becomes 0.48. An own gain of 0 leaves both values
                        // unscaled; the lowest gain is never scaled.
                        const float s = own > 0.0f ? c1->bandGainMeter[c].load(kRelaxed) / own : 1.0f;
                        p[c].a *= s;
                        p[c].b *= s;
                    }
                    // The state keeps medians for the second and third stage only, hence k - 1;
                    // the first stage never shows one.
                    if (k > 0 && d.medianShown[k])
                        medians[c] = compressorMedian(*c1, c, st.medians[k - 1][b][c]);
                } else if (c2 != nullptr) {
                    p[c] = compressor2Point(*c2, c);
                    if (k > 0 && d.medianShown[k]) medians[c] = c2->medianGain(c);
                } else if (!first && m->bandPending(b)) {
                    // A band not made yet shows as one that never ran: no
                    // gain, no reduction, an empty histogram.
                    p[c] = {0.0f, 1.0f, unit(1.0f)};
                    if (k > 0 && d.medianShown[k]) medians[c] = 0.0f;
                }
            }
            // The first stage has four tracks per band, and its extra pair repeats the lowest gain
            // as it is, not as a reduction.
            if (k == 0) {
                const int base = L::kRavodudUrudezor + 4 * b;
                for (int c = 0; c < 2; ++c) put(h, base + c, p[c].a, p[c].b, 1.0f - p[c].lowest, t);
                for (int c = 0; c < 2; ++c) put(h, base + 2 + c, p[c].lowest, -1.0f, -1.0f, t);
            } else {
                const int base = (k == 1 ? L::kMultiband3 : L::kMultiband5) + 2 * b;
                for (int c = 0; c < 2; ++c) {
                    HistoryTrack& track = h.track(base + c);
                    track.append(p[c].a, p[c].b, 1.0f - p[c].lowest, t);
                    // The median is no column of the point, so its float bits are stored in an
                    // integer field of the track. It is written on every tick, -1 included, so a
                    // hidden median does not leave the previous one standing.
                    track.fields[L::kMedianField].store(std::bit_cast<int32_t>(medians[c]), kRelaxed);
                }
            }
        }
    }
}

}  // namespace brevant
