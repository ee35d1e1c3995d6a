/*
 * Converts worker blocks from the host rate to the processing block in convertIn and back in
 * convertOut. Changes by a power of two go through a packed spectrum that is cut or zero-extended
 * with the filter's help; the change between a chain length and its power-of-two block uses the
 * real DFT that setDftLength selects. Much of the work is done in place, so the order of the steps
 * matters. When a needed filter or set-up is missing, the main output is cleared to silence, so no
 * old samples are passed on.
 */
#include "engine/framework/downsample_block.h"

#include <algorithm>
#include <cstring>

#include "engine/stage/block_geometry.h"
#include "platform/fft/fft.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

void clearPlanes(float* planes, int stride, int channels, int count) {
    for (int c = 0; c < channels; ++c) std::fill_n(planes + static_cast<size_t>(stride) * c, count, 0.0f);
}

// Floats of the packed spectrum of a real transform of n points.
int spectrumFloats(int n) {
    // For n = 8 that is five complex bins, ten floats: two more than the samples they replace in
    // an in-place transform.
    return 2 * (n / 2 + 1);
}

}  // namespace

DownsampleBlock::DownsampleBlock(bool padding) {
    if (padding) makePadding();
    fftWork = nullptr;
}

DownsampleBlock::~DownsampleBlock() = default;

void DownsampleBlock::attach(const StageContext& context, ResamplingFilterFactory* filters) {
    attachBlock(context);
    context_ = context;
    makeFilter(filters);
}

void DownsampleBlock::makeFilter(ResamplingFilterFactory* filters) {
    // An existing filter is kept, so a repeated call does not replace one that blocks already use.
    if (!filter_ && filters) filter_ = filters->createResamplingFilter();
}

void DownsampleBlock::makePadding() {
    if (padded_.size() == 0) padded_.allocate(kPaddedChannelFloats);
}

void DownsampleBlock::usePlans(const DftPlans* plans) {
    plans_ = plans;
    // The selected set-up may belong to the previous plans, so it is dropped together with the
    // remembered failures; the next block looks its length up afresh.
    dft_ = nullptr;
    failedDftLength_ = 0;
    missingDftLength_ = 0;
}

// Selects the set-up for n, with the length already selected as the fast path. A length missing
// from the plans is looked up again on every call, because the planner may still deliver it; a
// failed one is remembered and refused at once.
bool DownsampleBlock::setDftLength(int n) {
    if (dft_ && dft_->length() == n) return true;
    if (n == failedDftLength_) return false;
    if (plans_) {
        const RealDft* ready = plans_->find(n);
        if (!ready) {
            // Not made (yet): the front activates no geometry before its
            // set-ups are made, so this is a fault; reported once per length.
            if (n != missingDftLength_)
                assertLog(false, "DownsampleBlock: no DFT set-up made for this length");
            missingDftLength_ = n;
            return false;
        }
        if (ready->length() != n) {
            // Its planning failed, which stored the fatal message.
            failedDftLength_ = n;
            return false;
        }
        dft_ = ready;
        failedDftLength_ = 0;
        return true;
    }
    ++dftSetups_;
    // Cleared first because set_length changes the object dft_ may point to; after a failure no
    // old length must seem selected.
    dft_ = nullptr;
    // RealDft stores the fatal message and flag itself when planning fails.
    if (!ownDft_.set_length(n)) {
        failedDftLength_ = n;
        return false;
    }
    dft_ = &ownDft_;
    failedDftLength_ = 0;
    return true;
}

void DownsampleBlock::resampleChannel(const float* input, int orderIn, float* output, int orderOut, float c) {
    if (!filter_ || filter_->enableWord() <= 0) return;
    float* spectrum = filter_->spectrum();
    fft_forward(orderIn, input, spectrum, fftWork);
    const int half = 1 << (orderOut - 1);
    // From 96 kHz to 48 kHz at orderIn 12 and orderOut 11, c is 0.24375 and the cutoff is bin 998
    // of 1024. The clamp keeps the range cleared below from running backwards or past the output's
    // Nyquist bin.
    const int cutoff = std::clamp(static_cast<int>(static_cast<float>(1 << orderIn) * c), 0, half);
    int* cache = filter_->cutoffCache();
    cache[0] = cutoff;
    cache[1] = half;
    std::fill(spectrum + 2 * cutoff, spectrum + 2 * half + 2, 0.0f);
    fft_inverse(orderOut, spectrum, output, fftWork);
}

