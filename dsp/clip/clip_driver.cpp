// The worker clip's block entry: settings into the channel parts, the sample
// sets of the call, the channels on the grid and the output copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/band_curve.h"
#include "dsp/clip/clip.h"
#include "dsp/clip/clip_math.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/bounded_int.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr const char* kWorkSetNames[Clip::kWorkSets] = {"high1ch_bass",
                                                        "X_org",
                                                        "X",
                                                        "Y",
                                                        "bass1ch_filtered",
                                                        "high1ch_bass_lows",
                                                        "filtered_maxima",
                                                        "bass_clip_image",
                                                        "bass_clip_level_highest",
                                                        "bass_clip_level_lowest",
                                                        "tmp_",
                                                        "diff",
                                                        "out_tmp",
                                                        "out_tmp_mid",
                                                        "out_tmp_midbass",
                                                        "basscopy",
                                                        "basscombine",
                                                        "darr"};
enum WorkSet {
    kXOrg = 1,
    kX = 2,
    kY = 3,
    kTmp = 10,
    kDiff = 11,
    kOutTmp = 12,
    kOutTmpMid = 13,
    kOutTmpMidbass = 14
};

constexpr float kOutputBound = 400000.0f;
// A short block's rounds of band limit and hold, and the rate of its hold.
constexpr int kShortBlockPasses = 16;
constexpr int kShortBlockRate = 4;

// The pre-limiter's parameters a channel part and the two-channel part both take.
template <class Part>
void copyPreLimiterSettings(Part& p, const ClipSettings& s) {
    p.preLimiterEnabled = s.preLimiterEnabled;
    p.preLimiterBands = std::clamp(s.preLimiterBands, 4, 12);
    p.preLimiterLevel = s.preLimiterLevel;
    p.preLimiterFloor = s.preLimiterThreshold * s.preLimiterLevel;
    p.preLimiterAfterAbdp = s.preLimiterAfterAbdp;
    p.preLimiterMonitor = s.preLimiterMonitor;
    p.preLimiterDifference = s.preLimiterDifference;
}

