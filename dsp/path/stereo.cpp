/*
 * Reworks a stereo block in the frequency domain: it lines up a delay between the channels, then
 * changes phase spread, level difference, phase offset and common part bin by bin. process
 * transforms both planes, hands them to processBins and transforms them back; an optional boost
 * stage then also gets a copy of the input. processBins first lets azimuth turn the left channel,
 * with wrappedCost scoring the candidate slopes, and then runs the modes in a fixed order, each on
 * the output of the one before. The running slope and the adaptive factor carry over from block to
 * block.
 */
#include "dsp/path/stereo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/stage/bounded_int.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The measures and histories are independent values, so relaxed order is enough to read each one
// whole; a reader may still see values of two different blocks side by side.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The phase modulo pi: atan of the quotient cannot tell a bin from its negative, which matches the
// half-turn period of the wrap in wrappedCost. A real part near 0, a silent bin included, counts
// as a quarter turn.
float phaseOf(float re, float im) {
    return std::abs(re) < 1e-12f ? kPi / 2 : std::atan(im / re);
}

// An angle in units of pi / 65536 as the 32-bit integer the wrap takes; an
// angle beyond that range (a huge limit, a NaN phase) counts as 0, as the
// processor's conversion (0x80000000) leaves it.  Every float below 2^31
// (2147483520 the largest) converts.
inline int32_t angleUnits(float a) {
    return a >= -2147483648.0f && a < 2147483648.0f ? static_cast<int32_t>(a) : 0;
}

}  // namespace

// Sum over k < K of |wrap(k x + d[k])| w[k], the angle brought into
// [-pi/2, pi/2) by the 16-bit wrap (in units of pi / 65536).  Ordinary angles
// stay far inside the 32-bit range (|k x| < 2048 x 0.1).  Eight partial sums, so the
// loop vectorises.
float wrappedCost(const float* d, const float* w, int K, float x) {
    constexpr float kScale = 65536.0f / kPi;
    alignas(16) float acc[8] = {};
    int k = 0;
#if defined(__SSE2__)
    // The eight sums in two vectors, each lane as the loop below adds it.  The
    // vector conversion gives 0x80000000 for an angle out of range, whose
    // wrap is 0 as angleUnits' 0 is.
    {
        const __m128 xv = _mm_set1_ps(x), scale = _mm_set1_ps(kScale), step = _mm_set1_ps(8.0f);
        // The bin numbers are kept as floats and advanced by 8; whole numbers this small are
        // exact, so they equal the converted index of the scalar loop.
        __m128 at0 = _mm_setr_ps(0, 1, 2, 3), at1 = _mm_setr_ps(4, 5, 6, 7);
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
        auto term = [&](__m128 at, int i) {
            const __m128 a = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(at, xv), _mm_loadu_ps(d + i)), scale);
            // Shifting up and arithmetically down again sign-extends the low 16 bits, the same
            // wrap as the int16_t cast below.
            const __m128i v = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(a), 16), 16);
            // Absolute value without a branch: for a negative lane the xor with -1 and the
            // subtraction of -1 negate it. The lanes are 32 bits wide, so -32768 becomes 32768
            // without overflow.
            const __m128i sign = _mm_srai_epi32(v, 31);
            const __m128i mag = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
            return _mm_mul_ps(_mm_cvtepi32_ps(mag), _mm_loadu_ps(w + i));
        };
        for (; k + 8 <= K; k += 8) {
            s0 = _mm_add_ps(s0, term(at0, k));
            s1 = _mm_add_ps(s1, term(at1, k + 4));
            at0 = _mm_add_ps(at0, step);
            at1 = _mm_add_ps(at1, step);
        }
        _mm_store_ps(acc, s0);
        _mm_store_ps(acc + 4, s1);
    }
#else
    for (; k + 8 <= K; k += 8)
        for (int j = 0; j < 8; ++j) {
            const int32_t u = angleUnits((static_cast<float>(k + j) * x + d[k + j]) * kScale);
            // 65536 units are half a turn, so dropping the upper bits removes whole multiples of
            // pi. An angle of 0.75 pi is 49152 units, wraps to -16384 and costs 16384, that is pi
            // / 4.
            const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(u & 0xffff));
            acc[j] += static_cast<float>(v < 0 ? -v : v) * w[k + j];
        }
