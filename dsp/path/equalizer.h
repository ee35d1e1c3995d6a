// Equalizer: the graphic equaliser.  Every bin of every channel is multiplied
// by the gain the drawn curve gives at its frequency; the per-bin gains are
// rebuilt only when the curve, the rate or the transform length changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/settings/curve_table.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class Equalizer : public Audio {
public:
    static constexpr int kTable = 2336;  // bins 0 .. N/2 of transforms up to 4096 points
    static constexpr int kMaxOrder = 12;

    explicit Equalizer(const EqualizerSettings* settings);
    void reset() override {}

    // Step EQ: each channel plane in place.  `spare` has no effect.
    void process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                 bool& toggle, int spare = 0);
    // Rebuilds the tables when the curve's change counter, the rate or N changed.
    void updateResponse(const CurveTable& curve);

    // Largest gain of the last rebuild; the chain scales its incoming copy by it.
    float maxGain() const { return max_gain.load(std::memory_order_relaxed); }
    // Any thread: the transform length the tables were last built for (0
    // before the first build), the points of the curve as it is applied.
    int32_t builtLength() const { return built_length.load(std::memory_order_relaxed); }

    std::atomic<float> max_gain{1.0f};
    std::atomic<int32_t> built_length{0};
    float level_table[kTable] = {};  // dB per bin
    float gain_table[kTable] = {};   // linear gain per bin
    int32_t cached_counter = 0;
    float cached_rate = -1.0f;
    int cached_length = -1;
    int rebuilds = 0;  // how often the tables were rebuilt
    const EqualizerSettings* settings;

private:
    CurveTable curve_;  // snapshot of the published curve
};

}  // namespace brevant
