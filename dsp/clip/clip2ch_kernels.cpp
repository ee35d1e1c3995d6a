// The steps of the composite clipping passes, each on one part of the block:
// part 1 the first half, part 2 the second half, part 3 the whole block.
// Every transform treats the part as one period.  The parts write disjoint
// ranges and use their own spectra and transform work, so parts 1 and 2 can
// run at the same time.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// Base-rate range and transform order of a part.
struct PartRange {
    int b0;   // first base-rate sample
    int n;    // base-rate length
    int ord;  // log2 n
};

// Parts 1 and 2 each cover half the block, so their transform is one order smaller. With order 11
// and L 2048, part 2 gets {1024, 1024, 10}. L has to equal 1 << order, or n and ord would
// disagree.
PartRange rangeOf(int part, int order, int L) {
    if (part == 3) return {0, L, order};
    return {part == 2 ? L / 2 : 0, L / 2, order - 1};
}

int log2Of(int k) {
    // Rounds up when k is no power of two; the factors 2, 4, 8 and 16 used below give exactly 1,
    // 2, 3 and 4.
    int e = 0;
    while ((1 << e) < k) ++e;
    return e;
}

}  // namespace

// Raises both channels to 4x by padding their spectra: a forward transform of order ord, then an
// inverse of order ord + 2 on the same buffer. Code that writes the upper floats of these spectra
// must also reset stereoZeroed_, since they are cleared again only when the length changes.
void Clip2Ch::upsampleStereo4x(int part, float* const* block) {
    const PartRange r = rangeOf(part, order, length);
    const int k = kind(part);
    float* w = work(part);
    for (int c = 0; c < 2; ++c) fft_forward(r.ord, block[c] + r.b0, stereoSpectra_[k][c].data(), w);
    // The forward transform writes floats 0 .. n + 1 only: the zeros above
    // stay as long as the length does.
    if (stereoZeroed_[k] != r.n) {
        stereoZeroed_[k] = r.n;
        // For n 1024 this clears floats 1026 to 4097, the rest of what a 4096-point inverse reads.
        for (int c = 0; c < 2; ++c)
            std::fill(stereoSpectra_[k][c].data() + r.n + 2, stereoSpectra_[k][c].data() + 4 * r.n + 2, 0.0f);
    }
    for (int c = 0; c < 2; ++c)
        fft_inverse(r.ord + 2, stereoSpectra_[k][c].data(), quad_[c].data() + 4 * r.b0, w);
}

// Leaves the composite in quad_[0], where the clipping steps and decodeComposite expect it. The
// correction added here is what mpx->correction holds from an earlier decodeComposite, so it
// carries a result from one pass into the next.
void Clip2Ch::encodeComposite(int part, bool correction) {
    float* q0 = quad_[0].data();
    mpx->assembleSegment(part, q0, quad_[1].data(), length, 4, false);
    if (!correction || mpx->ssb) return;
    // The correction signal on the stereo carrier's cosine.  The flag is
    // the caller's to set: part 2 runs beside part 1 on another thread.
    if (part != 2) mpx->compositeUsed = 1;
    const PartRange r = rangeOf(part, order, length);
    const float* K = part == 3 ? mpx->quadWhole : mpx->quadSplit;
    const float* C = mpx->correction;
    for (int i = 4 * r.b0; i < 4 * (r.b0 + r.n); ++i) q0[i] += C[i] * K[i];
}

void Clip2Ch::upsampleComposite(int part, int factor) {
    const PartRange r = rangeOf(part, order, length);
    const int k = kind(part);
    // Factors 2 and 4 keep separate spectra and zero marks because their zeros reach different
    // floats: with n 1024, up to 8193 and up to 16385.
    const int use = factor == 4 ? 1 : 0;
    const int m = 4 * r.n;
    float* spectrum = compositeSpectra_[k][use].data();
    float* w = work(part);
    fft_forward(r.ord + 2, quad_[0].data() + 4 * r.b0, spectrum, w);
    if (compositeZeroed_[k][use] != m) {
        compositeZeroed_[k][use] = m;
        std::fill(spectrum + m + 2, spectrum + factor * m + 2, 0.0f);
    }
    fft_inverse(r.ord + 2 + log2Of(factor), spectrum, over_.data() + 4 * factor * r.b0, w);
}

