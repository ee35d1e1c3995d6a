// What the rate conversion needs of stages it may not include: the
// resampling filter (an OutputFilter of the signal path), the multiplex
// assembly of the worker's Mpx and the transmitter calibration signals.  The
// core implements them with the real stages; null means "not present".
#pragma once

#include <memory>

#include "engine/stage/stage_context.h"

namespace brevant {

struct BlockDesc;

class ResamplingFilter {
public:
    virtual ~ResamplingFilter() = default;

    // The decimation does nothing while this is not positive.
    virtual int enableWord() const = 0;
    // Spectrum buffer of the decimation and of upsampleChannelFft.
    virtual float* spectrum() = 0;
    virtual int spectrumFloats() const = 0;
    // Last cutoff bin and half length the decimation used: [0], [1].
    virtual int* cutoffCache() = 0;
    // Rate change by zero-extending the spectrum: forward at orderIn, bins
    // between the two Nyquist frequencies cleared, inverse at orderOut; the
    // output has 2^(orderIn - orderOut) of the input's amplitude.  src may
    // equal dst.
    virtual void upsampleChannelFft(const StageContext& context, const float* src, int orderIn, float* dst,
                                    int orderOut) = 0;
};

// Makes the filter of each converter (called when a worker is allocated).
class ResamplingFilterFactory {
public:
    virtual ~ResamplingFilterFactory() = default;
    virtual std::unique_ptr<ResamplingFilter> createResamplingFilter() = 0;
};

// The worker's multiplex stage, on the monitor output at four times the
// chain rate: builds the multiplex signal into channel 0 from channels 0 and
// 1 of `planes` (channel c at c x stride).  `withRds` false asks for the
// composite without the RDS subcarrier.
class MultiplexAssembler {
public:
    virtual ~MultiplexAssembler() = default;
    virtual void assemble(float* planes, int stride, int samples, int factor, bool clipperFlag,
                          bool withRds) = 0;
};

// The transmitter calibration stage on the monitor output.
class CalibrationSignals {
public:
    virtual ~CalibrationSignals() = default;
    virtual void generateTone(const BlockDesc& target, float* planes, int stride, int channels,
                              float rateRatio) = 0;
    virtual bool testSwitch() const = 0;
    virtual void testWaveform(const BlockDesc& target, float* planes, int stride, int channels, int length,
                              int overlap, float level) = 0;
    // Writes the response-corrected `signal` (target length) into `out`.
    virtual void applyResponse(int exponent, float rate, const float* signal, float* out) = 0;
};

}  // namespace brevant
