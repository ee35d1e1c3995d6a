// The engine view of the interface over an application instance: the
// window's settings from the parameter list and the display's passes.
#pragma once

#include "app/app_instance.h"
#include "app/instance_edits.h"
#include "catalogue/mode_rules.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "ui/engine_view.h"

namespace brevant {

// The view offers one ring more than the analysis set holds: the composite display takes the last
// index.
static_assert(AnalysisSet::kRings + 1 == ui::EngineView::kHistoryRings);

// Core, list and analysis set are looked up through app_ on each call and not kept, since they are
// null before the start and can go at shutdown. Each query therefore has an answer for a missing
// engine.
class AppEngineView final : public ui::EngineView {
public:
    explicit AppEngineView(AppInstance& app) : app_(app) {}

    bool bypass() const override { return switchOn(kBypassProcessing); }
    bool scopesHalfHeight() const override {
        ProcessorCore* core = app_.core();
        return core != nullptr && core->analysis && core->analysis->halfHeightScopes.load() != 0;
    }
    // Indexes 0 to kRings - 1 give the analysis rings and kRings itself the composite display,
    // which is why the range check uses > and not >=. Other indexes, or no analysis set, give
    // null.
    OldSamples* historyRing(int index) override {
        ProcessorCore* core = app_.core();
        if (core == nullptr || !core->analysis || index < 0 || index > AnalysisSet::kRings) return nullptr;
        AnalysisSet& a = *core->analysis;
        return index < AnalysisSet::kRings ? &a.ring(index) : &a.compositeDisplay();
    }
    // Without a parameter list there is nothing to lock, so the answer is unlocked.
    bool unlocked() const override {
        const ParamList* list = app_.params();
        return list == nullptr || list->configUnlocked();
    }
    bool applyModeRules(ParamList& list) override {
        return catalogue::applyModeRules(list, app_.registry(), switchOn(kFmTransmitter));
    }
    void updateLayout(ParamList& list) override { list.updateLayout(app_.registry()); }
    // The preset chooser's options from the instance's persistent menu.
    void buildPresetOptions(Param& p) override {
        ParamList* list = app_.params();
        PresetMenu* menu = app_.steps().presetMenu();
        auto* element = dynamic_cast<PEnum*>(&p);
        // All three are needed; if one is missing, or the parameter is not a PEnum, its options
        // stay as they are.
        if (list != nullptr && menu != nullptr && element != nullptr)
            app_.edits().presetSelector().buildOptions(*list, *menu, *element);
    }
    void endModeUpdate(ParamList& list) override { catalogue::endModeUpdate(list); }

    // False also when there is no analysis set to take the command.
    bool queueCommand(int32_t code) override {
        AnalysisSet* a = analysis();
        return a != nullptr && a->queueCommand(code);
    }
    bool queueButtonCommand(int32_t id) override {
        AnalysisSet* a = analysis();
        return a != nullptr && a->queueButtonCommand(id);
    }
    // The store waits for afterCommit when the host stores the edits.
    void commit(ParamList& list) override {
        // The layout and the dependent elements are brought up to date before the values go to the
        // engine, so that the store sees the settled list.
        RegistryCore& core = app_.registry();
        list.relayout(core);
        list.updateDependents(core, false);
        if (app_.edits().storesEdits()) {
            // A flag and not a count: several commits before one afterCommit lead to a single
            // storeEdit.
            storePending_ = true;
        } else {
            list.storeToEngine(core);
        }
    }
    void afterCommit() override {
        if (storePending_) app_.edits().storeEdit();
        storePending_ = false;
    }
    int32_t virtualMachine() const override {
        const AnalysisSet* a = analysis();
        return a != nullptr ? a->virtualMachine.load() : 0;
    }
    void setVirtualMachine(int32_t state) override {
        if (AnalysisSet* a = analysis()) a->virtualMachine = state;
    }
    // Help needs the tooltips switched on and language 0; any other language turns it off.
    bool hoverHelpEnabled() const override {
        const AnalysisSet* a = analysis();
        return a != nullptr && a->tooltips.load() != 0 && a->language.load() == 0;
    }

private:
    static constexpr int32_t kBypassProcessing = 237;
    static constexpr int32_t kFmTransmitter = 109;

    // An unknown id, a missing list or an element of another type reads as off. The type test must
    // come before the static_cast, which checks nothing itself.
    bool switchOn(int32_t id) const {
        const ParamList* list = app_.params();
        const Param* p = list != nullptr ? list->find(id) : nullptr;
        return p != nullptr && p->getType() == kTypeBool && static_cast<const PBool*>(p)->isOnAndActive();
    }

    AnalysisSet* analysis() const {
        ProcessorCore* core = app_.core();
        return core != nullptr ? core->analysis.get() : nullptr;
    }

    AppInstance& app_;
    bool storePending_ = false;
};

}  // namespace brevant
