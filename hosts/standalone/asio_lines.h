// The driver in the stand-alone program's registry: the latency lines of
// the three outputs (10435 normal, 10436 FM, 10437 low-latency) and the
// device lists with the drivers as the third.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/standalone/standalone_slots.h"
#include "params/param_list.h"
#include "params/registry_services.h"

namespace brevant {

// The configuration pass makes the latency lines as PAsioLatency from now
// on (before the registry is built).
void installAsioLatencyLines();

// Sets the three lines: the open driver's rate and block as granularity
// (else the main input's rate and the playback granularity), the engine's
// processing latency in frames (the low-latency line: its path's longest
// block) and each output slot's buffer latency.
void feedAsioLatencyLines(ParamList& list, StandaloneSlots& slots, int32_t processingLatency);

// The slots' device lists for the registry: 0 inputs, 1 outputs, 2 drivers.
class StandaloneCardList : public SoundCardList {
public:
    explicit StandaloneCardList(const StandaloneSlots& slots) : slots_(slots) {}
    int32_t sound_card_count(int32_t direction) const override { return slots_.sound_card_count(direction); }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        return slots_.sound_card_name(direction, device);
    }

private:
    const StandaloneSlots& slots_;
};

}  // namespace brevant