// The parameters a part takes from the settings and the Clip for one call.
void copyPartSettings(Clip1Ch& p, const ClipSettings& s, const Clip& clip, int c, bool fc, int gapMode,
                      bool composite) {
    p.sampleRate = clip.sampleRate;
    // A pass count: the factor table of the composite passes ends at 12.
    const int compositeStrictness =
        s.efficiencyMode ? std::clamp(s.efficiencyStrictness, 0, 10) : s.compositeClippingStrictness;
    p.strictness = fc ? 0 : composite ? compositeStrictness : s.clippingStrictness;
    p.partFlag = fc ? 0 : clip.partFlag;
    p.reflectionStrength = fc ? 0.0f : s.reflectionStrength;
    // Held at zero: a weight below one shrinks the band's ceiling to zero and below, where the
    // limit flips the bins and scales them up.
    p.dirtyMids = fc ? 0.0f : std::max(0.0f, s.dirtyMids);
    p.dirtyBass = fc ? 0.0f : std::max(0.0f, s.dirtyBass);
    p.dirtyHighs = fc ? 0.0f : std::max(0.0f, s.dirtyHighs);
    p.takeShortcuts = fc ? 1 : s.takeShortcuts;
    p.protectTones = fc ? 0 : s.protectTones;
    p.onlyForLoudHighs = fc ? 0 : s.onlyForLoudHighs;
    p.partGain = composite && !s.compositeAlsoLows ? 1.0f - clip.compositeLowReduction : 1.0f;
    p.smoothMidFrequencies = s.smoothMidFrequencies;
    p.sparklingHighsPunch = s.sparklingHighsPunch;
    p.sparklingHighsBrilliance = s.sparklingHighsBrilliance;
    p.sparklingHighsSoftFocus = s.sparklingHighsSoftFocus;
    p.sparklingHighs = s.sparklingHighs;
    p.sparklingStrength = s.sparklingStrength;
    p.highsDistortionStrictness = s.highsDistortionStrictness;
    p.mediumFilteringSteps = s.mediumFilteringSteps;
    copyPreLimiterSettings(p, s);
    p.preLimiterSmothering = s.preLimiterSmothering;
    p.preLimiterTonesOnly = s.preLimiterTonesOnly;
    p.preLimiterTonesThreshold = s.preLimiterTonesThreshold;
    p.bassShapeStrength = fc ? 0.0f : s.bassShapeStrength;
    p.bassShapeMaxHarmonic = fc ? 0.0f : s.bassShapeMaxHarmonic;
    p.bassShapeBadness = fc ? 0.0f : s.bassShapeBadness;
    // The time spreads held to their range, 0 to 0.5: at -1 a segment's
    // limit fell to nothing (silence).
    p.timeSpreadShort = fc ? 0.0f : std::clamp(s.timeSpreadShort, 0.0f, 0.5f);
    p.timeSpreadMedium = fc ? 0.0f : std::clamp(s.timeSpreadMedium, 0.0f, 0.5f);
    p.airyHighsShort = fc ? 0.0f : s.airyHighsShort;
    p.airyHighsLong = fc ? 0.0f : s.airyHighsLong;
    p.airyHighsToneSensitivity = fc ? 0.0f : s.airyHighsToneSensitivity;
    p.highsGapMode = fc ? 0 : gapMode;
    p.highQuality = fc ? 0 : clip.highQuality;
    p.composite = fc ? 0 : composite;
    if (!fc) p.smoothHighsEarly = s.smoothHighsEarly;
    if (fc) {
        p.partScaleA = p.partScaleB = 0.98f;
    } else if (c > 0 && clip.gainsFirstChannelOnly) {
        p.partScaleA = p.partScaleB = 1.0f;
    } else {
        p.partScaleA = clip.partScaleA;
        p.partScaleB = clip.partScaleB;
    }
    p.sloppyLimit = 1.0f;
    p.controlledDistortion = fc ? 0 : s.controlledDistortion;
    p.smallFilter1024 = fc ? 0 : s.smallFilter1024;
    p.imdSensitivity = s.imdSensitivity;
    p.imdThreshold = s.imdThreshold;
    p.partLimitOn = clip.partLimitOn;
    // The pass's low-pass frequency comes from the settings unbounded.
    p.partLimit = bounded_int(clip.partLimit, -(1 << 24), 1 << 24, 1 << 24);
}

}  // namespace

void Clip::processChannel(int c) {
    if (c < 0 || c >= partsUsed) return;
    const size_t at = static_cast<size_t>(kColumn) * c;
    const size_t bytes = sizeof(float) * static_cast<size_t>(length);
    if (columnInput != nullptr) {
        std::memcpy(inputBuffer + at, columnInput + at, bytes);
        std::memcpy(cleanInputBuffer + at, columnCleanInput + at, bytes);
    }
    channelResult[c] = parts[partsFrom + c].process(
        spectrumScratch + at, inputBuffer + at, cleanInputBuffer + at, outputBuffer + at, oversample != 0);
    if (columnOutput != nullptr) boundOutput(c, columnOutput);
}

void Clip::boundOutput(int c, float* output) const {
    const size_t at = static_cast<size_t>(kColumn) * c;
    const float* from = outputBuffer + at;
    float* to = output + at;
    for (int i = 0; i < length; ++i)
        to[i] = from[i] > -kOutputBound && from[i] < kOutputBound ? from[i] : 0.0f;
}

