#include "catalogue/basic_layout.h"

#include <cstring>

#include "catalogue/crossover_defaults.h"
#include "catalogue/processing_engine.h"

namespace brevant {

bool BasicLayout::makeHearExclusive(RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    return engine != nullptr && engine->stageSettings().hear.makeExclusive();
}

void BasicLayout::setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) {
    if (processor == nullptr) return;
    const bool ravodud = std::strcmp(processor, "Ravodud Urudezor 2") == 0;
    const bool multiband5 = std::strcmp(processor, "Multiband Compressor 5") == 0;
    if (!ravodud && !multiband5 && std::strcmp(processor, "Multiband Compressor 3") != 0) return;
    brevant::setDefaultCrossovers(list, useFixedTables, ravodud, false, multiband5);
}

}  // namespace brevant