// Limits the samples at k times the base rate; level[m / k] holds one base-rate level for k
// samples. In partial mode only a fraction of the excess is removed and residue stays untouched.
// Otherwise pass 1 clips plainly and records what it removed, and later passes use that record to
// cut below the level. A series therefore starts with counter 1 and keeps the same k, or residue
// would belong to other samples.
void Clip2Ch::clampShaped(int k, int part, float* buffer, const float* level, float factor, int counter,
                          float capOffset, float partial) {
    const PartRange r = rangeOf(part, order, length);
    const int from = k * r.b0, to = k * (r.b0 + r.n);
    float* res = residue.data();
    if (partialMode && partial == 1.0f) {
        clampHard(k, part, buffer, level, factor);
        return;
    }
    if (partialMode) {
        for (int m = from; m < to; ++m) {
            const float v = factor * level[m / k];
            const float t = buffer[m];
            // With v 100, partial 0.5 and t 140 the cut is 20 and 120 remains. The inner bounds by
            // t stop the cut at zero when v is negative: v -100 and t 50 ask for 75, get 50, and
            // the sample becomes 0.
            buffer[m] = t - (std::max(0.0f, std::min((t - v) * partial, t)) +
                             std::min(0.0f, std::max((t + v) * partial, t)));
        }
        return;
    }
    if (counter == 1) {
        for (int m = from; m < to; ++m) {
            const float v = std::max(0.0f, factor * level[m / k]);
            const float t = buffer[m];
            const float u = std::clamp(t, -v, v);
            buffer[m] = u;
            res[m] = std::abs(t - u);
        }
        return;
    }
    // Keeps q below 1, so 1 / (1 - q) stays finite; at 0.875 the extra cut is at most seven times
    // the excess.
    const float cap = std::min(0.875f, 0.5f + capOffset);
    for (int m = from; m < to; ++m) {
        const float v = std::max(0.0f, factor * level[m / k]);
        const float t = buffer[m];
        const float u = std::clamp(t, -v, v);
        const float x = t - u;
        // q is how much of the last removal is still in excess now. A sample that was not cut last
        // time has no ratio and takes the full cap.
        const float q = res[m] > 0.0f ? std::min(std::abs(x) / res[m], cap) : cap;
        const float a = std::abs(u);
        // The factor equals q / (1 - q), the sum of q + q^2 + ..., so the excess expected from
        // further passes is taken out at once. With t 140, v 100 and a last residue of 80, x is
        // 40, q 0.5 and w 40, leaving 60. The bound by |u| keeps the result from changing sign.
        const float w = std::clamp(x * (1.0f / (1.0f - q) - 1.0f), -a, a);
        buffer[m] = u - w;
        // The total removed, 80 in that example, is what the next pass measures its q against.
        res[m] = std::abs(x + w);
    }
}

void Clip2Ch::clampHard(int k, int part, float* buffer, const float* level, float factor) {
    const PartRange r = rangeOf(part, order, length);
    for (int m = k * r.b0; m < k * (r.b0 + r.n); ++m) {
        // A level below zero (a clipping level set negative) clips to zero.
        const float v = std::max(0.0f, factor * level[m / k]);
        // The floor on v also keeps the bounds in order: std::clamp is undefined when the low
        // bound exceeds the high one.
        buffer[m] = std::clamp(buffer[m], -v, v);
    }
}

// Returns from k times the base rate to 4x by running a shorter inverse over the low end of the
// long spectrum, which drops everything above it. With ord 10 and k 16 the orders are 14 and 12. k
// has to be four times the factor given to upsampleComposite.
void Clip2Ch::downsampleComposite(int part, int k) {
    const PartRange r = rangeOf(part, order, length);
    float* spectrum = downSpectrum_[kind(part)].data();
    float* w = work(part);
    fft_forward(r.ord + log2Of(k), over_.data() + k * r.b0, spectrum, w);
    fft_inverse(r.ord + 2, spectrum, quad_[0].data() + 4 * r.b0, w);
}

