/*
 * Holds a processed stereo block, bin by bin, to the magnitudes of a reference block. StereoBoost2
 * cuts both into half-overlapping frames, transforms them, spreads the reference's magnitudes into
 * an envelope, lowers processed bins that rise above it and overlap-adds the result back into the
 * block. StereoBoostWrapper runs a multiband pass in place and, with reverbProtection set, follows
 * it with that ceiling against a slightly raised copy taken beforehand. Its record is filled by
 * reset and partly overwritten by foldBands, so folded values must be written again after a reset.
 */
#include "dsp/path/stereo_boost.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/stage/stage_context.h"

namespace brevant {

namespace {

// The incoming block's share of headroom the ceiling allows (about +1.4 dB).
constexpr float kReferenceRaise = 1.175f;

}  // namespace

// ---- StereoBoost2 -----------------------------------------------------------

StereoBoost2::StereoBoost2() {
    setBlockBits(kFrameOrder);
    setStepShift(0);
    // In order: window, two result channels, four spectra (processed and reference, two channels
    // each), envelope. The 8 spare floats per spectrum hold the pair written at index kFrame.
    memory_.allocate(kFrame + 2 * static_cast<size_t>(kMaxFrames) + 4 * (kFrame + 8) + kFrame);
    window_ = memory_.data();
    result_ = window_ + kFrame;
    frames_ = result_ + 2 * kMaxFrames;
    envelope_ = frames_ + 4 * (kFrame + 8);
    StereoBoost2::reset();
    tables_pending = 1;
}

// Also switches the ceiling off: processBlock then still transforms and rebuilds the block, but
// applies no gain until enabled is set again.
void StereoBoost2::reset() {
    enabled = 0;
    mode = 0;
}

// Spreads peaks of m to both sides. For a lone peak of 1 at bin 10, mode 0 gives 0.5 at bins 9 and
// 11 and 0.25 at 8 and 12; any other mode gives 1 from 9 to 11 and 0.75 at 8 and 12.
void StereoBoost2::envelope(const float* m) {
    const float a = mode ? 0.75f : 0.5f;  // envelope decay per bin
    const float c = mode ? 1.0f : 0.0f;   // weight of the neighbour bin
    float* e = envelope_;
    float prevE = 0.0f, prevM = 0.0f;
    for (int k = 0; k < kHop; ++k) {
        e[k] = std::max({a * prevE, m[k], c * prevM});
        prevE = e[k];
        prevM = m[k];
    }
    float forwardNext = e[kHop - 1];
    for (int k = kHop - 2; k >= 0; --k) {
        // e[k + 1] already holds its backward result, so its forward value is carried separately.
        // With c at 1, the backward value would take a peak undiminished down to bin 0.
        const float forwardHere = e[k];
        e[k] = std::max({a * e[k + 1], e[k], c * forwardNext});
        forwardNext = forwardHere;
    }
}

// Four bins at a time, each operation the reference's.
void StereoBoost2::ceiling(float* fl, float* fr, const float* gl, const float* gr) {
    const float s = mode ? 1.2f : 1.0f;  // headroom over the envelope
    // Squared magnitude of four interleaved bins of both channels, added in
    // the reference's order.
    auto power = [](const float* l, const float* r) {
        const __m128 l0 = _mm_loadu_ps(l), l1 = _mm_loadu_ps(l + 4);
        const __m128 r0 = _mm_loadu_ps(r), r1 = _mm_loadu_ps(r + 4);
        const __m128 lre = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 lim = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 rre = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 rim = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1));
        __m128 sum = _mm_add_ps(_mm_mul_ps(lre, lre), _mm_mul_ps(lim, lim));
        sum = _mm_add_ps(sum, _mm_mul_ps(rre, rre));
        sum = _mm_add_ps(sum, _mm_mul_ps(rim, rim));
        // The 1e-9 keeps the division defined in silent bins; where both blocks are silent the
        // ratio is at least 1 and the gain stays 1.
        return _mm_add_ps(_mm_sqrt_ps(sum), _mm_set1_ps(1e-9f));
    };
    alignas(16) float m[kHop];
    for (int k = 0; k < kHop; k += 4) _mm_store_ps(m + k, power(gl + 2 * k, gr + 2 * k));
    envelope(m);
    const float* e = envelope_;
    const __m128 one = _mm_set1_ps(1.0f), sv = _mm_set1_ps(s), step = _mm_set1_ps(0.05f);
    for (int k = 0; k < kHop; k += 4) {
        const __m128 p = power(fl + 2 * k, fr + 2 * k);
        const __m128 kf = _mm_cvtepi32_ps(_mm_setr_epi32(k, k + 1, k + 2, k + 3));
        const __m128 ratio = _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(e + k), sv), p);
        // std::min(1, std::max(low, ratio)), operands in the order std::min and std::max compare them.
        const __m128 low = _mm_sub_ps(one, _mm_mul_ps(step, kf));
        // At bin 10 the floor is 0.5, so a ratio of 0.3 still gives 0.5; at bin 0 it is 1, so that
        // bin is never changed.
        const __m128 g = _mm_min_ps(_mm_max_ps(ratio, low), one);
        // Both channels take the same gain, so their level ratio within a bin is kept.
        const __m128 g01 = _mm_unpacklo_ps(g, g), g23 = _mm_unpackhi_ps(g, g);
        _mm_storeu_ps(fl + 2 * k, _mm_mul_ps(_mm_loadu_ps(fl + 2 * k), g01));
        _mm_storeu_ps(fl + 2 * k + 4, _mm_mul_ps(_mm_loadu_ps(fl + 2 * k + 4), g23));
        _mm_storeu_ps(fr + 2 * k, _mm_mul_ps(_mm_loadu_ps(fr + 2 * k), g01));
        _mm_storeu_ps(fr + 2 * k + 4, _mm_mul_ps(_mm_loadu_ps(fr + 2 * k + 4), g23));
    }
}