#endif
    float cost = 0.0f;
    // The up to 7 bins left over after the groups of eight; k carries on from either branch above.
    for (; k < K; ++k) {
        const int32_t u = angleUnits((static_cast<float>(k) * x + d[k]) * kScale);
        const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(u & 0xffff));
        cost += static_cast<float>(v < 0 ? -v : v) * w[k];
    }
    for (float a : acc) cost += a;
    return cost;
}

namespace {

// The small constant keeps the result above 0 (about 3.2e-12 for a silent bin), so the divisions
// by magnitudes in processBins have no zero divisor.
inline float mag(float re, float im) {
    return std::sqrt(1e-23f + re * re + im * im);
}

}  // namespace

Stereo::Stereo(const StereoSettings* s) : settings(s) {
    setBlockBitsWithStep(11);
    for (auto& h : detected_history) h.store(0.0f, kRelaxed);
    for (auto& h : valid_history) h.store(0, kRelaxed);
    for (auto& h : applied_history) h.store(kNoValue, kRelaxed);
    Stereo::reset();
    boost_ = std::make_unique<StereoBoost2>();
    boost_->enabled = 1;
}

// Clears what is published and the histories. The running slope and the adaptive factor are left
// as they are, so both go on from their last values.
void Stereo::reset() {
    for (auto& m : measures) m.store(0.0f, kRelaxed);
    search_step = 3.0f;
    for (auto& h : applied_history) h.store(kNoValue, kRelaxed);
    for (auto& h : valid_history) h.store(0, kRelaxed);
    for (auto& h : detected_history) h.store(0.0f, kRelaxed);
    history_new.store(0, kRelaxed);
}

void Stereo::process(const StageContext& context, const BlockDesc& desc, float* block, bool runBoost,
                     bool& toggle, int boostMode) {
    attachBlock(context);
    sampleRate = desc.rate;
    // Has to come before the claim below: a return after it would keep the sample set from the
    // pool.
    if (desc.exponent < 1 || desc.exponent > 12 || desc.length != (1 << desc.exponent)) return;
    float* before = nullptr;
    if (runBoost) {
        // When no set is free the boost is skipped, but the block still goes through processBins.
        before = claim_ss_named(desc.pool, "before");
        if (before != nullptr)
            for (int c = 0; c < 2; ++c)
                std::copy(block + kPlaneStride * c, block + kPlaneStride * c + desc.length,
                          before + kPlaneStride * c);
    }
    if (desc.exponent != order) setBlockBitsWithStep(desc.exponent);
    search_step = 3.0f;
    float* left = block;
    float* right = block + kPlaneStride;
    // The channel order alternates; it never changes the result.
    const bool descending = toggle;
    for (float* x : {descending ? right : left, descending ? left : right}) fftForward(x, order);
    processBins(left, right);
    for (float* x : {descending ? right : left, descending ? left : right}) fftInverse(x, order);
    if (before != nullptr) {
        boost_->sampleRate = sampleRate;
        // The mode holds for this one call and is put back to 0 afterwards.
        boost_->mode = static_cast<uint8_t>(boostMode);
        boost_->processBlock(context, block, before, order, desc.overlap, desc.overlap2);
        boost_->mode = 0;
        release_ss(desc.pool, before);
    }
}