void Clip::runTwoChannel(float* scratch, const BlockDesc& desc, int gapCount, int gapMode, Mpx* mpx) {
    const ClipSettings& s = *settings;
    Clip2Ch& t = twoChannel;
    const BlockWindows& windows = *desc.windows;
    t.multicore = multicore;
    t.sampleRate = sampleRate;
    t.partFlag = partFlag;
    t.blockDesc = &desc;
    t.inputSpectra = highsGapSet;
    t.parts[0] = &parts[0];
    t.parts[1] = &parts[1];
    t.clipLevel = windows.plain(0);
    t.rfLevel = windows.plain(8);
    t.clipLevelSplit = windows.plain(9);
    t.rfLevelSplit = windows.plain(10);
    t.blockOverlap = desc.overlap;
    t.highsGapCount = gapCount;
    t.highsGapMode = gapMode;
    t.highQuality = highQuality;
    t.composite = 1;
    t.compositeAlsoLows = s.compositeAlsoLows;
    t.compositeGain = s.compositeAlsoLows ? 0 : 1;
    t.partGain = parts[0].partGain;
    t.reflectionStrength = s.reflectionStrength;
    t.advancedBassProtection = s.advancedBassProtection;
    t.strictClippingFreq1 = s.strictClippingFreq1;
    t.strictClippingFreq2 = s.strictClippingFreq2;
    t.smoothMidFrequencies = s.smoothMidFrequencies;
    t.highsClippingLevel = s.highsClippingLevel;
    t.midsClippingLevel = s.midsClippingLevel;
    t.smoothSlope = s.smoothSlope;
    t.bassProtectionDifference = s.bassProtectionDifference;
    t.upsampledHighsClipping = s.upsampledHighsClipping;
    t.reduceVoiceVibrations = s.reduceVoiceVibrations;
    t.highsGapBassPriority = s.highsGapBassPriority;
    t.highsGapThreshold = s.highsGapThreshold;
    t.bassClippingStrictness = std::clamp(s.bassClippingStrictness, 0, 100);
    t.highsDistortionStrictness = s.highsDistortionStrictness;
    copyPreLimiterSettings(t, s);
    t.efficiencyMode = s.efficiencyMode;
    t.truePeakPrecision = stereoMaskLimit ? -1 : s.truePeakPrecision;
    for (int c = 0; c < 2; ++c) parts[c].efficiencyActive = s.efficiencyMode ? 1 : 0;
    t.processBlock(scratch, inputBuffer, cleanInputBuffer, outputBuffer, oversample != 0, mpx);
    clip2ChRan = 1;
}