// Scalar form of ceiling, chosen by referencePath. A change to the gain rule or to the order of
// additions has to be made in both.
void StereoBoost2::ceilingReference(float* fl, float* fr, const float* gl, const float* gr) {
    const float s = mode ? 1.2f : 1.0f;  // headroom over the envelope
    float m[kHop];
    for (int k = 0; k < kHop; ++k)
        m[k] = std::sqrt(gl[2 * k] * gl[2 * k] + gl[2 * k + 1] * gl[2 * k + 1] + gr[2 * k] * gr[2 * k] +
                         gr[2 * k + 1] * gr[2 * k + 1]) +
               1e-9f;
    envelope(m);
    const float* e = envelope_;
    for (int k = 0; k < kHop; ++k) {
        const float p = std::sqrt(fl[2 * k] * fl[2 * k] + fl[2 * k + 1] * fl[2 * k + 1] +
                                  fr[2 * k] * fr[2 * k] + fr[2 * k + 1] * fr[2 * k + 1]) +
                        1e-9f;
        // The lowest bins are never cut far; from bin 20 on only the envelope counts.
        const float g = std::min(1.0f, std::max(1.0f - 0.05f * static_cast<float>(k), e[k] * s / p));
        fl[2 * k] *= g;
        fl[2 * k + 1] *= g;
        fr[2 * k] *= g;
        fr[2 * k + 1] *= g;
    }
}

