// The instance's side of the web edits: the registry the passes run with,
// the store a host interface runs for them (the plug-in's store hook: the
// engine's published settings, the latency, the host's reports and the
// settings' changed mark), the preset choices and the main window's
// repaint after a reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "params/login_gate.h"
#include "presets/preset_selector.h"
#include "remote/assignments.h"

namespace brevant {

class AppInstance;

// What a host interface runs after a web edit (off the audio thread, the
// list mutex free).
class EditStoreHook {
public:
    virtual void storeWebEdit() = 0;

protected:
    ~EditStoreHook() = default;
};

// The window's refresh (none while no main window exists).
class WindowRefresh {
public:
    virtual void refresh(bool force) = 0;

protected:
    ~WindowRefresh() = default;
};

class InstanceEdits final : public RemoteEditHost {
public:
    explicit InstanceEdits(AppInstance& app) : app_(app) {}

    // The host interface's store (null: the edit's own store pass).  The
    // hook must outlive the servers, or be cleared first.
    // An edit stored before the hook is given (while the host interface is
    // made) runs the hook's store when it comes, and so does a preset chosen
    // then (the instance is not whole before it: its last steps read the
    // engine the preset writes).
    void setStoreHook(EditStoreHook* hook);
    // A host interface will give a store hook: edits store through it from
    // the start (those before it when it comes).
    void expectStoreHook() { expected_.store(true, std::memory_order_release); }
    void setWindowRefresh(WindowRefresh* refresh) { window_.store(refresh, std::memory_order_release); }
    // Repaints asked for, and those with force set.
    int64_t refreshes() const { return refreshes_.load(std::memory_order_acquire); }
    int64_t forcedRefreshes() const { return forced_.load(std::memory_order_acquire); }

    RegistryCore& registry() override;
    bool storesEdits() override {
        return expected_.load(std::memory_order_acquire) || store_.load(std::memory_order_acquire) != nullptr;
    }
    void storeEdit() override;
    bool hasPresets() override;
    bool choosePreset(int32_t value) override;
    void refreshWindow(bool force) override;
    // The log-in every caller of the instance shares (made with the list).
    LoginGate* loginGate() override { return gate_.get(); }
    bool wantDisplays() override;
    bool queueButtonCommand(int32_t id) override;
    void beginRingReads(int slot) override;
    void makeLoginGate(ParamList& list) { gate_ = std::make_unique<LoginGate>(list); }
    // The Preset list's state, which the main window shares (callers hold
    // the list mutex).
    PresetSelector& presetSelector() { return selector_; }

private:
    bool applyPreset(int32_t value);

    std::unique_ptr<LoginGate> gate_;
    PresetSelector selector_;
    AppInstance& app_;
    std::mutex storeLock_;  // the hook against its change; a store waiting for it
    std::atomic<EditStoreHook*> store_{nullptr};
    std::atomic<bool> expected_{false};
    bool storeWaiting_ = false;   // under storeLock_
    bool presetWaiting_ = false;  // under storeLock_, with its value
    int32_t waitingPreset_ = 0;
    std::atomic<WindowRefresh*> window_{nullptr};
    std::atomic<int64_t> refreshes_{0};
    std::atomic<int64_t> forced_{0};
};

}  // namespace brevant
