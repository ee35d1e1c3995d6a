/*
 * Keeps one rule table per walk pass and section and gives the matching one to the walker. It also
 * forwards two requests outside the walks: exclusive hearing and default crossovers.
 */
#include "catalogue/basic_layout.h"

#include <cstring>

#include "catalogue/crossover_defaults.h"
#include "catalogue/processing_engine.h"

namespace brevant {

// Fills the whole grid with the standard rules, so setRules needs to replace only the entries that
// differ.
ListLayout::ListLayout(ProcessingEngine* engine) : engine_(engine) {
    for (int p = 0; p < kWalkPassCount; ++p)
        for (int s = 0; s < ParamList::kSectionCount; ++s)
            rules_[p][s] = walkRules(static_cast<WalkPass>(p), s);
}

void ListLayout::setRules(WalkPass pass, int section, RuleTable rules) {
    // An unknown section is ignored; the pass is not checked and must be below kWalkPassCount.
    if (section >= 0 && section < ParamList::kSectionCount) rules_[static_cast<int>(pass)][section] = rules;
}

RuleTable ListLayout::rules(WalkPass pass, int section) const {
    if (section < 0 || section >= ParamList::kSectionCount) return {};
    return rules_[static_cast<int>(pass)][section];
}

void ListLayout::walkSection(WalkPass pass, int section, ParamList& list, RegistryCore& core,
                             int32_t& position, int32_t& mode) {
    walk_.walk(pass, section, rules(pass, section), list, core, position, mode);
}

bool ListLayout::makeHearExclusive(RegistryCore& core) {
    ProcessingEngine* engine = processingEngineOf(engine_, core);
    // Returns false when no engine is available.
    return engine != nullptr && engine->stageSettings().hear.makeExclusive();
}

void ListLayout::setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) {
    if (processor == nullptr) return;
    const bool ravodud = std::strcmp(processor, "Ravodud Urudezor 2") == 0;
    const bool multiband5 = std::strcmp(processor, "Multiband Compressor 5") == 0;
    // The third accepted name leaves both flags false; an unknown name changes nothing.
    if (!ravodud && !multiband5 && std::strcmp(processor, "Multiband Compressor 3") != 0) return;
    brevant::setDefaultCrossovers(list, useFixedTables, ravodud, false, multiband5);
}

}  // namespace brevant
