/*
 * Lowers the level ahead of attacks in ten frequency bands of a block-based stream, with a fixed
 * output delay. process rejoins the overlapping blocks of a channel in a ring, measures band
 * levels on short windowed frames, turns them into gains and rebuilds the output from the scaled
 * frames. Blocks that overlap by more than half are only delayed. Stream rings and write positions
 * persist per channel between calls, while frame_, the band tables and outputRing_ are shared, so
 * channels must run one after another.
 */
#include "dsp/restoration/delossifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brevant {

namespace {

constexpr int R = DeLossifier::kRing;

// Maps any position onto the ring. The remainder of a negative number is negative in C++, so -1
// needs the added R to become R - 1.
int wrap(int p) {
    p %= R;
    return p < 0 ? p + R : p;
}

// Protection weights 1 - 0.1 k as single-precision values.
constexpr float kProtect[10] = {1.0f, 0.9f,        0.8f, 0.7f,        0.6f,
                                0.5f, 0.39999998f, 0.3f, 0.19999999f, 0.099999964f};

}  // namespace

DeLossifier::DeLossifier(const DeLossifierSettings* s) : settings(s) {
    setFftOrder(12);
    std::memset(streamRing_, 0, sizeof streamRing_);
    std::memset(outputRing_, 0, sizeof outputRing_);
    std::memset(bandLevel_, 0, sizeof bandLevel_);
    std::memset(bandGain_, 0, sizeof bandGain_);
    std::memset(frame_, 0, sizeof frame_);
    for (int& p : writePos_) p = 0;
    stageWord = delaySamples;
    // The half sine is applied before the transform and again at resynthesis. Frames half a length
    // apart then overlap as sin² + cos² = 1, so unit gains return the signal unchanged.
    for (int j = 0; j < kFrame; ++j)
        window_[j] = std::sin(3.1415927f * static_cast<float>(j) / static_cast<float>(kFrame));
}

// Leaves the spectrum in frame_, bin k at 2k and 2k + 1, and overwrites the frame before it. start
// may lie outside the ring, since each index is wrapped.
void DeLossifier::windowedFrame(const float* ring, int start) {
    for (int j = 0; j < kFrame; ++j) frame_[j] = ring[wrap(start + j)] * window_[j];
    fftForward(frame_, 8);
}

// Fills G with starting gains. For each i, frames i + 9 to i + 17 are judged by the nine frames
// before them and by the levels up to frame i + 26.
void DeLossifier::suppressAttacks(const BandTable& E, BandTable& G, int F) {
    for (int f = 0; f < kMaxFrames; ++f)
        for (int b = 0; b < kBands; ++b) G[f][b] = (f >= 9 && f <= F - 9) ? 1.0f : 0.0f;
    // One pass needs 28 frames; with fewer, the starting gains of 1 and 0 stand.
    if (F <= 27) return;
    for (int i = 0; i <= F - 28; ++i) {
        for (int b = 0; b < kBands; ++b) {
            float before = 1.0f;
            for (int f = i; f <= i + 8; ++f) before = std::max(before, E[f][b]);
            const float rise = E[i + 18][b] / E[i + 15][b];
            float loud = E[i + 22][b];
            for (int f = i + 23; f <= i + 26; ++f) loud = std::max(loud, E[f][b]);
            const float later =
                std::max(E[i + 21][b] / E[i + 18][b], loud / std::max(E[i + 18][b], E[i + 19][b]));
            // A rise of 9 into a frame 5 times as loud as before, with later = 2, gives m = 1 +
            // 0.25 * 8 * 1 * 4 = 9 and a gain of 1/9. With later = 6 the middle factor is 0.5, so
            // m is 5 and the cut is milder.
            const float m =
                1.0f + std::max(0.0f, 0.25f * (rise - 1.0f) * std::min(1.0f, std::max(0.0f, 3.0f / later)) *
                                          (E[i + 18][b] / before - 1.0f));
            // Windows for successive i overlap, and the minimum keeps the deepest cut. The three
            // lowest bands stay at 1.
            for (int f = i + 9; f <= i + 17; ++f) G[f][b] = b < 3 ? 1.0f : std::min(G[f][b], 1.0f / m);
        }
    }
}

