#include "dsp/mpx/lowpass_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft/fft.h"

namespace brevant {

LowpassStream::LowpassStream(float cutoffHz, float lowCutHz)
    : cutoff(cutoffHz),
      lowCut(lowCutHz),
      banks_(2 * kHop),
      output_(kHop),
      frame_(kSize + 32),
      previous_(kSize + 32),
      window_(kSize),
      work_(alloc_fft_work_buffer()) {
    for (int j = 0; j < kSize; ++j)
        window_[static_cast<size_t>(j)] =
            static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(6.283185307179586 * (j + 0.5) / kSize)));
}

LowpassStream::~LowpassStream() {
    free_fft_work_buffer(work_);
}

void LowpassStream::clear() {
    index_ = 0;
    bank_ = 0;
    std::fill(banks_.data(), banks_.data() + 2 * kHop, 0.0f);
    std::fill(output_.data(), output_.data() + kHop, 0.0f);
    std::fill(frame_.data(), frame_.data() + kSize + 32, 0.0f);
    std::fill(previous_.data(), previous_.data() + kSize + 32, 0.0f);
}

void LowpassStream::copyStateFrom(const LowpassStream& other) {
    if (&other == this) return;
    cutoff = other.cutoff;
    lowCut = other.lowCut;
    rate = other.rate;
    index_ = other.index_;
    bank_ = other.bank_;
    std::memcpy(banks_.data(), other.banks_.data(), sizeof(float) * 2 * kHop);
    std::memcpy(output_.data(), other.output_.data(), sizeof(float) * kHop);
    std::memcpy(previous_.data(), other.previous_.data(), sizeof(float) * (kSize + 32));
}

void LowpassStream::blockStep() {
    const int newer = bank_;
    bank_ ^= 1;
    index_ = 0;
    const float* older = banks_.data() + bank_ * kHop;
    const float* recent = banks_.data() + newer * kHop;
    float* f = frame_.data();
    const float* w = window_.data();
    for (int j = 0; j < kHop; ++j) {
        f[j] = older[j] * w[j];
        f[kHop + j] = recent[j] * w[kHop + j];
    }
    fft_forward_inplace(kOrder, f, work_);
    if (rate > 0.0f) {
        // The bin of a frequency, held to the spectrum (a cut-off from a file
        // may be far outside it, or not a number: none passes then).
        const auto bin = [&](float hz) {
            const double b = static_cast<double>(hz) * kSize / rate + 0.5;
            return b >= 0.0 ? static_cast<int>(std::min(b, static_cast<double>(kSize))) : 0;
        };
        const int kc = bin(cutoff);
        const int from = std::clamp(2 * kc + 2, 0, kSize + 2);
        std::fill(f + from, f + kSize + 2, 0.0f);
        if (lowCut > 0.0f) {
            const int lc = std::clamp(2 * bin(lowCut), 0, kSize + 2);
            std::fill(f, f + lc, 0.0f);
        }
    }
    fft_inverse_inplace(kOrder, f, work_);
    float* out = output_.data();
    const float* p = previous_.data();
    for (int j = 0; j < kHop; ++j) out[j] = w[j] * f[j] + w[kHop + j] * p[kHop + j];
    std::memcpy(previous_.data(), f, sizeof(float) * kSize);
}

}  // namespace brevant
