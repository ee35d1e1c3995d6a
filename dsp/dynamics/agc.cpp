/*
 * Levels blocks of interleaved stereo with a slow automatic gain and a faster-moving peak gain,
 * the smaller of the two being applied. process takes the window geometry from the block
 * descriptor; processBlock turns the detector signal, joined to the tail of the previous block,
 * into sub-block energies and passes the whole block or half-overlapping shorter frames to
 * frameKernel. That derives levels, wanted gain and peak trajectory per channel, files them in its
 * row and, if there is an output, multiplies the input. Gains, level history and release ramps
 * carry over between calls, so blocks must arrive in stream order.
 */
#include "dsp/dynamics/agc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <type_traits>

#include "dsp/dynamics/agc_level.h"
#include "platform/env/simd_clones.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace brevant {

namespace {

// A non-finite detector sample counts as silence: an infinite energy would
// pull the gain to its floor, and it recovers only at the up speed.
inline float finiteOrSilence(float v) {
    // A NaN fails the comparison too and so becomes 0 like an infinity.
    return std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
}

constexpr float kLevelScale = 3.2998314f;  // RMS of a sub-block to the level the targets use

enum Mapping : int { kPlain = 0, kDbMix = 1, kLinearMix = 2 };

// Target factor of frames shorter than the block.
float frameTargetFactor(int n, int frames) {
    // Only the listed pairs of block and frame length carry a factor: n 4096 with frames of 1024
    // gives 1.135, while n 3000 with the same frames falls through to 1.
    if (frames >= n) return 1.0f;
    if (n >= 4096) {
        if (frames == 512) return 1.295f;
        if (frames == 1024) return 1.135f;
        if (frames == 2048) return 1.13f;
    } else if (n == 2048) {
        if (frames == 512) return 1.29f;
        if (frames == 1024) return 1.19f;
    } else if (n == 1024) {
        if (frames == 512) return 1.29f;
    }
    return 1.0f;
}

// `steps` release steps: the ramp climbs by boost x up per step, and the
// approach value U and the growth product Gm follow k = up x ramp.  Once the
// ramp is full the remaining steps are taken at once.
void releaseSteps(float& ramp, float boost, float up, float push, float aim, float& U, float& Gm, int steps) {
    // Worked in double because thousands of factors very close to 1 are multiplied; in float the
    // small k would lose most of its digits in 1 - k.
    double u = U, g = Gm, r = ramp;
    int i = 0;
    const double b = static_cast<double>(boost) * up;
    if (up > 0.0f && up < 1e-3f && b > 0.0 && r >= 0.0 && r < 1.0 && std::fabs(push) < 100.0f) {
        // The rising ramp in closed form: m steps with r_i = r + i b below 1,
        // k_i = up r_i; the products of (1 - k_i) and (1 + push k_i) from the
        // sums of k_i and k_i^2 (the higher terms stay below 1e-6).
        const double full = std::ceil((1.0 - r) / b) - 1.0;
        // m counts the steps that leave the ramp below 1. With r 0, boost 2 and up 1/8192, b is
        // 1/4096 and m is 4095; step 4096 fills the ramp, and of 8192 steps the last 4096 run at
        // the constant k = up.
        const int m = static_cast<int>(std::clamp(full, 0.0, static_cast<double>(steps)));
        const double md = m, s1 = md * r + b * md * (md + 1.0) / 2.0;
        const double s2 =
            md * r * r + r * b * md * (md + 1.0) + b * b * md * (md + 1.0) * (2.0 * md + 1.0) / 6.0;
        const double k1 = up * s1, k2 = static_cast<double>(up) * up * s2, p = push;
        u = aim + (u - aim) * std::exp(-k1 - 0.5 * k2);
        g *= std::exp(p * k1 - 0.5 * p * p * k2);
        r = m < steps ? 1.0 : r + md * b;
        i = m;
        if (m < steps) {
            // The step that fills the ramp.
            const double k = up;
            g *= 1.0 + k * p;
            u = u * (1.0 - k) + k * aim;
            ++i;
        }
    }
    // Handles what the closed form does not accept, such as an up speed of 1e-3 or more. With up
    // at 0 every k is 0, so neither the ramp nor the two values move.
    for (; i < steps && r < 1.0; ++i) {
        r = std::min(1.0, r + static_cast<double>(boost) * up);
        const double k = static_cast<double>(up) * r;
        g *= 1.0 + k * push;
        u = u * (1.0 - k) + k * aim;
    }
    const int rest = steps - i;
    if (rest > 0) {
        const double k = up;  // ramp 1
        g *= std::pow(1.0 + k * push, rest);
        // Each step shrinks the distance to aim by the factor 1 - k, so the remaining steps
        // collapse into one power.
        u = aim + (u - aim) * std::pow(1.0 - k, rest);
    }
    ramp = static_cast<float>(r);
    U = static_cast<float>(u);
    Gm = static_cast<float>(g);
}

#if defined(__SSE2__)
// The pair at p (left, right) in the two low lanes, and back.
inline __m128 pairAt(const float* p) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
}
inline void storePair(float* p, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
}
#endif