// The steps build on each other in G: attack cuts, protection, release, smoothing across bands,
// then the limit, which comes last so that smoothing cannot push a gain below it.
void DeLossifier::computeGains(const BandTable& E, BandTable& G, int F, float maxReduction) {
    suppressAttacks(E, G, F);
    for (int b = 0; b < kBands; ++b) {
        // Largest rise over the frames.
        float d = 0.0f;
        for (int j = 0; j <= F - 9; ++j) {
            const float r =
                std::max(E[j + 4][b], E[j + 5][b]) / std::max({E[j][b], E[j + 1][b], E[j + 2][b]});
            d = std::max(d, r);
        }
        // Past this point at least one rise has been measured, and levels start at 1, so d is
        // above 0 when it divides below.
        if (F <= 18) continue;
        // Attack protection: frames at and after a rise near the largest keep their level.
        for (int j = 0; j <= F - 19; ++j) {
            const float r = std::max(E[j + 9][b], E[j + 10][b]) / E[j + 7][b];
            // Only rises above half the largest count. With d = 8, r = 4 gives h = 0, while r = 6
            // gives h = 0.5 * 6 = 3, which lifts the first frame to 1 and adds about 0.3 to the
            // tenth.
            const float h = std::max(0.0f, 2.0f * r / d - 1.0f) * r;
            for (int k = 0; k < 10; ++k) {
                float& g = G[std::min(j + 9 + k, kMaxFrames - 1)][b];
                g = std::min(1.0f, g + kProtect[k] * h);
            }
        }
        // Release away from onsets.
        for (int j = 0; j <= F - 19; ++j) {
            float lo = 1.0f, hi = 1.0f;
            for (int f = j; f <= j + 8; ++f) lo += E[f][b];
            for (int f = j + 9; f <= j + 17; ++f) hi += E[f][b];
            // A cut survives only where the next nine frames sum to more than twice the nine
            // before. A ratio of 2.5 gives t = 0.5, so a gain of 0.2 becomes 0.6; at 2 or less it
            // returns to 1, and from 3 upward it stays.
            const float t = std::min(1.0f, hi / lo - 2.0f);
            G[j + 9][b] = std::min(1.0f, 1.0f - std::max(0.0f, t) * (1.0f - G[j + 9][b]));
        }
    }
    // Smoothing across the upper bands, from the values before the step.
    for (int f = 0; f < F; ++f) {
        float g[kBands];
        // The copy is needed because each band reads neighbours that this step overwrites. The
        // closing factors divide by the sum of the weights, for example 1 / 1.6925 for band 3, so
        // equal gains stay equal.
        std::copy(G[f], G[f] + kBands, g);
        G[f][3] = (g[3] + 0.25f * (g[2] + g[4]) + 0.125f * g[5] + 0.0675f * g[6]) * 0.59084195f;
        G[f][4] = (g[4] + 0.25f * (g[3] + g[5]) + 0.125f * (g[2] + g[6]) + 0.0675f * g[7]) * 0.5502063f;
        G[f][5] =
            (g[5] + 0.25f * (g[4] + g[6]) + 0.125f * (g[3] + g[7]) + 0.0675f * (g[2] + g[8])) * 0.530504f;
        G[f][6] =
            (g[6] + 0.25f * (g[5] + g[7]) + 0.125f * (g[4] + g[8]) + 0.0675f * (g[3] + g[9])) * 0.530504f;
        G[f][7] = (g[7] + 0.25f * (g[6] + g[8]) + 0.125f * (g[5] + g[9]) + 0.0675f * g[4]) * 0.5502063f;
        G[f][8] = (g[8] + 0.25f * (g[7] + g[9]) + 0.125f * g[6] + 0.0675f * g[5]) * 0.59084195f;
        G[f][9] = (g[9] + 0.25f * g[8] + 0.125f * g[7] + 0.0675f * g[6]) * 0.6932409f;
    }
    // Strength limit: a lowered frame keeps the mean of the nine before it over k.
    if (F <= 27) return;
    // A larger maxReduction allows deeper cuts; values of 1 or less act as 1. With a mean of 100,
    // k = 2 and a level of 500, the gain cannot fall below 0.1. At a level of 40 the floor is
    // capped at 1, so that frame is not cut.
    const float k = maxReduction > 1.0f ? maxReduction : 1.0f;
    for (int i = 0; i <= F - 28; ++i) {
        for (int b = 0; b < kBands; ++b) {
            float a = 0.0f;
            for (int f = i; f <= i + 8; ++f) a += E[f][b] * 0.11111111f;
            for (int f = i + 9; f <= i + 17; ++f)
                G[f][b] = std::max(G[f][b], std::min(1.0f, a / (k * E[f][b])));
        }
    }
}