// The decimation and the DFT step can both run, in that order, inside `input`. Take n = 6000, L =
// 3000 and P = 2048: the block is padded to 8192 points and comes back as 4096, of which the first
// 3000 are the chain block; their DFT is then cut to the bins of a 2048-point inverse.
int DownsampleBlock::convertIn(const BlockDesc& host, const BlockDesc& chain, const BlockDesc& processing,
                               float* input, int channels, float* chainBlock) {
    const int n = host.length;
    const int a = chain.length;
    const int p = processing.length;
    const float* window = host.windows->analysisWindow();
    if (host.exponent == processing.exponent && p == a && p == n) {
        // No conversion: the window and the scale in one pass.
        const float scale = static_cast<float>(p) / static_cast<float>(n);
        for (int ch = 0; ch < channels; ++ch) {
            float* x = input + static_cast<size_t>(kHostPlaneStride) * ch;
            float* y = chainBlock + static_cast<size_t>(kPlaneStride) * ch;
            for (int i = 0; i < n; ++i) {
                const float windowed = x[i] * window[i];
                x[i] = windowed;
                y[i] = windowed * scale;
            }
        }
        return p;
    }
    for (int c = 0; c < channels; ++c) {
        float* x = input + static_cast<size_t>(kHostPlaneStride) * c;
        for (int i = 0; i < n; ++i) x[i] *= window[i];
    }

    if (host.exponent != processing.exponent) {
        // The spectrum is tested for the padded case, whose 2 x 2^exponent points need two floats
        // more than that. The padded copy itself is required only when n is not a power of two.
        const bool usable = filter_ && filter_->enableWord() > 0 &&
                            filter_->spectrumFloats() >= (2 << host.exponent) + 2 &&
                            (n == 1 << host.exponent || padded_.size() != 0);
        assertLog(usable, "DownsampleBlock::convertIn: no resampling filter");
        if (!usable) {
            clearPlanes(chainBlock, kPlaneStride, channels, p);
            return p;
        }
        const float c = processing.rate * kDecimationPassband / host.rate;
        const int size = 1 << host.exponent;
        for (int ch = 0; ch < channels; ++ch) {
            float* x = input + static_cast<size_t>(kHostPlaneStride) * ch;
            if (n == size) {
                resampleChannel(x, host.exponent, x, processing.exponent, c);
            } else {
                float* pad = padded_.data();
                std::copy_n(x, n, pad);
                // The transform runs one order higher, over 2 x size points, so everything behind
                // the n samples must be zero; otherwise the previous channel's data would be mixed
                // in.
                std::fill(pad + n, pad + 2 * size, 0.0f);
                resampleChannel(pad, host.exponent + 1, x, processing.exponent + 1, c);
            }
        }
    }

    if (p != a) {
        if (!setDftLength(a)) {
            clearPlanes(chainBlock, kPlaneStride, channels, p);
            return p;
        }
        for (int ch = 0; ch < channels; ++ch) {
            float* x = input + static_cast<size_t>(kHostPlaneStride) * ch;
            dft_->forward_inplace(x, fftWork);
            // The shorter transform's Nyquist bin carries no phase: cleared.
            x[p] = x[p + 1] = 0.0f;
            fft_inverse_inplace(processing.exponent, x, fftWork);
        }
    }

    const float scale = static_cast<float>(p) / static_cast<float>(n);
    for (int ch = 0; ch < channels; ++ch) {
        const float* x = input + static_cast<size_t>(kHostPlaneStride) * ch;
        float* y = chainBlock + static_cast<size_t>(kPlaneStride) * ch;
        for (int i = 0; i < p; ++i) y[i] = x[i] * scale;
    }
    return p;
}

bool DownsampleBlock::carriesMultiplex(const BlockDesc& chain, const BlockDesc& target) {
    // Four times the rate is two binary orders: a chain exponent of 11 needs a target exponent of
    // 13.
    return target.exponent == chain.exponent + 2;
}

