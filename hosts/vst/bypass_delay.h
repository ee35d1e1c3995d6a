// The plug-in's bypass: the host's input delayed by the latency the host
// was told, so that a DAW compensating that latency hears a bypass neither
// move the programme in time nor change its level.  Every input frame enters
// a ring at the engine's scale (as the block driver's bypass takes it); a
// bypassed piece plays the frames `delay` behind, as does the start of the
// first processed piece after a bypass, while the engine mutes what its
// pipeline held from before.
//
// Threads: reset and clear off the audio thread (reset allocates); push and
// play on the audio thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brevant::vst_host {

class BypassDelay {
public:
    // The longest delay kept: above every latency the chain reports (four
    // times 4096 frames at 192 kHz with the stages' look-aheads).
    static constexpr int32_t kMaxDelay = 65536;

    // Room for kMaxDelay frames behind a piece of up to `pieceFrames`; silence.
    void reset(int32_t pieceFrames) {
        capacity_ = kMaxDelay + std::max(pieceFrames, int32_t{1});
        ring_.assign(2 * static_cast<size_t>(capacity_), 0.0f);
        write_ = 0;
    }
    // Silence, at the same size.
    void clear() {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        write_ = 0;
    }
    int32_t capacity() const { return capacity_; }

    // `n` frames (at most the piece length of the reset) of the host's
    // channels, each value times `scale` rounded to float.
    template <class T>
    void push(const T* left, const T* right, int32_t n, T scale) {
        float* ring = ring_.data();
        int32_t at = write_;
        for (int32_t k = 0; k < n; ++k) {
            ring[2 * at] = static_cast<float>(left[k] * scale);
            ring[2 * at + 1] = static_cast<float>(right[k] * scale);
            if (++at == capacity_) at = 0;
        }
        write_ = at;
    }
    // The same from an interleaved block already at the engine's scale.
    void pushInterleaved(const float* block, int32_t n) {
        float* ring = ring_.data();
        int32_t at = write_;
        for (int32_t k = 0; k < n; ++k) {
            ring[2 * at] = block[2 * k];
            ring[2 * at + 1] = block[2 * k + 1];
            if (++at == capacity_) at = 0;
        }
        write_ = at;
    }

    // Frames [from, from + count) of the last pushed piece of `pieceFrames`
    // frames, `delay` frames behind (clamped to kMaxDelay), times `gain`:
    // into the outputs at [from, from + count), or added to them.
    template <bool adding, class T>
    void play(T* left, T* right, int32_t pieceFrames, int32_t from, int32_t count, int32_t delay,
              T gain) const {
        const float* ring = ring_.data();
        const int32_t d = std::clamp(delay, int32_t{0}, kMaxDelay);
        int32_t at = write_ - pieceFrames + from - d;
        while (at < 0) at += capacity_;
        for (int32_t k = from; k < from + count; ++k) {
            const T l = static_cast<T>(ring[2 * at]) * gain, r = static_cast<T>(ring[2 * at + 1]) * gain;
            if constexpr (adding) {
                left[k] += l;
                right[k] += r;
            } else {
                left[k] = l;
                right[k] = r;
            }
            if (++at == capacity_) at = 0;
        }
    }

private:
    std::vector<float> ring_;  // interleaved left/right frames
    int32_t capacity_ = 0;     // frames
    int32_t write_ = 0;        // the next frame's place
};

}  // namespace brevant::vst_host
