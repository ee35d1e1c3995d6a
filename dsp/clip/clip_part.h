// One channel part of the clipper: its per-block copies of the settings, the
// frame limiter against a reference and the spectral magnitude limit shared
// by the clipping steps.  Every area is a member; the part allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/stage/audio.h"
#include "platform/threads/peak_epochs.h"

namespace brevant {

struct ClipSettings;

// Floats per row of the segment ceilings of L-sample segments: the L / 2 + 1
// (value, value) pairs, rounded up to 64 bytes.
constexpr int segmentRowFloats(int L) {
    return (L + 2 + 15) / 16 * 16;
}

// Per-bin maxima of the pre-limiter over one block.
struct PreLimitStats {
    float peak[2049];
    float reduction[2049];
    uint8_t fresh;
};

class Clip1Ch : public Audio {
public:
    static constexpr int kFrame = 256;
    static constexpr int kFrameHop = 128;
    // The longest row of segment ceilings (segments up to 2,078 samples).
    static constexpr int kRowFloats = 2080;
    static constexpr int rowFloats(int L) { return segmentRowFloats(L); }
    static constexpr int kRows = 70;
    static constexpr int kWorkFloats = 16392;
    static constexpr int kColumnFloats = 4104;
    static constexpr int kBinFloats = 2056;

    // Tests and benchmarks: 1 keeps the clip and limit kernels on their
    // four-wide and scalar loops on processors that have eight-wide ones,
    // 2 keeps them at most eight wide where sixteen-wide ones would run.
    static inline std::atomic<uint8_t> wideLanesOff{0};
    // Whether those eight-wide loops run.
    static bool wideLoops();
    // Whether the sixteen-wide loops run (ahead of the eight-wide ones).
    static bool widestLoops();

    // What a part's work can reach: every step, or only the frame limit
    // against a reference (limitToReference at hop kFrameHop on blocks up to
    // 4,096 samples), the chain clips' work.  A frame-limit part's memory
    // must read as zero (fresh pages): it writes only the limit's areas and
    // leaves the rest of its pages untouched.
    enum class Reach : uint8_t { kAll, kFrameLimit };
    // Frame rows of the longest frame-limit block.
    static constexpr int kFrameRows = (4096 - kFrame) / kFrameHop + 1;

    explicit Clip1Ch(Reach reach = Reach::kAll);
    Reach reach() const { return reach_; }
    void reset() override;
    // Pointers cleared, work areas zeroed, histories at -1, then reset();
    // for a frame-limit part only the limit's areas (the rest stays zero).
    void clearState();

    // Frames of 256 at hop 128 of one channel (N = 2^order samples, 1024 to
    // 4096) held at or below the reference channel's frames.  Without
    // singlePass a full-block limit to blockFactor times the reference's
    // spectrum and a second frame pass with frameFactor follow.  `scratch` holds at least 260 floats.
    void limitToReference(float* scratch, int hop, bool singlePass, float blockFactor, float frameFactor,
                          float* target, const float* reference, bool analyse);
    // Rows of segmentCeilings256 from the reference's frames; with spread a
    // bin's limit is the largest of its own and its neighbours' magnitudes.
    void analyseReference(float* scratch, int hop, const float* reference, bool spread);
    // Every bin k = 0 .. count/2 of the count-point packed spectrum held at
    // limits (one value per float) x factor; bin 0's real value restored with
    // keepBin0.  With reference magnitudes (one per bin) the tone-protected
    // smoothing over the mid frequencies follows.
    void limitBins(float* spectrum, const float* limits, const float* reference, int count, float factor,
                   bool keepBin0);
    // limitBins, then the inverse into block (N samples; may be the
    // spectrum's own buffer): the limit writes the inverse's scaled copy
    // as it goes, unless referenceTransforms.
    void limitBinsBack(float* spectrum, float* block, const float* limits, const float* reference, int count,
                       float factor, bool keepBin0);
    // Bins 0 .. bins-1 above limits x factor scaled down to it, four at a
    // time; the plain form does bins from .. to-1 one by one.
    static void limitMagnitudes(float* spectrum, const float* limits, int bins, float factor);
    // The same limit written to out times scale (the inverse transform's
    // 1/N), the spectrum left as it is: out holds the values limitMagnitudes
    // leaves in the spectrum, each multiplied by scale.
    static void limitMagnitudesScaled(const float* spectrum, const float* limits, int bins, float factor,
                                      float scale, float* out);
    static void limitMagnitudesPlain(float* spectrum, const float* limits, int from, int to, float factor);