void DeLossifier::process(const StageContext& context, const BlockDesc& desc, float* samples, int channels,
                          bool* direction, bool difference) {
    attachBlock(context);
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    const int N = desc.length;
    const int V = desc.overlap2;
    // A block of another length or overlap cannot join the stream: the last
    // block's tail was left unwindowed for its own overlap (up to 1 / 1e-10
    // at its end) and its hop placed the next block.  The stream starts again.
    if (!primed() || N != streamLength_ || V != streamOverlap_) {
        stageByte = 1;
        for (int& p : writePos_) p = 0;
        std::memset(streamRing_, 0, sizeof streamRing_);
    }
    streamLength_ = N;
    streamOverlap_ = V;
    const bool descending = direction != nullptr && *direction;
    // The flag flips on each call, before the checks below, so even a call that returns early
    // reverses the channel order of the next one.
    if (direction != nullptr) *direction = !descending;
    const int count = std::clamp(channels, 0, kChannels);
    if (count == 0 || samples == nullptr || desc.windows == nullptr || fftWork == nullptr) return;
    if (N < kHop || N > kMaxBlock || V < 0 || V > N) return;
    for (int j = 0; j < count; ++j) {
        const int c = descending ? count - 1 - j : j;
        float* x = samples + static_cast<size_t>(kPlaneStride) * c;
        if (2 * V > N)
            delayChannel(x, c, N, V, desc);
        else
            processChannel(x, c, N, V, desc, difference);
    }
}

// Keeps the stream moving without changing gains, with the same delay as processChannel. For N =
// 1024 and V = 768, samples 384 to 639 of a block stay, and the next block overwrites 640 to 1023.
void DeLossifier::delayChannel(float* x, int c, int N, int V, const BlockDesc& desc) {
    const float* Wb = desc.windows->ramp();
    const float* Wr = desc.windows->exactInverseRamp();
    float* ring = streamRing_[c];
    const int S = writePos_[c];
    const int h = N - V, a = V / 2;
    // The middle hop of each block tiles the stream; the part after it is
    // provisional.
    for (int i = a; i < N; ++i) ring[wrap(S + i)] = x[i] * Wr[i];
    writePos_[c] = wrap(S + h);
    for (int i = 0; i < N; ++i) x[i] = Wb[i] * ring[wrap(S - delaySamples + i)];
}

