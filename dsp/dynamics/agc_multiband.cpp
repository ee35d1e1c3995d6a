/*
 * Levels a stereo block in one to three frequency bands and, in a separate pass, raises bass and
 * highs that fall short of the full signal. measureInput makes slope-filtered copies by FFT, lets
 * three measuring Agc objects level the signal from them, and turns the levels into extra gains
 * applied sample by sample. process weights the detector, runs the band Agc objects one after
 * another, and hands each one's row gains to the next as bounds. Their full-range results are cut
 * to their bands only at the end and summed. Both passes share the gate level, the transform order
 * set by setUp and the caller's spectrum buffer, which each transform overwrites. Settings are
 * written to every Agc before it runs, so settings must be non-null by then.
 */
#include "dsp/dynamics/agc_multiband.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/stage/sample_pool.h"

namespace brevant {

namespace {

// A level setting as the Agc's integer target; NaN and values out of range
// are taken to the nearest representable level.
int32_t truncLevel(float v) {
    // The negated comparison also catches NaN, for which every comparison is false. The cast drops
    // the fraction, so 3276.8 becomes 3276.
    if (!(v > 0.0f)) return 0;
    // This is the largest float below 2^31, so every value that gets past this line fits the
    // integer cast.
    if (v >= 2147483520.0f) return 2147483520;
    return static_cast<int32_t>(v);
}

// Relative band targets divide; a stored 0 would make the gain NaN.
float relativeTarget(float v) {
    // NaN needs its own test because std::max(v, 0.01f) returns its first argument when the
    // comparison fails, which would pass the NaN on.
    return std::isnan(v) ? 0.01f : std::max(v, 0.01f);
}

void setCrossover(OutputFilter& f, float rampStartHz, float cutoffHz) {
    f.settings->rampStartHz = rampStartHz;
    f.settings->lowpassHz = cutoffHz;
    f.settings->highpassOn = 0;
}

// Named scratch sets of one call, given back on every path.
class Scratch {
public:
    // A null pool is allowed: claim then returns null and the destructor has nothing to release.
    explicit Scratch(SampleSetPool* pool) : pool_(pool) {}
    ~Scratch() {
        for (int i = 0; i < count_; ++i) release_ss(pool_, sets_[i]);
    }
    // A copy would release the same sets a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Returns null for a null pool, a full list or a refusal by the pool. Only successful claims
    // are recorded, so the destructor gives back exactly what was taken, even when a caller leaves
    // early after a partial failure.
    float* claim(const char* name) {
        if (pool_ == nullptr || count_ >= kMax) return nullptr;
        float* s = claim_ss_named(pool_, name);
        if (s != nullptr) sets_[count_++] = s;
        return s;
    }

private:
    // Must cover the most sets one call claims: measureInput takes five and process at most three.
    static constexpr int kMax = 8;
    SampleSetPool* pool_;
    float* sets_[kMax] = {};
    int count_ = 0;
};

// What the measuring AGC and the band AGCs take alike from the settings.
void takeSharedSettings(Agc& a, const AgcMultibandSettings& s, bool bs412On, float target, float gate) {
    // Bounds, ratio link, limit curve and windowDb are not touched here and keep their last
    // values, so callers set those themselves. Anything a band needs different from these values
    // has to be written after this call.
    a.targetLevel[0] = a.targetLevel[1] = truncLevel(target);
    a.upSpeed = s.upSpeed[1];
    a.downSpeed = s.downSpeed[1];
    a.peakCeiling[0] = a.peakCeiling[1] = s.heldCeiling1();
    a.gateLevel = gate;
    a.speedScale = 1.0f;
    a.approachDesired = s.improvedRelease;
    a.frameLength = s.blockSize;
    a.matrixDetect = s.matrix;
    a.matrixReduce = s.matrixReduce;
    a.matrixMix = std::max(0.0f, s.matrixMix);
    a.matrixMax = s.matrixMax;
    // Matrix detection forces full separation and, below, turns channel linking off, whatever the
    // stored settings say.
    a.channelSeparation = s.matrix ? 1.0f : s.channelSeparation;
    a.upPush = s.upPush;
    a.scale100 = true;
    a.linkChannels = !s.matrix && s.peaksInMono != 0.0f;
    a.jumpProtectionOn = true;
    a.jumpThreshold = s.jumpThreshold;
    a.jumpSlope = s.jumpSlope;
    a.monoDetectAlt = bs412On && s.bs412Prepare;
}

}  // namespace

// The settings pointer is kept, not copied, so the settings must outlive this object.
AgcMultiband::AgcMultiband(const AgcMultibandSettings* s) : settings(s) {
    crossMeasure1 = std::make_unique<OutputFilter>(0, 0, 0, false);
    crossOutput1 = std::make_unique<OutputFilter>(0, 0, 0, false);
    crossMeasure2 = std::make_unique<OutputFilter>(0, 0, 0, false);
    crossOutput2 = std::make_unique<OutputFilter>(0, 0, 0, false);
    setCrossover(*crossMeasure1, 150.0f, 250.0f);
    setCrossover(*crossOutput1, 250.0f, 400.0f);
    setCrossover(*crossMeasure2, 1000.0f, 5300.0f);
    setCrossover(*crossOutput2, 1000.0f, 5300.0f);
    weighting = std::make_unique<Emphasis>(true, s != nullptr ? s->sideChain : nullptr, Emphasis::Phase::None,
                                           Emphasis::Tone::Reduction);
    for (auto* a : {&bandAgc1, &bandPreview, &bandAgc2, &bandAgc3, &fullAgc, &bassAgc, &highsAgc})
        *a = std::make_unique<Agc>();
    // The peaks of the extra gains read 1 until measureInput first runs to its end.
    for (auto& m : extraMax) m.store(1.0f, std::memory_order_relaxed);
    std::fill(std::begin(measureHighsCurve), std::end(measureHighsCurve), 1.0f);
    std::fill(std::begin(outputHighsCurve), std::end(outputHighsCurve), 1.0f);
    // No exponent let through by the 2 to 12 checks equals -1, so the first setUp configures every
    // filter.
    order = -1;
    // Comes last because reset writes through weighting, which must exist by then.
    AgcMultiband::reset();
}

// Clears the meters and the extra gains but leaves the running gains of the seven Agc objects and
// the extraMax peaks as they are.
void AgcMultiband::reset() {
    preAmp = 1.0f;
    maxGain[0].store(0.0f, std::memory_order_relaxed);
    maxGain[1].store(0.0f, std::memory_order_relaxed);
    weighting->weightingMode = 1;
    weighting->deemphasizeWeighting = 0;
    for (auto& g : extraGain) g.store(1.0f, std::memory_order_relaxed);
}

// The crossovers, the weighting and this object's own transforms work on the same spectrum buffer,
// so all of them have to change to the new order together.
void AgcMultiband::setFftOrder(int n) {
    setBlockBits(n);
    for (OutputFilter* f : {crossMeasure1.get(), crossOutput1.get(), crossMeasure2.get(), crossOutput2.get()})
        f->configure(n);
    weighting->setBlockBits(n);
}

// Extra gains go to 1 and not to g: they multiply only the added band part, and 1 adds nothing.
void AgcMultiband::setStartGain(float g) {
    for (Agc* a : {bandAgc1.get(), bandPreview.get(), bandAgc2.get(), bandAgc3.get(), fullAgc.get(),
                   bassAgc.get(), highsAgc.get()})
        a->setStartGain(g);
    for (auto& e : extraGain) e.store(1.0f, std::memory_order_relaxed);
}

float AgcMultiband::bandGainMeter() const {
    return std::max(maxGain[0].load(std::memory_order_relaxed), maxGain[1].load(std::memory_order_relaxed));
}

// Slots 0 and 1 of extraGain are the left and right bass gains, 2 and 3 those of the highs. A band
// that is switched off counts as 1, so bass at 1.4 and 1.2 with the highs off reads 1.4.
float AgcMultiband::powerGainMeter() const {
    const AgcMultibandSettings& s = *settings;
    const auto pair = [&](int k) {
        return std::max(extraGain[k].load(std::memory_order_relaxed),
                        extraGain[k + 1].load(std::memory_order_relaxed));
    };
    return std::max(s.powerBass ? pair(0) : 1.0f, s.powerHighs ? pair(2) : 1.0f);
}

// Callers check the exponent's range first. Filters are configured again only when the exponent
// changes, while the rate is taken over on every call.
void AgcMultiband::setUp(const StageContext& context, const BlockDesc& desc) {
    attachBlock(context);
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
}

// The gate follows the drive, and the pre-amp too if it is set to act before it: gate 100, drive 2
// and preAmp 1.5 give 300, or 200 without the pre-amp.
float AgcMultiband::gateLevel() const {
    const AgcMultibandSettings& s = *settings;
    return s.gate * s.heldDrive() * (s.gateBeforePreAmp ? preAmp : 1.0f);
}

// Uses the held target as it is, whereas process raises it by 1.2 for the bands.
void AgcMultiband::measuringSettings(Agc& a, float gate) const {
    takeSharedSettings(a, *settings, bs412Enabled != 0, settings->heldTarget(), gate);
}

// The settings every band AGC shares; the caller sets the band's own.
void AgcMultiband::bandSettings(Agc& a, float target, float gate) const {
    takeSharedSettings(a, *settings, bs412Enabled != 0, target, gate);
    a.windowDb = settings->windowDb;
}

// Gains are found from `measured` but applied to `input`. The output is the input plus the extra
// bass and highs, or only that addition when separateDifference is set.
void AgcMultiband::measureInput(const StageContext& context, const BlockDesc& desc, float* spectrum,
                                const float* measured, const float* input, float* output) {
    const AgcMultibandSettings& s = *settings;
    const int n = std::min(desc.length, Agc::kMaxBlock);
    if (n <= 0) return;
    const size_t floats = 2 * static_cast<size_t>(n);
    const bool bassOn = s.powerBass, highsOn = s.powerHighs;
    // An unchanged block has a difference of zero, so difference mode writes silence instead of a
    // copy.
    auto passThrough = [&] {
        if (s.separateDifference)
            std::fill(output, output + floats, 0.0f);
        else if (output != input)
            std::memmove(output, input, floats * sizeof(float));
    };
    // Tested before setUp, so an exponent out of range never reaches the transforms.
    if ((!bassOn && !highsOn) || desc.exponent < 2 || desc.exponent > 12) {
        passThrough();
        return;
    }
    setUp(context, desc);
    const float G = gateLevel();
    const float fs = sampleRate;
    const int N = length, h2 = N / 2;

    // 1-2: the curves; a bass corner outside the spectrum is taken to its
    // ends.  A highs corner above it keeps its bin (the bins below it lie on
    // its curve), within the curve tables.
    const float slopeB = std::pow(10.0f, 0.05f * s.bassSlope);
    // The corner as a fractional bin: 100 Hz with N = 4096 at 44100 Hz gives 9.29, so lb is 9 and
    // bins 0 to 9 stay unchanged.
    float hb = s.bassFrequency * static_cast<float>(N) / fs;
    hb = std::isnan(hb) ? 0.0f : std::clamp(hb, 0.0f, static_cast<float>(h2));
    const int lb = static_cast<int>(hb);
    // The factor from one bin to the next, chosen so that hb bins lose the whole slope. With 12 dB
    // and hb = 9.29 it is about 0.862, or 1.29 dB per bin. The floors keep a negative slope flat
    // and avoid a division by zero for a corner at 0.
    const float rb = std::pow(1.0f / std::max(1.0f, slopeB), 1.0f / std::max(0.1f, hb));
    // The added 0.5 rounds to the nearest bin: 5000 Hz with N = 4096 at 44100 Hz gives 464.9, so
    // bin 464.
    const float ghf = 1.0f / fs * s.highsFrequency * static_cast<float>(N) + 0.5f;
    const int gh =
        std::isnan(ghf) ? 0 : static_cast<int>(std::clamp(ghf, 0.0f, static_cast<float>(kCurveBins - 1)));
    const double rhExact =
        std::pow(1.0 / std::max(1.0, std::pow(10.0, 0.05 * static_cast<double>(s.highsSlope))),
                 1.0 / (gh > 0 ? gh : 1));
    const float rh = static_cast<float>(rhExact);
    const float rhRoot = std::sqrt(rh);
    // The curves depend on the corner bin and the slope, so the costly pow loop runs only when one
    // of them changes.
    if (gh != cachedCorner_ || rh != cachedRatio_ || rhRoot != cachedRoot_) {
        double t = 1.0, o = 1.0;
        // Walks down from the corner to bin 0, multiplying as it goes, with an exponent that grows
        // towards 0 Hz. For gh = 4 the exponents are 0.8, 1, 1.33, 2 and 4; with a 12 dB slope,
        // bins 4 to 0 end 2.4, 5.4, 9.4, 15.4 and 27.4 dB down.
        for (int j = 0; j <= gh; ++j) {
            const double u = static_cast<double>(gh) / (gh - j + 1);
            t *= std::pow(rhExact, u);
            outputHighsCurve[gh - j] = static_cast<float>(t);
            // The square root halves the slope in dB, so the measuring copies are cut half as
            // steeply as the output copies.
            o *= std::pow(std::sqrt(rhExact), u);
            measureHighsCurve[gh - j] = static_cast<float>(o);
        }
        for (int k = gh + 1; k <= h2 && k < kCurveBins; ++k)
            outputHighsCurve[k] = measureHighsCurve[k] = 1.0f;
        cachedCorner_ = gh;
        cachedRatio_ = rh;
        cachedRoot_ = rhRoot;
    }

    Scratch scratch(desc.pool);
    float* hpf = scratch.claim("input_measure_hpf");
    float* lpf = scratch.claim("input_measure_lpf");
    float* agcd = scratch.claim("input_agcd");
    float* outHpf = scratch.claim("incoming_agc_hpf");
    float* outLpf = scratch.claim("incoming_agc_lpf");
    // Leaves the extra gains as they were; the sets that were claimed go back through Scratch.
    if (hpf == nullptr || lpf == nullptr || agcd == nullptr || outHpf == nullptr || outLpf == nullptr) {
        passThrough();
        return;
    }
    // Bins above the corner have a factor of 1, so rounding up to a multiple of 8 changes nothing
    // there: gh = 461 gives m = 464. Bins from m up are copied without a multiplication.
    const int m = std::min((gh + 7) / 8 * 8, h2);
    const int specFloats = 4 * (h2 + 1);
    // Only reads the spectrum, so bassOf can still use it afterwards. The set in `into` holds
    // first the scaled spectrum and then the samples.
    auto highsOf = [&](const float* curve, float* into) {
        for (int k = 0; k < m; ++k)
            for (int f = 0; f < 4; ++f) into[4 * k + f] = spectrum[4 * k + f] * curve[k];
        std::memcpy(into + 4 * m, spectrum + 4 * m, sizeof(float) * static_cast<size_t>(specFloats - 4 * m));
        inverseFftStereo(into, order, into);
    };
    // Scales the spectrum in place, which destroys it for further use. It therefore has to run
    // after highsOf, and the next pair of copies needs a new forward transform.
    auto bassOf = [&](float first, float step, float* into) {
        float factor = first;
        for (int k = lb + 1; k <= h2; ++k) {
            for (int f = 0; f < 4; ++f) spectrum[4 * k + f] *= factor;
            factor *= step;
        }
        inverseFftStereo(spectrum, order, into);
    };

    // 3-5: the measuring copies.
    forwardFftStereo(spectrum, order, measured);
    if (highsOn) highsOf(measureHighsCurve, hpf);
    const float ob = std::sqrt(rb);
    // Uses the root of the bin factor, again half the slope for measuring.
    if (bassOn) bassOf(std::pow(ob, hb - static_cast<float>(lb)), ob, lpf);

    // 6-7: the measuring AGCs.
    for (Agc* a : {fullAgc.get(), bassAgc.get(), highsAgc.get()}) measuringSettings(*a, G);
    // Bass and highs are measured on their own, so neither is held by an upper bound or by another
    // Agc's limit curve.
    for (Agc* a : {bassAgc.get(), highsAgc.get()}) {
        a->limitCurveScale = 1.0f;
        a->limitCurveOn = false;
        a->upperBoundOn = false;
    }
    // A mix of 0 lies below kPlainMix and selects the plain kernel.
    fullAgc->process(context, desc, measured, measured, agcd, n, 0.0f, false);
    // The filtered copy is only the detector; the gain multiplies the full measured signal.
    // Afterwards lpf no longer holds bass but the whole signal at the level the bass called for,
    // which the loop below compares with agcd. The highs work the same way.
    if (bassOn) bassAgc->process(context, desc, lpf, measured, lpf, n, 0.0f, false);
    if (highsOn) highsAgc->process(context, desc, hpf, measured, hpf, n, 0.0f, false);

    // 8: the output curves at their full slope.
    attachBlock(context);
    // The spectrum was scaled by bassOf and belongs to the measured signal, so the input is
    // transformed afresh.
    forwardFftStereo(spectrum, order, input);
    if (highsOn) highsOf(outputHighsCurve, outHpf);
    if (bassOn) bassOf(std::pow(rb, hb - static_cast<float>(lb)), rb, outLpf);

    // 9: the extra gains, sample by sample.
    // An up speed below 0 is none, as in the AGCs: the extra gains sank
    // below 1 and took their band out.
    const float J = 44100.0f / std::max(1.0f, fs) * std::max(0.0f, s.upSpeed[1]);
    // The largest growth per sample, scaled by the rate so that the rise per second stays about
    // the same: J is half as large at 88200 Hz as at 44100 Hz.
    const float Kh = 1.0f + J * s.highsRelease, Kb = 1.0f + J * s.bassRelease;
    // The loop works on local copies, so other readers of the atomics see only the gains stored at
    // the keep point.
    float Fb[2] = {extraGain[0].load(std::memory_order_relaxed),
                   extraGain[1].load(std::memory_order_relaxed)};
    float Fh[2] = {extraGain[2].load(std::memory_order_relaxed),
                   extraGain[3].load(std::memory_order_relaxed)};
    float topB[2] = {0.0f, 0.0f}, topH[2] = {0.0f, 0.0f};
    // Kept where the next block starts; without overlap that is after the last sample.
    const int keep = std::clamp(n - desc.overlap, 0, n);
    auto keepGains = [&] {
        extraGain[0].store(Fb[0], std::memory_order_relaxed);
        extraGain[1].store(Fb[1], std::memory_order_relaxed);
        extraGain[2].store(Fh[0], std::memory_order_relaxed);
        extraGain[3].store(Fh[1], std::memory_order_relaxed);
    };
    for (int i = 0; i < n; ++i) {
        // With n = 4096 and an overlap of 1024 the gains are stored before sample 3072. Storing
        // those of the last sample instead would let the overlapped part raise them twice.
        if (i == keep) keepGains();
        for (int c = 0; c < 2; ++c) {
            const size_t at = 2 * static_cast<size_t>(i) + c;
            const float x = std::fabs(agcd[at]);
            float y = input[at];
            if (highsOn) {
                // At a level of 1 or less the gain holds, which also keeps the division away from
                // zero. The held gain is still applied below.
                if (x > 1.0f) {
                    // With Fh = 1.2, a highs level of 3000, a full level of 2000 and an offset of
                    // 0.2, the goal is 3001.2 / 2000 - 0.2 = 1.3006. The outer max means the gain
                    // cannot go below 1, even if maxExtraHighs is lower.
                    const float th = std::max(
                        1.0f, std::min((Fh[c] + std::fabs(hpf[at])) / x - s.highsOffset, s.maxExtraHighs));
                    // Rises by at most the factor Kh per sample but drops to a lower goal at once.
                    Fh[c] = std::min(Kh * Fh[c], th);
                }
                y += (Fh[c] - 1.0f) * outHpf[at];
                topH[c] = std::max(topH[c], Fh[c]);
            }
            // The bass follows the same rule with its own gain and reads nothing the highs have
            // changed; both additions meet in y.
            if (bassOn) {
                if (x > 1.0f) {
                    const float tb = std::max(
                        1.0f, std::min((Fb[c] + std::fabs(lpf[at])) / x - s.bassOffset, s.maxExtraBass));
                    Fb[c] = std::min(Kb * Fb[c], tb);
                }
                y += (Fb[c] - 1.0f) * outLpf[at];
                topB[c] = std::max(topB[c], Fb[c]);
            }
            // The input sample is read before the output is written, so both may be the same
            // buffer.
            output[at] = s.separateDifference ? y - input[at] : y;
        }
    }
    // Without overlap the loop never reaches i == keep, so the gains are stored here.
    if (keep == n) keepGains();
    // Slots 0 to 3 hold the bass peaks as left, right, left, right, and 4 to 7 those of the highs.
    // A band that is off reports 0.
    const float tops[8] = {topB[0], topB[1], topB[0], topB[1], topH[0], topH[1], topH[0], topH[1]};
    for (int k = 0; k < 8; ++k) extraMax[k].store(tops[k], std::memory_order_relaxed);
}

// The weighted detector only steers the gains; what they multiply is `input`. With bassLock above
// 0, band 1 runs first as a preview without output, then band 2, then band 1 for real.
void AgcMultiband::process(const StageContext& context, float* filterScratch, const BlockDesc& desc,
                           float* spectrum, const float* detector, const float* input, float* output) {
    const AgcMultibandSettings& s = *settings;
    const int n = std::min(desc.length, Agc::kMaxBlock);
    if (n <= 0) return;
    const size_t floats = 2 * static_cast<size_t>(n);
    if (desc.exponent < 2 || desc.exponent > 12) {
        if (output != input) std::memmove(output, input, floats * sizeof(float));
        return;
    }
    setUp(context, desc);
    const float G = gateLevel();
    const float T = 1.2f * s.heldTarget();
    // A ratio of 4 gives a mix of 0.25. A ratio of 1000 gives 0.001, which is below kPlainMix and
    // selects the plain kernel; ratios below 1 count as 1.
    const float mix = 1.0f / std::max(1.0f, s.ratio);
    const bool dbStyle = s.ratioDbStyle;
    const int bands = std::clamp<int32_t>(s.bands, 1, 3);

    // 1-2: the loudness-weighted detector.
    float top[2] = {0.0f, 0.0f};
    // Collects the largest gain of each channel over all the bands run in this call, the preview
    // included.
    auto meter = [&](const Agc& a) {
        for (int c = 0; c < 2; ++c) top[c] = std::max(top[c], a.maxGain[c].load(std::memory_order_relaxed));
    };
    // setUp passes on only the order, so the crossovers get the rate here, before their first
    // runFilter.
    for (OutputFilter* f : {crossMeasure1.get(), crossOutput1.get(), crossMeasure2.get(), crossOutput2.get()})
        f->sampleRate = sampleRate;
    Scratch scratch(desc.pool);
    float* head = scratch.claim("incoming_rms_head");
    // Sets are claimed only for the bands in use, so a missing set counts as a failure only if its
    // band runs.
    float* highs = bands > 1 ? scratch.claim("dualband_highs_result") : nullptr;
    float* veryHighs = bands > 2 ? scratch.claim("veryhighs_result") : nullptr;
    if (head == nullptr || (bands > 1 && highs == nullptr) || (bands > 2 && veryHighs == nullptr)) {
        if (output != input) std::memmove(output, input, floats * sizeof(float));
        return;
    }
    weighting->settings = s.sideChain;
    weighting->headCorrection = s.bs1770Head;
    weighting->bassCorrection = s.bs1770Bass;
    weighting->toneReduction = s.louderVoices;
    weighting->processInterleaved(context, desc, nullptr, spectrum, detector, head);

    // 3: band 1 and its preview.
    for (Agc* a : {bandAgc1.get(), bandPreview.get()}) bandSettings(*a, T, G);

    // A single band needs no crossover and has no neighbour, so the links to other bands' rows are
    // switched off.
    if (bands == 1) {
        bandAgc1->ratioLinkOn = false;
        bandAgc1->upperBoundOn = false;
        bandAgc1->process(context, desc, head, input, output, n, mix, dbStyle);
        meter(*bandAgc1);
        maxGain[0].store(top[0], std::memory_order_relaxed);
        maxGain[1].store(top[1], std::memory_order_relaxed);
        return;
    }

    // 5: the crossover copies of the detector.
    crossMeasure1->runFilter(context, filterScratch, spectrum, head, highs, nullptr, n, 0, 3, 1);
    // Taken from the weighted head like the band 2 copy, not from that copy.
    if (bands > 2)
        crossMeasure2->runFilter(context, filterScratch, spectrum, head, veryHighs, nullptr, n, 0, 3, 1);

    // 6: band 2.
    const bool bassLock = s.bassLock > 0.0f;
    const float relHi = relativeTarget(s.highsTarget);
    Agc& b2 = *bandAgc2;
    // Read before band 1 or its preview runs below, so this is the gate factor left by an earlier
    // block. Band 2 gets a gate level of 0 and is slowed by this factor instead.
    const float previousGate = bassLock ? bandPreview->gateFactor : bandAgc1->gateFactor;
    bandSettings(b2, T * relHi, 0.0f);
    // The target is multiplied by relHi and the ceiling divided by it, so their product stays the
    // same: at 0.5 the target halves and the ceiling doubles.
    b2.peakCeiling[0] = b2.peakCeiling[1] = s.heldCeiling2() / relHi;
    b2.speedScale = previousGate;

    // 7: band 1, or its preview without output.
    Agc* L1 = bandAgc1.get();
    if (!bassLock) {
        bandAgc1->ratioLinkOn = false;
        bandAgc1->upperBoundOn = false;
        bandAgc1->process(context, desc, head, input, output, n, mix, dbStyle);
    } else {
        L1 = bandPreview.get();
        // The null output yields gains and rows only; `output` is first written when band 1 itself
        // runs after band 2.
        bandPreview->process(context, desc, head, input, nullptr, n, mix, dbStyle);
    }
    meter(*L1);

    // 8-9: band 2 between band 1 and band 1 times the highs ceiling.
    b2.lowerBoundOn = true;
    b2.upperBoundOn = true;
    const float ceiling = s.highsCeiling;
    // L1 must have run by now and b2 must not have, since b2 reads these bounds while processing.
    // With a band 1 gain of 2 in both fields and a ceiling of 1.5, band 2 is held between 2 and 3.
    for (int r = 0; r < Agc::kRows; ++r) {
        const Agc::Row& from = L1->rows[r];
        Agc::Row& to = b2.rows[r];
        to.lowerMain = from.mainGain;
        to.lowerFast = from.fastGain;
        to.ratioRef = from.combinedGain;
        to.upperMain = {from.mainOrPrev.l * ceiling, from.mainOrPrev.r * ceiling};
        to.upperFast = {from.fastOrPrev.l * ceiling, from.fastOrPrev.r * ceiling};
    }
    // `highs` goes in as the detector and comes out as the full-range input with band 2's gain; it
    // is cut to its band only at the end.
    b2.process(context, desc, highs, input, highs, n, mix, dbStyle);
    meter(b2);

    // 10: band 1 held to band 2.
    if (bassLock) {
        // Target, gate and speeds were already set by bandSettings above; only the link to band 2
        // is added.
        Agc& b1 = *bandAgc1;
        b1.ratioLinkOn = true;
        b1.ratioLinkRatio = s.highsCeiling;
        b1.ratioLinkAmount = s.bassLock + 1.0f;
        b1.upperBoundOn = true;
        for (int r = 0; r < Agc::kRows; ++r) {
            const Agc::Row& from = b2.rows[r];
            Agc::Row& to = b1.rows[r];
            to.lowerMain = from.mainGain;
            to.lowerFast = from.fastGain;
            to.ratioRef = from.combinedGain;
            // Unlike band 2's upper bound, this one is not multiplied by the highs ceiling.
            to.upperMain = from.mainOrPrev;
            to.upperFast = from.fastOrPrev;
        }
        b1.process(context, desc, head, input, output, n, mix, dbStyle);
        meter(b1);
    }

    // 11: band 3 under band 2's peak limits.
    if (bands > 2) {
        const float relVeryHi = relativeTarget(s.veryHighsTarget);
        Agc& b3 = *bandAgc3;
        // Passing b3's own gateLevel keeps that value, which bandSettings would otherwise replace.
        bandSettings(b3, T * relVeryHi, b3.gateLevel);
        // Has to follow bandSettings, which writes the speeds of index 1.
        b3.upSpeed = s.upSpeed[2];
        b3.downSpeed = s.downSpeed[2];
        b3.peakCeiling[0] = b3.peakCeiling[1] = s.heldCeiling2() / relVeryHi;
        b3.limitCurveOn = true;
        b3.upperBoundOn = true;
        b3.lowerBoundOn = false;
        for (int r = 0; r < Agc::kRows; ++r) {
            const Agc::Row& from = b2.rows[r];
            Agc::Row& to = b3.rows[r];
            // A pointer into band 2's rows, not a copy: band 2 must not run again until band 3 is
            // done.
            to.limitCurve = from.peakLimits;
            to.limitFactor = from.framePeakGain;
            to.upperMain = from.mainOrPrev;
            to.upperFast = from.fastOrPrev;
        }
        b3.process(context, desc, veryHighs, input, veryHighs, n, mix, dbStyle);
        meter(b3);
    }

    // 12: the bands cut out of the AGC'd copies and added.
    crossOutput1->runFilter(context, filterScratch, spectrum, highs, nullptr, nullptr, n, 3, 1, 1);
    crossOutput1->runFilter(context, filterScratch, spectrum, output, nullptr, nullptr, n, 2, 1, 1);
    if (bands > 2) {
        crossOutput2->runFilter(context, filterScratch, spectrum, veryHighs, nullptr, nullptr, n, 3, 1, 1);
        // With three bands the highs pass through both output crossovers, since band 2 has a
        // neighbour on either side.
        crossOutput2->runFilter(context, filterScratch, spectrum, highs, nullptr, nullptr, n, 2, 1, 1);
        for (size_t i = 0; i < floats; ++i) output[i] += highs[i] + veryHighs[i];
    } else {
        for (size_t i = 0; i < floats; ++i) output[i] += highs[i];
    }
    // Stored once after all bands have run, so a meter does not see a maximum that lacks a band.
    maxGain[0].store(top[0], std::memory_order_relaxed);
    maxGain[1].store(top[1], std::memory_order_relaxed);
}

}  // namespace brevant
