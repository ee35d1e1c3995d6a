#include "catalogue/basic_layout.h"

#include "catalogue/processing_engine.h"

namespace brevant {

bool BasicLayout::makeHearExclusive(RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    return engine != nullptr && engine->stageSettings().hear.makeExclusive();
}

}  // namespace brevant
