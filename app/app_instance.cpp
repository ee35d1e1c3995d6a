#include "app/app_instance.h"

#include <cfenv>
#include <exception>
#include <string>

#include "app/instance_edits.h"
#include "catalogue/binding/display_binding.h"
#include "catalogue/binding/noise_profile_transfer.h"
#include "core/host/soundcard_hooks.h"
#include "core/teardown_bounds.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/noise_profiles.h"
#include "params/string_params.h"
#include "platform/log/error_state.h"
#include "presets/preset_selector.h"
#if BREVANT_HAVE_ALSA
#include "core/devices/alsa_wave_devices.h"
#endif

namespace brevant {

namespace {

// The registry of an instance without a catalogue yet: no elements.
class EmptyCatalogue : public CatalogueBuilder {
public:
    void createConfigurationSection(ParamList&, RegistryCore&, int32_t&, int32_t&) override {}
    void createProcessingSection(ParamList&, RegistryCore&, int32_t&, int32_t&) override {}
    void createBandsSection(ParamList&, RegistryCore&, int32_t&, int32_t&) override {}
    void createBottomBarSection(ParamList&, RegistryCore&, int32_t&, int32_t&) override {}
};

void report(const char* what, const char* detail) {
    std::string text = what;
    if (detail && detail[0]) text += std::string(": ") + detail;
    set_last_message_text(text.c_str());
    flag_error();
}

// The UECP upkeep as the instance owns it, with the hooks that run it.
class UecpSlot : public InstanceServer {
public:
    UecpSlot(UecpLink& link, RdsData& rds) : upkeep(link, rds), hooks(upkeep) {}
    UecpUpkeep upkeep;
    UecpHooks hooks;
};

// The web upkeep as the instance owns it.
class WebSlot : public InstanceServer {
public:
    WebSlot(const Relaxed<uint8_t>& enabled, const Relaxed<int32_t>& port) : upkeep(enabled, port) {}
    WebUpkeep upkeep;
};

// The elements of the web interface's settings.
constexpr int32_t kWebEnableElement = 524;
constexpr int32_t kWebAllowElement = 4121;

// The control thread's hooks: both servers (web first), then the sound-card
// slots; the audio thread's sound-card hooks.
class ServerHooks : public HostBlockHooks {
public:
    explicit ServerHooks(AppInstance& app) : app_(app), cards_(*app.core()) {}
    void attachHost(HostInterface* host) override {
        cards_.attachHost(host);
        app_.steps().attachHost(host);
    }
    void wakeDisplayThread() override { app_.steps().wakeDisplayThread(false); }
    void updateServers() override {
        if (WebUpkeep* w = app_.webUpkeep()) {
            w->updateServers();
            w->upkeep();
        }
        if (UecpUpkeep* u = app_.uecpUpkeep()) {
            u->updateServers();
            u->upkeep();
        }
    }
    void wakeServers(float, AffinitySetting placement) override {
        if (WebUpkeep* w = app_.webUpkeep()) {
            w->setPlacement(placement);
            w->blockDone();
        }
        if (UecpUpkeep* u = app_.uecpUpkeep()) u->setPlacement(placement);
    }
    void pollSoundcards() override { cards_.pollSoundcards(); }
    void restartDevices() override { cards_.restartDevices(); }
    bool feed_rate_statistics(float rate, int frames) override {
        return cards_.feed_rate_statistics(rate, frames);
    }
    void processSampleResampled(float* sample, float rate, bool apply, int channel) override {
        cards_.processSampleResampled(sample, rate, apply, channel);
    }
    void readResamplerStatus(float (&values)[2], int32_t (&counts)[3]) override {
        cards_.readResamplerStatus(values, counts);
    }
    bool takeRestartNotice() override { return cards_.takeRestartNotice(); }
    void clearRestartCounters() override { cards_.clearRestartCounters(); }

private:
    AppInstance& app_;
    SoundcardHooks cards_;
};

// The device lists of the core's sound-card set.
class SlotSoundCards : public SoundCardList {
public:
    SlotSoundCards(const SoundcardSet& cards, const SoundCardList* drivers)
        : cards_(cards), drivers_(drivers) {}
    int32_t sound_card_count(int32_t direction) const override {
        if (direction == 2) return drivers_ ? drivers_->sound_card_count(2) : -1;
        return cards_.sound_card_count(direction);
    }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        if (direction == 2) return drivers_ ? drivers_->sound_card_name(2, device) : std::string();
        return cards_.sound_card_name(direction, device);
    }

private:
    const SoundcardSet& cards_;
    const SoundCardList* drivers_;
};

}  // namespace

