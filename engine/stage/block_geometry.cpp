/*
 * Computes the window tables a block is multiplied by, and the gains that undo them, for one
 * length, overlap and exponent. BlockDesc holds the geometry; its set and update pass it to
 * BlockWindows::rebuild, which returns early if nothing changed. A rebuild shapes two scratch
 * windows, derives the ramp and its inverses from them, then softens the edge tables and computes
 * the tail gains from the finished ramp. The tables share one reservation and are rewritten in
 * place without a lock, so no block may read them during a rebuild.
 */
#include "engine/stage/block_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/stage/reserved_planes.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/windows.h"
#include "platform/log/assert_log.h"

namespace brevant {

BlockWindows::BlockWindows(bool first, int factor, bool small, bool resident) {
    baseLength_ = small ? factor * 256 : first ? factor * 4096 : factor * 6144;
    const int n = baseLength_;
    // Three stereo tables of 2n and nineteen plain ones of n make 25n, and 22 gaps of 320 floats
    // make 7040. A change to the table counts or the gap must change this sum too.
    memory_.allocate(static_cast<size_t>(25) * n + 7040 + kCrossfadeCapacity);
    float* p = memory_.data();
    for (int t = 0; t < kTables; ++t) {
        tables_[t] = p;
        p += t < kStereoTables ? 2 * n + 320 : n + 320;
    }
    crossfadeWindow_ = p;
    if (resident) commit(n / std::max(factor, 1));
}

void BlockWindows::commit(int length) {
    length = std::clamp(length, 0, baseLength_);
    // Residency only grows; a shorter or negative length does nothing. The relaxed order suffices
    // because the counter publishes no table contents.
    if (length <= committed_.load(std::memory_order_relaxed)) return;
    for (int t = 0; t < kTables; ++t)
        populatePages(tables_[t], tables_[t] + (t < kStereoTables ? 2 * length : length));
    populatePages(crossfadeWindow_, crossfadeWindow_ + std::min(length, kCrossfadeCapacity));
    committed_.store(length, std::memory_order_relaxed);
}

void BlockWindows::rebuild(const BlockDesc& desc, bool longEdgeFade) {
    const int L = desc.length, V = desc.overlap, V2 = desc.overlap2, K = desc.exponent;
    const int H = L - V;
    const uint8_t f = longEdgeFade ? 1 : 0;
    const bool A = L < 2 * V;        // overlap above half the length
    const bool B = A && L != 4 * H;  // ... but not exactly three quarters

    // Replacing an unusable step by 1 before the comparison matters for NaN, which never equals
    // itself and would force a rebuild on each update.
    const float step = std::isfinite(desc.step) && desc.step > 0.0f ? desc.step : 1.0f;
    if (L == cachedLength_ && V == cachedOverlap_ && V2 == cachedOverlap2_ && K == cachedExponent_ &&
        f == cachedFlag_ && step == cachedStep_)
        return;
    // The tables and the inline crossfade hold at most these lengths.
    const bool fits = L <= baseLength_ && L <= kCrossfadeCapacity && V >= 0 && V <= L && V2 <= L;
    assertLog(fits, "BlockWindows::rebuild: geometry larger than the tables");
    // A refused geometry leaves the tables and the cached values of the last rebuild in place.
    if (!fits) return;

    // (window weight, soft-inverse floor) by block order.
    double w = 1.0, v = 0.033;
    if (K == 11)
        w = 1.5, v = 0.05;
    else if (K == 10)
        w = 2.0, v = 0.15;
    else if (K == 9)
        w = 4.0, v = 0.35;
    else if (K <= 8)
        w = 8.0, v = 0.5;
    // The floor caps the inverse gain at 1 / M where the ramp reaches zero: 40 for exponents above
    // 11, 5 for 8 and below.
    const double M = 0.025 * w;
    const double a = 2.5e-5 * w;
    const float vf = static_cast<float>(v);

    SampleSetPool* pool = desc.pool;
    float* s = pool ? claimbigf(pool, 0) : nullptr;
    float* p = pool ? claimbigf(pool, 6) : nullptr;
    if (!s || !p) {
        // Tables stay as they were; the geometry is not cached, so the next
        // update tries again.
        assertLog(false, "BlockWindows::rebuild: no scratch buffers");
        if (s) releasebigf(pool, 0);
        if (p) releasebigf(pool, 6);
        return;
    }
    floorWeight_ = static_cast<float>(M);
    cachedLength_ = L, cachedOverlap_ = V, cachedOverlap2_ = V2, cachedExponent_ = K, cachedFlag_ = f;
    cachedStep_ = step;
    ++rebuildCount_;

    const int half = L / 2;
    const int m = std::min(half, V);
    make_normalized_window(crossfadeWindow_, L, m, false);
    make_normalized_window(s, L, m, A);
    make_flat_top_window(p, L, m);
    // A converted block holds the host window at host frames step x i: the
    // fades sit 1 - 1 / step of a half frame off this block's own grid.
    const bool converted = step != 1.0f;
    if (converted) {
        // With step 2 the rise is sampled at 0.5, 2.5 and so on, and the fall, counted from the
        // end, at 1.5, 3.5. The two halves are then no longer mirror images, which is why fill
        // reads p[x] in its second pass.
        const int n = std::min(m, half);
        for (int i = 0; i < n; ++i) {
            p[i] = raised_cosine_at(1.0f, 2.0 * i + 1.0 / step, 2 * n, true);
            p[L - 1 - i] = raised_cosine_at(1.0f, 2.0 * i + 2.0 - 1.0 / step, 2 * n, true);
        }
    }
    // There its exact inverses stop at the conversion's rounding: a smaller
    // weight would blow that rounding up to many times full scale.
    const float least = converted ? 1e-3f : 1e-10f;

    double c = A ? 1.0 : 0.0;
    // b blends the two window shapes: near half overlap it is close to 0 and s follows the
    // crossfade window, and from about 0.68 of the length it is 1. At V/L = 0.875, Y is 1.25 and s
    // is raised to that power.
    if (B) {
        const float O = static_cast<float>(V) / static_cast<float>(L);
        const float Y = 2.0f * O - 0.5f;
        const float b = 0.5f - 0.5f * std::cos(std::min(1.0f, (Y - 0.5f) * 2.8284f) * 3.1415927f);
        const float P = std::pow(Y, b);
        for (int i = 0; i < L; ++i)
            s[i] = std::pow(std::pow(s[i], P), b) * std::pow(crossfadeWindow_[i], 1.0f - b);
        float* q = claimbigf(pool, 12);
        // The sums need a buffer of their own, since scaling s in place would feed changed values
        // into later sums. For overlaps up to three quarters the shifted copies then add up to
        // 1.5, which g = 2/3 brings back to 1. Without the buffer this correction is skipped.
        if (q) {
            for (int i = 0; i < L; ++i) {
                float sum = 0.0f;
                for (int k = -3; k <= 3; ++k) {
                    const int j = i + k * H;
                    if (j >= 0 && j < L) sum += s[j];
                }
                q[i] = 1.5f / sum;
            }
            for (int i = 0; i < L; ++i) {
                s[i] *= q[i];
                p[i] *= std::sqrt(q[i]);
            }
            releasebigf(pool, 12);
        }
        c = b;
    }
    // For overlaps above half, this small lift keeps the ramp off zero where it is divided by;
    // with c = 0.001 a window value of 0 gives R = 0.001.
    c *= 0.001;
    const float g = A ? 0.6666667f : 1.0f;

    float* irs = tables_[0];
    float* frs = tables_[1];
    float* rs = tables_[2];
    float* ramp = tables_[3];
    float* aor = tables_[4];
    float* inv = tables_[5];
    float* invSoft = tables_[6];
    float* invSharp = tables_[7];
    float* rol = tables_[8];
    float* lor = tables_[9];
    float* floored = tables_[10];
    float* exactInv = tables_[11];
    float* edge = tables_[12];
    float* edgeInv = tables_[13];
    float* lifted = tables_[14];
    float* clamped = tables_[15];
    float* invLifted = tables_[16];
    float* exactInvLifted = tables_[17];
    float* inner = tables_[18];

    // i reads the first half of the scratch windows and x is the position written, so the second
    // pass mirrors the first. At R = 0 and weight 1, invSharp is 40 in the first half but 40000 in
    // the second, where the floor is a instead of M.
    auto fill = [&](int i, int x, bool secondPass) {
        // The end fade of a converted block has values of its own.
        const float e = converted && secondPass ? p[x] : p[i];
        const float R = static_cast<float>((1.0 - c) * e + c);
        const float Q = 0.96f * e + 0.04f;
        const float S = static_cast<float>(1.0 / (M + (1.0 - M) * R));
        rs[2 * x] = rs[2 * x + 1] = R;
        irs[2 * x] = irs[2 * x + 1] = S;
        frs[2 * x] = frs[2 * x + 1] = 1.0f / S;
        ramp[x] = R;
        edge[x] = R;
        aor[x] = s[i] * (1.0f / R) * g;
        inv[x] = S;
        invSoft[x] = 1.0f / (vf + (1.0f - vf) * R);
        floored[x] = 1.0f / S;
        exactInv[x] = edgeInv[x] = 1.0f / std::max(least, R);
        clamped[x] = std::max(least, R);
        lifted[x] = Q;
        invLifted[x] = static_cast<float>(1.0 / (M + (1.0 - M) * Q));
        exactInvLifted[x] = 1.0f / std::max(least, Q);
        rol[x] = R / Q;
        lor[x] = Q / R;
        invSharp[x] = secondPass ? static_cast<float>(1.0 / (a + (1.0 - a) * R)) : S;
    };
    for (int i = 0; i < half; ++i) fill(i, i, false);
    for (int i = half - 1; i >= 0; --i) fill(i, L - 1 - i, true);

    // From here on s and p are back in the pool; the remaining steps use only the finished tables.
    releasebigf(pool, 0);
    releasebigf(pool, 6);
    float sum = 0.0f;
    for (int x = 0; x < L; ++x) sum += ramp[x];
    rampSum_ = sum;

    // Edge fade: the first and last F values of the edge tables are drawn
    // towards the values half a block away.
    const int base = K < 10 ? 16 : K == 10 ? 24 : 32;
    // Exponent 10 gives F = 24 and D = 6, or 48 and 24 with the flag. The first D + 1 fade values
    // are 1 and replace the edge outright; the rest fall towards 0 along a cosine.
    const int F = f ? 2 * base : base;
    const int D = f ? F / 2 : F / 4;
    if (F != fadeLength_ || D != fadeHold_) {
        for (int j = 0; j < F; ++j) {
            const float t = std::clamp(static_cast<float>(j - D) / static_cast<float>(F - D), 0.0f, 1.0f);
            edgeFade_[j] = 0.5f + 0.5f * std::cos(3.1415927f * t);
        }
        fadeLength_ = F;
        fadeHold_ = D;
    }
    const int fadeCount = std::min(F, half);
    for (int j = 0; j < fadeCount; ++j) {
        const float e = edgeFade_[j];
        edge[j] = edge[j] * (1.0f - e) + edge[half + j] * e;
        edgeInv[j] = edgeInv[j] * (1.0f - e) + edgeInv[half + j] * e;
    }
    // When half is below 2F this loop reads values the previous one has already faded, so swapping
    // the two would change the tables.
    for (int j = 0; j < fadeCount; ++j) {
        const float e = edgeFade_[j];
        edge[L - 1 - j] = edge[L - 1 - j] * (1.0f - e) + edge[half - 1 - j] * e;
        edgeInv[L - 1 - j] = edgeInv[L - 1 - j] * (1.0f - e) + edgeInv[half - 1 - j] * e;
    }

    // A block of 64 values or fewer becomes all zero.
    for (int x = 0; x < L; ++x) inner[x] = (x < 32 || x >= L - 32) ? 0.0f : inv[x];

    float* tn = tables_[19];
    float* tns = tables_[20];
    float* tnf = tables_[21];
    const int tailStart = std::max(0, L - V2);
    for (int x = 0; x < tailStart; ++x) tn[x] = tns[x] = tnf[x] = 1.0f;
    float e = static_cast<float>(0.5 * M * M);
    if (A) e = static_cast<float>(e / (1.0 + c));
    const float Mf = static_cast<float>(M);
    // The product equals s times g. Z adds the shares that the two preceding blocks, H and 2H
    // earlier, have at the same moment.
    auto z = [&](int y) { return ramp[y] * aor[y]; };
    for (int x = tailStart; x < L; ++x) {
        float Z = z(x);
        if (A) {
            if (x + H < L) Z += z(x + H);
            if (x + 2 * H < L) Z += z(x + 2 * H);
        }
        tn[x] = 1.0f / Z;
        // Both softened gains are 1 at Z = 1 and stay finite at Z = 0: with M = 0.025, tnf reaches
        // 1.025 / 0.025 = 41.
        tns[x] = (1.0f + e) / (Z + e);
        tnf[x] = (1.0f + Mf) / (Z + Mf);
    }
}

// step, windows and pool are not set here, so they must be in place before the call, which
// rebuilds at once.
void BlockDesc::set(int exp, int len, int ovl, float rat, float sampleRate, bool longEdgeFade) {
    exponent = exp;
    length = len;
    overlap = ovl;
    overlap2 = ovl;
    ratio = rat;
    rate = sampleRate;
    update(longEdgeFade);
}

// hop and the flag change even if rebuild refuses the geometry, in which case the tables still
// describe the previous one. An overlap of exactly half, such as 512 of 1024, leaves the flag at
// 0.
void BlockDesc::update(bool longEdgeFade) {
    hop = length - overlap;
    overlapAboveHalf = length / 2 < overlap ? 1 : 0;
    if (windows) windows->rebuild(*this, longEdgeFade);
}

}  // namespace brevant