// Takes the composite in quad_[0] apart into the two channels. After P is removed, the outputs add
// up to d and differ by 2 * S * d: d 100 with S 0.5 gives 100 and 0. noCommit matters only
// together with correction; it then leaves both quad_ buffers as they are and updates just
// mpx->correction.
void Clip2Ch::decodeComposite(int part, bool correction, bool noCommit) {
    const PartRange r = rangeOf(part, order, length);
    const bool whole = part == 3;
    const float* P = whole ? mpx->auxWhole : mpx->auxSplit;
    const float* S = whole ? mpx->subWhole : mpx->subSplit;
    const float* K = whole ? mpx->quadWhole : mpx->quadSplit;
    float* c0 = quad_[0].data();
    float* c1 = quad_[1].data();
    const int from = 4 * r.b0, to = 4 * (r.b0 + r.n);
    if (!correction) {
        for (int i = from; i < to; ++i) {
            const float d = c0[i] - P[i];
            c0[i] = 0.5f * d + S[i] * d;
            c1[i] = 0.5f * d - S[i] * d;
        }
        return;
    }
    if (part != 2) mpx->compositeUsed = 1;
    float* C = mpx->correction;
    for (int i = from; i < to; ++i) {
        // d is kept in a local because c0 is both the source and the first output.
        const float d = c0[i] - P[i];
        C[i] = 2.0f * d * K[i];
        if (!noCommit) {
            c0[i] = 0.5f * d + S[i] * d;
            c1[i] = 0.5f * d - S[i] * d;
        }
    }
    // The product with the carrier also holds components outside the correction's band, so it is
    // filtered before it is limited.
    lowpassCorrection(part);
    // Without settings the limit is 1, which skips the clamp below.
    const float limit = settings ? std::max(0.0f, settings->maximumAsymmetry) : 1.0f;
    if (limit < 0.707f) {
        const float* W = mpx->blockWindow;
        for (int i = from; i < to; ++i) {
            // With limit 0.5 and no window, v is about 5792.6.
            const float v = 11585.2373f * limit * (W ? W[i] : 1.0f);
            C[i] = std::clamp(C[i], -v, v);
        }
        // Clamping spreads the spectrum again, hence the second filtering; after it, single values
        // can exceed v a little.
        lowpassCorrection(part);
    }
}

// Borrows the part's downSpectrum_ as scratch, so that spectrum does not survive decodeComposite
// when correction is on.
void Clip2Ch::lowpassCorrection(int part) {
    mpx->lowpassCorrection(part, downSpectrum_[kind(part)].data(), work(part));
}

namespace {

// The commit low-pass on two spectra of a part at 4x length: a linear fall
// from 17.5 to 18.7 kHz and zeros from there up to float `top`.
void commitTaper(float* const* spectra, int part, int L, float rate, int top) {
    const float rr = std::max(1.0f, rate);
    const int d = static_cast<int>(17500.0f * static_cast<float>(L) / rr);
    const int e = static_cast<int>(18700.0f * static_cast<float>(L) / rr);
    // d and e count bins of the whole block, and a half has half as many bins for the same
    // frequency. At 48 kHz and L 2048 they are 746 and 797: the whole block fades over floats 1492
    // to 1592, a half over 746 to 796.
    const int unit = part == 3 ? 4 : 2;
    const int m = std::min(unit * (e / 2), top + 1);
    const int h = std::min(unit * (d / 2), m);
    const int D = m - h;
    for (int c = 0; c < 2; ++c) {
        float* s = spectra[c];
        // An odd D, possible when m is cut to top + 1, rounds up so that the last bin is scaled in
        // both of its floats. D zero runs no step.
        for (int i = 0; i < (D + 1) / 2; ++i) {
            const float f = static_cast<float>(D - 2 * i) / static_cast<float>(D + 1);
            s[h + 2 * i] *= f;
            s[h + 2 * i + 1] *= f;
        }
        if (m <= top) std::fill(s + m, s + top + 1, 0.0f);
    }
}

}  // namespace

