#include "hosts/standalone/asio_lines.h"

#include "catalogue/configuration/configuration_section.h"
#include "params/asio_latency.h"

namespace brevant {

namespace {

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
    // Per line: the output slot whose buffer latency it shows.
    static constexpr int32_t kLines[3][2] = {{10435, 4}, {10436, 0}, {10437, 1}};
    for (const auto& [id, slot] : kLines)
        if (auto* line = dynamic_cast<PAsioLatency*>(list.get(id)))
            line->setValues(rate, g, processingLatency, set.latency[slot]);
}

}  // namespace brevant