AppInstance::AppInstance(InstanceSteps* steps)
    : edits_(std::make_unique<InstanceEdits>(*this)), steps_(steps ? steps : &defaultSteps_) {}

AppInstance::~AppInstance() {
    if (started_.load() && !shutdownRan_) shutdown();
    webServer.reset();
    uecpServer.reset();
    if (keepEngine_) (void)params_.release();
    params_.reset();
    // A core still held here is one that could not be freed safely: kept.
    (void)core_.release();
}

bool AppInstance::start_instance(const HostWindow& window) {
    // A running instance (or one whose engine a stop had to keep) is not
    // started over: its servers still use its core and registry.
    if (core_ || params_) {
        report("Instance start failed", "the instance is running");
        return false;
    }
    shutdownRan_ = false;
    keepEngine_ = false;
    instanceSwitch_ = true;
    instanceMutex_ = std::make_unique<TimedMutex>();
    closing_ = false;
    started_ = false;

    // Every floating-point exception masked on the starting thread.
    std::feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);

    bool failed = false;
    std::string cause;
    try {
        start();
    } catch (const std::exception& e) {
        cause = e.what();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed || !core_ || !params_) {
        // Nothing of a failed start stays: the host gets no instance.
        try {
            steps_->releaseGui(*this);
        } catch (...) {
        }
        webServer.reset();
        uecpServer.reset();
        params_.reset();
        core_.reset();
        soundCardList_.reset();
        // Reported after the teardown, so that the cause stays the message
        // shown even when an engine thread was slow to end.
        if (failed) report("Instance start failed", cause.c_str());
        return false;
    }

    try {
        steps_->create_main_window(*this, window, 0);
    } catch (const std::exception& e) {
        report("Main window not created", e.what());
    } catch (...) {
        report("Main window not created", nullptr);
    }

    shuttingDown_ = false;
    started_ = true;
    core_->config.saveSettingsOnClose = 1;
    return true;
}

void AppInstance::start() {
    core_ = ProcessorCore::create(steps_->coreOptions());
#if BREVANT_HAVE_ALSA
    if (!devices_) devices_ = std::make_unique<AlsaDeviceList>();
#endif
    core_->soundcards.setDeviceSource(devices_.get());
    core_->soundcards.setStreamSource(streams_);
    soundCardList_ = std::make_unique<SlotSoundCards>(core_->soundcards, drivers_);
    EmptyCatalogue none;
    CatalogueBuilder* catalogue = steps_->catalogue();
    RegistryCore& registry = *this;
    params_ = std::make_unique<ParamList>(registry, catalogue ? *catalogue : none, steps_->passes());
    edits_->makeLoginGate(*params_);
    steps_->loadInterfaceResources(*this);
    steps_->applyInitialSettings(*this);
    restorePresetSelection();
    if (core_->uecpLink && core_->rds) {
        auto slot = std::make_unique<UecpSlot>(*core_->uecpLink, *core_->rds);
        slot->upkeep.setIniPath(core_->iniPath);
        uecpServer = std::move(slot);
    }
    steps_->startServers(*this);
    // The web slot after the steps' servers: a server the steps made stays.
    if (!webServer && params_->find(kWebEnableElement) != nullptr) {
        auto slot = std::make_unique<WebSlot>(core_->config.webEnabled, core_->config.webRemotePort);
        slot->upkeep.setIniPath(core_->iniPath);
        ParamList* params = params_.get();
        slot->upkeep.setParamList(params);
        slot->upkeep.setEditHost(edits_.get());
        slot->upkeep.setAllowReader([params](char* out, size_t capacity) -> size_t {
            if (auto* text = dynamic_cast<PString*>(params->find(kWebAllowElement)))
                return text->copyText(out, capacity);
            return static_cast<size_t>(std::snprintf(out, capacity, "%s", kDefaultAllowList));
        });
        webServer = std::move(slot);
    }
    serverHooks_ = std::make_unique<ServerHooks>(*this);
    // The servers the settings ask for, before the first block.
    updateServers();
    if (WebUpkeep* w = webUpkeep()) w->upkeep();
    if (UecpUpkeep* u = uecpUpkeep()) u->upkeep();
}