// Fills the per-bin factor for the phase spread: 1 up to bin a, the amplifier from bin b on, and a
// straight line between. It needs the block's rate and length in place, and returns early while
// its five inputs are unchanged.
void Stereo::rebuildPhaseFactor() {
    const StereoSettings& s = *settings;
    if (s.phaseAmplifier == cachedAmplifier_ && half == cachedHalf_ && s.fullPhaseBelow == cachedBelow_ &&
        s.noPhaseAbove == cachedAbove_ && sampleRate == cachedRate_)
        return;
    cachedRate_ = sampleRate;
    cachedAmplifier_ = s.phaseAmplifier;
    cachedHalf_ = half;
    cachedBelow_ = s.fullPhaseBelow;
    cachedAbove_ = s.noPhaseAbove;
    if (length < 2) return;
    const float fs = std::max(1.0f, sampleRate);
    constexpr int kFar = 1 << 24;  // far beyond any bin; b - a cannot overflow
    // Frequencies become bin numbers: at length 4096 and 48000 Hz, 375 Hz is bin 32 and 1500 Hz is
    // bin 128. Bin 80 then has f = 48 / 96 = 0.5, and an amplifier of 0.5 gives it the factor
    // 0.75.
    const int a = bounded_int(s.fullPhaseBelow * static_cast<float>(length) / fs, -kFar, kFar, 0);
    const int b = bounded_int(s.noPhaseAbove * static_cast<float>(length) / fs, -kFar, kFar, 0);
    // At least 1, so equal or reversed limits make a step at bin a and not a division by 0.
    const int span = std::max(b - a, 1);
    for (int k = 0; k < std::min(half, kBins); ++k) {
        // With both limits below the first bin the amplifier applies everywhere; the ramp alone
        // would leave bin 0 at factor 1 when a and b are 0.
        const float f = a < 1 && b < 1
                            ? 1.0f
                            : std::clamp(static_cast<float>(k - a) / static_cast<float>(span), 0.0f, 1.0f);
        phase_factor_[k] = (1 - f) + f * s.phaseAmplifier;
    }
}