// The applied gains of one sub-block (interleaved pairs): peak gain p and
// AGC gain a rise by their slopes from the sub-block's start values.  No
// position depends on another: the AVX2 clone takes eight a step.
template <int M>
BREVANT_CLONES void subBlockGains(float* g, int length, float p0, float p1, float dp0, float dp1, float a0,
                                  float a1, float da0, float da1, float cap, float S, float mix, bool link) {
    for (int j = 0; j < length; ++j) {
        // Counting from 1 makes the last sample land on the end value, which is the start value of
        // the next sub-block; no gain is repeated or skipped at the seam.
        const float k = static_cast<float>(j + 1);
        const float pl = p0 + k * dp0, pr = p1 + k * dp1;
        const float al = a0 + k * da0, ar = a1 + k * da1;
        float ll = pl, lr = pr;
        if (link) {
            const float ratio = al / ar;
            // Linked channels may differ in peak gain relative to AGC gain by a factor of at most
            // 1.125. With al = ar = 1, pl = 1 and pr = 0.5, ll becomes 0.5625 and lr stays 0.5, so
            // the quieter side follows the louder one down.
            ll = std::min(pl, 1.125f * pr * ratio);
            lr = std::min(pr, 1.125f * pl / ratio);
        } else {
            ll = std::min(pl, 1.0f);
            lr = std::min(pr, 1.0f);
        }
        float gl = std::min(cap, S * std::min(al, std::min(pl, ll)));
        float gr = std::min(cap, S * std::min(ar, std::min(pr, lr)));
        if constexpr (M == kDbMix) {
            // Both mixes pull the gain towards 1, this one on the reciprocal gains: gl 0.5 with
            // mix 0.5 gives 1 / 1.5 = 0.667, where the linear mix gives 0.75. M is a template
            // argument so that the loop holds no branch on it.
            gl = 1.0f / ((1.0f - mix) / gl + mix);
            gr = 1.0f / ((1.0f - mix) / gr + mix);
        } else if constexpr (M == kLinearMix) {
            gl = gl * (1.0f - mix) + mix;
            gr = gr * (1.0f - mix) + mix;
        }
        g[2 * j] = gl;
        g[2 * j + 1] = gr;
    }
}

}  // namespace

int Agc::clampFrameLength(int32_t frames) {
    if (frames <= 512) return 512;
    if (frames <= 1024) return 1024;
    if (frames <= 2048) return 2048;
    // Everything above 2048 becomes 16384, for example 3000. A frame at least as long as the block
    // makes processBlock treat the block as one frame.
    return 16384;
}

Agc::Agc() {
    // The arrays cleared here are the ones reset() leaves alone or touches only in part, so the
    // level history survives a later reset.
    std::memset(peakInverseMax, 0, sizeof(peakInverseMax));
    std::memset(longLevelRing, 0, sizeof(longLevelRing));
    longLevelIndex = 0;
    std::memset(levelHistory, 0, sizeof(levelHistory));
    std::memset(static_cast<void*>(rows), 0, sizeof(rows));
    maxGain[0].store(0.0f, std::memory_order_relaxed);
    maxGain[1].store(0.0f, std::memory_order_relaxed);
    // -1 matches no real length, which forces the energy norms and the fade table to be built on
    // first use.
    normLength_ = normOverlap_ = -1;
    fadeLength_ = -1;
    Agc::reset();
}

void Agc::reset() {
    targetLevel[0] = targetLevel[1] = 32767;
    upSpeed = 0.00015f;
    downSpeed = 0.015f;
    windowDb = 0.0f;
    peakCeiling[0] = peakCeiling[1] = 2.0f;
    lowerBoundOn = upperBoundOn = ratioLinkOn = false;
    ratioLinkAmount = 100.0f;
    ratioLinkRatio = 0.0f;
    gateLevel = 0.0f;
    speedScale = 1.0f;
    jumpProtectionOn = false;
    jumpThreshold = 1.75f;
    jumpSlope = 0.75f;
    channelSeparation = 1.0f;
    limitCurveOn = false;
    softTarget = true;
    peakMinMode = false;
    limitCurveScale = 1.0f;
    scale100 = false;
    upPush = 0.0f;
    linkChannels = monoDetect = monoDetectAlt = riseLimitOn = approachDesired = false;
    frameLength = 16384;
    matrixDetect = false;
    matrixReduce = 0.5f;
    matrixMix = 0.1f;
    matrixMax = true;

    for (int c = 0; c < 2; ++c) {
        mainGain[c] = fastGain[c] = combinedGain[c] = 1.0f;
        jumpCounter[c] = 0;
        jumpBlend[c] = 1.0f;
        jumpBlendDecay[c] = 0.0f;
        riseTracker[c] = 1.0f;
        peakReductionMin[c] = peakReductionMinAll[c] = 1.0f;
        peakGainMin[c] = 1.0f;
        gainRatio[c] = 1.0f;
        frameLevel[c] = 0.0f;
    }
    for (int i = 0; i < 4; ++i) {
        // Entries 0 and 1 belong to the main gain of the two channels, 2 and 3 to the fast gain. A
        // ramp of 1 lets the first release run at the full up speed; an attack sets the ramp back
        // to 0.
        releaseRamp[i] = 1.0f;
        releaseBoost[i] = 2.0f;
    }
    gateFactor = 1.0f;
    std::memset(prevBlock_, 0, sizeof(prevBlock_));
    for (Row& r : rows) {
        r.lowerMain = r.lowerFast = r.upperMain = r.upperFast = r.ratioRef = {0.0f, 0.0f};
        r.mainGain = r.fastGain = {0.0f, 0.0f};
        r.limitFactor = {1.0f, 1.0f};
        r.limitCurve = nullptr;
    }
    // The flags make the next frame start its running extremes afresh instead of comparing with
    // values from before the reset.
    firstPeakInverse_ = firstPeakReduction_ = true;
    firstPeakGain_[0] = firstPeakGain_[1] = true;
}

void Agc::setStartGain(float g) {
    for (int c = 0; c < 2; ++c) mainGain[c] = fastGain[c] = g;
}

void Agc::process(const StageContext& context, const BlockDesc& desc, const float* detector,
                  const float* input, float* output, int length, float mix, bool dbStyle) {
    attachBlock(context);
    overlapLength = desc.overlap;
    hopLength = desc.hop;
    sampleRate = desc.rate;
    // Without windows the pointers from an earlier block stay in place; if there never were any,
    // processBlock returns before touching the output.
    if (desc.windows != nullptr) {
        baseWindow = desc.windows->ramp();
        crossfadeWindow = desc.windows->analysisOverRamp();
        analysisWindow = desc.windows->inverseSoftRamp();
    }
    processBlock(detector, input, output, length, mix, dbStyle);
}

