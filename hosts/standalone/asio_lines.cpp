#include "hosts/standalone/asio_lines.h"

#include "catalogue/configuration/configuration_section.h"
#include "engine/framework/block_params.h"
#include "params/asio_latency.h"

namespace brevant {

namespace {

// The low-latency path's processing figure: its longest block, 256 samples
// at the chain rate, in frames at `rate` (1, 2 or 4 frames a sample).
int32_t lowLatencyProcessing(float rate) {
    return 256 * hostRateFactor(rate);
}

Param* makeLine(TextArea* area, int32_t id, const LabelSet& captions) {
    return new PAsioLatency(area, id, captions);
}

}  // namespace

void installAsioLatencyLines() {
    ConfigurationSection::setAsioLatencyFactory(makeLine);
}

void feedAsioLatencyLines(ParamList& list, StandaloneSlots& slots, int32_t processingLatency) {
    // The figures of the last open (the driver's own fields belong to the
    // playback thread).
    const SoundcardSet& set = slots.set();
    const bool open = slots.driverBlock() > 0;
    const float rate = open ? slots.driverRate() : static_cast<float>(set.reportedRate[2].load());
    const int32_t g = open ? slots.driverBlock() : slots.granularity();
    // Per line: the output slot whose buffer latency it shows and the
    // processing before it (the low-latency output has its own path).
    struct Line {
        int32_t id, slot, processing;
    };
    const Line lines[3] = {
        {10435, 4, processingLatency}, {10436, 0, processingLatency}, {10437, 1, lowLatencyProcessing(rate)}};
    for (const Line& l : lines)
        if (auto* line = dynamic_cast<PAsioLatency*>(list.get(l.id)))
            line->setValues(rate, g, l.processing, set.latency[l.slot]);
}

}  // namespace brevant
