/*
 * Converts one channel between sample rates by windowed-sinc interpolation over a ring of past
 * inputs. The caller configures the rates, then pushes inputs and takes outputs for as long as
 * hasOutput holds. Both positions run modulo the ring size, so outputs have to be taken before the
 * writer gets a whole ring ahead.
 */
#include "dsp/path/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

constexpr int kTableSize = 2 * Resample::kTableHalf;

// sin(pi x) / (pi x) at x = i / 16, i = -16,512 .. 16,511 (index i + 16,512),
// exactly 0 at the whole numbers and 1 at x = 0.  Two guard entries for the
// interpolation at the top end.
const float* sincTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kTableSize + 2, 0.0f);
        for (int i = -Resample::kTableHalf; i < Resample::kTableHalf; ++i) {
            float v = 0.0f;
            if (i == 0)
                v = 1.0f;
            else if (i % Resample::kOversample != 0) {
                const double x = M_PI * i / Resample::kOversample;
                v = static_cast<float>(std::sin(x) / x);
            }
            t[static_cast<size_t>(i + Resample::kTableHalf)] = v;
        }
        return t;
    }();
    return table.data();
}

}  // namespace

// Builds the shared table now, so that the first nextSample does not pay for the allocation and
// the sines.
Resample::Resample() {
    (void)sincTable();
}

void Resample::setRatio(float inputRate, float outputRate) {
    // The negated comparisons also catch a NaN rate.
    if (!(inputRate > 0.0f) || !(outputRate > 0.0f)) {
        ratio_ = step_ = 1.0f;
        return;
    }
    // 48000 to 24000 gives ratio 0.5, which halves the cut-off, and step 2; upsampling keeps the
    // ratio at 1.
    ratio_ = std::min(1.0f, outputRate / inputRate);
    step_ = std::max(0.001f, inputRate / outputRate);
}

void Resample::configure(float inputRate, float outputRate, int halfWidth) {
    setRatio(inputRate, outputRate);
    write_ = 0;
    read_ = 0.0;
    K_ = std::clamp(static_cast<int>(std::max(0, halfWidth) / ratio_ + 0.5f), 1, kMaxHalfWidth);
    std::fill(window_, window_ + kRing, 0.0f);
    for (int k = -K_; k <= K_; ++k) {
        const float u = 1.0f - static_cast<float>(std::abs(k)) / static_cast<float>(K_);
        // Flat at 1 over the inner half, then a quarter sine down to 0: with K_ = 64, tap 32 still
        // weighs 1 and tap 48 about 0.71.
        window_[K_ + k] = static_cast<float>(std::sin(std::min(u, 0.5f) * M_PI));
    }
}

bool Resample::hasOutput() const {
    const int d = static_cast<int>(std::floor(read_));
    // The last tap reads ring index d + K_, so the write position must be past it: from 0 with K_
    // = 64, the 65th push allows the first output.
    return ((write_ - d) & (kRing - 1)) > K_;
}

float Resample::nextSample() {
    const float* table = sincTable();
    const int d = static_cast<int>(std::floor(read_));
    float f = static_cast<float>((d - K_) - read_) * ratio_;
    float sum = 0.0f, acc = 0.0f;
    for (int i = 0; i <= 2 * K_; ++i) {
        // The kernel stays inside the table: |f| <= K + 1 <= 512 < 1,032,
        // so h is positive and truncation is its floor.
        const float h = kOversample * f + kTableHalf;
        const int j = std::clamp(static_cast<int>(h), 0, kTableSize - 1);
        const float a = h - static_cast<float>(j);
        const float weight = ((1.0f - a) * table[j] + a * table[j + 1]) * window_[i];
        sum += weight;
        acc += ring_[(d - K_ + i) & (kRing - 1)] * weight;
        f += ratio_;
    }
    read_ += step_;
    if (read_ >= kRing) read_ -= kRing;
    return sum != 0.0f ? acc / sum : 0.0f;
}

int Resample::countOutputs(int n) const {
    double p = read_;
    int w = write_;
    int outputs = 0;
    // The 1 counts the push being simulated, because w advances after the test.
    auto room = [&] { return ((w - static_cast<int>(std::floor(p)) + 1) & (kRing - 1)) > K_; };
    for (int k = 0; k < n; ++k) {
        if (room()) {
            do {
                p += step_;
                if (p >= kRing) p -= kRing;
                ++outputs;
            } while (room());
        }
        w = (w + 1) & (kRing - 1);
    }
    return outputs;
}

}  // namespace brevant