// Filters both channels at 4x and brings them to base rate with an inverse of the base order,
// which reads only the floats that commitTaper has handled. With keepSpectrum the block receives
// length + 1 spectrum floats from its start instead of samples, so it needs that much room and
// only part 3 may ask for it.
void Clip2Ch::commitPass(int part, float* const* block, bool keepSpectrum) {
    const PartRange r = rangeOf(part, order, length);
    const int k = kind(part);
    float* w = work(part);
    float* spectra[2] = {commitSpectra_[k][0].data(), commitSpectra_[k][1].data()};
    for (int c = 0; c < 2; ++c) fft_forward(r.ord + 2, quad_[c].data() + 4 * r.b0, spectra[c], w);
    commitTaper(spectra, part, length, sampleRate, part == 3 ? length : length / 2);
    for (int c = 0; c < 2; ++c) {
        if (keepSpectrum)
            std::memcpy(block[c], spectra[c], sizeof(float) * static_cast<size_t>(length + 1));
        else
            fft_inverse(r.ord, spectra[c], block[c] + r.b0, w);
    }
}

void Clip2Ch::lowpass4x(int part) {
    const PartRange r = rangeOf(part, order, length);
    const int k = kind(part);
    float* w = work(part);
    float* spectra[2] = {commitSpectra_[k][0].data(), commitSpectra_[k][1].data()};
    for (int c = 0; c < 2; ++c) fft_forward(r.ord + 2, quad_[c].data() + 4 * r.b0, spectra[c], w);
    // The result stays at 4x, so the zeros have to reach the end of the long spectrum, not just
    // the base-rate band.
    commitTaper(spectra, part, length, sampleRate, part == 3 ? 4 * length : 2 * length);
    for (int c = 0; c < 2; ++c) fft_inverse(r.ord + 2, spectra[c], quad_[c].data() + 4 * r.b0, w);
}

// --- part routines -----------------------------------------------------

void Clip2Ch::hardClipPass(int part, float* const* block, const float* level, float factor) {
    upsampleStereo4x(part, block);
    encodeComposite(part, false);
    clampHard(4, part, quad_[0].data(), level, factor / 2.0f);
    decodeComposite(part, false, false);
    commitPass(part, block, false);
}

void Clip2Ch::hardClipPass16x(int part, float* const* block, const float* level) {
    upsampleStereo4x(part, block);
    encodeComposite(part, false);
    upsampleComposite(part, 4);
    clampHard(16, part, over_.data(), level, 4096.0f);
    // The 16 here matches the factor 4 above, on top of the 4x that upsampleStereo4x gave.
    downsampleComposite(part, 16);
    decodeComposite(part, false, false);
    commitPass(part, block, false);
}

void Clip2Ch::shapedClipPass(int part, float* const* block, const float* level, float factor, int counter,
                             float capOffset, float partial, bool correction) {
    upsampleStereo4x(part, block);
    // With correction on, this adds the correction of the previous pass, and decodeComposite below
    // stores the one for the next.
    encodeComposite(part, correction);
    clampShaped(4, part, quad_[0].data(), level, factor / 2.0f, counter, capOffset, partial);
    decodeComposite(part, correction, false);
    commitPass(part, block, false);
}

void Clip2Ch::shapedClipPass8x(int part, bool keepSpectrum, float* const* block, const float* level,
                               float factor, int counter, float capOffset, float partial, bool correction,
                               bool noCommit) {
    upsampleStereo4x(part, block);
    encodeComposite(part, correction);
    upsampleComposite(part, 2);
    clampShaped(8, part, over_.data(), level, factor / 2.0f, counter, capOffset, partial);
    downsampleComposite(part, 8);
    decodeComposite(part, correction, noCommit);
    // A pass without commit leaves block alone; with correction on, its yield is the new
    // mpx->correction and the residue.
    if (!noCommit) commitPass(part, block, keepSpectrum && part == 3);
}

