// What the plug-in adds to an instance's start: the steps of the plug-in
// flavour (its catalogue bound to the instance's core, its settings file,
// the saves at the editor's close and at the stop); and the hooks of the
// host interface's control thread, which run the servers' upkeep and the
// store passes of host parameter writes handed over from the audio thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "core/host/host_hooks.h"

namespace brevant::vst_host {

class PluginSteps final : public FlavourSteps {
public:
    PluginSteps() : FlavourSteps(Flavour::kPlugin) {}

    // The host hands over no multiplex, and the editor has no window yet:
    // the display histories, the monitor rings, the converters' resampling
    // filters and the host-rate and oversampled blocks' window tables are
    // made when needed.
    CoreOptions coreOptions() override {
        CoreOptions options{chain()};
        options.displayHistories = false;
        options.receivedMultiplex = false;
        options.frameworkB.monitorRingsOnDemand = true;
        options.frameworkB.resamplingOnDemand = true;  // 44.1 and 48 kHz need no filters
        options.frameworkB.hostWindowsOnDemand = true;
        options.hostChannels = 2;  // the blocks are stereo
        return options;
    }
};

// The instance's server hooks (may be null) with the pending store pass run
// after the servers' upkeep of every block.
class ControlHooks final : public HostBlockHooks {
public:
    ControlHooks(HostBlockHooks* servers, std::function<void()> store)
        : servers_(servers != nullptr ? servers : &none_), store_(std::move(store)) {}

    void updateServers() override {
        servers_->updateServers();
        store_();
    }
    void wakeServers(float latency, AffinitySetting placement) override {
        servers_->wakeServers(latency, placement);
    }
    void attachHost(HostInterface* host) override { servers_->attachHost(host); }
    void pollSoundcards() override { servers_->pollSoundcards(); }
    void restartDevices() override { servers_->restartDevices(); }
    bool feed_rate_statistics(float rate, int frames) override {
        return servers_->feed_rate_statistics(rate, frames);
    }
    void processSampleResampled(float* sample, float rate, bool apply, int channel) override {
        servers_->processSampleResampled(sample, rate, apply, channel);
    }
    void readResamplerStatus(float (&values)[2], int32_t (&counts)[3]) override {
        servers_->readResamplerStatus(values, counts);
    }
    void generateScaFrame(const float* frame, int steps) override {
        servers_->generateScaFrame(frame, steps);
    }
    void wakeDisplayThread() override {
        displayWakes.fetch_add(1, std::memory_order_relaxed);
        servers_->wakeDisplayThread();
    }
    bool displayHidden() override { return servers_->displayHidden(); }
    bool takeRestartNotice() override { return servers_->takeRestartNotice(); }
    void clearRestartCounters() override { servers_->clearRestartCounters(); }

    // Wakes asked for so far.
    std::atomic<int64_t> displayWakes{0};

private:
    HostBlockHooks none_;
    HostBlockHooks* servers_;
    std::function<void()> store_;
};

}  // namespace brevant::vst_host
