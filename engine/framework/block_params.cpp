/*
 * Derives the lengths, overlaps and rates of a block, forces a given record into the buffer
 * limits, and lists the transform lengths that resampling needs. computeBlockParams does not apply
 * the buffer limits to its lengths; normalizeBlockParams does that. conversionDftLengths sends
 * candidate geometries through normalizeBlockParams and blockDftLengths, so its list follows the
 * same halving and clamping as real blocks.
 */
#include "engine/framework/block_params.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace brevant {

namespace {

// Rounds down to a supported factor: 3 becomes 2, 7 becomes 4, and zero or negative values become
// 1.
int32_t snapFactor(int32_t f) {
    return f <= 1 ? 1 : f < 4 ? 2 : 4;
}

bool usableRate(float r) {
    return std::isfinite(r) && r > 0.0f;
}

}  // namespace

// 48000 gives 1, 96000 gives 2 because 48000 is below the limit, and 176400 gives 4 because 88200
// is not.
int hostRateFactor(float hostRate) {
    return hostRate < kMaxChainRate ? 1 : hostRate * 0.5f < kMaxChainRate ? 2 : 4;
}

BlockParams computeBlockParams(int exponent, double overlapFraction, float hostRate, float processingRate,
                               bool multiplex, int channels) {
    BlockParams p;
    const int e = std::clamp(exponent, kMinBlockExponent, kMaxBlockExponent);
    const int F = hostRateFactor(hostRate);
    const float chain = hostRate / static_cast<float>(F);
    int k = 1;
    if (multiplex) {
        k = 2;
        while (static_cast<double>(k) * hostRate < 120000.0 && k <= 4) k *= 2;
        // At 44100 Hz the loop stops at k = 4 (176400). Below 30000 Hz even 4 is too little, k
        // reaches 8 and falls back to 1, leaving M equal to F.
        if (k > 4) k = 1;
    }
    const int M = std::min(k * F, 4);
    const float proc = processingRate > 0.0f ? processingRate : chain;
    const int P = 1 << e;
    // P = 4096 with a 48000 Hz chain and 32000 Hz processing gives L = 6144.
    const int L = static_cast<int>(std::lround(static_cast<double>(P) * chain / proc));
    // A fraction of 1 means half the block: P = 4096 gives Q = 2048, and 0.5 gives 1024. The cast
    // cuts Q to a multiple of 16.
    int Q = static_cast<int>(P / 32.0 * overlapFraction) * 16;
    Q = std::max(Q, 0);
    while (Q < P && (static_cast<int64_t>(L) * Q) % (8 * static_cast<int64_t>(P)) != 0) Q += 16;
    // Once L x Q is a multiple of 8 P, this division is exact and O is a multiple of 8. For P =
    // 4096 and L = 4128, a Q of 1040 is raised to 2048, giving O = 2064.
    const int O = static_cast<int>(static_cast<int64_t>(L) * Q / P);

    p.exponent = e;
    p.hostLength = L * F;
    p.hostOverlap = O * F;
    p.chainLength = L;
    p.chainOverlap = O;
    p.processingLength = P;
    p.processingOverlap = Q;
    p.hostRate = hostRate;
    p.oversampledRate = chain * static_cast<float>(M);
    p.chainRate = chain;
    p.processingRate = proc;
    p.factor = F;
    p.multiplexFactor = M;
    p.channels = std::clamp(channels, 1, kMaxChannels);
    return p;
}

bool normalizeBlockParams(BlockParams& params, int maxHostLength) {
    // Work happens on a copy, so a rejected record stays untouched.
    BlockParams p = params;
    if (!usableRate(p.hostRate) || !usableRate(p.oversampledRate) || !usableRate(p.chainRate) ||
        !usableRate(p.processingRate))
        return false;
    p.channels = std::clamp(p.channels, 1, kMaxChannels);
    p.factor = snapFactor(p.factor);
    p.multiplexFactor = snapFactor(p.multiplexFactor);
    const int widest = std::max(p.factor, p.multiplexFactor);
    // The lower bound of 256 holds the smallest block, 64 frames, at a factor of 4.
    maxHostLength = std::clamp(maxHostLength, 4 << kMinBlockExponent, kMaxHostLength);

    int e = std::clamp(p.exponent, kMinBlockExponent, kMaxBlockExponent);
    int P = 1 << e;
    int L = std::clamp(p.chainLength, P, std::min(2 * P, kMaxChainLength));
    int Q = std::clamp(p.processingOverlap, 0, P - 1);
    int O = std::clamp(p.chainOverlap, 0, L - 1);
    // Halve the whole geometry until the host block and the oversampled
    // block fit their buffers.
    while (e > kMinBlockExponent && (L * p.factor > maxHostLength || L * widest > kMaxHostLength)) {
        --e;
        P >>= 1;
        L = std::max(P, L >> 1);
        Q >>= 1;
        O = std::min(O >> 1, L - 1);
    }
    // Matters when the smallest exponent still does not fit: L = 128 at F = 4 under a limit of 256
    // is cut to 64. O then has to be brought below L again.
    L = std::min(L, std::max(P, maxHostLength / p.factor));
    O = std::min(O, L - 1);

    p.exponent = e;
    p.processingLength = P;
    p.processingOverlap = Q;
    p.chainLength = L;
    p.chainOverlap = O;
    p.hostLength = L * p.factor;
    p.hostOverlap = O * p.factor;
    params = p;
    return true;
}

int blockDftLengths(const BlockParams& p, int (&lengths)[3]) {
    // convertIn resamples at the chain length, convertOut at the host and
    // the oversampled chain lengths, whenever P differs from L.
    if (p.processingLength == p.chainLength) return 0;
    int count = 0;
    for (int n : {p.chainLength, p.chainLength * p.factor, p.chainLength * p.multiplexFactor}) {
        // Equal lengths are stored once, so a factor of 1 adds nothing. Entries past the returned
        // count are left unset.
        if (std::find(lengths, lengths + count, n) == lengths + count) lengths[count++] = n;
    }
    return count;
}

std::vector<int> conversionDftLengths(int maxHostLength) {
    std::set<int> lengths;
    for (int e = kMinBlockExponent; e <= kMaxBlockExponent; ++e) {
        const int P = 1 << e;
        for (int L = P + 32; 2 * L <= 3 * P; L += 32) {
            for (int F : {1, 2, 4}) {
                for (int M : {1, 2, 4}) {
                    BlockParams p;
                    p.exponent = e;
                    p.processingLength = P;
                    p.processingOverlap = 0;
                    p.chainLength = L;
                    p.chainOverlap = 0;
                    p.factor = F;
                    p.multiplexFactor = M;
                    // The default rates pass the rate check. A small limit can shorten L here, or
                    // bring it down to P, in which case the geometry adds no lengths.
                    normalizeBlockParams(p, maxHostLength);
                    int some[3];
                    const int count = blockDftLengths(p, some);
                    lengths.insert(some, some + count);
                }
            }
        }
    }
    return {lengths.begin(), lengths.end()};
}

}  // namespace brevant
