// The engine field behind every setting of the processing section, written
// out independently of the catalogue's tables: the oracle of the fingerprint
// tests.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/detached_engine.h"

namespace brevant::testing {

// Ties a setting's id to the place in the engine where its value must arrive. The address has lost
// its type, so `type` is what tells a reader how to cast it back. Nothing is owned: the pointer is
// good for as long as the engine it points into.
struct EngineField {
    // The two core kinds mark fields wrapped in Relaxed. Their address is that of the wrapper, so
    // it must be cast to Relaxed<uint8_t>* or Relaxed<float>* and not to the plain type, which
    // kByte and kFloat stand for.
    enum Type { kBool, kByte, kInt, kFloat, kCurve, kCoreByte, kCoreFloat };
    int32_t id;
    Type type;
    void* address;
};

// The overloads choose the tag from the field's own type, so tag and address can't disagree.
// Because the parameter is a non-const reference, no conversion takes place: an int32_t can't slip
// into the float overload, and a field of a type without an overload doesn't compile. If a field
// changes its type in the settings, the tag follows without an edit here.
inline EngineField field(int32_t id, bool& f) {
    return {id, EngineField::kBool, &f};
}
// Switches kept as bytes arrive here and not in the bool overload, as a uint8_t can't bind to
// bool&. The entries made through `hear` are of this kind.
inline EngineField field(int32_t id, uint8_t& f) {
    return {id, EngineField::kByte, &f};
}
inline EngineField field(int32_t id, int32_t& f) {
    return {id, EngineField::kInt, &f};
}
inline EngineField field(int32_t id, float& f) {
    return {id, EngineField::kFloat, &f};
}
// The address is that of the whole table, so a single entry stands for the complete curve and a
// comparison has to cover all of its points.
inline EngineField field(int32_t id, CurveTable& f) {
    return {id, EngineField::kCurve, &f};
}
// Takes the wrapper by reference and stores its address without reading the value. Without this
// overload a Relaxed field would match none of the plain ones.
inline EngineField field(int32_t id, Relaxed<uint8_t>& f) {
    return {id, EngineField::kCoreByte, &f};
}
inline EngineField field(int32_t id, Relaxed<float>& f) {
    return {id, EngineField::kCoreFloat, &f};
}

// Collects the entries stage by stage. Each address points into `e`, so the engine must outlive
// the returned list, and a list made from one engine says nothing about another. A new setting
// needs one line here, written from the meaning of the field and not copied from the catalogue's
// table, since a shared mistake would go unnoticed.
inline std::vector<EngineField> engineMap(DetachedEngine& e) {
    StageSettings& s = e.stageSettings();
    std::vector<EngineField> m;
    // Captures the list by reference, so entries land in `m` itself and in the order of the calls.
    auto add = [&m](EngineField f) { m.push_back(f); };
    // The stages' listening switches share one array, indexed by the stage's position in
    // HearSelection. The explicit return type is needed: a lambda without it would return a copy
    // of the byte, which could not bind to the reference `field` takes. The index isn't checked,
    // so the argument must be a position the array holds.
    auto hear = [&s](HearSelection::Position p) -> uint8_t& {
        return s.hear.switches[static_cast<size_t>(p)];
    };

    // Values that lie outside the stage settings are reached through functions of the engine.
    // These must return references, since a returned copy would not bind to `field` and would have
    // no lasting address.
    add(field(3936, e.relativeNonFmLoudness()));
    // Dehummer
    PnrSettings& pnr = s.noiseRemover;
    // `pnr` is a reference, like the other short names below. If it were a copy, the code would
    // still compile, but the addresses would point into a local that is gone once the function
    // returns.
    add(field(2868, pnr.enabled));
    add(field(2869, pnr.difference));
    add(field(4043, hear(HearSelection::kNoiseRemover)));
    // Belongs to this group by its id, but the value is held by the engine and not by the record
    // of the stage.
    add(field(2879, e.afterDeclipper()));
    add(field(2870, pnr.percentileFactor));
    add(field(2871, pnr.meanFactor));
    add(field(2873, pnr.sigmaFactor));
    add(field(2874, pnr.sigmaSteepness));
    // The ids needn't ascend: 2877 stands before 2875 and 2876. What counts is the pairing of id
    // and field, and the compiler can't notice two fields of the same type being exchanged, so
    // each pair has to be checked by eye.
    add(field(2877, pnr.percentile));
    add(field(2875, pnr.lowTrim));
    add(field(2876, pnr.highTrim));
    add(field(10702, pnr.collect));
    // Declipper
    DeclipSettings& dc = s.declip;
    // From here to 385 the fields come from the one declipper record, apart from the listening
    // switch 4044. The order again follows the meaning and not the numbers, as with 353 before
    // 352.
    add(field(351, dc.enabled));
    add(field(4044, hear(HearSelection::kDeclipper)));
    add(field(356, dc.analogInput));
    add(field(1546, dc.mp3Input));
    add(field(353, dc.mp3DirtySamples));
    add(field(352, dc.mp3Margin));
    add(field(367, dc.tiltDetection));
    add(field(363, dc.stopIfNoTilt));
    add(field(366, dc.tiltDefault));
    add(field(368, dc.tiltMin));
    add(field(369, dc.tiltMax));
    add(field(375, dc.tiltMaxStep));
    add(field(354, dc.quality));
    add(field(355, dc.stepReduction));
    add(field(358, dc.maxDistortion));
    add(field(365, dc.forceHigher));
    add(field(357, dc.maxRestoredPeak));
    add(field(386, dc.peakIncreaseMin));
    add(field(387, dc.textureIncreaseMin));
    add(field(359, dc.definitelyClipped));
    add(field(360, dc.likelyClipped));
    add(field(376, dc.dynamicLikely));
    add(field(361, dc.possiblyClipped));
    add(field(377, dc.dynamicPossibly));
    add(field(362, dc.neverClippedBelow));
    add(field(364, dc.straightLineMargin));
    add(field(381, dc.noHigherPeaks));
    add(field(380, dc.higherPeaksSize));
    add(field(373, dc.ignorePercentLong));
    add(field(374, dc.ignorePercentShort));
    add(field(371, dc.declipIfType));
    add(field(372, dc.longShortMargin));
    add(field(370, dc.symmetricOnly));
    add(field(382, dc.veilBaseElasticity));
    add(field(383, dc.veilSpikeElasticity));
    add(field(384, dc.veilSpikeToNormal));
    add(field(385, dc.veilMargin));
    // Dequantizer
    DequantizerSettings& dq = s.dequantizer;
    add(field(3030, dq.enabled));
    add(field(4045, hear(HearSelection::kDequantizer)));
    add(field(3031, dq.inputBits));
    add(field(3034, dq.maxReduction));
    add(field(3035, dq.reductionStart));
    add(field(3033, dq.stepReduction));
    add(field(3032, dq.quality));
    add(field(3802, dq.blockSizes));
    // Delossifier and its spectral hole filler
    add(field(2782, s.delossifier.enabled));
    add(field(3960, s.delossifier.preRingingKiller));
    add(field(2783, s.delossifier.difference));
    add(field(4046, hear(HearSelection::kDelossifier)));
    add(field(2784, s.delossifier.maxReduction));
    add(field(2785, s.delossifier.leftChannelOnly));
    RariDuDeriDudaSettings& hf = s.holeFiller;
    // The hole filler has a record, a difference switch and a listening switch of its own. Its
    // 3962 and 4047 must not be confused with 2783 and 4046 of the stage before it.
    add(field(3961, hf.enabled));
    add(field(3962, hf.difference));
    add(field(4047, hear(HearSelection::kHoleFiller)));
    add(field(3971, hf.strength));
    add(field(3972, hf.threshold));
    add(field(4000, hf.detectMpeg));
    add(field(3980, hf.generationAbove));
    add(field(3974, hf.reconstructTopIfLikely));
    add(field(3975, hf.slowRise));
    add(field(3976, hf.avoidFlutter));
    add(field(3977, hf.strongerFlutterProtection));
    add(field(3973, hf.reconstructTopPart));
    add(field(3970, hf.showHistograms));
    // Noise removal
    add(field(11, s.noiseGate.enabled));
    add(field(12, s.noiseGate.outputDifference));
    add(field(4048, hear(HearSelection::kNoiseGate)));
    // The total level and the band levels are in a record separate from the one with the gate's
    // switches.
    add(field(13, s.noiseGateLevels.totalLevel));
    // Seven band levels with the ids 218 to 224. The index starts at 1, so n=1 gives id 218 with
    // bandLevel[1] and n=7 gives id 224 with bandLevel[7]. Element 0 of the array gets no entry.
    for (int n = 1; n <= 7; ++n) add(field(217 + n, s.noiseGateLevels.bandLevel[static_cast<size_t>(n)]));
    add(field(313, s.fmHiss.enabled));
    add(field(314, s.fmHiss.difference));
    add(field(315, s.fmHiss.medianPosition));
    add(field(316, s.fmHiss.medianMultiplier));
    add(field(317, s.fmHiss.reduction));
    add(field(318, s.fmHiss.historySeconds));
    add(field(319, s.fmHiss.historyMedian));
    // Processing overview
    add(field(424, s.bs412.inputAmplification));
    add(field(426, s.bs412.allowedDynamicsDb));
    add(field(450, s.bs412.attackSpeed));
    add(field(451, s.bs412.decaySpeed));
    add(field(452, s.bs412.removePeaksAbove));
    add(field(430, s.bs412.dropShape));
    add(field(427, s.bs412.deEsserThresholdDb));
    add(field(428, s.bs412.deBasserThresholdDb));
    add(field(429, s.bs412.deBasserPumping));
    add(field(3951, s.bs412.deBasserCompat));
    // This value and the two after it belong to the engine itself, although the entries around
    // them come from stage records.
    add(field(6, e.preAmplifier()));
    add(field(7, e.postAmplifier()));
    add(field(540, e.postAmplifierLimit()));
    // Ravodud Urudezor: globals, monitors, band records
    Multiband3Settings& ru = s.ravodudUrudezor;
    add(field(2176, ru.enabled));
    add(field(2177, ru.differenceListening));
    add(field(4049, hear(HearSelection::kRavodudUrudezor)));
    add(field(2517, ru.globalMultiplier));
    add(field(2178, ru.bandCount));
    add(field(2179, ru.coupling));
    add(field(2180, ru.firstFreedom));
    add(field(2181, ru.lastFreedom));
    add(field(2758, ru.flatTops));
    add(field(2182, ru.flatness));
    add(field(2769, ru.protectShapes));
    // Nine bands, each adding its number to the first id of a block: b=3 gives 2197 for monitor[3]
    // and 2267 for transientAmount. Blocks that start ten apart have room for b=0 to 8, as 2264 to
    // 2272 ends before 2274 begins. A tenth band would still fit the numbers but needs tenth
    // elements in all the arrays used here.
    for (int b = 0; b < 9; ++b) {
        const auto i = static_cast<size_t>(b);
        // The band's record is reached through a pointer, and `r.band` below is a further one.
        // Both are followed right here, so the engine must have them set before engineMap is
        // called.
        CompressorBandSettings& r = *ru.compressorBandSettings[i];
        add(field(2194 + b, ru.monitor[i]));
        add(field(2264 + b, r.transientAmount));
        add(field(2274 + b, r.expansionOffset));
        add(field(2434 + b, r.trackerSpeed));
        add(field(2404 + b, r.levelRatioWeight));
        add(field(2414 + b, r.levelRatioOffset));
        add(field(2424 + b, r.maxBoost));
        add(field(2314 + b, r.transientWeighting));
        add(field(2324 + b, r.transientGain));
        add(field(2334 + b, r.transientOffset));
        add(field(2344 + b, r.transientSpan));
        add(field(2354 + b, r.holdFactor));
        add(field(2444 + b, r.transientLimit));
        add(field(2364 + b, r.preRiseSpeed));
        add(field(2374 + b, r.chunkReleaseSpeed));
        add(field(2204 + b, ru.centreHz[i]));
        // The outer bands have one slope fewer. The lowest band gets no left slope, so 2214 is
        // left out and the ids run from 2215 to 2222; the highest gets no right slope, so that run
        // is 2224 to 2231. Dropping the conditions would list ids for slopes at the ends that this
        // map leaves out on purpose.
        if (b >= 1) add(field(2214 + b, ru.steepLeft[i]));
        if (b <= 7) add(field(2224 + b, ru.steepRight[i]));
        // These ids run from 2759 to 2767, squeezed between the single settings 2758 and 2769
        // added before the loop.
        add(field(2759 + b, ru.flatTopValue[i]));
        // Separation and mode are kept in the inner band record, while the neighbouring values are
        // in `r` itself.
        add(field(2234 + b, r.band->channelSeparation));
        add(field(2244 + b, r.band->mode));
        add(field(2254 + b, r.lookAheadTime));
        add(field(2621 + b, r.rmsBlockSize));
        add(field(2631 + b, r.peakSmoothing));
        add(field(2641 + b, r.peakBassDetection));
        add(field(2651 + b, r.smoothingBassPower));
    }
    // Phase rotation, phase delay
    add(field(4102, e.allPhaseEffects()));
    add(field(257, s.phaseRotation.enabled));
    add(field(4095, hear(HearSelection::kPhaseRotator)));
    // The switch for the early position is a value of the engine, unlike the rest of the phase
    // rotation, which is spread over the records phaseRotation and phaseRotationIir.
    add(field(2455, e.phaseRotationEarly()));
    add(field(258, s.phaseRotation.startHz));
    add(field(259, s.phaseRotation.onsetHz));
    add(field(260, s.phaseRotation.amount));
    add(field(261, s.phaseRotation.smoothing));
    add(field(332, s.phaseRotationIir.lookback));
    add(field(333, s.phaseRotationIir.lookahead));
    add(field(1894, s.phaseEqualizer.enabled));
    add(field(4096, hear(HearSelection::kPhaseEqualizer)));
    add(field(3016, s.phaseEqualizer.lookaheadAmount));
    add(field(3018, s.phaseEqualizer.fadeFraction));
    add(field(3017, s.phaseEqualizer.directConvolution));
    add(field(1895, s.phaseEqualizer.delayCurve));
    // AGC
    AgcMultibandSettings& ag = s.inputAgc;
    add(field(25, ag.enabled));
    add(field(4050, hear(HearSelection::kInputAgc)));
    add(field(4120, ag.drive));
    add(field(27, ag.target));
    add(field(4005, ag.ratio));
    add(field(4006, ag.ratioDbStyle));
    add(field(4116, ag.windowDb));
    add(field(2608, ag.matrix));
    add(field(2609, ag.matrixReduce));
    add(field(2610, ag.matrixMix));
    add(field(2611, ag.matrixMax));
    add(field(330, ag.gateBeforePreAmp));
    add(field(274, ag.gate));
    add(field(432, ag.jumpThreshold));
    add(field(433, ag.jumpSlope));
    add(field(444, ag.louderVoices));
    add(field(276, ag.bs1770Head));
    add(field(337, ag.bs1770Bass));
    add(field(431, ag.bs412Prepare));
    add(field(350, ag.startupLevel));
    add(field(338, ag.upPush));
    add(field(254, ag.bands));
    // The speeds are indexed by band from 1, and the ids alternate between the directions: 29 and
    // 30 are up for bands 1 and 2, 31 and 32 down for bands 1 and 2. The peak ceilings are two
    // separate members with the unrelated ids 256 and 378, so a loop would not fit.
    add(field(29, ag.upSpeed[1]));
    add(field(31, ag.downSpeed[1]));
    add(field(256, ag.peakCeiling1));
    add(field(30, ag.upSpeed[2]));
    add(field(32, ag.downSpeed[2]));
    add(field(378, ag.peakCeiling2));
    add(field(2593, ag.improvedRelease));
    add(field(2594, ag.blockSize));
    add(field(277, ag.channelSeparation));
    add(field(339, ag.peaksInMono));
    add(field(255, ag.highsTarget));
    add(field(270, ag.highsCeiling));
    add(field(291, ag.bassLock));
    add(field(271, ag.veryHighsTarget));
    // The side chain record lies behind a pointer that must be set when the map is built.
    add(field(1547, ag.sideChain->curveOn));
    add(field(1548, ag.sideChain->curve));
    add(field(2728, ag.powerBass));
    add(field(2745, ag.separateDifference));
    add(field(2747, ag.bassOffset));
    add(field(2731, ag.maxExtraBass));
    add(field(2729, ag.bassFrequency));
    add(field(2730, ag.bassSlope));
    add(field(2754, ag.bassRelease));
    add(field(2748, ag.powerHighs));
    add(field(2749, ag.highsOffset));
    add(field(2750, ag.maxExtraHighs));
    add(field(2751, ag.highsFrequency));
    add(field(2752, ag.highsSlope));
    add(field(2753, ag.highsRelease));
    // The bass AGC has its own record, so `enabled` and the two speeds here are different fields
    // from those of `ag`.
    add(field(340, s.bassAgc.enabled));
    add(field(341, s.bassAgc.relativeTarget));
    add(field(342, s.bassAgc.upSpeed));
    add(field(343, s.bassAgc.downSpeed));
    add(field(344, s.bassAgc.peakCeiling));
    // Compressor: band record, Compressor record, Compressor2 record
    BandSettings& cb = *s.compressorB.band;
    // One compressor is spread over three records: `cb` is the band record that `c1` points to,
    // `c1` the record around it, and `c2` the second compressor's. The ids don't follow that
    // split, so the record has to be looked up for each entry.
    CompressorBandSettings& c1 = s.compressorB;
    Compressor2BandSettings& c2 = s.compressorB2;
    add(field(1260, cb.enabled));
    add(field(1261, cb.differenceMonitor));
    add(field(1262, cb.threshold));
    add(field(1267, cb.knee));
    add(field(1265, cb.attack));
    add(field(1268, cb.peakCeiling));
    add(field(1264, cb.release));
    add(field(1266, cb.gateHigh));
    add(field(1532, cb.mode));
    add(field(1270, cb.bs1770Bass));
    add(field(1271, cb.bs1770Head));
    add(field(1531, cb.feedbackMix));
    add(field(1263, cb.ratio));
    add(field(1269, cb.channelSeparation));
    add(field(1885, cb.aggressiveness));
    add(field(1274, cb.peqOn));
    add(field(1275, cb.peqCurve));
    // Lies in the middle of the run 3710 to 3725, yet the field is in `cb`, while its neighbours
    // 3714 and 3716 are in `c2`. The run can't be treated as one block of one record.
    add(field(3715, cb.detectorCap));
    add(field(3709, cb.compressorType));
    add(field(4051, hear(HearSelection::kCompressorB)));
    add(field(3710, c2.maxAttackSpeed));
    add(field(3786, c2.autoFixAttackShape));
    add(field(3711, c2.attackShape));
    add(field(3712, c2.attackOilTemperatureEffect));
    add(field(3713, c2.attackOilTemperatureRiseSpeed));
    add(field(2456, c1.attackGamma));
    add(field(2733, c1.attackCompatibility));
    add(field(3714, c2.limitSpeed));
    add(field(2505, c1.limiterAttackDistortion));
    add(field(2701, c1.limiterMaximumRelease));
    add(field(3716, c2.maxReleaseSpeed));
    add(field(3787, c2.autoFixReleaseShape));
    add(field(3717, c2.releaseShape));
    add(field(3718, c2.releaseOilTemperatureEffect));
    add(field(3719, c2.releaseOilTemperatureRiseSpeed));
    add(field(3720, c2.exponentialRelease));
    add(field(1533, c1.softReleaseStart));
    add(field(2457, c1.releaseGamma));
    add(field(2493, c1.inertia));
    add(field(2716, c1.gassMode));
    add(field(3721, c2.releaseGateSpeed));
    add(field(3722, c2.releaseGateStop));
    add(field(3723, c2.peakMode));
    // 4020 is the window of `c2`, whereas 1877 a few lines on is the look-ahead time of `c1`; 3725
    // is the separate look-ahead of `c2`.
    add(field(4020, c2.window));
    add(field(3724, c2.lowpassFilterFrequency));
    add(field(3725, c2.lookahead));
    add(field(1877, c1.lookAheadTime));
    add(field(1808, c1.fastAttackEnabled));
    add(field(1809, c1.fastAttackRatio));
    add(field(1854, c1.loudBurstMinimumDrop));
    add(field(1850, c1.fastAttack));
    add(field(1851, c1.fastReleaseSpeedup));
    add(field(1272, c1.dynamicReleaseSpeed));
    add(field(1273, c1.dynamicReleaseTo0dB));
    add(field(2613, c1.rmsBlockSize));
    add(field(2614, c1.peakSmoothing));
    add(field(2615, c1.peakBassDetection));
    add(field(2616, c1.smoothingBassPower));
    // Stereo
    add(field(4100, e.stereoEnhancements()));
    add(field(225, s.stereo.azimuthEnabled));
    add(field(4099, hear(HearSelection::kStereoImage)));
    add(field(17, s.stereo.azimuthLimit));
    add(field(18, s.stereo.azimuthSpeed));
    add(field(227, s.stereo.boostEnabled));
    add(field(242, s.stereoBoost.reverbProtection));
    // The width values 228 to 231 are listed with the stereo settings but are stored in the record
    // multiband10, and 242 before them in stereoBoost. Looking for them in `s.stereo` would lead
    // nowhere.
    add(field(231, s.multiband10.widthNeverNarrower));
    add(field(228, s.multiband10.widthDetectorScale));
    add(field(229, s.multiband10.widthMaxRatio));
    add(field(230, s.multiband10.widthFactor));
    add(field(226, s.stereo.imageEnabled));
    add(field(15, s.stereo.imageDifference));
    add(field(16, s.stereo.centerBass));
    add(field(23, s.stereo.phaseShift));
    add(field(19, s.stereo.phaseAmplifier));
    add(field(22, s.stereo.widthAmplifier));
    add(field(21, s.stereo.maxSeparation));
    add(field(20, s.stereo.maxAngle));
    add(field(24, s.stereo.monoStereo));
    StereoDelaySettings& sd = s.stereoDelay;
    // From here to 2820 the fields belong to the stereo delay, apart from the listening switch
    // 4101. The channel delay that follows, with 543 and 97, is another stage with its own record
    // and its own `enabled`.
    add(field(2800, sd.enabled));
    add(field(2801, sd.difference));
    add(field(4101, hear(HearSelection::kStereoDelay)));
    add(field(2803, sd.boost));
    add(field(2802, sd.delayMs));
    add(field(2804, sd.limitBelow));
    add(field(2805, sd.widerThan));
    add(field(2806, sd.smallerThan));
    add(field(2813, sd.hpFrom));
    add(field(2814, sd.hpTo));
    add(field(2815, sd.lpFrom));
    add(field(2816, sd.lpTo));
    add(field(2817, sd.lpEndLevel));
    add(field(2826, sd.volumeEffect));
    add(field(2828, sd.punchRelease));
    add(field(2831, sd.contrastMid));
    add(field(2832, sd.contrastSide));
    add(field(2822, sd.detectAttack));
    add(field(2823, sd.detectRelease));
    add(field(2824, sd.volumeRelease));
    add(field(2821, sd.dropSpeed));
    add(field(2825, sd.speedup));
    add(field(2808, sd.followAttack));
    add(field(2809, sd.followRelease));
    add(field(2812, sd.secondarySpeedup));
    add(field(2810, sd.attenAttack));
    add(field(2811, sd.attenRelease));
    add(field(2807, sd.switchOffSpeed));
    add(field(2820, sd.lookaheadMs));
    add(field(543, s.channelDelay.enabled));
    add(field(97, s.channelDelay.delay));
    add(field(1003, s.equalizer.enabled));
    add(field(4097, hear(HearSelection::kEqualizer)));
    add(field(1004, s.equalizer.curve));
    // Returning the list moves or copies the entries only. The addresses stay right, since they
    // lead into the engine and not into this function's locals.
    return m;
}

}  // namespace brevant::testing