    // --- per-block copies and options --------------------------------
    float partGain = 1.0f;
    const void* blockDesc = nullptr;
    int channel = -1;
    int strictness = 6;
    uint8_t partFlag = 0;
    float smoothMidFrequencies = 4.0f;
    uint8_t highQuality = 0;
    float report1 = 1.0f;
    float report2 = 0.0f;
    float report3 = 2.0f;
    float outputPower = 1.0f;
    float partScaleA = 1.0f;
    float partScaleB = 1.0f;
    uint8_t partLimitOn = 0;
    int partLimit = 0;
    const float* bandCurve = nullptr;
    uint8_t curveChanged = 1;
    const float* clipLevels = nullptr;
    const float* overlapWindow = nullptr;
    const float* levelWeights = nullptr;
    float* highsGapBuffer = nullptr;
    // Bin magnitudes of limitBins: the part's "tmp_" column, or its own area.
    float* tmp = nullptr;
    int smoothWidth = -1;

    alignas(64) float sqrtWindow[kFrame];
    alignas(64) float smoothWeights[132];
    // Rows of frame limits, (value, value) per bin.
    alignas(64) float segmentCeilings256[kRows * segmentRowFloats(256)];
    alignas(64) float segmentCeilings1024[kRows * segmentRowFloats(1024)];
    alignas(64) float workBlocks[2][kWorkFloats];
    alignas(64) float workAreas[3][kWorkFloats];
    alignas(64) float columns[3][kColumnFloats];
    alignas(64) float peakMagnitudes[kBinFloats];
    alignas(64) float histories[2][kBinFloats];
    alignas(64) float cleared[kBinFloats];
    alignas(64) float ownTmp[kColumnFloats];
    uint8_t peakMap[kColumnFloats];

    // Running state of the processing steps, cleared by reset.
    int indexes[7];
    float marks[4];
    float unity[3];
    uint8_t runFlag = 1;

    // --- clip kernels (in place; L holds one level per base sample, v the
    // level; upsampled blocks carry 2 or 4 samples per base sample) --------
    // Envelope clip to [-v partScaleB L, v partScaleA L], or with wholeBlock
    // the block scaled so that its sum lands on the limit of the levels' sum.
    void clipToLevels(float* x, const float* L, float v, bool wholeBlock);
    void clipToLevels2x(float* x, const float* L, float v);
    void clipToLevels4x(float* x, const float* L, float v);
    // Symmetric clip that folds the overshoot back below v L, not below a L.
    void reflectClip(float* x, const float* L, float v, float a);
    void reflectClip2x(float* x, const float* L, float v, float a);
    void reflectClip4x(float* x, const float* L, float v, float a);
    // Soft clip of pass b with residue feedback (progress h); the reflective
    // clip when the channel is symmetric.  part 1 / 2 of the 4x form: first
    // or second half of the base samples, else all.
    void clipPass(float* x, const float* L, float v, float a, int b, bool forceResidue, float h,
                  bool wholeBlock);
    void clipPass4x(int part, float* x, const float* L, float v, float a, int b, bool forceResidue, float h);