BREVANT_CLONES void Agc::processBlock(const float* detector, const float* input, float* output, int length,
                                      float mix, bool dbStyle) {
    const int n = std::min(length, kMaxBlock);
    if (n <= 0 || detector == nullptr || input == nullptr || baseWindow == nullptr ||
        crossfadeWindow == nullptr || analysisWindow == nullptr)
        return;
    const int mapping = mix < kPlainMix ? kPlain : (dbStyle ? kDbMix : kLinearMix);
    const int overlap = std::clamp(overlapLength, 0, n);
    const int F = clampFrameLength(frameLength);

    // 1-4: scale, window, targets and speeds of this block.
    scaleIn_ = scale100 ? 0.01f : 1.0f;
    scaleOut_ = scale100 ? 100.0f : 1.0f;
    // The window held to its range's top: at 1e30 w overflowed and the
    // targets fell to nothing (silence).
    float w = std::pow(10.0f, std::min(windowDb, kMaxWindowDb) / 40.0f);
    // The test is written so that a NaN also ends up as 1. The exponent divides by 40, so w is
    // half the window in dB and w * w all of it: 6 dB gives w = 1.41, lowers the targets by 3 dB
    // and lets an earlier gain be held up to 6 dB above the computed one.
    if (!(w >= 1.001f)) w = 1.0f;
    windowSquare = w * w;
    const float tf = frameTargetFactor(n, F);
    for (int c = 0; c < 2; ++c) target_[c] = static_cast<float>(targetLevel[c]) * scaleIn_ / w * tf;
    // Speeds are scaled to the new material per block and to the sample rate: an overlap of half
    // the block gives 1, three quarters gives 0.5, and 88200 Hz halves the speed again through
    // rateFactor.
    const float hf = 2.0f - 2.0f * static_cast<float>(overlap) / static_cast<float>(n);
    const float rateFactor = 44100.0f / sampleRate;
    // An up speed below 0 (out of range, from a file) is none, like 0: its
    // ramp ran negative and the squared step sped the rise up without end.
    upSetting_ = upSpeed > 0.0f ? upSpeed : 0.0f;
    up_ = upSetting_ * hf * rateFactor;
    // A down speed below 0 is none as well: its attack step raised the gain
    // without end, and the output fell silent.
    down_ = (downSpeed > 0.0f ? downSpeed : 0.0f) * hf * rateFactor;

    // 5-6: sub-block energies of the measured signal.
    for (StagePair& e : subEnergy_) e = {1.0f, 1.0f};
    const int Ls = std::min(n, kSubLength);
    // Lengths should be multiples of kSubLength or shorter than it; a remainder that fills no
    // sub-block is not measured.
    const int subBlocks = n / Ls;
    const bool mode2 = (monoDetect || monoDetectAlt) && !matrixDetect;
    const auto* det = reinterpret_cast<const StagePair*>(detector);
    // The sums of sub-block j; with `filter`, a non-finite sample counts as
    // silence.  A plain sum is finite only if every sample was, so only a
    // sub-block whose plain sum is not is summed again with the filter.
    auto sums = [&](int j, auto filter) __attribute__((always_inline)) {
        float e0 = 0.0f, e1 = 0.0f;
        for (int k = j * Ls; k < (j + 1) * Ls; ++k) {
            float xl, xr;
            if (k < overlap) {
                const float a = crossfadeWindow[k], b = crossfadeWindow[n - overlap + k];
                // prevBlock_ still holds the preceding detector block here. Its last `overlap`
                // samples lie under the head of this one, and the two are weighted and added
                // before squaring.
                const StagePair& p = prevBlock_[n - overlap + k];
                xl = det[k].l * a + p.l * b;
                xr = det[k].r * a + p.r * b;
            } else {
                const float a = analysisWindow[k];
                xl = det[k].l * a;
                xr = det[k].r * a;
            }
            if constexpr (decltype(filter)::value) {
                xl = finiteOrSilence(xl);
                xr = finiteOrSilence(xr);
            }
            if (mode2) {
                // The squares amount to mid energy plus half the side energy: l = r = 1 gives 1,
                // while l = 1 with r = -1 gives 0.5. Both channels then share this one value.
                const float s = std::fabs(xl + xr) * 0.5f, d = std::fabs(xl - xr) * 0.35355338f;
                e0 += s * s + d * d;
            } else {
                e0 += xl * xl;
                e1 += xr * xr;
            }
        }
        return StagePair{e0, e1};
    };
    for (int j = 0; j < subBlocks; ++j) {
        StagePair e = sums(j, std::false_type{});
        if (!std::isfinite(e.l) || !std::isfinite(e.r)) e = sums(j, std::true_type{});
        float e0 = e.l, e1 = e.r;
        if (mode2) {
            subEnergy_[j] = {e0, e0};
        } else {
            // The added 1 keeps silence from giving a zero energy, and with it a division by zero
            // amplitude later on.
            e0 += 1.0f;
            e1 += 1.0f;
            // The first channel follows the louder of the two. The second keeps its own energy and
            // sees only a part of the first; matrixMix acts on energies, so 0.1 is 10 dB down.
            if (matrixDetect)
                subEnergy_[j] = {std::max(e0, e1),
                                 matrixMax ? std::max(e1, e0 * matrixMix) : e1 + e0 * matrixMix};
            else
                subEnergy_[j] = {e0, e1};
        }
    }
    // The block's samples from the overlap on are the next block's head.
    if (n > overlap) std::memcpy(prevBlock_ + overlap, det + overlap, sizeof(StagePair) * (n - overlap));

    // 7: the whole block as one frame.
    if (F >= n) {
        frameKernel(0, input, input, output, n, subEnergy_, mapping, mix);
        return;
    }

    // 8: frames of half overlap.
    if (n != normLength_ || overlap != normOverlap_) {
        // Sub-blocks reaching into the last `overlap` samples have their energy divided by the
        // mean square of the two windows' product there: a mean of 0.25 gives the factor 4. The
        // others keep 1. The table is rebuilt only when n or overlap changes.
        for (int j = 0; j < subBlocks && j < kSubBlocks; ++j) {
            double sum = 0.0;
            for (int p = j * Ls; p < (j + 1) * Ls; ++p) {
                const double q =
                    p > n - overlap ? static_cast<double>(baseWindow[p]) * analysisWindow[p] : 1.0;
                sum += q * q;
            }
            const double mean = sum / Ls;
            energyNorm_[j] = mean > 0.0 ? static_cast<float>(1.0 / mean) : 1.0f;
        }
        normLength_ = n;
        normOverlap_ = overlap;
    }
    for (int j = 0; j < subBlocks; ++j) {
        subEnergy_[j].l *= energyNorm_[j];
        subEnergy_[j].r *= energyNorm_[j];
    }

    // Frames in the overlapped tail cover samples the next block measures again. The state from
    // before the first of them is therefore put back after the loop; otherwise that stretch would
    // advance gains and ramps twice. With n 4096, overlap 2048 and frames of 1024, the frame at
    // 2048 is the first beyond 1920 and triggers the save.
    struct Saved {
        float mainGain[2], fastGain[2], combinedGain[2], releaseRamp[4], releaseBoost[4];
        float levelHistory[2][5];
        int32_t jumpCounter[2];
        float jumpBlendDecay[2], riseTracker[2];
    } saved;
    bool isSaved = false;
    const int perFrame = F / kSubLength;
    const int halfFrame = F / 2;
    const bool inPlace = output != nullptr && output == input;
    int row = 0;
    for (int Q = 0; Q <= n - F && row < kRows; Q += halfFrame, ++row) {
        // Each frame must span at least two sub-blocks, since the correction of the last one reads
        // the one before it.
        const int first = Q / kSubLength;
        float s1[2] = {1.0f, 1.0f}, s2[2] = {1.0f, 1.0f};
        for (int i = 0; i < perFrame; ++i) {
            frameEnergy_[i] = subEnergy_[first + i];
            s1[0] += frameEnergy_[i].l;
            s1[1] += frameEnergy_[i].r;
        }
        StagePair& last = frameEnergy_[perFrame - 1];
        const StagePair& before = frameEnergy_[perFrame - 2];
        // A last sub-block louder than its predecessor is reduced, but to no less than 0.707 of
        // its energy: 10 after 1 becomes 7.07, 10 after 8 becomes 8. Scaling by s1 / s2 then
        // spreads the removed energy over the frame; both sums start at 1, so neither divisor can
        // be 0.
        last.l = std::min(last.l, std::max(0.707f * last.l, before.l));
        last.r = std::min(last.r, std::max(0.707f * last.r, before.r));
        for (int i = 0; i < perFrame; ++i) {
            s2[0] += frameEnergy_[i].l;
            s2[1] += frameEnergy_[i].r;
        }
        const float f0 = s1[0] / s2[0], f1 = s1[1] / s2[1];
        for (int i = 0; i < perFrame; ++i) {
            frameEnergy_[i].l *= f0;
            frameEnergy_[i].r *= f1;
        }
        if (!isSaved && Q > n - overlap - 128) {
            std::memcpy(saved.mainGain, mainGain, sizeof(mainGain));
            std::memcpy(saved.fastGain, fastGain, sizeof(fastGain));
            std::memcpy(saved.combinedGain, combinedGain, sizeof(combinedGain));
            std::memcpy(saved.releaseRamp, releaseRamp, sizeof(releaseRamp));
            std::memcpy(saved.releaseBoost, releaseBoost, sizeof(releaseBoost));
            std::memcpy(saved.levelHistory, levelHistory, sizeof(levelHistory));
            std::memcpy(saved.jumpCounter, jumpCounter, sizeof(jumpCounter));
            std::memcpy(saved.jumpBlendDecay, jumpBlendDecay, sizeof(jumpBlendDecay));
            std::memcpy(saved.riseTracker, riseTracker, sizeof(riseTracker));
            isSaved = true;
        }
        const float* frameInput = input + 2 * static_cast<size_t>(Q);
        const float* head = frameInput;
        if (inPlace) {
            // In place, the first half of this frame was already multiplied by the previous one,
            // so its unprocessed copy is read instead. This frame's second half must be copied
            // before frameKernel overwrites it; two buffers alternate because one is read while
            // the other waits for the next frame.
            if (row > 0) head = reinterpret_cast<const float*>(inPlaceHead_[(row - 1) & 1]);
            std::memcpy(inPlaceHead_[row & 1], frameInput + 2 * static_cast<size_t>(halfFrame),
                        sizeof(StagePair) * static_cast<size_t>(halfFrame));
        }
        frameKernel(row, frameInput, head, output ? output + 2 * static_cast<size_t>(Q) : nullptr, F,
                    frameEnergy_, mapping, mix);
    }
    if (isSaved) {
        std::memcpy(mainGain, saved.mainGain, sizeof(mainGain));
        std::memcpy(fastGain, saved.fastGain, sizeof(fastGain));
        std::memcpy(combinedGain, saved.combinedGain, sizeof(combinedGain));
        std::memcpy(releaseRamp, saved.releaseRamp, sizeof(releaseRamp));
        std::memcpy(releaseBoost, saved.releaseBoost, sizeof(releaseBoost));
        std::memcpy(levelHistory, saved.levelHistory, sizeof(levelHistory));
        std::memcpy(jumpCounter, saved.jumpCounter, sizeof(jumpCounter));
        std::memcpy(jumpBlendDecay, saved.jumpBlendDecay, sizeof(jumpBlendDecay));
        std::memcpy(riseTracker, saved.riseTracker, sizeof(riseTracker));
    }
}