// The steps must keep their order: the multiplex needs the raised rate, and the window fits only
// the final length T. A longer inverse lowers the amplitude, which the last scaling takes back:
// from P = 2048 to T = 4096 the samples come out halved and r is 2.
void DownsampleBlock::convertOut(const BlockDesc& processing, const BlockDesc& chain, const BlockDesc& target,
                                 const float* chainBlock, float* first, float* second, bool multiplex,
                                 MultiplexAssembler* mpx, bool clipperFlag, float gain, bool calibrationFlag,
                                 int channels, CalibrationSignals* calibrate) {
    const int P = processing.length;
    const int L = chain.length;
    const int T = target.length;
    const size_t HS = kHostPlaneStride;
    auto in = [&](int c) { return chainBlock + static_cast<size_t>(kPlaneStride) * c; };
    auto out = [&](int c) { return first + HS * c; };
    const bool calibration = calibrationFlag && calibrate && second;
    // False while the current samples are still in chainBlock. Each step that writes them to
    // `first` sets it, so steps that do not apply cost no copy.
    bool inOutput = false;

    // 1. Gain (every channel, so no plane is left stale).
    if (gain != 1.0f) {
        for (int c = 0; c < channels; ++c) {
            const float* x = in(c);
            float* y = out(c);
            for (int i = 0; i < P; ++i) y[i] = x[i] * gain;
        }
        inOutput = true;
    }

    // 2. Up-conversion by zero-extending the spectrum.
    const bool upsample = (P != T && P == L) || (multiplex && P != L);
    // For a power-of-two chain block this is the only change of length. Otherwise the DFT step can
    // reach T by itself, and this one runs before it just for the multiplex.
    if (upsample) {
        const bool usable = filter_ && filter_->spectrumFloats() >= (1 << target.exponent) + 2;
        assertLog(usable, "DownsampleBlock::convertOut: no resampling filter");
        if (!usable) {
            clearPlanes(first, kHostPlaneStride, channels, T);
            return;
        }
        for (int c = 0; c < channels; ++c)
            filter_->upsampleChannelFft(context_, inOutput ? out(c) : in(c), processing.exponent, out(c),
                                        target.exponent);
        inOutput = true;
    }

    // 3. Multiplex at four times the chain rate: one channel from here on.
    bool mono = false;
    // A target two orders above the chain has been through step 2, so `first` already holds the
    // samples at the raised rate.
    if (multiplex && mpx && carriesMultiplex(chain, target)) {
        if (calibrate)
            calibrate->generateTone(target, first, kHostPlaneStride, channels, processing.rate / target.rate);
        mpx->assemble(first, kHostPlaneStride, P, 4, clipperFlag, true);
        if (calibrate && calibrate->testSwitch())
            calibrate->testWaveform(target, first, kHostPlaneStride, channels, T, target.overlap2, 0.5f);
        mono = true;
    }
    const int processed = mono ? 1 : channels;

    // 4. DFT resampling from the power-of-two length to the target length.
    if (P != L) {
        // Step 2 leaves 2^target.exponent samples; without it the block still has its P samples.
        const int E = upsample ? target.exponent : processing.exponent;
        if (!setDftLength(T)) {
            clearPlanes(first, kHostPlaneStride, channels, T);
            return;
        }
        for (int c = 0; c < processed; ++c) {
            float* y = out(c);
            fft_forward(E, inOutput ? y : in(c), y, fftWork);
            // With E = 11 and T = 6000, floats 2048 to 6001 are cleared, which includes the
            // source's Nyquist bin. The minimum keeps the range from running backwards when T is
            // the shorter length.
            std::fill(y + std::min(1 << E, spectrumFloats(T)), y + spectrumFloats(T), 0.0f);
            dft_->inverse_inplace(y, fftWork);
        }
        inOutput = true;
    }

    // 5. Synthesis window and scaling.
    float r = static_cast<float>(T) / static_cast<float>(P);
    if (mono) r *= 0.5f;
    const float* w = target.windows->synthesisWindow();
    for (int j = 0; j < processed; ++j) {
        const int c = upsample ? processed - 1 - j : j;
        float* y = out(c);
        const float* x = inOutput ? y : in(c);
        if (calibration) {
            float* z = second + HS * c;
            // Has to come before y is written: x may be the same plane, and the response is taken
            // from the samples before window and scale.
            calibrate->applyResponse(target.exponent, target.rate, x, z);
            for (int i = 0; i < T; ++i) z[i] *= w[i] * r;
        }
        for (int i = 0; i < T; ++i) y[i] = x[i] * r * w[i];
    }

    // 6. The multiplex signal in every channel.
    if (mono) {
        for (int c = 1; c < channels; ++c) {
            // Steps 4 and 5 ran on channel 0 alone, so the other planes do not hold the finished
            // signal yet.
            std::memcpy(out(c), first, sizeof(float) * static_cast<size_t>(T));
            if (calibration) std::memcpy(second + HS * c, second, sizeof(float) * static_cast<size_t>(T));
        }
    }
}

}  // namespace brevant