    // --- band operations on blocks of N samples --------------------------
    int binOfFrequency(float f) const;
    // Band window with linear ramps between the bins of f1..f4; 1 when the
    // band ends up with bin(f2) = 0 and bin(f4) = 1.
    int shapeBand(float* spectrum, float f1, float f2, float f3, float f4) const;
    // shapeBand's factors on spectrum into d, times scale (d may be spectrum).
    int shapeBandInto(const float* spectrum, float* d, float scale, float f1, float f2, float f3,
                      float f4) const;
    // shapeBand of the spectrum, then its inverse into block (may be the
    // spectrum's own buffer): the shaped bins go straight into the inverse's
    // scaled copy, the spectrum left as it is, unless referenceTransforms.
    int shapeBandBack(float* spectrum, float* block, float f1, float f2, float f3, float f4);
    void bandFilter(float* signal, float f1, float f2, float f3, float f4);
    int lowpassInto(const float* source, float* destination, float f3, float f4);
    // The band above f1..f2 moved from source to destination.
    void moveUpperBand(float* source, float* destination, float f1, float f2);
    void extractMidsWithShelf(const float* spectrum, float* destination, float shelf);
    void clipToLevelsCopy(const float* source, float* destination, const float* curve, float level) const;
    // Band f1..f4 of a half spectrum as N samples in destination (N + 2).
    void extractBand(const float* spectrum, float* destination, float f1, float f2, float f3, float f4);
    // The highs above 5-6 kHz of a block limited to the window caps.
    void limitHighs(float* scratch, float* block);
    void applyHighsCaps(float* highsSignal) const;
    // Lows below 125-300 Hz clamped to 24000 L, the rest to 30000 L.
    void bassSafetyClip(float* scratch, float* block);

    uint8_t strictClip = 0;
    alignas(64) float passResidue[4 * 4096];
    // Cap 0 for the block start, then one per window of 25 samples.
    float highsCaps[200];
    // Room for a four-times oversampled block and its spectrum.
    alignas(64) float highs[kWorkFloats];
    alignas(64) float deepBass[kColumnFloats];
    alignas(64) float bandScratch[kColumnFloats];

    // --- ceilings ---------------------------------------------------------
    // Raises the valleys of a (value, value) pair ceiling of bins 0 .. n
    // towards the smoothed band level: bands from centre c0, ramp step x,
    // neighbourhood type 2 or 8, strength factor K.  Only n = 128, 512 and
    // n >= 2048 are filled.
    void fillCeilingValleys(int c0, int n, float x, int type, float* ceiling, float K);
    // The same one value at a time, the reference of the vector loops.
    void fillCeilingValleysPlain(int c0, int n, float x, int type, float* ceiling, float K);
    // The bass, mids and highs gains onto the segment ceilings (segments
    // overlapping by overlap256 / overlap1024) and the block's ceiling.
    void applyBandGains(int overlap256, int overlap1024);

