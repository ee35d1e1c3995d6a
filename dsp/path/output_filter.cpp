/*
 * Band-limits audio by scaling spectrum bins with a response worked out from the settings record.
 * The constructor cuts the working buffers from one allocation, and configure derives the step,
 * ring geometry and crossfade table from the block order. Channel blocks are transformed, scaled
 * and transformed back in place by process, while storeHistory scales frames between the base's
 * frame builder and its emitter. The rate converter works in the channel spectra and refuses a
 * conversion that needs more of one than is marked resident.
 */
#include "dsp/path/output_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/path/path_common.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

// Buffers start on 64-byte boundaries inside the one allocation.
size_t rounded(size_t floats) {
    // Rounds up to a multiple of 16 floats, which is 64 bytes: 16 stays 16, 17 becomes 32.
    return (floats + 15) & ~size_t{15};
}

}  // namespace

OutputFilter::OutputFilter(int order, int extra, int channels, bool withStore, bool fresh)
    : settings(&ownedSettings_) {
    const int m = std::clamp(std::abs(order), 0, 16);
    bufferOrder_ = m;
    if (m > 0) {
        const size_t Nm = size_t{1} << m;
        channel_count = std::clamp(channels, 0, kMaxChannels);
        extra_flag = extra;
        withHistory_ = order > 0;
        channelFloats_ = 4 * Nm + 8;
        // This sum must match the take calls below, buffer for buffer and size for size; one added
        // on only one side would run past the allocation.
        size_t total = rounded(channelFloats_) * (channel_count + (extra > 0 ? 1 : 0));
        if (withHistory_) {
            total += rounded(channelFloats_);  // history frame
            total += rounded(2 * Nm + 8) * 3;  // pending, output ring, frame ring
            total += rounded(4 * Nm + 8);      // spare
            total += rounded(Nm / 2 + 8);      // crossfade table
            total += rounded(Nm + 8) * 2;      // fade tail, frame scratch
            total += rounded(2 * Nm + 8);      // emit store
        }
        if (withStore) total += rounded(kSpectrumStoreFloats);
        float* p = nullptr;
        if (fresh) {
            freshMemory_.allocate(total);
            p = freshMemory_.data();
        } else {
            memory_.allocate(total);
            p = memory_.data();
        }
        auto take = [&p](size_t floats) {
            float* q = p;
            p += rounded(floats);
            return q;
        };
        for (int c = 0; c < channel_count; ++c) {
            channel_spectra[c] = take(channelFloats_);
            // Ordinary memory counts as resident at once; on fresh pages conversions are refused
            // until makeChannelResident raises this.
            resident_[c] = fresh ? 0 : channelFloats_;
        }
        if (extra > 0) extra_spectrum = take(channelFloats_);
        if (withHistory_) {
            history_frame = take(channelFloats_);
            pending = take(2 * Nm + 8);
            outRing = take(2 * Nm + 8);
            frameRing = reinterpret_cast<StagePair*>(take(2 * Nm + 8));
            spare = take(4 * Nm + 8);
            crossfade_ = take(Nm / 2 + 8);
            window = crossfade_;
            fadeTail = reinterpret_cast<StagePair*>(take(Nm + 8));
            frameScratch_ = reinterpret_cast<StagePair*>(take(Nm + 8));
            emitStore_ = reinterpret_cast<StagePair*>(take(2 * Nm + 8));
        }
        if (withStore) spectrum_store = take(kSpectrumStoreFloats);
    } else if (withStore) {
        memory_.allocate(kSpectrumStoreFloats);
        spectrum_store = memory_.data();
    }
    // Runs after the buffers are handed out because it fills crossfade_. The reset that follows
    // puts ringDelay back from 8 to 0.
    configure(11);
    OutputFilter::reset();
    longFade = 0;
    for (auto& r : recorded_orders) r[0] = r[1] = 0;
}

// Clears only modes and counters: the geometry set by configure and the buffer contents stay.
void OutputFilter::reset() {
    history_decimation = 0;
    history_emit_shift = 0;
    frameMode = 0;
    ringDelay = 0;
    ringPos = 0;
}