void DeLossifier::processChannel(float* x, int c, int N, int V, const BlockDesc& desc, bool difference) {
    const float* Wb = desc.windows->ramp();
    const float* Wo = desc.windows->analysisOverRamp();
    const float* Wr = desc.windows->exactInverseRamp();
    float* ring = streamRing_[c];

    // 1. Stream rebuild: the overlap joined, the middle committed, the tail
    // provisional until the next block.
    int p = writePos_[c];
    // The ring holds the last block's tail with its ramp divided out. Wb puts the ramp back, so
    // both sides of the overlap get the same kind of factor before they are added.
    for (int i = 0; i < V; ++i, p = wrap(p + 1))
        ring[p] = x[i] * Wo[i] + Wb[N - V + i] * Wo[N - V + i] * ring[p];
    for (int i = V; i < N - V; ++i, p = wrap(p + 1)) ring[p] = x[i];
    // The position stops at the start of the tail, so the next block's overlap lands on it; N =
    // 1024 and V = 256 advance it by 768.
    writePos_[c] = p;
    for (int i = N - V; i < N; ++i, p = wrap(p + 1)) ring[p] = x[i] * Wr[i];

    // 2. Positions of x[0] and of the first analysis frame.
    const int S = wrap(p - N);
    const int A0 = wrap(S - kHistory);
    // N = 256 gives 27 frames, too few for the attack cut; N = 512 gives 29.
    const int F = std::min((N + 3201) / 128, kMaxFrames);

    const bool copyOnly = settings != nullptr && settings->leftChannelOnly && c != 0;
    if (copyOnly) {
        // The channel skips the gains but still passes through outputRing_, so it leaves with the
        // same delay as the processed one.
        std::memcpy(outputRing_, ring, sizeof outputRing_);
    } else {
        // 3. Band levels.
        for (int f = 0; f < F; ++f) {
            windowedFrame(ring, A0 + kHop * f);
            for (int b = 0; b < kBands; ++b) {
                // Starting at 1 keeps levels above 0, also in silence, so the ratios in
                // computeGains can divide by them.
                float sum = 1.0f;
                for (int k = 10 * b; k < 10 * b + 10; ++k)
                    sum += std::sqrt(frame_[2 * k] * frame_[2 * k] + frame_[2 * k + 1] * frame_[2 * k + 1]);
                bandLevel_[f][b] = sum;
            }
        }
        // 4-8. Gains.
        computeGains(bandLevel_, bandGain_, F, settings != nullptr ? settings->maxReduction : 1.0f);
        // 9. Resynthesis.
        for (int f = 0; f < F; ++f) {
            // The spectrum is computed a second time because frame_ holds one frame, and the gains
            // need the levels of later frames first.
            windowedFrame(ring, A0 + kHop * f);
            const float* G = bandGain_[f];
            for (int k = 0; k < kBands; ++k) {
                const float g0 = G[k], g1 = G[std::min(k + 1, kBands - 1)];
                for (int q = 0; q < 10; ++q) {
                    // Gains slide from one band to the next to avoid steps. From 1 in band 2 to
                    // 0.5 in band 3, bin 24 gets (6 * 1 + 4 * 0.5) * 0.1 = 0.8. With difference
                    // set it gets 0.2, the part that would be removed.
                    float g = (static_cast<float>(10 - q) * g0 + static_cast<float>(q) * g1) * 0.1f;
                    if (difference) g = 1.0f - g;
                    const int bin = 10 * k + q;
                    frame_[2 * bin] *= g;
                    frame_[2 * bin + 1] *= g;
                }
            }
            const float top = difference ? 1.0f - G[kBands - 1] : G[kBands - 1];
            for (int bin = 100; bin <= 128; ++bin) {
                frame_[2 * bin] *= top;
                frame_[2 * bin + 1] *= top;
            }
            fftInverse(frame_, 8);
            const int start = A0 + kHop * f;
            // The first frame overwrites the ring. Later ones add to their first hop and overwrite
            // the rest, so nothing left by another channel or an earlier call is mixed in.
            if (f == 0) {
                for (int j = 0; j < kFrame; ++j) outputRing_[wrap(start + j)] = frame_[j] * window_[j];
            } else {
                for (int j = 0; j < kHop; ++j) outputRing_[wrap(start + j)] += frame_[j] * window_[j];
                for (int j = kHop; j < kFrame; ++j) outputRing_[wrap(start + j)] = frame_[j] * window_[j];
            }
        }
    }
    // 10. Output, 2,880 samples late.
    for (int i = 0; i < N; ++i) x[i] = Wb[i] * outputRing_[wrap(S - delaySamples + i)];
}

}  // namespace brevant