    // One ceiling per segment of L = 2^order samples of cleanBlock (hop
    // L - overlap) into output (rows of rowFloats(L)): weighted magnitudes
    // spread up and down by d, the bass harmonic floor when bassFloor, then
    // valley filling.  `spectrum` holds L + 2 floats.
    void buildSegmentCeilings(float* spectrum, int order, int L, int overlap, const float* window,
                              float* output, const float* dirtyWeights, const float* distortionGain, float F,
                              bool bassFloor, float d);
    // Segments of L = 2^order samples of source (hop L - overlap) limited to
    // their ceilings (rows of rowFloats(L)) x factor and overlap-added into
    // destination.  `scratch` holds L + 8 floats.
    void segmentLimit(float* scratch, int order, int L, int overlap, const float* source, float* destination,
                      float factor, const float* window, const float* ceilings);
    // Before pass i: the block's ceiling spread up and down the bins (above
    // 3 kHz before passes 2 and 4 with smoothHighsEarly, everywhere before
    // passes 11 to 13).
    void spreadCeiling(int i);
    uint8_t smoothHighsEarly = 0;
    // The spectral limit of work block k to the block's ceiling after pass i
    // of n, then the segment limits of passes below segmentLimitPasses (the
    // result alternates between the work blocks); returns the block index.
    int passSpectralStep(float* scratch, int i, int k, int n, int overlap1024, int overlap256,
                         int segmentLimitPasses, bool haveSpectrum, float spread, bool noReference);
    // The clipping loop from work block 0: G = highsGapCount pre-passes and
    // n passes (at 2x for passes below doubleRatePasses, else 4x, when
    // oversampling), each followed by its spectral step; returns the index of
    // the work block holding the result.
    int runPasses(float* scratch, bool oversampling, int overlap256, int overlap1024, int n,
                  int doubleRatePasses, int segmentLimitPasses, float spread, bool noReference);
    // Out-of-place transforms through spectrumWork (FFTW's out-of-place real
    // plans run faster than its in-place ones): the forward of an N-point
    // block left in the block, the block at a = 2 or 4 times the rate (1/a of
    // the amplitude), and of an a N-sample block the first N/2 + 1 bins of
    // its spectrum left in its first N + 2 floats, or that block at the
    // base rate (a times the amplitude).
    void forwardInPlace(float* block, int n);
    // The transform of an N-point block that a spectral step changes and
    // backTo turns into time samples: in spectrumWork, the block left as it
    // is; with referenceTransforms in the block itself (forwardInPlace),
    // and every spectrum the channel already holds made again.  Both give
    // the same bits.
    float* spectrumOf(float* block);
    void backTo(float* spectrum, float* block);
    uint8_t referenceTransforms = 0;
    void upsampleBlock(float* block, int a);
    void downsampleToSpectrum(float* block, int a);
    void downsampleBlock(float* block, int a);
    alignas(64) float spectrumWork[kWorkFloats];
    int highsGapCount = 0;
    float reflectionStrength = 0.0f;
    int highsDistortionStrictness = 0;
    uint8_t efficiencyActive = 0;
    uint8_t smallFilter1024 = 0;
    uint8_t advancedBassProtection = 0;
    int mediumFilteringSteps = 0;
    float timeSpreadShort = 0.0f;
    float timeSpreadMedium = 0.0f;
    alignas(64) float segmentWindow256[256];
    alignas(64) float segmentWindow1024[1024];
    // table[i] = 1 + the bass, mids and high shares at i fs / L times their weights.
    void buildDirtyWeights(float* table, int L, float high) const;

    const float* cleanBlock = nullptr;
    uint8_t finalClipperStep = 0;
    float dirtyBass = 0.0f;
    float dirtyMids = 0.0f;
    float bassShapeStrength = 0.0f;
    float bassShapeMaxHarmonic = 0.0f;
    float bassShapeBadness = 0.0f;
    alignas(64) float frameMagnitudes[kBinFloats];
    alignas(64) float bassHarmonics[kBinFloats];
    // The downward walk of a segment's ceiling, made beside the upward one.
    alignas(64) float downWalk[kBinFloats];
    // Per-block copies of the highs filling strengths.
    float airyHighsShort = 0.0f;
    float airyHighsLong = 0.0f;
    float airyHighsToneSensitivity = 0.0f;
    float bassBandGain = 1.0f;
    float midsBandGain = 1.0f;
    float highsBandGain = 1.0f;
    // The block's ceiling, (value, value) per bin 0 .. N/2.
    alignas(64) float spectralCeiling[kColumnFloats];
    float valleyBands[64];
    float valleyHistogram[33];
    // Per-bin ramp, band level and neighbour values of the valley fill.
    alignas(64) float valleyRamp[kBinFloats];
    alignas(64) float valleyLevel[kBinFloats];
    alignas(64) float valleyNeighbours[kBinFloats];
    float bandGainTable[512];