void OutputFilter::configure(int n) {
    n = std::clamp(n, 2, 15);
    // The history buffers were sized from bufferOrder_, so a longer block would overrun them.
    if (withHistory_) n = std::min(n, bufferOrder_);
    setBlockBits(n);
    frameMode = 0;
    ringDelay = 8;
    const int N = length;
    // At least 1, which keeps ringLength within 2N floats. With N = 2048 and stepShift 1, S is
    // 512, frameFloats 3072, delayOffset 2048 and, with configure_flag clear, ringLength 3074.
    const int S = std::max(1, (N / 2) >> std::clamp(stepShift, 0, 30));
    step = S;
    frameFloats = 2 * (N - S);
    delayOffset = 2 * N - 4 * S;
    doubleLength = 2 * N - (configure_flag ? 64 : 0);
    ringLength = 2 * (N - S) + (configure_flag ? 0 : 2);
    writePos = 0;
    readPos = configure_flag ? 0 : ringLength - 1;
    readStep = 0;
    pendingCount = 0;
    stageWords[0] = stageWords[1] = 0;
    if (withHistory_) {
        // Zero for the first tenth (quarter) of the step, a raised-cosine rise
        // over the next eight tenths (half), then 1.
        const double a = longFade ? 0.25 : 0.1;
        const double b = longFade ? 0.5 : 0.8;
        for (int i = 0; i < S; ++i) {
            // With S = 512 and the short fade, the rise starts after 51.2, passes 0.5 at i = 256
            // and holds 1 from i = 461.
            const double x = std::clamp((i - a * S) / (b * S), 0.0, 1.0);
            crossfade_[i] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * x));
        }
    }
}

// Worked out afresh on each call, so an edit to the settings record reaches the next block without
// another configure.
path::BandLimit OutputFilter::response(int N) const {
    return path::band_limit_response(*settings, N, sampleRate, step);
}

// Two floats per bin. The zero end of N/2 + 1 silences the Nyquist bin too, unlike the stereo
// form.
void OutputFilter::applyMono(float* spectrum, int N) {
    const path::BandLimit r = response(N);
    path::scale_means(r, meanLeft, meanRight);
    path::apply_band_limit(r, spectrum, N / 2, 2, N / 2, N / 2 + 1);
}

void OutputFilter::applyStereo(float* spectrum, int N) {
    const path::BandLimit r = response(N);
    path::scale_means(r, meanLeft, meanRight);
    // Nyquist keeps its value: bins c' .. N/2 - 1 are zeroed.
    path::apply_band_limit(r, spectrum, N / 2, 4, N / 2, N / 2);
}

void OutputFilter::process(const StageContext& context, float* blocks, int channelCount, bool& toggle) {
    attachBlock(context);
    const int n = order, N = length;
    // A transform in place needs N + 2 floats of its plane.
    if (N + 2 > kPlaneStride) {
        assertLog(false, "OutputFilter::process: block longer than a channel plane");
        return;
    }
    const int count = std::clamp(channelCount, 0, 8);
    path::forEachChannel(count, toggle, [&](int c) {
        float* x = path::plane(blocks, c);
        fftForward(x, n);
        applyMono(x, N);
        fftInverse(x, n);
    });
}

void OutputFilter::storeHistory() {
    if (!withHistory_ || !blockBuffer) return;
    const int k = std::clamp(history_decimation, 0, order - 2);
    const int shift = std::clamp(history_emit_shift, 0, order - 2);
    // The order matters: the frame is built into history_frame, filtered there in place, and only
    // then emitted.
    buildFrameDecimated(frameScratch_, history_frame, k);
    // The filter's own N and fs: a decimated frame keeps the bin spacing.
    applyStereo(history_frame, length);
    emitFrame(history_frame, emitStore_, shift);
}

// Grows the resident part and never shrinks it. After order 11 (2050 floats), order 12 writes only
// floats 2050 to 4097, so earlier contents survive. Without fresh pages the whole spectrum already
// counts and the call returns early.
void OutputFilter::makeChannelResident(int channel, int n) {
    if (channel < 0 || channel >= channel_count || n < 1 || n > 16) return;
    const size_t floats = std::min((size_t{1} << n) + 2, channelFloats_);
    if (floats <= resident_[channel]) return;
    // Zero already: written to take their pages now.
    std::fill(channel_spectra[channel] + resident_[channel], channel_spectra[channel] + floats, 0.0f);
    resident_[channel] = floats;
}

void OutputFilter::upsampleChannelFft(const StageContext& context, const float* source, int nIn,
                                      float* destination, int nOut, int channel) {
    attachBlock(context);
    if (channel < 0 || channel >= channel_count) return;
    if (nIn < 1 || nIn > 16 || nOut < nIn || nOut > 16) return;
    // The spectrum needs 2^nOut + 2 floats. A fully resident buffer of 4 N_m + 8 therefore allows
    // two orders above the construction order: order 10 holds 4104 floats, enough for the 4098 of
    // nOut = 12.
    if ((size_t{1} << nOut) + 2 > resident_[channel]) return;
    upsampleChannelSpectrum(source, nIn, destination, nOut, channel_spectra[channel],
                            recorded_orders[channel]);
}

}  // namespace brevant