BREVANT_CLONES void Agc::frameKernel(int row, const float* input, const float* head, float* output, int F,
                                     const StagePair* energy, int mapping, float mix) {
    const int K = std::max(1, F / kSubLength);
    const int Ls = std::min(F, kSubLength);
    const float s = scaleIn_, S = scaleOut_;
    Row& rw = rows[row];
    auto ch = [](StagePair& p, int c) -> float& { return c == 0 ? p.l : p.r; };
    auto chc = [](const StagePair& p, int c) -> float { return c == 0 ? p.l : p.r; };

    float amp[2][kSubBlocks], limit[2][kSubBlocks], share[2][kSubBlocks], onset[2][kSubBlocks],
        slope[2][kSubBlocks];
    float lvl[2] = {}, lvlLong[2] = {}, pk[2], st[2], d[2], o[2] = {1.0f, 1.0f};
    // With cy at 0, which means frames of 512 without peakMinMode, the sub-block limits drop out
    // and the frame's own peak gain rules alone.
    const float cy = (F >= 513 || peakMinMode) ? 1.0f : 0.0f;
    const float kPk = kLevelScale / std::sqrt(static_cast<float>(Ls));
    const float A = ratioLinkRatio, B = ratioLinkAmount - 1.0f;

    for (int c = 0; c < 2; ++c) {
        // 1-3: amplitudes, sub-block peak limits, shares and onsets.
        float SE = 1.0f, SA = 1.0f, amax = 1.0f;
        for (int i = 0; i < K; ++i) {
            const float E = chc(energy[i], c);
            amp[c][i] = std::sqrt(E);
            SE += E;
            SA += amp[c][i];
            amax = std::max(amax, amp[c][i]);
        }
        const float T = target_[c], pc = peakCeiling[c];
        float inv = firstPeakInverse_ ? 0.0f : peakInverseMax[c];
        for (int i = 0; i < K; ++i) {
            // The gain that puts the sub-block's level at peakCeiling times the target: a level of
            // 80000 with T 20000 and pc 2 gives 0.5. The inverse maximum is taken before the limit
            // curve can lower the value.
            limit[c][i] = T * pc / (amp[c][i] * kPk);
            inv = std::max(inv, 1.0f / (limit[c][i] + 1e-7f));
            if (limitCurveOn && rw.limitCurve != nullptr)
                limit[c][i] = std::min(limit[c][i], chc(rw.limitCurve[i], c) * limitCurveScale);
            ch(rw.peakLimits[i], c) = limit[c][i];
        }
        peakInverseMax[c] = inv;
        float before = 0.0f;
        for (int i = 0; i < K; ++i) {
            // Both sets say how much of a gain fall each sub-block takes, per sample. Shares
            // follow the amplitude, onsets only the rise above the loudest so far: amplitudes 1,
            // 3, 2, 4 give onsets of 1/4, 2/4, 0 and 1/4 before the division by Ls.
            share[c][i] = amp[c][i] / SA / static_cast<float>(Ls);
            onset[c][i] = std::max(0.0f, amp[c][i] - before) / amax / static_cast<float>(Ls);
            before = std::max(before, amp[c][i]);
        }
        // 4: frame level and the level over about 4096 frames.
        lvl[c] = kLevelScale * std::sqrt(SE / static_cast<float>(F));
        lvlLong[c] = lvl[c];
    }
    firstPeakInverse_ = false;
    if (F < 4096) {
        // The ring spans 8 frames of 512, 4 of 1024 or 2 of 2048. The modulo below brings an index
        // left from a larger P back into range after the frame length changes.
        const int P = std::min(4096 / F, 8);
        const float lift = std::pow(static_cast<float>(P), 1.0f / 16.0f);
        lvl[0] *= lift;
        lvl[1] *= lift;
        longLevelIndex %= P;
        longLevelRing[longLevelIndex][0] = lvl[0];
        longLevelRing[longLevelIndex][1] = lvl[1];
        longLevelIndex = (longLevelIndex + 1) % P;
        for (int c = 0; c < 2; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < P; ++k) sum += longLevelRing[k][c] * longLevelRing[k][c];
            lvlLong[c] = std::sqrt(sum / static_cast<float>(P));
        }
    }
    frameLevel[0] = lvl[0];
    frameLevel[1] = lvl[1];

    const float cs = channelSeparation;
    // channelSeparation 1 makes mid 0 and each channel stands alone; at 0 both use the RMS of the
    // pair. The divisor of the wanted gain also never falls below the channel's own level over (pc
    // + 1) / 2, so a quiet partner cannot hide a loud channel.
    const float mid = std::sqrt((lvl[0] * lvl[0] + lvl[1] * lvl[1]) * 0.5f) * (1.0f - cs);
    for (int c = 0; c < 2; ++c) {
        const float T = target_[c], pc = peakCeiling[c];
        // 5: frame peak gain.
        float p = std::min(1.0f, pc * T / lvlLong[c]);
        if (limitCurveOn) p = std::min(p, limitCurveScale * chc(rw.limitFactor, c));
        if (ratioLinkOn) {
            // The lift grows with the excess of the reference over this gain: with A 2, B 0.5 and
            // pc * ref / p at 1.5, f is 0.5 and p rises by a factor of 1.25. Near A = 1 the
            // divisor would vanish, so f is fixed at 1.
            const float f =
                A > 1.0001f ? (std::max(1.0f, pc * chc(rw.ratioRef, c) / p) - 1.0f) / (A - 1.0f) : 1.0f;
            p *= 1.0f + B * f;
        }
        pk[c] = p;
        ch(rw.framePeakGain, c) = p;
        // 6: start limit.
        st[c] = peakMinMode ? std::min(p, limit[c][0]) : std::max(p, limit[c][0] * cy);
        // 7: desired gain.
        float dc = T / std::max(lvl[c] / ((pc + 1.0f) * 0.5f), cs * lvl[c] + mid);
        if (softTarget) {
            // The curve bends early and reaches 1 only at twice the needed gain: dc 1 becomes
            // 0.75, dc 2 becomes 1, while small values stay almost unchanged (0.1 gives 0.0975).
            const float x = std::min(1.0f, dc * 0.5f);
            dc = x * (2.0f - x);
        } else {
            dc = std::min(1.0f, dc);
        }
        d[c] = dc;
    }
    // 8: gate and up speed.  A gating level below 0 (out of range, from a
    // file) is off like 0: its negative factor ran the release ramp away to
    // minus infinity, which froze the gain or drove it to its floor.
    gateFactor = gateLevel > 0.0f ? std::min(1.0f, std::max(lvl[0], lvl[1]) / gateLevel) : 1.0f;
    // The louder channel sets the gate for both: with gateLevel 1000 and a level of 250,
    // gateFactor is 0.25 and the release slows accordingly.
    up_ *= gateFactor * speedScale;
    const float up = up_, down = down_;

    // 9: level history and jump detection.
    const float nominal = std::clamp(5.001e-6f / upSetting_, 0.5f, 2.0f);
    for (int c = 0; c < 2; ++c) {
        float* H = levelHistory[c];
        // Runs in the frame after an attack and before the history is shifted, so H[0] is still
        // the attack's level. A short peak speeds up the release: recent 40000 over otherwise
        // 10000 gives r = 2.5 and, with nominal 0.5, the top boost of 8. If the level stays high
        // the ratio is near 1 and the boost remains 2.
        if (jumpCounter[c] > 0) {
            --jumpCounter[c];
            const float r = std::max({lvl[c], H[0], H[1]}) / std::max({lvl[c], H[2], H[3]}) - 1.5f;
            const float b = std::min(16.0f * nominal, 2.0f + 16.0f * std::max(0.0f, r) * nominal);
            releaseBoost[c] = std::max(releaseBoost[c], b);
            releaseBoost[2 + c] = std::max(releaseBoost[2 + c], b);
        }
        for (int k = 4; k > 0; --k) H[k] = H[k - 1];
        H[0] = lvl[c];
    }

    // 10-13: gains.
    const float pThr =
        std::max(1.0f, std::min(1.5f, 1.0f + 0.03f * static_cast<float>(F) * down) - 10.0f * down);
    const float wl = 0.048828125f * static_cast<float>(F);
    const int half = F / 2;
    // The decay follows time, not block count: a hop of 2048 at 44100 Hz gives exponent 1 and so
    // 0.95.
    const float dr = std::pow(0.95f, static_cast<float>(hopLength) * 21.533203f / sampleRate);
    // Keeps the division in the jump test finite when jumpSlope is 0.
    const float slopeWidth = std::max(jumpSlope, 1e-6f);
    const float gainFloor = 1e-5f * s;
    float Cp[2], mainNew[2], fastNew[2], C[2];
    auto blendShares = [&](int c, float sh) {
        for (int i = 0; i < K; ++i) share[c][i] = share[c][i] * (1.0f - sh) + onset[c][i] * sh;
    };
    for (int c = 0; c < 2; ++c) {
        Cp[c] = combinedGain[c];
        if (ratioLinkOn) {
            o[c] = A > 1.0001f ? 1.0f + B * ((std::max(1.0f, chc(rw.ratioRef, c) / d[c]) - 1.0f) / (A - 1.0f))
                               : 1.0f + B;
            d[c] *= o[c];
        }
        const float dc = d[c];
        // 12: main gain.
        float G = mainGain[c], G2;
        if (dc < G) {
            releaseRamp[c] = 0.0f;
            jumpCounter[c] = 1;
            // The wider the gap, the larger the part of it closed at once. With F 1024, wl is 50;
            // down 0.005, G 1 and dc 0.5 give u = 0.5 and a new gain of 0.75. The cap of 0.975
            // always leaves a trace of the old gain.
            const float u = std::min(0.975f, wl * down * G / dc);
            G2 = (1.0f - u) * G + std::min(G, dc) * u;
            releaseBoost[c] = 2.0f;
            // A steep drop moves the fall from the amplitude shares to the onsets, so it happens
            // where the signal gets louder.
            blendShares(c, std::min(1.0f, 15.0f * std::max(0.0f, G / G2 - pThr)));
        } else {
            // U works on a scale where 1 is the top gain, hence S here and s on the way back. The
            // release takes the larger of the approach to aim and the growth by upPush, but never
            // passes the wanted gain or the top.
            float U = std::min(1.0f, S * G), Gm = G;
            const float aim = approachDesired ? 100.0f * std::min(dc, 2.0f * G) : 1.0f;
            releaseSteps(releaseRamp[c], releaseBoost[c], up, upPush, aim, U, Gm, half);
            G2 = std::min(s, std::min(dc, std::max(U * s, Gm)));
        }
        mainGain[c] = G2;
        // 13: fast gain with jump protection.
        if (jumpProtectionOn) {
            const float Fg = fastGain[c];
            const float X = jumpBlendDecay[c] * dr;
            float Fg2;
            if (dc < Fg) {
                // j is the part of the gap that is jumped at once. With threshold 1.75 and slope
                // 0.75, Fg / dc of 2.125 gives 0.5: half goes straight to dc, the other half moves
                // at the attack speed.
                const float j = std::clamp((Fg / dc - jumpThreshold) / slopeWidth, 0.0f, 1.0f);
                if (j > 0.0f) {
                    jumpBlendDecay[c] = 1.0f;
                    const float* H = levelHistory[c];
                    const float mn = std::min({H[1], H[2], H[3], H[4]});
                    // y compares this level with the lowest of the four before it, as H[0] is
                    // already the current one. A rise from 10000 to 40000 gives about 0.375, so
                    // the combined gain leans on the fast gain; a steady level gives 1 and leaves
                    // the main gain in charge.
                    const float y =
                        std::min(1.0f, 2.0f / (lvl[c] + 1.0f) * jumpThreshold * (mn + 1.0f) - 0.5f);
                    jumpBlend[c] = jumpBlend[c] * X + (1.0f - X) * std::max(0.0f, y);
                } else {
                    jumpBlendDecay[c] = X;
                }
                releaseBoost[2 + c] = 2.0f;
                const float u = std::min(0.975f, wl * (Fg / dc) * down);
                Fg2 = dc * j + (1.0f - j) * ((1.0f - u) * Fg + std::min(Fg, dc) * u);
                releaseRamp[2 + c] = 0.0f;
                jumpCounter[c] = 1;
                blendShares(c, std::min(1.0f, 15.0f * std::max(0.0f, Fg / Fg2 - pThr)));
            } else {
                jumpBlendDecay[c] = X;
                float U = std::min(1.0f, S * Fg), Gm = Fg;
                const float aim = approachDesired ? 100.0f * std::min(dc, 2.0f * G2) : 1.0f;
                releaseSteps(releaseRamp[2 + c], releaseBoost[2 + c], up, upPush, aim, U, Gm, half);
                Fg2 = std::min(s, std::min(dc, std::max(U * s, Gm)));
            }
            fastGain[c] = Fg2;
        }
        // 14: bounds.
        if (lowerBoundOn) {
            mainGain[c] = std::max(mainGain[c], chc(rw.lowerMain, c));
            fastGain[c] = std::max(fastGain[c], chc(rw.lowerFast, c));
        }
        // Applied after the lower bounds, so the upper one wins where they conflict.
        if (upperBoundOn) {
            mainGain[c] = std::min(mainGain[c], chc(rw.upperMain, c));
            fastGain[c] = std::min(fastGain[c], chc(rw.upperFast, c));
        }
        // No input asks for 100 dB less than the top gain; below that (an
        // overflow upstream, a value far out of range) the improved release,
        // which at most doubles the gain, took minutes, or never left 0.
        mainGain[c] = mainGain[c] >= gainFloor ? mainGain[c] : gainFloor;
        // The comparison also sends a NaN to the floor, where std::max(fastGain[c], gainFloor)
        // would keep it.
        fastGain[c] = fastGain[c] >= gainFloor ? fastGain[c] : gainFloor;
        mainNew[c] = mainGain[c];
        fastNew[c] = fastGain[c];
        // 15: combined gain.
        float Cc = mainNew[c];
        if (jumpProtectionOn)
            Cc = mainNew[c] * jumpBlend[c] +
                 (1.0f - jumpBlend[c]) * std::max(fastNew[c], std::min(mainNew[c], dc));
        if (riseLimitOn) {
            const float rf = std::pow(1.00035f, static_cast<float>(hopLength) / 2048.0f);
            // The tracker falls at once but climbs by only 0.035 % per hop of 2048, and the gain
            // may exceed it by 5 %. After 0.5, a wanted 1 is therefore held to about 0.525.
            const float tr = std::min(riseTracker[c] * rf, Cc);
            Cc = std::min(Cc, 1.05f * tr);
            riseTracker[c] = std::max(0.0025f, tr);
        }
        C[c] = Cc;
        combinedGain[c] = Cc;
        // 16: row outputs.
        ch(rw.mainGain, c) = mainNew[c];
        ch(rw.fastGain, c) = fastNew[c];
        ch(rw.combinedGain, c) = Cc;
        ch(rw.mainOrPrev, c) = std::max(mainNew[c], Cp[c]);
        ch(rw.fastOrPrev, c) = std::max(fastNew[c], Cp[c]);
        ch(rw.combinedOrPrev, c) = std::max(Cc, Cp[c]);
    }

    // 17: peak trajectory.
    float Gc[2] = {std::max(Cp[0], mainNew[0]), std::max(Cp[1], mainNew[1])};
    if (linkChannels) Gc[0] = Gc[1] = std::max(Gc[0], Gc[1]);
    float e0[2];
    const float rise = 1.0f + 0.0005f * static_cast<float>(Ls);
    for (int c = 0; c < 2; ++c) {
        float e = std::min(st[c], Gc[c]);
        e0[c] = e;
        float gmin = firstPeakGain_[c] ? e : peakGainMin[c];
        for (int i = 0; i < K; ++i) {
            // Taking the next sub-block's limit as well has the gain down by the time that
            // sub-block begins.
            const float lim = cy != 0.0f ? std::min(limit[c][i], limit[c][std::min(i + 1, K - 1)]) : 0.0f;
            const float bt = std::min(Gc[c], peakMinMode ? std::min(pk[c], lim) : std::max(pk[c], lim));
            float ahead = 1.0f;
            if (i + 2 < K) {
                for (int j = i + 2; j < K; ++j) ahead = std::min(ahead, limit[c][j]);
            }
            // The gain may climb at once to the lowest limit still ahead, otherwise by no more
            // than `rise` per sub-block. With e 0.5, rise 1.064, bt 0.9 and ahead 0.6, it goes to
            // 0.6, not 0.9, and so need not drop again later.
            float cv = std::min(bt, std::max(ahead, rise * e));
            if (F == 1024) cv = (cv + std::min(Gc[c], pk[c])) * 0.5f;
            slope[c][i] = (std::min(cv, Gc[c]) - std::min(e, Gc[c])) / static_cast<float>(Ls);
            e = e + slope[c][i] * static_cast<float>(Ls);
            gmin = std::min(gmin, e);
        }
        peakGainMin[c] = gmin;
        firstPeakGain_[c] = false;
        // Scaled only after the trajectory is complete; the start value p gets the same factor o
        // below, which keeps start and slopes consistent.
        for (int i = 0; i < K; ++i) slope[c][i] *= o[c];
    }

    // 18.
    if (output == nullptr) return;

    // 19: the fall of the AGC gain, spread by the shares.
    float a[2], D[2];
    for (int c = 0; c < 2; ++c) {
        if (C[c] < Cp[c]) {
            // A fall starts from the previous gain and is spread over the frame; a rise applies
            // from the first sample.
            a[c] = Cp[c];
            D[c] = C[c] - Cp[c];
        } else {
            a[c] = C[c];
            D[c] = 0.0f;
        }
        if (K > 2) {
            // The first share is taken before the frame begins and the rest move one sub-block
            // earlier, so the gain is already down when the loud sub-block starts. The shift must
            // follow this line, which still needs the original first share.
            a[c] += share[c][0] * static_cast<float>(Ls) * D[c];
            for (int i = 0; i + 1 < K; ++i) share[c][i] = share[c][i + 1];
            share[c][K - 1] = 0.0f;
        }
    }

    // 20: output.
    if (F != fadeLength_) {
        const int h = std::min(half, kMaxFade);
        for (int i = 0; i < h; ++i)
            fadeIn_[i] = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) /
                                                static_cast<float>(half));
        fadeLength_ = F;
    }
    // The first row has no earlier frame of this block to blend with, so it writes the output
    // directly.
    const int xfade = row == 0 ? 0 : std::min(half, kMaxFade);
    const float cap = monoDetect ? 0.5f : 1.0f;
    const float ws = windowSquare;
    float p[2] = {e0[0] * o[0], e0[1] * o[1]};
    float hPrev[2] = {lastOutGain[0], lastOutGain[1]};
    float gMax[2] = {0.0f, 0.0f};
    float sumH[2] = {0.001f, 0.001f}, sumG[2] = {0.001f, 0.001f};
    // Per sub-block the peak and AGC gains move linearly: taken from the
    // sub-block's start, so no rounding piles up over the frame.
    alignas(64) float gains[2 * kSubLength];