    // --- pre-limiter ------------------------------------------------------
    // Square-root window of segments of L samples at hop L/2.
    void preparePreLimitWindow(int L);
    // Half-overlapping segments of L = 2^k < N samples of the candidates
    // full, low and mid limited against reference into output (N floats).
    // `scratch` holds two spectra, at float 0 and at float 2304.
    void preLimitSegments(float* scratch, int k, int L, int N, int overlap, const float* full,
                          const float* low, const float* mid, const float* reference, float* output,
                          float level, const float* window, float* work);
    // Four half spectra of L points; REF receives the recombined result, K
    // scales the floor below which no bin is limited.
    void preLimitSpectrum(float* full, float* low, float* mid, float* ref, int L, float K);
    // Audio side, once per block: the block's statistics cleared before it
    // and published after it as the display record's next epoch.  With no
    // reader attached to the record the statistics are neither gathered nor
    // published (the output is the same).
    void beginPreLimitBlock();
    void publishPreLimitStats();
    // Any thread: a reader of the pre-clip record attaches or leaves (a part
    // starts with one attached).
    void attachPreclipReader() {
        preclipPeaks.attachReader();
        preclipReductions.attachReader();
    }
    void detachPreclipReader() {
        preclipPeaks.detachReader();
        preclipReductions.detachReader();
    }

    int preLimiterBands = 10;
    float preLimiterLevel = 1.0f;
    float preLimiterFloor = 0.0f;
    float preLimiterSmothering = 0.0f;
    float preLimiterTonesOnly = 0.0f;
    float preLimiterTonesThreshold = 0.0f;
    alignas(64) float preLimitWindow[4096];
    alignas(64) float preSpectra[2][kColumnFloats];
    // |bin| of the reference and of one candidate at a time.
    alignas(64) float preMagnitudes[2][kBinFloats];
    PreLimitStats preLimitStats{};
    // The pre-clip record of the displays: each block's statistics (bins
    // 0 .. blockBins - 1) published at the block's end as the next epoch,
    // with the block's transform order.  Readers take what arrived since
    // their own last read; none clears anything.
    static constexpr int kPreclipBins = 2049;
    PeakEpochs<kPreclipBins> preclipPeaks;
    PeakEpochs<kPreclipBins> preclipReductions;
    std::atomic<int> preclipOrder{0};
    int blockBins = 0;
    int blockOrder = 0;
    int statsBins = 0;  // bins of the statistics written since they were cleared

    // --- block analysis and the channel's block ---------------------------
    // Work block 0 = input, cleanBlock = clean input, the block's ceiling,
    // windows, weight tables, segment ceilings, overlaps and pass counts;
    // `spectrum` (N + 2 floats) is left holding the input's transform.
    void buildCeilings(float* spectrum, const float* input, const float* cleanInput);
    // Work block k into output (N floats); outputPower = (1 + energy) / reference.
    void emitOutput(float* output, int k, float reference);
    // How much louder the half spectrum is from 2500 Hz up than below 2000 Hz, 0 .. 1.
    float highsExcess(const float* spectrum) const;
    // The channel's block: analysis, pre-limiter, highs-gap cycles and the
    // final pass run into output (N floats; untouched with composite).
    // Returns 1 when the pre-limiter's monitor or difference was written.
    // `scratch` holds 2304 + N + 2 floats.
    int process(float* scratch, const float* input, const float* cleanInput, float* output, bool oversample);

    uint8_t takeShortcuts = 0;
    uint8_t protectTones = 0;
    uint8_t onlyForLoudHighs = 0;
    uint8_t sparklingHighs = 0;
    float dirtyHighs = 0.0f;
    float sparklingHighsPunch = 0.0f;
    float sparklingHighsBrilliance = 0.0f;
    float sparklingHighsSoftFocus = 0.0f;
    float sparklingStrength = 0.0f;
    uint8_t controlledDistortion = 0;
    float imdSensitivity = 0.0f;
    float imdThreshold = 0.0f;
    float sloppyLimit = 1.0f;
    uint8_t composite = 0;
    int highsGapMode = 0;
    uint8_t preLimiterEnabled = 0;
    uint8_t preLimiterAfterAbdp = 0;
    uint8_t preLimiterMonitor = 0;
    uint8_t preLimiterDifference = 0;
    // Results of buildCeilings.
    int overlap1024 = 512;
    int overlap256 = 128;
    int passCount = 2;
    int doubleRatePasses = 1;
    float outputReference = 0.1f;
    alignas(64) float dirtyWeights[kBinFloats];
    alignas(64) float dirtyWeights256[129];
    alignas(64) float dirtyWeights1024[513];
    alignas(64) float distortionGain[kBinFloats];
    alignas(64) float distortionGain256[129];
    alignas(64) float distortionGain1024[513];
    alignas(64) float imdRatio[kBinFloats];
    alignas(64) float imdRise[kBinFloats];
    // Keys the windows and tables were last built with (impossible at reset).
    int windowKey[2] = {-1, -1};
    uint8_t window1024Built = 0;
    float weightKey[7] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    int gainKeyLength = -1;
    int gainKeyState = -1;
    float gainKeyImd = -1.0f;
    int tableBuilds = 0;  // rebuilds of the weight tables, for tests
    // Columns of the call's sample sets (4,608 floats each).
    float* diffColumn = nullptr;
    float* outTmpColumn = nullptr;
    float* outTmpMidColumn = nullptr;
    float* outTmpMidbassColumn = nullptr;
    float* xOrgColumn = nullptr;
    float* xColumn = nullptr;
    float* yColumn = nullptr;

