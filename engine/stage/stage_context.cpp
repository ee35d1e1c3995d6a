#include "engine/stage/stage_context.h"

#include "platform/fft/fft.h"

namespace brevant {

OwnedStageContext::OwnedStageContext(bool withBlockBuffer) {
    if (withBlockBuffer) block_.allocate(kBlockBufferFloats);
    work_.allocate(static_cast<size_t>(fft_work_size()) / sizeof(float));
    ctx_.blockBuffer = block_.data();
    ctx_.fftWork = work_.data();
}

}  // namespace brevant
