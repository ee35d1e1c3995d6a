// Follows the RDS of a received multiplex: isolates the subcarrier band,
// squares it to bring out the 2,375 Hz symbol clock, locks a local clock
// phase to it with a slow loop, demodulates the incoming RDS, and pushes
// reference samples (pilot, 38 kHz, 57 kHz carriers in step with the input
// and the demodulated RDS) into the ready-sample ring of `RdsData`, at
// M / D times the input rate.  Runs on the thread that calls `track`.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/mpx/lowpass_stream.h"
#include "dsp/mpx/rds_data.h"

namespace brevant {

class RdsClockTracker {
public:
    static constexpr int kChunk = 256;

    // Cut-offs of the subcarrier band, the clock band and the demodulated
    // band (high and low, Hz; a low of 0 is none).
    RdsClockTracker(const float (&highHz)[3], const float (&lowHz)[3]);
    RdsClockTracker(const RdsClockTracker&) = delete;
    RdsClockTracker& operator=(const RdsClockTracker&) = delete;

    // Channel 0 of `frames` interleaved frames of `channels` floats at
    // 16-bit full scale, sampled at `rate`.  modeFour: the 38 kHz cosine
    // reference is supplied (else 0).
    void track(RdsData& rds, const float* input, int frames, int channels, float rate, int multiplier,
               int divisor, bool modeFour);

    // Chunks worked through so far and the length of the last one.
    int64_t chunks() const { return chunks_; }
    int lastChunkLength() const { return lastChunk_; }
    double clockPhase() const { return phase_; }

private:
    void push(RdsData& rds, double phase, float d, float offset, bool modeFour);
    void pushFrom(RdsData& rds, double cosPhase, double sinPhase, float d, float offset, bool modeFour);

    LowpassStream band_, clock_, demod_;
    std::array<float, kChunk> ringA_{}, ringB_{};
    double sumA_ = 0.0, sumB_ = 0.0;
    int ringIndex_ = 0;
    int32_t counter_ = 0;
    double phase_ = 0.0;
    double outputPhase_ = 0.0;
    float level_ = 0.0f;
    std::array<float, 2 * kChunk + 8> interp_{};
    int64_t position_ = 0;
    int64_t remainder_ = 0;
    int64_t chunks_ = 0;
    int lastChunk_ = 0;
};

}  // namespace brevant