// The block is only read until the final copy, because neighbouring frames share samples and the
// edge blend needs the input. Too small an exponent or a null pointer leaves it unchanged; an
// exponent above 12 handles only the first 4096 samples.
void StereoBoost2::processBlock(const StageContext& context, float* block, const float* reference, int n,
                                int overlapStart, int overlapEnd) {
    attachBlock(context);
    if (n < kFrameOrder || block == nullptr || reference == nullptr) return;
    n = std::min(n, 12);
    const int L = 1 << n;
    if (tables_pending) {
        // Equals sin(pi m / kFrame). It is applied before and after the transforms, and the
        // squares of its rising and falling halves add to 1, so overlapped frames keep their
        // level.
        for (int m = 0; m < kFrame; ++m)
            window_[m] =
                static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / kFrame)));
        tables_pending = 0;
    }
    const float* rise = window_;
    const float* fall = window_ + kHop;
    // Frames advance by kHop: L = 8 kHop gives last = 6, so seven frames. With last = 0 the single
    // frame is both first and last and neither half is windowed.
    const int last = L / kHop - 2;
    float* F[2] = {frames_, frames_ + (kFrame + 8)};
    float* G[2] = {frames_ + 2 * (kFrame + 8), frames_ + 3 * (kFrame + 8)};
    for (int f = 0; f <= last; ++f) {
        const int at = kHop * f;
        for (int ch = 0; ch < 2; ++ch) {
            const float* P = block + static_cast<size_t>(kPlaneStride) * ch + at;
            const float* O = reference + static_cast<size_t>(kPlaneStride) * ch + at;
            for (int i = 0; i < kHop; ++i) {
                // The outer halves of the first and last frames have no overlap partner, so they
                // keep full weight here and in the overlap-add.
                const float r = f == 0 ? 1.0f : rise[i];
                F[ch][i] = P[i] * r;
                G[ch][i] = O[i] * r;
                const float d = f == last ? 1.0f : fall[i];
                F[ch][kHop + i] = P[kHop + i] * d;
                G[ch][kHop + i] = O[kHop + i] * d;
            }
            fftForward(F[ch], kFrameOrder);
            fftForward(G[ch], kFrameOrder);
            F[ch][kFrame] = F[ch][kFrame + 1] = 0.0f;
            G[ch][kFrame] = G[ch][kFrame + 1] = 0.0f;
        }
        if (enabled) {
            if (referencePath)
                ceilingReference(F[0], F[1], G[0], G[1]);
            else
                ceiling(F[0], F[1], G[0], G[1]);
        }
        for (int ch = 0; ch < 2; ++ch) {
            fftInverse(F[ch], kFrameOrder);
            float* R = result_ + static_cast<size_t>(kMaxFrames) * ch + at;
            for (int i = 0; i < kHop; ++i) {
                // The first half adds to the tail left by the previous frame and the second half
                // assigns a new tail, so result_ needs no clearing but frames must run in
                // ascending order.
                R[i] = f == 0 ? F[ch][i] : R[i] + F[ch][i] * rise[i];
                R[kHop + i] = f == last ? F[ch][kHop + i] : F[ch][kHop + i] * fall[i];
            }
        }
    }
    // The block's first and last samples stay those of the processed block.
    const int a = std::clamp(overlapStart / 10, 1, kHop);
    // An overlapEnd of 256 gives 25 samples. The lower bound of 1 prevents a division by zero; the
    // upper bound keeps the two ramps from meeting.
    const int b = std::clamp(overlapEnd / 10, 1, kHop);
    for (int ch = 0; ch < 2; ++ch) {
        float* R = result_ + static_cast<size_t>(kMaxFrames) * ch;
        float* P = block + static_cast<size_t>(kPlaneStride) * ch;
        for (int i = 0; i < a; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(a);
            R[i] = P[i] * (1.0f - t) + R[i] * t;
        }
        for (int j = 0; j < b; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(b);
            R[L - 1 - j] = P[L - 1 - j] * (1.0f - t) + R[L - 1 - j] * t;
        }
        std::memcpy(P, R, static_cast<size_t>(L) * sizeof(float));
    }
}

// ---- StereoBoostWrapper -----------------------------------------------------

