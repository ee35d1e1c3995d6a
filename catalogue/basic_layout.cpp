#include "catalogue/basic_layout.h"

#include <atomic>

#include "catalogue/processing_engine.h"

namespace brevant {

bool BasicLayout::makeHearExclusive(RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    if (engine == nullptr) return false;
    auto& switches = engine->stageSettings().hear.switches;
    std::array<uint8_t, HearSelection::kSwitchCount> now{};
    int firstOn = -1;
    int newest = -1;
    int count = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        now[i] = std::atomic_ref<uint8_t>(switches[i]).load(std::memory_order_relaxed) != 0;
        if (!now[i]) continue;
        ++count;
        if (firstOn < 0) firstOn = static_cast<int>(i);
        if (newest < 0 && !last_[i]) newest = static_cast<int>(i);
    }
    const int keep = newest >= 0 ? newest : firstOn;
    if (count > 1) {
        for (size_t i = 0; i < now.size(); ++i) {
            if (!now[i] || static_cast<int>(i) == keep) continue;
            std::atomic_ref<uint8_t>(switches[i]).store(0, std::memory_order_relaxed);
            now[i] = 0;
        }
    }
    last_ = now;
    return count > 1;
}

}  // namespace brevant
