#include "core/resampling_filters.h"

namespace brevant {

// One channel spectrum: the conversions use no extra buffer.
ConverterFilter::ConverterFilter() : filter_(std::make_unique<OutputFilter>(kOrder, 0, 1, false)) {}

int ConverterFilter::enableWord() const {
    return filter_->channel_spectra[0] != nullptr ? 1 : 0;
}

int ConverterFilter::spectrumFloats() const {
    // 4 N + 8 floats per channel spectrum, N = 2^14.
    return filter_->channel_spectra[0] ? 4 * (1 << -kOrder) + 8 : 0;
}

void ConverterFilter::upsampleChannelFft(const StageContext& context, const float* src, int orderIn,
                                         float* dst, int orderOut) {
    filter_->upsampleChannelFft(context, src, orderIn, dst, orderOut, 0);
}

}  // namespace brevant
