// The geometry of one framework block at every rate it is held at, as the
// settings application hands it to the framework.
//
// Glossary (one block):
//   e   size exponent; P = 2^e processing-block length, Q its overlap
//   L   chain-block length at the chain rate, O its overlap (L = P when the
//       processing rate equals the chain rate, else L > P)
//   F   host rate / chain rate (1, 2 or 4)
//   M   multiplex oversampling of the chain side (1, 2 or 4)
//   host block = L x F frames with O x F overlap
#pragma once

#include <cstdint>
#include <vector>

namespace brevant {

struct BlockParams {
    int32_t exponent = 12;             // e
    int32_t hostLength = 16384;        // L x F
    int32_t hostOverlap = 8192;        // O x F
    int32_t chainLength = 4096;        // L
    int32_t chainOverlap = 2048;       // O
    int32_t processingLength = 4096;   // P
    int32_t processingOverlap = 2048;  // Q
    float hostRate = 176400.0f;
    float oversampledRate = 176400.0f;  // M x chain rate
    float chainRate = 44100.0f;
    float processingRate = 44100.0f;
    int32_t factor = 4;           // F
    int32_t multiplexFactor = 4;  // M
    int32_t channels = 2;

    int32_t hostHop() const { return hostLength - hostOverlap; }
    bool operator==(const BlockParams&) const = default;
};

// Limits of the framework's buffers.
constexpr int kMinBlockExponent = 6;
constexpr int kMaxBlockExponent = 12;
constexpr int kMaxChannels = 8;
constexpr int kMaxChainLength = 6144;  // 1.5 x the longest processing block
constexpr int kMaxHostLength = 24576;  // longest host-rate (and oversampled) block

// The chain runs at the host rate below this rate.
constexpr float kMaxChainRate = 63000.0f;
// The multiplex's lowest rate (a multiple of up to four times the host rate),
// which carries RDS and the SCA subcarriers.
constexpr float kMultiplexRate = 120000.0f;

// F, the host rate over the chain rate: 1 below kMaxChainRate, 2 while half
// the rate is below it, else 4.
int hostRateFactor(float hostRate);

// The geometry the settings application derives: F = hostRateFactor; with
// the multiplex on, M = min(k x F, 4) for the smallest k = 2^j (j >= 1) with
// k x host rate >= 120,000 Hz (k = 1 when that exceeds 4), else M = F;
// L = P x chain rate / processing rate; Q = int(P / 32 x overlapFraction) x 16,
// raised by 16 until L x Q is a multiple of 8 P; O = L x Q / P.
// processingRate <= 0 means the chain rate.
BlockParams computeBlockParams(int exponent, double overlapFraction, float hostRate,
                               float processingRate = 0.0f, bool multiplex = false, int channels = 2);

// Brings a record into what the framework's buffers hold: channels 1..8,
// F and M in {1, 2, 4}, e in 6..12 (lowered until the host block fits
// `maxHostLength`), P = 2^e, P <= L <= min(2 P, 6144), 0 <= Q < P,
// 0 <= O < L, host length and overlap = L x F and O x F.  False (record left
// as it was) when a rate is not finite and positive.
bool normalizeBlockParams(BlockParams& params, int maxHostLength = kMaxHostLength);

// Every real-DFT length the rate conversion of a block may need, ascending
// and distinct: L, L x F and L x M of every geometry with L != P that
// normalizeBlockParams(.., maxHostLength) makes of one the settings
// application derives.  Those have e in 6..12, F and M in {1, 2, 4}, and
// L = P or L = P x B / S for a reduced rate S in [2/3 B, B) (B the base
// rate) with L a multiple of 32: the multiples of 32 in (P, 1.5 P].  A
// geometry with another chain length (a processing rate the settings
// application does not choose) needs lengths outside this list.
std::vector<int> conversionDftLengths(int maxHostLength = kMaxHostLength);

// The DFT lengths the conversion of one block needs (0 to 3 of them).
int blockDftLengths(const BlockParams& params, int (&lengths)[3]);

}  // namespace brevant