// Estimates the delay between the channels as a phase slope in radians per bin, and turns the left
// channel by it; the right one is only read. If the right channel's phase falls by 0.01 per bin,
// the differences are -0.01 k, the cost is lowest at x = 0.01, and the left channel gets the same
// fall.
void Stereo::azimuth(float* left, const float* right, float decay) {
    const StereoSettings& s = *settings;
    const int L = length, H = std::min(half, kBins);
    const float fs = std::max(1.0f, sampleRate);
    const float binHz = fs / static_cast<float>(L);
    // The slope search weighs the bins below 16 kHz only.
    const int K = std::min(static_cast<int>(16000.0f / binHz), H);
    for (int k = 0; k < K; ++k) {
        const float lr = left[2 * k], li = left[2 * k + 1], rr = right[2 * k], ri = right[2 * k + 1];
        // The quieter channel's magnitude is the weight, so a bin present in one channel alone has
        // no say in the slope.
        weights_[k] = std::sqrt(std::min(lr * lr + li * li, rr * rr + ri * ri));
        // phase(r) - phase(l) brought into [-pi/2, pi/2], each channel's
        // phase taken on its own: the product r conj(l) would fall under the
        // phase's threshold at quiet levels (the square of the level) and
        // read every bin as a quarter turn.
        float d = phaseOf(rr, ri) - phaseOf(lr, li);
        // Both phases lie within a quarter turn of 0, so their difference is at most half a turn
        // and one correction is enough: 0.8 pi becomes -0.2 pi.
        if (d > kPi / 2)
            d -= kPi;
        else if (d < -kPi / 2)
            d += kPi;
        phase_diff_[k] = d;
    }
    // The slope that a given delay causes is proportional to the bin width, so the limit scales
    // with it and stands for the same delay at every block length.
    const float limit = s.azimuthLimit * binHz / 47600.0f;
    const float c = 0.0005f * search_step;  // the candidate spacing of variant 0
    const float step = (4096.0f / static_cast<float>(L)) * c;
    // The candidates lie on whole steps from 0, so channels in step find a
    // candidate of their own: between two, the wrapped costs are not V-shaped
    // and the blend of the neighbours would settle on a slope they lack.  The
    // first lies at or below the lowest slope, so the grid spans the range.
    int n = 0;
    // At length 4096 with search_step 3 the spacing is 0.0015. A limit of 0.01 gives the range
    // -0.013 to 0.0145, so j runs from -9 to 9 and makes 19 candidates.
    const float lowest = -(0.001f * search_step + limit), highest = 0.0015f * search_step + limit;
    const float first = step > 0.0f && std::isfinite(lowest / step) ? std::floor(lowest / step) : 0.0f;
    for (float j = first; n < kCandidates; ++j, ++n) {
        const float x = j * step;
        // Negated so that a NaN also ends the search.
        if (!(x < highest)) break;
        candidates[n].cost = wrappedCost(phase_diff_, weights_, K, x) * (kPi / 65536.0f);
        candidates[n].slope = x;
    }
    float bestRatio = 100.0f;
    float detected = 0.0f;
    if (n >= 3) {
        // Normalised costs against the largest cost on the nearer side;
        // the ends have one side only.
        int best = -1;
        for (int j = 0; j < n; ++j) {
            float before = 1e-5f, after = 1e-5f;
            for (int i = 0; i < j; ++i) before = std::max(before, candidates[i].cost);
            for (int i = j + 1; i < n; ++i) after = std::max(after, candidates[i].cost);
            // Taking the lower of the two peaks asks for a real valley: costs 4, 1, 2 give the
            // middle one 1 / 2 = 0.5, while a point on a steady incline stays near 1 or above it.
            const float side = j == 0 ? after : j == n - 1 ? before : std::min(before, after);
            const float ratio = candidates[j].cost / side;
            candidates[j].normalised = ratio;
            // The ends cannot win, because the blend below needs a neighbour on both sides. On a
            // tie the lower slope is kept.
            if (j >= 1 && j <= n - 2 && ratio < bestRatio) {
                bestRatio = ratio;
                best = j;
            }
        }
        if (best > 0) {
            const float d1 = candidates[best - 1].normalised - candidates[best].normalised;
            const float d2 = candidates[best + 1].normalised - candidates[best].normalised;
            if (d1 >= 0 && d2 >= 0 && d1 + d2 > 0) {
                // A winner without cost matches exactly.  The neighbours are
                // normalised against maxima over grid sides of unequal extent,
                // so even equal costs around it would blend off it.
                const float w = d1 / (d1 + d2);
                detected = candidates[best].cost == 0.0f
                               ? candidates[best].slope
                               : (1 - w) * candidates[best - 1].slope + w * candidates[best + 1].slope;
            }
        }
    }
    // The old slope fades towards 0 unless a clear valley (ratio below 0.75) pulls it to the
    // detected one, and that pull is limited to maxStep per block.
    float slope = decay * previous_slope;
    if (bestRatio < 0.75f && std::isfinite(detected)) {
        detected_slope = detected;
        detected_valid = 1;
        // A speed below 0 (outside its range) moves like 0, never with the bounds crossed.
        const float maxStep =
            std::max(0.0f, s.azimuthSpeed) * std::sqrt(static_cast<float>(L) / 4096.0f) * binHz / 47600.0f;
        slope += std::clamp(detected - slope, -maxStep, maxStep);
    } else {
        detected_valid = 0;
    }
    // The slope is the next block's starting point, so a NaN let through here would stay for good.
    if (!std::isfinite(slope)) slope = 0.0f;
    slope = std::clamp(slope, -limit, limit);
    limit_slope = limit;
    previous_slope = applied_slope = slope;
    measured = 1;
    if (L < 2) return;
    // Bin k times exp(-i k slope), the phasor advanced bin by bin.
    const double stepRe = std::cos(static_cast<double>(slope)),
                 stepIm = -std::sin(static_cast<double>(slope));
    double cr = 1.0, si = 0.0;
    for (int k = 0; k < H; ++k) {
        const double re = left[2 * k], im = left[2 * k + 1];
        left[2 * k] = static_cast<float>(re * cr - im * si);
        left[2 * k + 1] = static_cast<float>(re * si + im * cr);
        const double nr = cr * stepRe - si * stepIm;
        si = cr * stepIm + si * stepRe;
        cr = nr;
    }
}

