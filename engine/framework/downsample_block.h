// Rate conversion of one worker block between the host rate and the chain's
// processing rate, in the frequency domain.  One converter per direction and
// output of a worker; each keeps its resampling filter and, for chain blocks
// whose length is not a power of two, a real-DFT set-up of that length:
// selected from set-ups a control thread planned (a framework's workers,
// DftPlans), or else planned by the converter itself when the length changes
// (a converter used on its own).
//
// Layouts: chain blocks have their channel planes kPlaneStride floats apart,
// host-side blocks kHostPlaneStride apart.
#pragma once

#include <memory>

#include "engine/framework/block_params.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/framework/dft_plans.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "platform/fft/real_dft.h"

namespace brevant {

// Room for the two extra floats of an in-place transform of the longest
// block, so no plane spills into the next.
constexpr int kHostPlaneStride = kMaxHostLength + 64;
constexpr int kHostBlockFloats = kMaxChannels * kHostPlaneStride;
// Subcarrier values of one hop: at most four per host frame.
constexpr int kSubcarrierFloats = 4 * kHostPlaneStride;
constexpr int kChainBlockFloats = kMaxChannels * kPlaneStride;
// Zero-padded copy of one host-rate channel: twice the longest power of two.
constexpr int kPaddedChannelFloats = 36864;

// Fraction of the processing rate the decimation passes; the bins above it
// up to the output Nyquist frequency are cleared on every block.
constexpr float kDecimationPassband = 0.4875f;

class DownsampleBlock : public Audio {
public:
    // `padding` false: no zero-padded channel copy until makePadding (a
    // converter that never decimates, or not yet).
    explicit DownsampleBlock(bool padding = true);
    ~DownsampleBlock() override;
    DownsampleBlock(const DownsampleBlock&) = delete;
    DownsampleBlock& operator=(const DownsampleBlock&) = delete;

    void reset() override {}

    // Binds the worker's context; the first call creates the filter.
    // Allocates: construction time only.
    void attach(const StageContext& context, ResamplingFilterFactory* filters);
    // A converter attached without filters gets its filter, and the
    // decimation's padded copy, here; a control thread may call them while
    // blocks that need neither run.  Allocate.
    void makeFilter(ResamplingFilterFactory* filters);
    void makePadding();
    // From now on the DFT set-ups come from `plans` (must outlive this; null:
    // plan them here): nothing is planned on the converter's thread, and a
    // length without a set-up there is refused like a failed set-up (the
    // block's conversion gives silence), with a logged assertion unless its
    // planning failed.
    void usePlans(const DftPlans* plans);

    // Host-rate block (descriptor `host`, n = L x F samples per channel,
    // changed in place) to the processing block (descriptor `processing`,
    // P samples) in `chainBlock`: analysis window, decimation by F, DFT
    // resampling from L to P when they differ, scaling by P / n.
    // Returns P.
    int convertIn(const BlockDesc& host, const BlockDesc& chain, const BlockDesc& processing, float* input,
                  int channels, float* chainBlock);

    // FFT decimation of one channel: forward at orderIn, bins from
    // c x 2^orderIn (c = passband / input rate) to the output Nyquist cleared,
    // inverse at orderOut into output (may be the input).
    void resampleChannel(const float* input, int orderIn, float* output, int orderOut, float c);

    // Processing block back to the target descriptor's rate and length, with
    // the target's synthesis window, into `first` (and, with the calibration
    // flag, the calibration response into `second`).  With the multiplex flag
    // and a target at four times the chain rate, the multiplex signal is
    // built and copied into every channel.
    void convertOut(const BlockDesc& processing, const BlockDesc& chain, const BlockDesc& target,
                    const float* chainBlock, float* first, float* second, bool multiplex,
                    MultiplexAssembler* mpx, bool clipperFlag, float gain, bool calibrationFlag, int channels,
                    CalibrationSignals* calibrate);

    // The target at four times the chain rate: where convertOut builds the
    // multiplex.
    static bool carriesMultiplex(const BlockDesc& chain, const BlockDesc& target);

    ResamplingFilter* filter() { return filter_.get(); }
    int dftLength() const { return dft_ ? dft_->length() : 0; }
    // Real-DFT set-ups this converter planned itself so far.
    int dftSetups() const { return dftSetups_; }

private:
    bool setDftLength(int n);

    AlignedArray<float> padded_;
    const RealDft* dft_ = nullptr;  // the selected set-up: ownDft_ or one of plans_
    RealDft ownDft_;
    const DftPlans* plans_ = nullptr;
    int dftSetups_ = 0;
    int failedDftLength_ = 0;   // length whose set-up failed: not retried every block
    int missingDftLength_ = 0;  // length last found without a set-up in plans_ (reported)
    std::unique_ptr<ResamplingFilter> filter_;
    StageContext context_;
};

}  // namespace brevant
