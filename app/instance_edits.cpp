/*
 * Passes edits from the web side into the running instance: stores, preset choices, button
 * commands, ring reads and repaints. While a store hook is expected but not yet set, a store or
 * preset choice is only noted under storeLock_, and setStoreHook replays it. Presets are applied
 * outside storeLock_ but under the list mutex.
 */
#include "app/instance_edits.h"

#include <memory>
#include <utility>

#include "app/app_instance.h"
#include "core/analysis_set.h"
#include "core/processor_core.h"
#include "params/param_list.h"

namespace brevant {

RegistryCore& InstanceEdits::registry() {
    return app_.registry();
}

void InstanceEdits::setStoreHook(EditStoreHook* hook) {
    bool preset = false;
    int32_t value = 0;
    {
        const std::lock_guard<std::mutex> lock(storeLock_);
        store_.store(hook, std::memory_order_release);
        // Clearing the hook also ends the expectation, so later preset choices apply at once
        // instead of waiting.
        if (hook == nullptr) {
            expected_.store(false, std::memory_order_release);
            presetWaiting_ = false;
            return;
        }
        // The flag keeps no count: several edits before the hook came cause one store.
        if (std::exchange(storeWaiting_, false)) hook->storeWebEdit();
        preset = std::exchange(presetWaiting_, false);
        value = waitingPreset_;
    }
    // Outside the lock: the preset's own store comes back through it.
    if (preset) (void)applyPreset(value);
}

void InstanceEdits::storeEdit() {
    const std::lock_guard<std::mutex> lock(storeLock_);
    // Called with storeLock_ held, so setStoreHook(nullptr) returns only after a running store has
    // ended.
    if (EditStoreHook* hook = store_.load(std::memory_order_acquire))
        hook->storeWebEdit();
    else
        storeWaiting_ = expected_.load(std::memory_order_acquire);
}

bool InstanceEdits::hasPresets() {
    return app_.steps().presetMenu() != nullptr && app_.steps().presetTarget() != nullptr;
}

bool InstanceEdits::choosePreset(int32_t value) {
    {
        const std::lock_guard<std::mutex> lock(storeLock_);
        if (expected_.load(std::memory_order_acquire) && store_.load(std::memory_order_acquire) == nullptr) {
            // The instance is still starting: the last choice applies when
            // it is whole.
            presetWaiting_ = true;
            // A later choice replaces this one: 3 and then 7 applies 7 alone. True means accepted,
            // not yet applied.
            waitingPreset_ = value;
            return true;
        }
    }
    return applyPreset(value);
}

bool InstanceEdits::applyPreset(int32_t value) {
    ParamList* list = app_.params();
    PresetMenu* menu = app_.steps().presetMenu();
    PresetCore* target = app_.steps().presetTarget();
    auto* preset = list != nullptr ? dynamic_cast<PEnum*>(list->find(kPresetElement)) : nullptr;
    if (menu == nullptr || target == nullptr || preset == nullptr) return false;
    // Held until return, so the recent slots, the menu rebuilt from them and the selector's state
    // stay consistent.
    const ListLock lock(list->listMutex());
    // The recent group as the elements hold it now.
    const auto recent = std::make_unique<RecentList>();
    readRecentSlots(*list, recent->slots);
    menu->rebuildRecentPresets(recent->slots);
    return selector_.choose(value, *list, *menu, *target, *preset).acted;
}

bool InstanceEdits::wantDisplays() {
    return app_.wantDisplays();
}

bool InstanceEdits::queueButtonCommand(int32_t id) {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->queueButtonCommand(id);
}

void InstanceEdits::beginRingReads(int slot) {
    ProcessorCore* core = app_.core();
    if (core == nullptr || !core->analysis) return;
    core->analysis->beginReads(slot);
}

void InstanceEdits::refreshWindow(bool force) {
    // Counted even without a window; refresh(false) then refresh(true) gives 2 here and 1 forced.
    refreshes_.fetch_add(1, std::memory_order_acq_rel);
    if (force) forced_.fetch_add(1, std::memory_order_acq_rel);
    if (WindowRefresh* window = window_.load(std::memory_order_acquire)) window->refresh(force);
}

}  // namespace brevant