    // --- multiband clipper (Advanced Bass Distortion Protection) ---------
    // The block (N samples, room for N + 2 floats) split into deep bass,
    // bass, mids and highs, each clipped against its own level curve with
    // spectral limits between the passes, and put back together; `spectrum`
    // (N + 2 floats) ends as the transform of the output without its scaled
    // low highs effect.  With composite the block stays as it is and the
    // bands are left for the two-channel part.
    void clipMultiband(float* spectrum, float* block, bool oversample);
    // Set by the caller when `spectrum` already holds the block's transform
    // (made by the same out-of-place forward); cleared by clipMultiband.
    uint8_t spectrumOfBlock = 0;
    // deepBass, bass and the deep-bass level curve from the block's
    // spectrum; g widens the fixed band edges (Hz).
    void analyseBassClipLevels(const float* spectrum, int g);
    // The curve before the look-ahead correction (steps up to the blend);
    // returns the lower factor L.
    float buildBassClipCurve(const float* spectrum, int g);
    // Look-ahead release envelope of the deep bass's overshoot and the
    // attack raise of the curve, A samples of look-ahead; returns the
    // largest weighted raise.
    float correctBassAttacks(int A);
    // Level curve in sample units for source clipped at factor x with the
    // energy target; work holds N + 2 floats.
    void fitClipLevelCurve(const float* source, float* work, float x, float target, float* out);
    // Two curves of the same source at factors x0 and x1 (both as
    // fitClipLevelCurve gives them), from one transform of the source.
    void fitClipLevelCurves(const float* source, float* work, float x0, float x1, float target, float* out0,
                            float* out1);
    // Long runs of out above level m (times the clip levels) fitted to one
    // level each that takes off what the curve took off; plain runs the
    // search one round a pass, the reference of the two-round passes.
    void fitRuns(const float* source, float m, float* out, bool plain = false) const;
    // Caps per window of 50 samples (hop 25) from the highs' effect with and
    // without the deep bass; highsEffect is then held to them.
    void controlHighsWindows(const float* spectrum, int windowLength, const float* bassFreeEffect,
                             float* highsEffect);
    // The largest cap (a multiple of 128, at most 65536) whose clamp of the
    // 50 samples he x lw keeps their energy within T; windowHistogram is
    // left clear.
    float highsCapFor(const float* he, const float* lw, float T);
    // Output = mixWork + the bands + the highs effect with its bounded low
    // part; peakMagnitudes and peakMap from the output without mixWork.
    void assembleOutput(float* spectrum, float* block);
    // The settings the multiband clipper reads, for one call.
    void copyBassProtection(const ClipSettings& s, bool finalClipperStep);
    static constexpr int kReleaseRing = 23296;  // look-ahead (< 19,200) plus a block, in groups of 8

