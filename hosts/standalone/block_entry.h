// The stand-alone program's block entry around the host block interface:
// the analysers of a received FM multiplex (above 120 kHz), which feed
// their displays and may replace the input by the demodulated stereo
// audio; the second block as the external RDS input or as the SCA input;
// and, in bypass, the input copied to the FM and the normal output.
//
// The playback thread calls it; nothing here allocates after construction.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/mpx/fm_analyser.h"

namespace brevant {

class HostInterface;
class ProcessorCore;
class StandaloneSlots;

class StandaloneBlockEntry {
public:
    static constexpr int kSubBlock = 256;
    // Longer blocks go through in pieces of this many frames.
    static constexpr int kMaxFrames = 2048;
    static constexpr float kAnalyserRate = 120000.0f;
    // The slots the bypass writes to.
    static constexpr int kFmSlot = 0, kNormalSlot = 4;

    // `slots` may be null (no bypass copies); all must outlive this.
    StandaloneBlockEntry(ProcessorCore& core, HostInterface& host, StandaloneSlots* slots);
    StandaloneBlockEntry(const StandaloneBlockEntry&) = delete;
    StandaloneBlockEntry& operator=(const StandaloneBlockEntry&) = delete;

    // One interleaved block of `frames` frames (negative: none) at 16-bit
    // full scale; `input` may be `output`, and an analyser that is listened
    // to writes its audio into `input`.  `second`: the second input's block
    // (the same layout) or null.
    void Modify_samples(float* input, float* output, int frames, int bits, int channels, int sampleRate,
                        const float* second);

    FmAnalyser& analyser(int k) { return *analysers_[k & 1]; }
    // Blocks whose second block went to the external RDS decoder.
    int64_t externalRdsBlocks() const { return externalRdsBlocks_; }

private:
    void analyse(int a, float* input, const float* second, int frames, int channels, float rate, bool two);
    void bypassCopies(const float* output, int frames, int channels);

    ProcessorCore& core_;
    HostInterface& host_;
    StandaloneSlots* slots_;
    std::unique_ptr<FmAnalyser> analysers_[2];
    float scratch_[kSubBlock] = {};
    int64_t externalRdsBlocks_ = 0;
};

}  // namespace brevant