#if defined(__SSE2__)
    __m128 hv = pairAt(hPrev), gMaxv = pairAt(gMax), sumHv = pairAt(sumH), sumGv = pairAt(sumG);
    const __m128 wsv = _mm_set1_ps(ws);
#endif
    for (int i = 0; i < K; ++i) {
        const int t0 = i * Ls;
        const float sp0 = slope[0][i], sp1 = slope[1][i];
        const float sa0 = share[0][i] * D[0], sa1 = share[1][i] * D[1];
        const float P0 = p[0], P1 = p[1], A0 = a[0], A1 = a[1];
        switch (mapping) {
            case kDbMix:
                subBlockGains<kDbMix>(gains, Ls, P0, P1, sp0, sp1, A0, A1, sa0, sa1, cap, S, mix,
                                      linkChannels);
                break;
            case kLinearMix:
                subBlockGains<kLinearMix>(gains, Ls, P0, P1, sp0, sp1, A0, A1, sa0, sa1, cap, S, mix,
                                          linkChannels);
                break;
            default:
                subBlockGains<kPlain>(gains, Ls, P0, P1, sp0, sp1, A0, A1, sa0, sa1, cap, S, mix,
                                      linkChannels);
                break;
        }
        const float span = static_cast<float>(Ls);
        p[0] = P0 + span * sp0;
        p[1] = P1 + span * sp1;
        a[0] = A0 + span * sa0;
        a[1] = A1 + span * sa1;
#if defined(__SSE2__)
        // Both channels as the two low lanes of one register, each lane the
        // loop below's operations in its order.
        for (int j = 0; j < Ls; ++j) {
            const int t = t0 + j;
            const __m128 g = pairAt(gains + 2 * j);
            __m128 h;
            if (t < xfade) {
                // The output already holds the previous frame's result for these samples, so
                // frames have to be processed in order. The last gain hv stays untouched during
                // the fade.
                const __m128 f = _mm_set1_ps(fadeIn_[t]), keep = _mm_set1_ps(1.0f - fadeIn_[t]);
                storePair(output + 2 * t, _mm_add_ps(_mm_mul_ps(pairAt(output + 2 * t), keep),
                                                     _mm_mul_ps(_mm_mul_ps(pairAt(head + 2 * t), g), f)));
                h = g;
            } else {
                // The previous gain is held while it lies between g and ws * g. With ws 2 and a
                // previous 0.6, g 0.4 keeps 0.6, g 0.2 gives 0.4 and g 0.7 gives 0.7; with ws 1
                // the result is simply g.
                h = _mm_max_ps(_mm_min_ps(hv, _mm_mul_ps(wsv, g)), g);
                hv = h;
                storePair(output + 2 * t, _mm_mul_ps(pairAt(input + 2 * t), h));
            }
            gMaxv = _mm_max_ps(h, gMaxv);
            // Only the second half of the frame enters the ratio of held to computed gain; the
            // sums start at 0.001, so the ratio is defined even for zero gains.
            if (t >= half) {
                sumHv = _mm_add_ps(sumHv, h);
                sumGv = _mm_add_ps(sumGv, g);
            }
        }
#else
        for (int j = 0; j < Ls; ++j) {
            const int t = t0 + j;
            const float g0 = gains[2 * j], g1 = gains[2 * j + 1];
            float h0, h1;
            if (t < xfade) {
                const float xl = head[2 * t], xr = head[2 * t + 1];
                const float f = fadeIn_[t];
                output[2 * t] = output[2 * t] * (1.0f - f) + xl * g0 * f;
                output[2 * t + 1] = output[2 * t + 1] * (1.0f - f) + xr * g1 * f;
                h0 = g0;
                h1 = g1;
            } else {
                const float xl = input[2 * t], xr = input[2 * t + 1];
                h0 = std::max(g0, std::min(ws * g0, hPrev[0]));
                h1 = std::max(g1, std::min(ws * g1, hPrev[1]));
                hPrev[0] = h0;
                hPrev[1] = h1;
                output[2 * t] = xl * h0;
                output[2 * t + 1] = xr * h1;
            }
            gMax[0] = std::max(gMax[0], h0);
            gMax[1] = std::max(gMax[1], h1);
            if (t >= half) {
                sumH[0] += h0;
                sumH[1] += h1;
                sumG[0] += g0;
                sumG[1] += g1;
            }
        }
#endif
    }