namespace {

struct RfFlags {
    bool measureNow = false, lastMeasure = false, oddStep = false;
};

// Tells whether this pass measures, whether it is the last to do so, and whether it is an odd
// step, counted from pass s. A higher mode generally spreads the measurement over more passes.
RfFlags rfFlags(bool efficiency, int counter, int count, int s, int mode) {
    RfFlags f;
    const int d = counter - s;
    const int t = count - s;
    if (efficiency) {
        const int u = count <= 8 ? 1 : count <= 10 ? 2 : 3;
        const int tp = t - u;
        // With count 8 and s 3, u is 1 and tp 4, so modes 0 to 3 measure in 1, 3, 4 and 5 passes.
        // Mode 3 then ends at pass 7, u passes before the last. A span of zero or less measures
        // nothing.
        const int span = mode == 0 ? 1 : mode == 1 ? (tp + 2) / 2 : mode == 2 ? (2 * tp + 6) / 3 : tp + 1;
        if (counter < s || counter > s + span - 1) return f;
        f.measureNow = true;
        f.lastMeasure = counter == s + span - 1;
        f.oddStep = (d % 2) != 0;
        return f;
    }
    if (d < 0) return f;
    if (mode == 0) {
        f.measureNow = f.lastMeasure = d == 0;
    } else if (mode == 1 || t < 6) {
        f.measureNow = d <= 2;
        f.lastMeasure = d == 2;
        f.oddStep = d == 1;
    } else if (mode == 3 && t > 7) {
        f.measureNow = d < 8;
        f.lastMeasure = d == 7;
        f.oddStep = (d % 2) != 0 && d < 7;
    } else {
        // Reached by mode 2, and by mode 3 when t is 6 or 7, too short for its eight measurements.
        f.measureNow = d < 5;
        f.lastMeasure = d == 4;
        f.oddStep = d == 1 || d == 3;
    }
    return f;
}

}  // namespace

void Clip2Ch::shapedClipPass16x(int part, float* const* block, const float* level, float factor, int counter,
                                float capOffset, int count, bool measure, bool multipath, float partial,
                                bool correction) {
    const int mode = multipath ? 2 : (settings ? std::clamp(settings->vezizorazeStrictness, 0, 3) : 0);
    upsampleStereo4x(part, block);
    encodeComposite(part, correction);
    upsampleComposite(part, 4);
    float* x = over_.data();
    clampShaped(16, part, x, level, factor / 2.0f, counter, capOffset, partial);
    if ((measure || multipath) && rf) {
        // Passes before passShare are neither measured nor spike-clamped. From there on
        // clampMaskSpikes runs in each pass, also in those that take no new measurement, and then
        // works with the maskExcess already there.
        const int s = passShare;
        const RfFlags f = rfFlags(efficiencyMode != 0, counter, count, s, mode);
        if (f.measureNow)
            rf->measureMaskExcess(part, x, part == 3 ? rfLevel : rfLevelSplit, maskExcess.data(), f.oddStep,
                                  f.lastMeasure, areaFraction);
        if (counter >= s)
            clampMaskSpikes(part, x, level, count - s, mpx->ssb != 0, mpx->ssbType, counter - s,
                            maskExcess.data(), f.measureNow, areaFraction);
    }
    downsampleComposite(part, 16);
    decodeComposite(part, correction, false);
    // The demodulated channels can peak above the level even when the composite does not, so each
    // is clipped by its own part, still at 4x and after the low-pass that commitPass will apply
    // again.
    if (settings && settings->clipDemodulatedPeaks && parts[0] && parts[1]) {
        lowpass4x(part);
        for (int c = 0; c < 2; ++c)
            parts[c]->clipPass4x(part, quad_[c].data(), level, settings->clipDemodulatedAt * factor, 1.0f,
                                 counter, true, capOffset);
    }
    // For part 3 the block returns as a spectrum, for the halves as samples; a caller has to treat
    // the two differently.
    commitPass(part, block, part == 3);
}

}  // namespace brevant