// For each bin the order is phase, width, shift, mono. The first measure is taken before these
// modes and the second after the shift; the third and fourth are the level difference before and
// after the width mode.
void Stereo::processBins(float* left, float* right) {
    const StereoSettings& s = *settings;
    const int L = length, H = std::min(half, kBins);
    const float fs = std::max(1.0f, sampleRate);
    rebuildPhaseFactor();

    bool shiftMode = false, phaseMode = false, widthMode = false, monoMode = false;
    if (s.imageActive) {
        // Settings close to neutral switch their mode off, for example a phase amplifier of 1.005,
        // so the bins are then not touched by it.
        shiftMode = std::abs(s.phaseShift) >= 0.01f;
        phaseMode = s.phaseAmplifier <= 0.991f || s.phaseAmplifier >= 1.009f || s.maxAngle < 0.999f ||
                    s.maxSeparation < 0.999f || s.centerBass;
        widthMode = s.widthAmplifier <= 0.991f || s.widthAmplifier >= 1.009f;
        monoMode = std::abs(s.monoStereo) >= 0.01f;
    }
    const float theta = kPi * s.phaseShift;
    const float shiftCos = std::cos(theta), shiftSin = std::sin(theta);
    const bool azimuthRuns = s.azimuthActive && s.azimuthEnabled && s.azimuthLimit > 0;
    for (auto& m : measures) m.store(0.0f, kRelaxed);

    if (azimuthRuns) {
        if (L != slope_length) {
            // A slope is per bin, so the same delay needs a new value at a new length: 0.01 at
            // 4096 becomes 0.02 at 2048.
            previous_slope = previous_slope * static_cast<float>(slope_length) / static_cast<float>(L);
            slope_length = L;
        }
        // At length 4096 and speed 1 this is 1 - 1 / 512, about 0.998 per block.
        const float decay = std::pow(1.0f - std::ldexp(1.0f, -21) * static_cast<float>(L) * s.azimuthSpeed,
                                     static_cast<float>(L) / 4096.0f);
        azimuth(left, right, decay);
    }

    int hi = 12, lo = 6;
    if (s.centerBass) {
        // The bass limits are 200 and 400 Hz, bins 17 and 34 at length 4096 and 48000 Hz; short
        // blocks fall back to bins 6 and 12.
        hi = std::max(static_cast<int>(400.0f * static_cast<float>(L) / fs), 12);
        lo = std::max(static_cast<int>(200.0f * static_cast<float>(L) / fs), 6);
    }
    // Feedback from the previous block's sums, which stay 0 when the phase mode did not run and
    // then leave the factor alone. With maxSeparation 0.4 the factor rises by 0.01 below 0.39,
    // falls by 0.01 above 0.41 and rests between.
    if (magnitude_sum > 0) {
        const float root = std::sqrt(s.maxAngle);
        const float v = spread_sum / magnitude_sum * (root > 0 ? 1.0f / root : 0.0f);
        if (0.975f * s.maxSeparation > v)
            adaptive_factor = std::min(1.0f, adaptive_factor + 0.01f);
        else if (1.025f * s.maxSeparation < v)
            adaptive_factor = std::max(0.0f, adaptive_factor - 0.01f);
    }
    spread_sum = magnitude_sum = 0.0f;
    const float W = s.widthAmplifier;
    const float invWidth = W >= 0.01f ? 1.0f / W : 34.0f;
    const float M = s.monoStereo;

    double m1 = 0, m2 = 0, m3 = 0, m4 = 0, sumMean = 0, sumMean2 = 0, total = 0;
    if (L >= 2) {
        for (int k = 0; k < H; ++k) {
            float* l = left + 2 * k;
            float* r = right + 2 * k;
            float al = mag(l[0], l[1]), ar = mag(r[0], r[1]);
            float mean = (al + ar) / 2;
            float midRe = (l[0] + r[0]) / 2, midIm = (l[1] + r[1]) / 2;
            float am = mag(midRe, midIm);
            sumMean += mean;
            // About 1 when the channels agree and very large when they cancel. The spread 1 - 1 /
            // ratio is thus 0 for equal bins, 0.29 for equal levels a quarter turn apart and
            // nearly 1 for opposite ones.
            const float ratio = (1e-23f + mean) / am;
            m1 += (1 - 1 / ratio) * mean;
            if (phaseMode) {
                // Where the channels nearly cancel, the direction of the mid is little more than
                // rounding. It is blended into the left channel's direction, half way at ratio
                // 50000 and fully from 60000, while its magnitude am is kept.
                if (ratio > 40000.0f) {
                    const float a = std::min(1.0f, (ratio - 40000.0f) / 20000.0f);
                    float br = midRe * (1 - a) + l[0] * a, bi = midIm * (1 - a) + l[1] * a;
                    const float scale = am / mag(br, bi);
                    midRe = br * scale;
                    midIm = bi * scale;
                    am = mag(midRe, midIm);
                }
                float g = phase_factor_[k];
                if (s.centerBass) {
                    if (k <= hi)
                        g = k <= lo ? 0.0f
                                    : g * static_cast<float>(k - lo) / (static_cast<float>(hi - lo) + 0.5f);
                } else if (g > 1 && k <= hi) {
                    // A factor above 1 is eased in over the lowest bins: g = 2 at bin 9, with lo =
                    // 6 and hi = 12, becomes 1 + 3 / 6.5 = 1.46. Factors below 1 apply in full.
                    g = k <= lo
                            ? 1.0f
                            : 1 + static_cast<float>(k - lo) / (static_cast<float>(hi - lo) + 0.5f) * (g - 1);
                }
                // The share of its own direction a channel keeps; the rest comes from the mid, and
                // above 1 the spread grows. With maxAngle 0.5, ratio 1, and g and the adaptive
                // factor at 1, t is 0.5.
                const float t = s.maxAngle > 0.001f
                                    ? g * adaptive_factor / (1 + ratio * (1 - s.maxAngle) / s.maxAngle)
                                    : 0.0f;
                for (float* x : {l, r}) {
                    const float ax = mag(x[0], x[1]);
                    float nr = t * x[0] + (1 - t) * ax * midRe / am;
                    float ni = t * x[1] + (1 - t) * ax * midIm / am;
                    // The blend changes the length of the vector, so it is scaled back to ax and
                    // only the phase moves.
                    const float scale = ax / mag(nr, ni);
                    x[0] = nr * scale;
                    x[1] = ni * scale;
                }
                // Each channel kept its magnitude.
                const float meanNew = (al + ar) / 2;
                const float midNew = mag((l[0] + r[0]) / 2, (l[1] + r[1]) / 2);
                spread_sum += (1 - midNew / meanNew) * meanNew;
                magnitude_sum += meanNew;
            }
            const float diff = std::abs(al - ar);
            total += al + ar;
            if (widthMode) {
                const float sum = al + ar;
                const float z = sum > 0 ? diff / sum : 0.0f;
                float a = std::min(1.0f, W * z);
                // For W = 2 and z = 0.25, a is first 0.5 and then 0.5 x (0.5 + 0.625) = 0.5625.
                // Levels 1.0 and 0.6 become 1.25 and 0.35: the sum stays 1.6, and as a does not
                // exceed 1 the quieter one cannot go negative.
                if (W > 1) a = a * (1 - a + (1 - (1 - z) * invWidth));
                const float m = sum / 2;
                const bool rightLouder = ar > al;
                const float louder = m * (1 + a), quieter = m * (1 - a);
                const float tl = rightLouder ? quieter : louder, tr = rightLouder ? louder : quieter;
                // A channel of digital silence takes the other's phase (no
                // scale brings a zero bin to its target).
                const bool lZero = l[0] == 0.0f && l[1] == 0.0f, rZero = r[0] == 0.0f && r[1] == 0.0f;
                if (lZero && !rZero) {
                    l[0] = r[0] * (tl / ar);
                    l[1] = r[1] * (tl / ar);
                } else {
                    l[0] *= tl / al;
                    l[1] *= tl / al;
                }
                if (rZero && !lZero) {
                    // Here l has already been scaled to tl, hence the division by tl; in the
                    // branch above r still has its old magnitude ar.
                    r[0] = l[0] * (tr / tl);
                    r[1] = l[1] * (tr / tl);
                } else {
                    r[0] *= tr / ar;
                    r[1] *= tr / ar;
                }
                al = tl;
                ar = tr;
            }
            if (shiftMode) {
                const float re = r[0], im = r[1];
                // Multiplies the right channel by exp(-i theta); a phaseShift of 1 inverts it.
                r[0] = re * shiftCos + im * shiftSin;
                r[1] = im * shiftCos - re * shiftSin;
            }
            // The shift keeps the magnitudes.
            mean = (al + ar) / 2;
            const float midNow = mag((l[0] + r[0]) / 2, (l[1] + r[1]) / 2);
            m2 += (1 - midNow / mean) * mean;
            sumMean2 += mean;
            m3 += diff;
            m4 += std::abs(al - ar);
            if (monoMode) {
                const float m = std::min(al, ar);
                for (auto [x, ax] : {std::pair{l, al}, std::pair{r, ar}}) {
                    // With levels 1.0 and 0.6, M = 0.5 takes half the common 0.6 from both,
                    // leaving 0.7 and 0.3; M = -0.5 halves the excess over it, giving 0.8 and 0.6.
                    // Phases stay as they are.
                    const float target = M > 0 ? ax - m * M : (ax - m) * (1 + M) + m;
                    // Widening can leave the quieter bin at exactly 0 (its target too).
                    const float f = ax > 0.0f ? target / ax : 0.0f;
                    x[0] *= f;
                    x[1] *= f;
                }
            }
        }
    }
    auto ratioOf = [](double a, double b) { return b > 0 ? static_cast<float>(a / b) : 0.0f; };
    measures[0].store(ratioOf(m1, sumMean), kRelaxed);
    measures[1].store(ratioOf(m2, sumMean2), kRelaxed);
    measures[2].store(ratioOf(m3, total), kRelaxed);
    measures[3].store(ratioOf(m4, total), kRelaxed);

    // The Nyquist values, real: the same modes in their real form.
    if (L >= 2 && half <= kBins) {
        float& a = left[2 * half];
        float& b = right[2 * half];
        // A real value has a sign for its phase, so opposite signs are resolved by turning the
        // smaller one: 0.3 and -0.5 become -0.3 and -0.5.
        if (phaseMode && (phase_factor_[0] < 0.5f || s.centerBass) && a * b < 0) {
            if (std::abs(a) < std::abs(b))
                a = -a;
            else
                b = -b;
        }
        if (widthMode) {
            const float al = std::abs(a), ar = std::abs(b), sum = al + ar;
            const float z = sum > 0 ? std::abs(al - ar) / sum : 0.0f;
            float f = std::min(1.0f, W * z);
            if (W > 1) f = f * (1 - f + (1 - (1 - z) * invWidth));
            const float m = sum / 2;
            const bool rightLouder = ar > al;
            const float tl = rightLouder ? m * (1 - f) : m * (1 + f),
                        tr = rightLouder ? m * (1 + f) : m * (1 - f);
            // The new levels take the old signs, so the width mode cannot invert a channel here.
            a = std::copysign(tl, a);
            b = std::copysign(tr, b);
        }
        if (shiftMode) b *= shiftCos;
        if (monoMode) {
            const float m = std::min(std::abs(a), std::abs(b));
            for (float* x : {&a, &b}) {
                const float ax = std::abs(*x);
                *x = std::copysign(M > 0 ? ax - m * M : (ax - m) * (1 + M) + m, *x);
            }
        }
    }

    if (azimuthRuns) {
        // Runs from the oldest entry down, so that each value is copied before it is overwritten;
        // index 0 then takes this block's result. Blocks without azimuth add no entry.
        for (int i = kHistory - 1; i > 0; --i) {
            detected_history[i].store(detected_history[i - 1].load(kRelaxed), kRelaxed);
            valid_history[i].store(valid_history[i - 1].load(kRelaxed), kRelaxed);
            applied_history[i].store(applied_history[i - 1].load(kRelaxed), kRelaxed);
        }
        detected_history[0].store(detected_slope, kRelaxed);
        valid_history[0].store(detected_valid, kRelaxed);
        applied_history[0].store(applied_slope, kRelaxed);
        history_limit.store(limit_slope, kRelaxed);
        history_range.store(s.azimuthLimit, kRelaxed);
        history_new.store(1, kRelaxed);
    }
}

}  // namespace brevant