#if defined(__SSE2__)
    alignas(16) float lanes[4][4];
    _mm_store_ps(lanes[0], hv);
    _mm_store_ps(lanes[1], gMaxv);
    _mm_store_ps(lanes[2], sumHv);
    _mm_store_ps(lanes[3], sumGv);
    for (int c = 0; c < 2; ++c) {
        hPrev[c] = lanes[0][c];
        gMax[c] = lanes[1][c];
        sumH[c] = lanes[2][c];
        sumG[c] = lanes[3][c];
    }
#endif
    lastOutGain[0] = hPrev[0];
    lastOutGain[1] = hPrev[1];

    // 21: meters.
    for (int c = 0; c < 2; ++c) {
        // Relaxed order is enough for a single value, but a reader on another thread must not
        // conclude from it that other members are up to date.
        maxGain[c].store(gMax[c], std::memory_order_relaxed);
        gainRatio[c] = sumH[c] / sumG[c];
        const float r = pk[c] / a[c];
        // This minimum restarts with the first frame after a reset and may begin above 1; the
        // other starts from the 1 that reset() stores and never exceeds it.
        peakReductionMin[c] = firstPeakReduction_ ? r : std::min(peakReductionMin[c], r);
        peakReductionMinAll[c] = std::min(peakReductionMinAll[c], r);
    }
    firstPeakReduction_ = false;
}

}  // namespace brevant
