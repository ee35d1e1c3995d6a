// Settings application: the derived rates, block geometry, latency and
// mute, multiplex level budget and output-path switches, computed from one
// settings copy, the run flags and the host rate.  Audio thread only; the
// two geometry searches are cached and redone only when their keys change.
//
// Rates: x host, O multiplex oversampling, M = O x, B output, D rate
// multiplier, F = x / D base, I processing multiplier, S reduced;
// N = 2^E analysis length, P framework block length at F.
#pragma once

#include <cstdint>

#include "core/host/chain_latency.h"
#include "core/host/host_settings.h"
#include "core/host/run_flags.h"
#include "engine/framework/block_params.h"
#include "engine/settings/clip_settings.h"

namespace brevant {

// Output-path switches read by the collect step and the multiplex stages.
struct OutputSwitches {
    bool mpxToOutputDevice = false;
    bool preemphasisPath = false;
    bool transmitterPath = false;
    bool mpxGenerate = false;
    bool mpxGenerate4x = false;
    bool rdsFullRate = false;
    bool compositeOverdrive4x = false;
    bool noMpxOutput = true;
    bool processedToHost = true;
    bool preemphasisInMpx = false;
    bool silentToHost = false;
};

// One SCA channel's band-pass edges (Hz) around its carrier.
struct ScaBand {
    float lowerEdge = 0.0f;
    float upperEdge = 0.0f;
};

struct AppliedSettings {
    int32_t latencyExponent = 12;  // E, clamped to what the buffers hold
    bool lowLatency = false;
    int32_t mpxOversampling = 1;  // O
    float mpxRate = 0.0f;         // M
    float outputRate = 0.0f;      // B
    int32_t rateMultiplier = 1;   // D
    float baseRate = 0.0f;        // F
    float hostRateInverse = 0.0f;
    float outputRateInverse = 0.0f;
    int32_t processingMultiplier = 1;  // I
    float processingRatio = 1.0f;      // I / D
    float processingRate = 0.0f;       // I x F
    float reducedRate = 0.0f;          // S
    int32_t frameworkBlockLength = 0;  // P
    float reducedRatio = 1.0f;         // S / F
    float reducedOutputRate = 0.0f;    // B x S / F
    int32_t analysisLength = 0;        // N
    int32_t analysisOverlap = 0;       // o
    int32_t analysisHop = 0;
    int32_t frameworkOverlap = 0;
    int32_t frameworkHop = 0;
    int32_t hopValues = 0;      // hop x channels
    int32_t hopValuesHost = 0;  // and x D
    float mainChannelGain = 1.0f;
    int32_t latencyValues = 2;  // interleaved values
    int32_t muteCount = 2;
    float chainSteps = 1.0f;  // T
    float chainRate = 0.0f;
    bool stereoBoostProcessing = false;
    bool multicore = false;
    bool compositeClipActive = false;  // cleared on a geometry change unless requested
    bool frameworkReset = false;       // the framework's reset marker (-1) was set by this apply
    OutputSwitches out;
    BlockParams params;  // what framework B gets
    ScaBand scaBands[2];
    float scaDeviation = 0.0f;  // the modulators' deviation (Hz at full scale)
};

// Keys of the caches and of the change tests; impossible values at start.
struct ApplyState {
    float keyQuality = -1.0f;
    int32_t keyExponent = -1;
    int32_t keyChannels = -1;
    float keyRate = -1.0f;
    // reduced-rate geometry
    int32_t geoIgnoreHighs = -1;
    int32_t geoExponent = -1;
    int64_t geoBaseRate = -1;
    float geoTarget = -1.0f;
    float geoReducedRate = 0.0f;
    int32_t geoBlockLength = 0;
    // overlap
    int32_t ovlStart = -1, ovlBlock = -1, ovlLength = -1, ovlResult = 0;
    int lastLowLatency = -1;
    int32_t lastRateMultiplier = -1, lastFrameworkHop = -1;
    float lastProcessingRatio = 1.0f;  // I / D of the previous apply
    bool geometryChanged = false;      // of the last apply
};

// Inputs of one apply besides the settings.
struct ApplyInputs {
    float hostRate = 44100.0f;  // x
    int channels = 2;
    bool slot0HasChannels = false;
    bool environmentApply = false;
    bool multicoreSwitch = true;  // the engine's switch
};

// The reduced rate S and framework block length P for exponent E at base
// rate F: P frames at F last as long as 2^E frames at S, with 2^E F / S a
// multiple of 32.  Computed in 64 bits.
void reducedGeometry(int exponent, float baseRate, bool ignoreHighs, float target, float& reducedRate,
                     int32_t& blockLength);

// Whether the geometry runs at a reduced rate, and its target (twice the
// cut-off), from the settings, this apply's flags and the clip latch.
void reducedRateTarget(const HostSettings& s, const RunFlags& f, bool compositeClipActive, bool& ignoreHighs,
                       float& target);

// The rates an apply at `hostRate` derives (D, F and S), with the flags and
// the clip latch given; for a host rate that is not positive the defaults.
ChainRates chainRates(const HostSettings& s, float hostRate, const RunFlags& f = {},
                      bool compositeClipActive = false);

// Everything the apply derives; `flags` are those of this apply.
void deriveSettings(const HostSettings& s, const RunFlags& flags, const ApplyInputs& in, ApplyState& state,
                    AppliedSettings& out);

// Which stream the collect thread measures the multiplex power on.
struct Bs412Feed {
    bool meterOn = false;      // the limiter is on with the FM transmitter
    bool atMeterRing = false;  // the meters take the meter ring (host rate)
    bool stereo = false;       // estimated from left and right, not a composite channel
};

// The feed alone, from this apply's settings.
Bs412Feed bs412Feed(const HostSettings& s);

// The RDS rate over the host rate as M / D in lowest terms (D up to 64);
// 1 / 1 for rates that are not positive or have no such ratio.
struct RateRatio {
    int32_t multiplier = 1;
    int32_t divisor = 1;
};
RateRatio rdsTrackerRatio(float rdsRate, float hostRate);

// The multiplex power limiter's derived fields and its feed, from this
// apply's flags; `hostRate` x and the multiplex rate of `applied`.
Bs412Feed deriveBs412(const HostSettings& s, const RunFlags& flags, const AppliedSettings& applied,
                      float hostRate, BS412Settings& out);

}  // namespace brevant
