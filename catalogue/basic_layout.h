// The layout passes of the list: the section walks of the relayout, layout,
// mode and dependent-range passes over their rule tables, the "Hear" rule
// and the default crossovers.  The rule tables start empty (each walk steps
// over its section and sets nothing); the sections' rules fill them.
#pragma once

#include "catalogue/processing_engine.h"
#include "catalogue/section_walk.h"
#include "catalogue/transfer_passes.h"
#include "engine/settings/hear_selection.h"

namespace brevant {

// The rules of one pass over one section, as built into the program.
RuleTable walkRules(WalkPass pass, int section);

class ListLayout : public LayoutPasses {
public:
    // `engine` null: the RegistryCore when it is a ProcessingEngine.
    explicit ListLayout(ProcessingEngine* engine = nullptr);
    void walkSection(WalkPass pass, int section, ParamList& list, RegistryCore& core, int32_t& position,
                     int32_t& mode) override;
    void relayout(ParamList&, RegistryCore&) override {}
    // Keeps one "Hear" switch of the engine on and stores it as the
    // selection (HearSelection::makeExclusive).  Callers serialise it (the
    // transfer passes call it under the list mutex).
    bool makeHearExclusive(RegistryCore& core) override;
    // `processor` names one of the three band-split processors by section.
    void setDefaultCrossovers(ParamList& list, bool useFixedTables, const char* processor) override;
    void updateDependents(ParamList&, RegistryCore&) override {}
    // `how` non-zero: applied even when the state did not change.
    void applyPasswordLock(ParamList& list, RegistryCore& core, int32_t how) override {
        list.applyPasswordLock(core, how != 0);
    }

    // Replaces the rules of one pass over one section (the table must
    // outlive the passes).
    void setRules(WalkPass pass, int section, RuleTable rules);
    RuleTable rules(WalkPass pass, int section) const;

private:
    ProcessingEngine* engine_;
    RuleTable rules_[kWalkPassCount][ParamList::kSectionCount];
    SectionWalk walk_;
};

// The name the callers of the first layout passes know.
using BasicLayout = ListLayout;

}  // namespace brevant
