#include "app/instance_edits.h"

#include "app/app_instance.h"

namespace brevant {

RegistryCore& InstanceEdits::registry() {
    return app_.registry();
}

void InstanceEdits::storeEdit() {
    if (EditStoreHook* hook = store_.load(std::memory_order_acquire)) hook->storeWebEdit();
}

bool InstanceEdits::choosePreset(int32_t /*value*/) {
    return false;
}

void InstanceEdits::refreshWindow(bool force) {
    refreshes_.fetch_add(1, std::memory_order_acq_rel);
    if (force) forced_.fetch_add(1, std::memory_order_acq_rel);
    if (WindowRefresh* window = window_.load(std::memory_order_acquire)) window->refresh(force);
}

}  // namespace brevant