void Clip::processMulticore1ch(const StageContext* contexts, ClipColumns* grid, const BlockDesc& desc,
                               float* scratch, const float* input, const float* cleanInput, float* output,
                               bool oversampling, int channels, bool composite, Mpx* mpx,
                               bool finalClipperStep) {
    const ClipSettings& s = *settings;
    takeMadeParts();
    channels = std::clamp(channels, 1, partsReady);
    // A clip made without the pair's buffers never runs the composite.
    composite = composite && mpx != nullptr && !finalClipperStep && pairReady;
    auxSlots = grid;
    clip2ChRan = 0;
    for (int c = 0; c < partsReady; ++c) {
        parts[c].attachBlock(contexts[c]);
        parts[c].bandCurve = bandCurve;
    }
    twoChannel.attachBlock(contexts[0], contexts[1], settings, grid, jobCode + 1);
    twoChannel.columns = grid;
    attachBlock(contexts[0]);
    if (desc.exponent != order) setFftOrder(desc.exponent);
    sampleRate = desc.rate;
    spectrumScratch = scratch;
    oversample = oversampling ? 1 : 0;
    const int N = length;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    auto passThrough = [&] {
        for (int c = 0; c < channels; ++c) {
            const size_t at = static_cast<size_t>(kColumn) * c;
            if (output + at != input + at) std::memmove(output + at, input + at, bytes);
        }
    };
    // Blocks of 512 and fewer are too short for the spectral passes: each
    // sample is held at the clip level (the block window times full scale,
    // with the pass's asymmetry factors), so that the drive before the
    // clipper never reaches the output or the composite unclipped.  With the
    // pass's low-pass the block is then band-limited at its frequency and
    // held again at four times the rate, in turns, ending band-limited: held
    // edges would overshoot behind the transmitter low-pass and between the
    // samples.  A composite pass leaves the subcarriers their headroom and
    // holds the pair's multiplex at full deviation in each turn as well.
    auto clipShortBlock = [&] {
        const float* R = desc.windows->plain(0);
        const float level =
            32768.0f * (composite ? std::clamp(1.0f - compositeLowReduction, 0.0f, 1.0f) : 1.0f);
        const int e = desc.exponent, M = kShortBlockRate * N;
        const float fs = desc.rate;
        const bool room =
            scratch != nullptr && fs > 0.0f && e >= 4 && N == 1 << e && (N + 2) + (M + 2) <= kColumn;
        const bool pairHeld = composite && mpx != nullptr && channels >= 2 && desc.pool != nullptr;
        int from = partLimitOn && room
                       ? static_cast<int>(std::clamp(partLimit * static_cast<float>(N) / fs + 1.0f, 0.0f,
                                                     static_cast<float>(N)))
                       : N;
        // The pair's multiplex is held also without a low-pass below the
        // Nyquist frequency: its turns then keep the band below it.
        const bool turns = room && (2 * from <= N || pairHeld);
        if (turns) from = std::min(from, N / 2);
        auto factors = [&](int c, float& a, float& b) {
            a = finalClipperStep ? 0.98f : c > 0 && gainsFirstChannelOnly ? 1.0f : partScaleA;
            b = finalClipperStep ? 0.98f : c > 0 && gainsFirstChannelOnly ? 1.0f : partScaleB;
        };
        for (int c = 0; c < channels; ++c) {
            float a, b;
            factors(c, a, b);
            float* y = output + static_cast<size_t>(kColumn) * c;
            for (int i = 0; i < N; ++i) {
                const float x = y[i];
                const float hi = level * a * R[i], lo = -level * b * R[i];
                y[i] = !(x > -kOutputBound && x < kOutputBound) ? 0.0f : x > hi ? hi : x < lo ? lo : x;
            }
        }
        if (!turns) return;
        // Column c of the scratch: the kept bins of channel c, then the
        // channel at four times the rate (at a quarter of its level).
        auto spectrumOf = [&](int c) { return scratch + static_cast<size_t>(kColumn) * c; };
        auto upOf = [&](int c) { return spectrumOf(c) + N + 2; };
        for (int c = 0; c < channels; ++c) {
            float* spectrum = spectrumOf(c);
            fft_forward(e, output + static_cast<size_t>(kColumn) * c, spectrum, fftWork);
            std::fill(spectrum + 2 * from, spectrum + N + 2, 0.0f);
        }
        float* pair = pairHeld ? claim_ss_named(desc.pool, "Clip::multicore_output1ch") : nullptr;
        auto window = [&](int j) {
            const int i = j / kShortBlockRate;
            const float t = static_cast<float>(j % kShortBlockRate) / kShortBlockRate;
            return i + 1 < N ? R[i] + t * (R[i + 1] - R[i]) : R[i] * (1.0f - t);
        };
        for (int pass = 0; pass < kShortBlockPasses; ++pass) {
            for (int c = 0; c < channels; ++c) {
                float a, b;
                factors(c, a, b);
                float* up = upOf(c);
                std::copy(spectrumOf(c), spectrumOf(c) + 2 * from, up);
                std::fill(up + 2 * from, up + M + 2, 0.0f);
                fft_inverse_band(e + 2, up, up, 0, from, fftWork);
                const float top = level / kShortBlockRate;
                for (int j = 0; j < M; ++j) {
                    const float r = window(j), x = up[j];
                    const float hi = top * a * r, lo = -top * b * r;
                    up[j] = x > hi ? hi : x < lo ? lo : x;
                }
            }
            if (pair != nullptr) {
                // The multiplex of the two channels as the monitor builds it:
                // both scaled where it passes full deviation.
                std::copy(upOf(0), upOf(0) + M, pair);
                std::copy(upOf(1), upOf(1) + M, pair + kColumn);
                mpx->assemble(pair, kColumn, N, kShortBlockRate, false, true);
                float* left = upOf(0);
                float* right = upOf(1);
                for (int j = 0; j < M; ++j) {
                    const float m = std::abs(2.0f * pair[j]), limit = 32768.0f * window(j);
                    if (m > limit) {
                        const float g = limit / m;
                        left[j] *= g;
                        right[j] *= g;
                    }
                }
            }
            for (int c = 0; c < channels; ++c) {
                float* up = upOf(c);
                fft_forward_bins(e + 2, up, up, 0, from, fftWork);
                std::copy(up, up + 2 * from, spectrumOf(c));
            }
        }
        if (pair != nullptr) release_ss(desc.pool, pair);
        for (int c = 0; c < channels; ++c)
            fft_inverse(e, spectrumOf(c), output + static_cast<size_t>(kColumn) * c, fftWork);
    };
    if (desc.exponent < 10 || desc.exponent > 12 || desc.windows == nullptr || desc.pool == nullptr) {
        passThrough();
        if (desc.exponent < 10 && desc.windows != nullptr && N <= kColumn) clipShortBlock();
        return;
    }

    // Highs-gap pre-passes and cycles.
    int v = s.newHighsGapProtection;
    if (!highQuality) v = (v + 1) / 2;
    int V = 0;
    if (s.highsGapAlways || (s.highsGapPreemphasized && preemphasized)) {
        V = (s.highsGapAlways && s.highsGapAlwaysHq) ||
                    (s.highsGapPreemphasized && s.highsGapPreemphasizedHq && highQuality)
                ? 2
                : 1;
    }
    if (v > 0) V = 0;

    // The band curve, rebuilt only when one of its keys changed.
    bool curveRebuilt = false;
    if (!(sampleRate == curveSampleRate) || s.perCurve.changeCounter != curveChange || N != curveLength) {
        curveSampleRate = sampleRate;
        curveChange = s.perCurve.changeCounter;
        curveLength = N;
        const CurveTable& t = s.perCurve;
        build_band_curve(t, sampleRate, N, bandCurve, true);
        for (int k = 0; k <= N / 2; ++k)
            bandCurve[k] = std::max(0.0f, std::pow(10.0f, 0.05f * bandCurve[k]) - 1.0f);
        curveRebuilt = true;
    }

    // Every claim is checked; a call without all its sets passes its input.
    SampleSetPool* pool = desc.pool;
    float* mask = nullptr;
    auto releaseAll = [&] {
        for (float*& w : workSets) {
            if (w != nullptr) release_ss(pool, w);
            w = nullptr;
        }
        for (float** set : {&mask, &highsGapSet, &outputBuffer, &cleanInputBuffer, &inputBuffer}) {
            if (*set != nullptr) release_ss(pool, *set);
            *set = nullptr;
        }
    };
    auto failed = [&] {
        releaseAll();
        passThrough();
        ++claimFailures;
    };
    inputBuffer = claim_ss_named(pool, "Clip::multicore_input1ch");
    cleanInputBuffer = inputBuffer ? claim_ss_named(pool, "Clip::multicore_input_clean1ch") : nullptr;
    outputBuffer = cleanInputBuffer ? claim_ss_named(pool, "Clip::multicore_output1ch") : nullptr;
    highsGapSet = outputBuffer ? claim_ss_named(pool, "Clip::new_highs_gap_original_buffer") : nullptr;
    if (highsGapSet == nullptr) return failed();
    for (int i = 0; i < kWorkSets; ++i) {
        workSets[i] = claim_ss_named(pool, kWorkSetNames[i]);
        if (workSets[i] == nullptr) return failed();
    }

    const int P = composite ? std::max(channels, 2) : channels;
    partsUsed = P;
    // The composite pair works on parts 0 and 1.
    partsFrom = composite ? 0 : std::clamp(partBase, 0, partsReady - P);
    const BlockWindows& windows = *desc.windows;
    for (int c = 0; c < P; ++c) {
        Clip1Ch& p = parts[partsFrom + c];
        copyPartSettings(p, s, *this, c, finalClipperStep, V, composite);
        p.copyBassProtection(s, finalClipperStep);
        const size_t at = static_cast<size_t>(kColumn) * c;
        p.highsGapBuffer = highsGapSet + at;
        p.highsGapCount = v;
        p.blockDesc = &desc;
        p.channel = c;
        p.clipLevels = windows.plain(0);
        p.overlapWindow = windows.plain(1);
        p.levelWeights = windows.plain(8);
        if (curveRebuilt) p.curveChanged = 1;
        p.finalClipperStep = finalClipperStep ? 1 : 0;
        p.deepBassClipGain = p.bassClipGain = 1.0f;
        p.tmp = workSets[kTmp] + at;
        p.xOrgColumn = workSets[kXOrg] + at;
        p.xColumn = workSets[kX] + at;
        p.yColumn = workSets[kY] + at;
        p.diffColumn = workSets[kDiff] + at;
        p.outTmpColumn = workSets[kOutTmp] + at;
        p.outTmpMidColumn = workSets[kOutTmpMid] + at;
        p.outTmpMidbassColumn = workSets[kOutTmpMidbass] + at;
        if (composite) {
            const size_t from = static_cast<size_t>(kColumn) * std::min(c, channels - 1);
            std::memcpy(inputBuffer + at, input + from, bytes);
            std::memcpy(cleanInputBuffer + at, cleanInput + from, bytes);
        }
    }
    // Without the composite pass every channel reads only its own column:
    // each column job copies its input in and, when nothing runs on the
    // pair after the channels, bounds its output into place.
    const bool pairAfter = composite || (stereoMaskLimit && channels == 2);
    columnInput = composite ? nullptr : input;
    columnCleanInput = composite ? nullptr : cleanInput;
    columnOutput = pairAfter ? nullptr : output;

    // The input peaks of the clipping reading, before the output may take
    // the input's place.
    float inputPeaks[2] = {0.0f, 0.0f};
    if (collectStats)
        for (int c = 0; c < std::min(channels, 2); ++c)
            inputPeaks[c] = peakOf(input + static_cast<size_t>(kColumn) * c, length);

    // Channel work: the grid's columns, then on the caller every column whose
    // job did not finish, from its unchanged inputs.  The sets are read and
    // released only after every column is done.
    const bool channelWork = !composite || !s.compositeAlsoLows;
    if (!channelWork) {
        // The two-channel part analyses both channels itself.
    } else if (grid != nullptr && multicore) {
        grid->dispatch(kWorkerJob, P, true);
        for (int c = 0; c < P; ++c)
            if (grid->crashed(c)) processChannel(c);
    } else {
        for (int c = 0; c < P; ++c) processChannel(c);
    }
    columnInput = columnCleanInput = nullptr;
    const bool outputPlaced = columnOutput != nullptr;
    columnOutput = nullptr;
    if (!composite || (channelWork && channelResult[0] == 1)) {
        for (int c = 0; c < 2; ++c) parts[c].efficiencyActive = 0;
    } else {
        runTwoChannel(scratch, desc, v, V, mpx);
    }
    for (float*& w : workSets) {
        release_ss(pool, w);
        w = nullptr;
    }
    for (int c = 0; c < P; ++c) {
        Clip1Ch& p = parts[partsFrom + c];
        p.tmp = p.ownTmp;
        p.xOrgColumn = p.xColumn = p.yColumn = p.diffColumn = nullptr;
        p.outTmpColumn = p.outTmpMidColumn = p.outTmpMidbassColumn = nullptr;
    }

    if (stereoMaskLimit && channels == 2 && !composite) {
        mask = claim_ss_named(pool, "Clip::multicore_output1ch_b4tavrin/0");
        if (mask == nullptr) return failed();
        limitStereoDifference(scratch, outputBuffer, outputBuffer + kColumn, mask, kColumn, windows.plain(0),
                              windows.plain(2));
        release_ss(pool, mask);
        mask = nullptr;
    }

    for (int c = 0; c < channels; ++c) {
        if (!outputPlaced) boundOutput(c, output);
        if (collectStats && c < 2) {
            const Clip1Ch& p = parts[partsFrom + c];
            outputPowerNow[c] = p.outputPower;
            reportMin[c] = statsFresh[c] ? p.report1 : std::min(reportMin[c], p.report1);
            reportMax[c] = statsFresh[c] ? p.report2 : std::max(reportMax[c], p.report2);
            statsFresh[c] = 0;
            reportFloor[c] = std::min(reportFloor[c], p.report3);
            const float gain =
                clipGainOf(inputPeaks[c], peakOf(output + static_cast<size_t>(kColumn) * c, length));
            const auto lower = [](std::atomic<float>& r, float g) {
                if (g < r.load(std::memory_order_relaxed)) r.store(g, std::memory_order_relaxed);
            };
            lower(clipReading[c], gain);
            lower(deepBassReading[c], p.deepBassClipGain);
            lower(bassReading[c], p.bassClipGain);
            ++statsCount2;
            ++statsCount;
        }
    }
    releaseAll();
    if (collectStats) {
        outputPower[0] = outputPowerNow[0];
        outputPower[1] = outputPowerNow[1];
    }
    twoChannel.detachBlock();
}

}  // namespace brevant
