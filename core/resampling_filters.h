// The framework's rate converters get their filter from the core: an
// OutputFilter of the signal path with one channel spectrum (construction
// order -14: buffers for 2^14-point blocks, no history).
#pragma once

#include <memory>

#include "dsp/path/output_filter.h"
#include "engine/framework/conversion_interfaces.h"

namespace brevant {

class ConverterFilter : public ResamplingFilter {
public:
    static constexpr int kOrder = -14;

    ConverterFilter();
    // Positive while the filter has its spectrum buffer.
    int enableWord() const override;
    float* spectrum() override { return filter_->channel_spectra[0]; }
    int spectrumFloats() const override;
    int* cutoffCache() override { return cutoffCache_; }
    void upsampleChannelFft(const StageContext& context, const float* src, int orderIn, float* dst,
                            int orderOut) override;

    OutputFilter& filter() { return *filter_; }

private:
    std::unique_ptr<OutputFilter> filter_;
    int cutoffCache_[2] = {0, 0};  // last cutoff bin and half length of the decimation
};

class ConverterFilters : public ResamplingFilterFactory {
public:
    std::unique_ptr<ResamplingFilter> createResamplingFilter() override {
        return std::make_unique<ConverterFilter>();
    }
};

}  // namespace brevant
