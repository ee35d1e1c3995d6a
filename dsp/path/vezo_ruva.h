// VezoRuva: a generator of lost bass harmonics.  Each of its two paths
// (VezoRuva_Wideband) derives, from the bass of the block itself, the
// harmonics and low difference tones that a waveshaper of the bass gives,
// limits them so that they never start before the input's bass, never exceed
// what the input's spectrum supports and stay small on voices, and writes
// them out; the chain's step high-passes the paths' sum and adds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/settings/enhancer_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class OutputFilter;
class OutputFilterIIR;

class VezoRuva_Wideband : public Audio {
public:
    static constexpr int kChannels = 8;

    // `channels`: the most channels its blocks hold (1 .. kChannels): the
    // tails are sized by them, and a block's further channels get no harmonics.
    explicit VezoRuva_Wideband(const VezoRuvaBandSettings* settings, int channels = kChannels);
    ~VezoRuva_Wideband() override = default;
    VezoRuva_Wideband(const VezoRuva_Wideband&) = delete;
    VezoRuva_Wideband& operator=(const VezoRuva_Wideband&) = delete;

    // Followers at 1, tails and level sums cleared.
    void reset() override;

    // The path's harmonics of each channel of `input` (planes kPlaneStride
    // apart) into the same plane of `output`.  Blocks come in order.
    void process(const StageContext& context, const BlockDesc& desc, const float* input, float* output,
                 int channels, bool& toggle);

    // Bins start .. N/2 of a packed spectrum times first x ratio^(k - start).
    void taperSpectrum(float* spectrum, int start, float first, float ratio) const;
    // a and b through forward, taperSpectrum, inverse, in place.
    void taperSpectra(float* a, float* b, int start, float first, float ratio);

    // Per channel 0 and 1: bass level sum, harmonics level sum.  The block
    // statistics read and clear them.
    std::atomic<float> level_sums[4] = {};
    float unity = 1.0f;
    float peak_in[kChannels];   // follower of the tapered input's magnitude
    float peak_low[kChannels];  // follower of the low band's magnitude
    const VezoRuvaBandSettings* settings;

private:
    void processChannel(int ch, const float* x, float* out, float* Y, float* G);
    // Bins start .. N/2 of a packed spectrum times factors[k].
    void scaleBins(float* spectrum, int start, const float* factors) const;

    int channelRoom_ = kChannels;  // before memory_, which it sizes
    AlignedArray<float> memory_;
    float* tail_in_ = nullptr;   // channelRoom_ x kPlaneStride: windowed tail of the tapered input
    float* tail_low_ = nullptr;  // the same of the low band
    float* limit_ = nullptr;     // per-sample limit, then per-bin limit curve
    // Per-bin factors of a taper (first x ratio^(k - start) as taperSpectrum's
    // running product gives them), kept while start, first, ratio and the
    // spectrum's size stay.
    struct TaperFactors {
        float* factors = nullptr;
        int start = 0, top = -1;
        float first = 0.0f, ratio = 0.0f;
    };
    const float* taperFactors(TaperFactors& t, int start, float first, float ratio);
    TaperFactors peakTaper_, lookTaper_;  // from the peak; from lookAt x peak
    int length_ = 0, overlap_ = 0;
    const float *w_ = nullptr, *s_ = nullptr, *u_ = nullptr;
};

// What a block of the step runs: which paths, and which output is added.
struct VezoRuvaSelection {
    bool active[2] = {};
    bool hear[2] = {};
    bool only1 = false, only2 = false;
    bool any() const { return active[0] || active[1]; }
    bool hearing() const { return hear[0] || hear[1]; }
};

class VezoRuva : public Audio {
public:
    // `channels` as the paths': the most channels its blocks hold.
    explicit VezoRuva(const VezoRuvaSettings* settings, int channels = VezoRuva_Wideband::kChannels);
    ~VezoRuva() override = default;
    void reset() override;

    // The paths that run for the block; `differenceListening`: the chain's
    // difference switch.
    VezoRuvaSelection select(bool differenceListening) const;
    // Each active path from `block` into its buffer (org[0], org[1]); with
    // a high-pass frequency d > 0 the sum is high-passed at relativeHpf x d
    // (the FFT filter too from order 11) and org[0] holds it.
    void generate(const StageContext& context, const BlockDesc& desc, const float* block, int channels,
                  VezoRuvaSelection& sel, float* const org[2], float highpassHz, OutputFilterIIR& iir,
                  OutputFilter& highpass, bool& toggle);
    // Adds the selected output, weighted by c, to the block and, when
    // present, to the copy.
    static void mix(const VezoRuvaSelection& sel, float* block, float* copy, int channels, int length,
                    float c, const float* const org[2], bool& toggle);

    VezoRuva_Wideband& path(int i) { return i == 0 ? *path1 : *path2; }

    std::unique_ptr<VezoRuva_Wideband> path1, path2;
    const VezoRuvaSettings* settings;
};

}  // namespace brevant