StereoBoostWrapper::StereoBoostWrapper(const StereoBoostWrapperSettings* s) : settings(s) {
    booster_ = std::make_unique<StereoBoost2>();
    booster_->enabled = 1;
    record_ = std::make_unique<Multiband2Settings<6>>();
    incoming_.allocate(2 * static_cast<size_t>(kPlaneStride));
    // Fills the record before bands_ is built on it, so reset must not touch bands_, which is
    // still null here.
    StereoBoostWrapper::reset();
    bands_ = std::make_unique<Multiband2Width5>(record_.get());
}

void StereoBoostWrapper::reset() {
    Multiband2Settings<6>& r = *record_;
    r.enabled = false;
    r.outputDifference = false;
    for (int b = 0; b < 6; ++b) {
        r.bandLevel[b] = 8192.0f;  // 49152 shared by six slots
        r.releaseRate[b] = 5e-5f;
        r.attackMix[b] = 0.03f;
        r.clipRatio[b] = 1.5f;
        r.bandCentreHz[b] = 0.0f;
        r.bandGain[b] = 1.0f;
    }
    r.useBandGains = false;
    r.gainsScaleLevels = false;
    r.floorFactor = 1.0f;
    r.finalLimiterClip = 2.5f;
    r.sumLimitFactor = 1.0f;
    r.finalLimiterDecay = 0.0f;
    r.clipEnable = false;
    r.alwaysResynthesise = false;
    r.lowpassOn = 0;
    r.lowpassHz = 24000.0f;
    r.widthOn = 1;
    r.widthDetectorScale = 1.0f;
    r.widthMaxRatio = 3.0f;
    r.widthFactor = 1.0f;
    r.widthNeverNarrower = true;
    r.crossoverShape = false;
    r.gainSmoothingOn = true;
    r.gainSmoothingStrength = 0.3f;
    r.lowBandLink = 0.0f;
    r.voiceProtection = 1.0f;
    r.floorBandFirst = 4;
    r.floorBandLast = 7;
}

// Bands 1 and 2 go to slot 1, and so on up to 9 and 10 in slot 5. Levels add, so two of 4096 make
// 8192, while rates are averaged. Slot 0 and fields not written here keep their current values.
void StereoBoostWrapper::foldBands(const Multiband2Settings<11>& ten) {
    Multiband2Settings<6>& r = *record_;
    for (int i = 1; i <= 5; ++i) {
        r.bandLevel[i] = ten.bandLevel[2 * i - 1] + ten.bandLevel[2 * i];
        r.releaseRate[i] = 0.5f * (ten.releaseRate[2 * i - 1] + ten.releaseRate[2 * i]);
        r.attackMix[i] = 0.5f * (ten.attackMix[2 * i - 1] + ten.attackMix[2 * i]);
    }
    r.floorFactor = ten.floorFactor;
    r.widthDetectorScale = ten.widthDetectorScale;
    r.widthMaxRatio = ten.widthMaxRatio;
    r.widthFactor = ten.widthFactor;
    r.widthNeverNarrower = ten.widthNeverNarrower;
}

void StereoBoostWrapper::process(const StageContext& context, const BlockDesc& desc, float* block) {
    attachBlock(context);
    booster_->sampleRate = desc.rate;
    const bool protection = settings != nullptr && settings->reverbProtection;
    const int L = std::clamp(desc.length, 0, StereoBoost2::kMaxFrames);
    if (protection) {
        for (int ch = 0; ch < 2; ++ch) {
            const float* x = block + static_cast<size_t>(kPlaneStride) * ch;
            float* y = incoming_.data() + static_cast<size_t>(kPlaneStride) * ch;
            // Must be copied before bands_ rewrites the block. In the booster's mode 0, an
            // incoming magnitude of 1 allows 1.175, so a processed 2 at bin 20 or above, without
            // louder neighbours, is scaled by 0.5875.
            for (int i = 0; i < L; ++i) y[i] = x[i] * kReferenceRaise;
        }
    }
    bands_->prepareBlock(context, desc);
    bands_->process(block, false);
    if (protection)
        booster_->processBlock(context, block, incoming_.data(), desc.exponent, desc.overlap, desc.overlap2);
}

}  // namespace brevant
