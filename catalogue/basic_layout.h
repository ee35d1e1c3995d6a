// The least of the layout passes the transfer passes need until the page
// layout subsystem exists: the "Hear" rule and the default crossovers.
// Relayout and dependent ranges do nothing here.
#pragma once

#include "catalogue/processing_engine.h"
#include "catalogue/transfer_passes.h"
#include "engine/settings/hear_selection.h"

namespace brevant {

class BasicLayout : public LayoutPasses {
public:
    // `engine` null: the RegistryCore when it is a ProcessingEngine.
    explicit BasicLayout(ProcessingEngine* engine = nullptr) : engine_(engine) {}
    void relayout(ParamList&, RegistryCore&) override {}
    // Keeps one "Hear" switch of the engine on and stores it as the
    // selection (HearSelection::makeExclusive).  Callers serialise it (the
    // transfer passes call it under their mutex).
    bool makeHearExclusive(RegistryCore& core) override;
    // `processor` names one of the three band-split processors by section.
    void setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) override;
    void updateDependents(ParamList&, RegistryCore&) override {}

private:
    ProcessingEngine* engine_;
};

}  // namespace brevant