void AppInstance::restorePresetSelection() {
    PresetMenu* menu = steps_->presetMenu();
    auto* preset = dynamic_cast<PEnum*>(params_->find(kPresetElement));
    auto* active = dynamic_cast<PInt*>(params_->find(kPresetActiveElement));
    if (menu == nullptr || preset == nullptr || active == nullptr || active->getValue() < 0) return;
    // The Preset list opens where the saved settings left it.
    const ListLock lock(params_->listMutex());
    edits_->presetSelector().restoreSelection(static_cast<int32_t>(active->getValue()), *params_, *menu,
                                              *preset);
}

void AppInstance::updateServers() {
    if (WebUpkeep* w = webUpkeep()) w->updateServers();
    if (UecpUpkeep* u = uecpUpkeep()) u->updateServers();
}

HostBlockHooks* AppInstance::serverHooks() {
    return serverHooks_.get();
}

const SoundCardList& AppInstance::soundCards() const {
    return soundCardList_ ? *soundCardList_ : RegistryCore::soundCards();
}

WebUpkeep* AppInstance::webUpkeep() {
    auto* slot = dynamic_cast<WebSlot*>(webServer.get());
    return slot ? &slot->upkeep : nullptr;
}

UecpUpkeep* AppInstance::uecpUpkeep() {
    auto* slot = dynamic_cast<UecpSlot*>(uecpServer.get());
    return slot ? &slot->upkeep : nullptr;
}

void AppInstance::shutdown() {
    shutdownRan_ = true;
    shuttingDown_ = true;
    // No block may be in progress while the servers, the registry and the
    // core go: the block driver wakes the servers and reads the core.
    const bool idle = !core_ || core_->blockGate().closeAndWait(kBlockDrainMs);
    try {
        closeWindows(true);
        if (core_ && core_->analysis) core_->analysis->windowOpen = 0;
        steps_->releaseGui(*this);
        if (!idle) {
            report("Instance stop: a block is still in progress; the engine is kept", nullptr);
        } else if (steps_->windowThreadsLeft()) {
            // The display thread still reads them (its message is stored).
            keepEngine_ = true;
        } else {
            webServer.reset();
            uecpServer.reset();
            params_.reset();
            displayBinding_.reset();
            displaysWanted_ = false;
            if (core_) {
                ProcessorCore* core = core_.release();
                if (!ProcessorCore::destroy(core)) report("Instance stop: the engine is kept", nullptr);
            }
            soundCardList_.reset();
        }
    } catch (const std::exception& e) {
        report("Instance stop failed", e.what());
    } catch (...) {
        report("Instance stop failed", nullptr);
    }
    instanceMutex_.reset();
}

bool AppInstance::wantDisplays() {
    const std::lock_guard<std::mutex> lock(displaysMutex_);
    if (displaysWanted_.load()) return true;
    if (!core_ || !params_) return false;
    if (!core_->history.keepTracks()) return false;
    if (CoreFeeds* feeds = core_->feeds()) feeds->ensureActivitySlots();
    if (core_->analysis) core_->analysis->attachReaders();
    displayBinding_ = std::make_unique<DisplayBinding>(*core_);
    displayBinding_->bind(*params_);
    displaysWanted_ = true;
    return true;
}

void AppInstance::closeWindows(bool destroy) {
    closing_ = true;
    try {
        steps_->closeWindows(*this, destroy);
    } catch (...) {
        closing_ = false;
        throw;
    }
    closing_ = false;
}

NoiseProfileStore* AppInstance::noiseProfiles() {
    if (!core_) return nullptr;
    if (!profiles_) profiles_ = std::make_unique<NoiseProfileStore>();
    noiseProfilesFromCore(*core_, *profiles_);
    return profiles_.get();
}

void AppInstance::noiseProfilesLoaded() {
    if (!core_ || !profiles_) return;
    noiseProfilesToCore(*profiles_, *core_);
    // Every use takes the store through noiseProfiles, which refreshes it
    // from the core first: a store holding nothing else goes, and the next
    // noiseProfiles call makes it again.
    noiseProfilesFromCore(*core_, *profiles_);
    if (noiseProfilesOnlyFromCore(*core_, *profiles_)) profiles_.reset();
}

std::string AppInstance::moduleFolder() const {
    if (!core_) return std::string();
    const std::string path = core_->config.moduleFileName;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string AppInstance::profileFolder() const {
    return core_ ? std::string(core_->config.profileCopy) : std::string();
}

}  // namespace brevant