    // The block's deep-bass and bass clipping gains: peak after the clips
    // over peak before (1 when the multiband clipper did not run).
    float deepBassClipGain = 1.0f;
    float bassClipGain = 1.0f;
    int bassClippingStrictness = 4;
    float strictClippingFreq1 = 150.0f;
    float strictClippingFreq2 = 250.0f;
    float midsClippingLevel = 1.0f;
    float highsClippingLevel = 2.0f;
    uint8_t reduceVoiceVibrations = 0;
    uint8_t takeOversamplingShortcuts = 1;
    uint8_t upsampledHighsClipping = 0;
    uint8_t smoothSlope = 1;
    uint8_t bassProtectionDifference = 0;
    uint8_t reduceAsymmetricBass = 1;
    uint8_t bassBandDcOnly = 0;  // the split kept no more than the lowest bins
    float deepBassLevel = 0.71f;
    float deepBassCeiling = 0.94f;
    float reduceBassForMids = 1.0f;
    float reduceBassForHighs = 0.5f;
    float bassSegmentSensitivity = 0.75f;
    float delayClipping = 0.04f;  // s
    float delayClippingLevel = 1.0f;
    float delayClippingSpeed = 5.0f;  // Hz
    float delayClippingSensitivity = 0.5f;
    float highsPriority = 0.05f;
    float peakDetectionSteepness = 0.3f;
    float allowedHighsDistortion = 0.0f;
    // Glossary of the carried state: midsLevelFloor, last block's floor of
    // the mids level; asymmetryHistory, last block's larger and smaller deep
    // bass excursion; releaseRing, the release envelope per sample at
    // releaseRingPos; releaseEnvelopes, the four peak followers;
    // bassRmsHistory, deep-bass RMS of the last 32 blocks.
    float midsLevelFloor = 1.0f;
    float asymmetryHistory[2] = {1.0f, 1.0f};
    float releaseEnvelopes[4] = {};
    int releaseRingPos = 0;
    int bassRmsIndex = 0;
    float bassRmsHistory[32] = {};
    float bassLevelLow = 0.0f;
    float bassLevelPeak = 0.0f;
    int64_t bassAnalysisCount = 0;
    float segmentWeightedEnergy[16] = {};
    float segmentEnergy[16] = {};
    alignas(64) float overshootByEight[512];
    alignas(64) float releaseRing[kReleaseRing];
    alignas(64) float bass[kColumnFloats];
    alignas(64) float mids[kColumnFloats];
    alignas(64) float highsEffect[kColumnFloats];
    alignas(64) float lowHighsEffect[kColumnFloats];
    alignas(64) float midsClipped[kColumnFloats];
    alignas(64) float deepBassLevels[kColumnFloats];
    alignas(64) float deepBassLevelsUpper[kColumnFloats];
    alignas(64) float deepBassLevelsLower[kColumnFloats];
    alignas(64) float deepBassSplit[kColumnFloats];
    alignas(64) float deepBassCopy[kColumnFloats];
    alignas(64) float deepBassCopyLow[kColumnFloats];
    alignas(64) float inputCopy[kColumnFloats];
    alignas(64) float fitSpectrum[kColumnFloats];
    // Oversampled work of the multiband clipper; the pre-limiter's areas,
    // which it never needs at the same time.
    float* const mixWork = workAreas[0];
    float* const bassFreeEffect = workAreas[1];
    float bassFreeLevel[200];
    float highsEffectLevel[200];
    float windowRatioPeaks[200];
    float windowGains[200];
    int32_t windowHistogram[1025];

private:
    Reach reach_ = Reach::kAll;
    void fillValleys(int c0, int n, float x, int type, float* ceiling, float K, bool plain);
    void resetBassProtection();
    // Steps of fitClipLevelCurve: the raised band's energy goal from the
    // source's spectrum in work.
    float fitGoal(const float* source, float* work, float x, float target, float* out);
    // The raised band of fitGoal from the spectrum in work to its block in
    // work, and the curve that clips the source to its level in out.
    void raiseBand(const float* source, float* work, float x, float* out);

    void framePass(float* scratch, const float* source, float* destination, float factor);
    void limitBinsInto(float* spectrum, const float* limits, const float* reference, int count, float factor,
                       bool keepBin0, float* scaled);
};

}  // namespace brevant
