// Multiband3's band curves: one skirt law per band on a 16384-point grid,
// resampled to the block's bins and normalised so that the bands' paths sum
// to the split gain at every bin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/multiband/multiband3.h"
#include "engine/stage/finite_or.h"

namespace brevant {

namespace {

// Grid bins 0 to 8192, from DC up to and including half the sample rate.
constexpr int kTable = Multiband3::kGrid / 2 + 1;

double log2Bin(int k) {
    // Bin 0 has no logarithm, so it is placed at -1, one octave below bin 1, which keeps the skirt
    // arithmetic finite there.
    return k >= 1 ? std::log2(static_cast<double>(k)) : -1.0;
}

// A band's flat top held at 0.5 .. 1, its range: far above, the top swamps
// the normalised sum (1e30 left the output at -135 dBFS), and far below it
// turns the band's curve over.
float flatTopOf(float v) {
    return std::clamp(finiteOr(v, 0.75f), 0.5f, 1.0f);
}

}  // namespace

Multiband3::DesignInputs Multiband3::inputsNow(int N, float rate) const {
    return inputsOf(*settings, N, rate);
}

// Values are copied raw apart from the band count; design() bounds them itself. Bands past
// bandCount are copied too, so a change in an unused band also counts as a new design.
Multiband3::DesignInputs Multiband3::inputsOf(const Multiband3Settings& s, int N, float rate) {
    DesignInputs in;
    in.length = N;
    in.bandCount = std::clamp(s.bandCount, 1, kBands);
    in.splitGain = s.density;
    in.rate = rate;
    in.flatness = s.flatness;
    in.flatTops = s.flatTops;
    in.protectShapes = s.protectShapes;
    in.compat = s.compatFlatResponse;
    for (int b = 0; b < kBands; ++b) {
        in.flatTopValue[b] = s.flatTopValue[b];
        in.steepLeft[b] = s.steepLeft[b];
        in.steepRight[b] = s.steepRight[b];
        in.centreHz[b] = s.centreHz[b];
    }
    return in;
}

void Multiband3::design(const DesignInputs& in, float* split, float* post, float* flatTop) {
    const int n = std::clamp(in.bandCount, 1, kBands);
    const int N = std::clamp(in.length, 8, 1 << kMaxOrder);
    const int H = N / 2;
    // N is a power of two from 8 to 4096, so the division is exact: 4 grid points per bin at N =
    // 4096, 2048 at N = 8.
    const int step = kGrid / N;
    const float g = finiteOr(in.splitGain, 0.0f);
    const float flatness = std::clamp(finiteOr(in.flatness, 0.0f), 0.0f, 1.0f);
    const bool tops = in.flatTops != 0;
    int X[kBands];
    for (int b = 0; b < kBands; ++b) {
        const double hz = std::max(0.0f, finiteOr(in.centreHz[b], 0.0f));
        // The centre as a grid bin, capped at the last table index: 1000 Hz at 48000 Hz gives
        // 341.33, so bin 341.
        const double v = std::min(8192.0, hz * kGrid / std::max(1.0, static_cast<double>(in.rate)));
        X[b] = static_cast<int>(v + 0.5);
    }
    float* T = table_.data();
    for (int b = 0; b < n; ++b) {
        const int xb = X[b];
        // Lower skirt.
        if (b == 0) {
            // The lowest band has no neighbour below to share with, so it stays at full level down
            // to bin 0.
            for (int k = 0; k < xb; ++k) T[k] = 1.0f;
        } else if (xb > 0) {
            const float steep = std::max(0.0f, finiteOr(in.steepLeft[b], 32.0f));
            const double A = log2Bin(X[b - 1]), B = log2Bin(xb);
            // The skirt is a straight line in dB over octaves that passes -6 dB at c, midway
            // between the two centres, and falls by `steep` dB over their distance. With centres
            // at bins 256 and 1024 and steep 32, s is 16 dB per octave: -6 dB at bin 512 and -22
            // dB at bin 256.
            const double c = 0.5 * (A + B), h = B - c;
            const double s = steep / std::max(0.01, B - A);
            // E is how far the line would overshoot 0 dB at the band's own centre. Above -6 dB a
            // power curve takes it off gradually, so the skirt lands on exactly 0 dB there; in the
            // example E is 10 and p about 1.71.
            const double E = s * h - 6.0, p = 96.0 / (24.0 + steep);
            for (int k = 0; k < xb; ++k) {
                const double u = log2Bin(k) - c;
                double v = s * u - 6.0;
                // Above -6 dB u is positive, and h > 0 rules out centres that coincide or run
                // backwards, so pow gets a base it can take.
                if (v > -6.0 && h > 0.0) v -= E * std::pow(u / h, p);
                v = std::min(v, 0.0);  // no skirt rises above the centre
                T[k] = static_cast<float>(std::pow(10.0, v * 0.05));
            }
        }
        T[std::min(xb, kTable - 1)] = 1.0f;
        // Upper skirt.
        if (b == n - 1) {
            for (int k = xb + 1; k < kTable; ++k) T[k] = 1.0f;
        } else {
            const float steep = std::max(0.0f, finiteOr(in.steepRight[b], 32.0f));
            // The mirror image of the lower skirt, measured downwards from the midpoint to the
            // next band's centre.
            const double A = log2Bin(xb), B = log2Bin(X[b + 1]);
            const double c = 0.5 * (A + B), h = c - A;
            const double s = steep / std::max(0.01, B - A);
            const double E = s * h - 6.0, p = 96.0 / (24.0 + steep);
            for (int k = xb + 1; k < kTable; ++k) {
                const double d = c - log2Bin(k);
                double v = s * d - 6.0;
                if (v > -6.0 && h > 0.0) v -= E * std::pow(d / h, p);
                v = std::min(v, 0.0);
                T[k] = static_cast<float>(std::pow(10.0, v * 0.05));
            }
        }
        // A non-finite point would spread through the bin averages and the normalising sum to the
        // other bands.
        for (int k = 0; k < kTable; ++k)
            if (!std::isfinite(T[k])) T[k] = 0.0f;
        // Flat tops and shape protection.
        int f = -1, l = -1;
        for (int k = 0; k <= kTable - 3; ++k)
            if (T[k] >= 0.5f) {
                if (f < 0) f = k;
                l = k;
            }
        const int m = std::max(f, 1);
        // Taken before the flat tops rescale the curve, because the shape protection uses this
        // rise as its slope limit. m keeps the index valid when f is -1 or 0.
        const float rise = T[m] - T[m - 1];
        if (tops && f >= 0) {
            const float top = flatTopOf(in.flatTopValue[b]);
            // Only the part above 0.5 shrinks, so the crossover level holds: with top 0.75, 1.0
            // becomes 0.875 and 0.9 becomes 0.8.
            for (int k = f + 1; k < l; ++k) T[k] = 0.5f + top * (T[k] - 0.5f);
        }
        if (in.protectShapes != 0 && f >= 1 && l >= 1) {
            // The slope at the lower edge per unit of log frequency; f >= 1 keeps the logarithm
            // defined.
            const double g0 = rise / (std::log(f + 1.0) - std::log(static_cast<double>(f)));
            double F = 1.0;
            // Walks down from the upper edge, so T[k + 1] is already scaled. Where the curve rises
            // faster than the edge slope allows, T[k] is lifted to T[k + 1] - a: with 0.9 above
            // 0.6 and a = 0.1, F is 1.333 and T[k] becomes 0.8. F carries on to the bins below, so
            // the rest of the skirt is lifted with it.
            for (int k = l - 1; k >= 0; --k) {
                if (T[k] > 0.5f && k > 0) {
                    const double a = g0 * (std::log(k + 1.0) - std::log(static_cast<double>(k)));
                    const double q = std::max(0.0, static_cast<double>(T[k + 1]) / T[k] - 1.0);
                    if (q > a) F = std::max(1.0, (T[k + 1] - a) / T[k]);
                }
                T[k] = static_cast<float>(T[k] * F);
            }
        }
        float* S = split + size_t(kCurveFloats) * b;
        float* P = post + size_t(kCurveFloats) * b;
        for (int j = 0; j < H; ++j) {
            double sum = 0.0;
            for (int i = 0; i < step; ++i) sum += T[j * step + i];
            // Bin j averages the grid points from j x step up to the next bin's first. The last
            // bin has just one point left, so it takes that value alone.
            S[j] = static_cast<float>(sum / step);
        }
        S[H] = T[kTable - 1];
        for (int j = 0; j <= H; ++j) P[j] = (flatness > 0.0f && !tops) ? (S[j] > 0.0f ? 1.0f : 0.0f) : 1.0f;
    }
    // Normalisation.
    for (int j = 0; j <= H; ++j) {
        if (!tops) {
            float sum = 0.0f;
            for (int b = 0; b < n; ++b) sum += split[kCurveFloats * b + j] * post[kCurveFloats * b + j];
            // The sum is complete before a band is changed. Split values 0.9 and 0.3 with g = 1
            // and no flatness become 0.75 and 0.25; the floor keeps the factor finite where no
            // band has a value.
            const float inv = 1.0f / std::max(sum, 1e-10f);
            for (int b = 0; b < n; ++b) {
                float& S = split[kCurveFloats * b + j];
                if (flatness > 0.0f) {
                    // With flatness the correction goes into the post curve, so split x post still
                    // sums to g while the split keeps its own shape for the widening below.
                    S *= g;
                    post[kCurveFloats * b + j] *= inv;
                } else {
                    S = S * g * inv;
                }
            }
            flatTop[j] = 1.0f;
        } else {
            float sum = 0.0f;
            for (int b = 0; b < n; ++b) {
                float& S = split[kCurveFloats * b + j];
                S = std::min(S, flatTopOf(in.flatTopValue[b]));
                sum += S;
            }
            // With flat tops the bands keep their capped levels and one curve, common to them,
            // restores the sum.
            flatTop[j] = 1.0f / std::max(sum, 1e-10f);
            for (int b = 0; b < n; ++b) split[kCurveFloats * b + j] *= g;
        }
    }
    // Widening towards the tops; a band without a positive value stays.
    if (flatness > 0.0f && !tops) {
        for (int pass = 0; pass < 2; ++pass)
            for (int b = 0; b < n; ++b) {
                float* S = split + size_t(kCurveFloats) * b;
                float* P = post + size_t(kCurveFloats) * b;
                float M = 0.0f;
                for (int j = 0; j <= H; ++j) M = std::max(M, S[j]);
                if (!(M > 0.0f)) continue;
                for (int j = 0; j <= H; ++j) {
                    // What the split gains the post curve loses, so their product stays put. At
                    // flatness 1 a bin at half the peak M goes to 0.75 M, then 0.9375 M in the
                    // second pass, with P divided by 1.875 in total; the peak itself does not
                    // move.
                    const float F = 1.0f + flatness * (1.0f - S[j] / M);
                    P[j] /= F;
                    S[j] *= F;
                }
            }
    }
    // Bins past N/2 up to the post-weighting's last group of four carry nothing.
    for (int b = 0; b < n; ++b)
        for (int j = H + 1; j < kCurveFloats; ++j) {
            split[kCurveFloats * b + j] = 0.0f;
            post[kCurveFloats * b + j] = 0.0f;
        }
    for (int j = H + 1; j < kCurveFloats; ++j) flatTop[j] = 0.0f;
}

void Multiband3::designOnWorker() {
    designFor(inputsNow(length, sampleRate), length);
}

bool Multiband3::prepareDesign(const Multiband3Settings& s, float rate, int exponent) {
    // The same range of lengths, 8 to 4096, that design() accepts.
    if (exponent < 3 || exponent > kMaxOrder) return false;
    designFor(inputsOf(s, 1 << exponent, rate), 1 << exponent);
    return true;
}

void Multiband3::designFor(const DesignInputs& in, int N) {
    // cached_ starts with length -1, which matches no block, so the first call designs. Equal
    // inputs return before the count and the display copy are touched.
    if (in == cached_) return;
    design(in, splitCurves_.data(), postCurves_.data(), flatTopCurve_.data());
    cached_ = in;
    designFlatness_ = in.flatness;
    designFlatTops_ = in.flatTops != 0;
    designCompat_ = in.compat != 0;
    ++designs_;
    // The display's copy: each band's whole path.
    const int H = N / 2;
    const int points = std::min(H, Multiband3DisplayCurves::kPoints - 1) + 1;
    // For blocks up to 4096, points is H + 1 and the stride 1, so each point is one bin.
    const int stride = H / (points - 1);
    DisplayBand& d = *displayScratch_;
    d.design = designs_;
    d.length = N;
    d.step = stride;
    d.points = points;
    d.bandCount = in.bandCount;
    d.splitGain = in.splitGain;
    d.rate = in.rate;
    for (int b = 0; b < kBands; ++b) {
        for (int p = 0; p < Multiband3DisplayCurves::kPoints; ++p) {
            float v = 0.0f;
            const int j = p * stride;
            if (b < in.bandCount && p < points) {
                v = splitCurves_[size_t(kCurveFloats) * b + j];
                // One factor is enough: with flat tops the post curve is 1, and without them the
                // flat-top curve is 1.
                v *= designFlatTops_ ? flatTopCurve_[j] : postCurves_[size_t(kCurveFloats) * b + j];
            }
            d.response[p] = v;
        }
        // Unused bands are stored as well, with zero responses, because the reader compares the
        // design number across all kBands records.
        display_[b].store(d);
    }
    curvesRedesigned.store(1, std::memory_order_relaxed);
}

bool Multiband3::updateBandCurves(Multiband3DisplayCurves& out) const {
    DisplayBand d;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int design = -1;
        bool same = true;
        for (int b = 0; b < kBands && same; ++b) {
            // Each load is consistent only within its own band. If the worker stores design 8
            // while the reader is between bands, one record may say 8 and a later one 7; the copy
            // then starts again from band 0. On false, `out` may be partly overwritten.
            if (!display_[b].tryLoad(d, 100)) return false;
            if (b == 0) {
                design = d.design;
                out.length = d.length;
                out.step = d.step;
                out.points = d.points;
                out.bandCount = d.bandCount;
                out.splitGain = d.splitGain;
                out.rate = d.rate;
            }
            same = d.design == design;
            std::memcpy(out.response[b], d.response, sizeof d.response);
        }
        if (same) return true;
    }
    return false;
}

}  // namespace brevant
