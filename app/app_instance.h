// AppInstance: one per plug-in instance or stand-alone process.  It owns the
// instance mutex, the ProcessorCore, the ParamList and the servers, and runs
// the start and the stop in their fixed orders.  What later layers add to
// the start (the catalogue, the user interface's resources and preset menu,
// the initial settings, the servers, the main window) and to the stop
// (closing the windows, releasing the user interface) are the steps of an
// InstanceSteps object; the default steps add the processing chain only.
//
// Threads: start_instance, shutdown and the destructor run on the host's
// thread (the thread that creates or destroys the effect, or the main
// thread).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/processor_core.h"
#include "core/uecp/uecp_upkeep.h"
#include "params/param_list.h"
#include "params/registry_services.h"
#include "platform/threads/events.h"
#include "remote/web_upkeep.h"

namespace brevant {

class AppInstance;
class DisplayBinding;
class HostInterface;
class InstanceEdits;
class PresetCore;
class PresetMenu;

// The window the instance lives in: the plug-in editor's parent, or none.
struct HostWindow {
    void* handle = nullptr;
};

// A server the instance owns (web remote, UECP); its destructor stops it.
class InstanceServer {
public:
    virtual ~InstanceServer() = default;
};

class InstanceSteps {
public:
    virtual ~InstanceSteps() = default;
    // The processing chain of the core.
    virtual ChainFactory chain() { return processingChainFactory(); }
    // The core's options: its chain and what the host has no reader for.
    virtual CoreOptions coreOptions() { return CoreOptions{chain()}; }
    // The four catalogue builders; null: an empty registry.
    virtual CatalogueBuilder* catalogue() { return nullptr; }
    virtual RegistryPasses* passes() { return nullptr; }
    // Images, fonts and the preset menu.
    virtual void loadInterfaceResources(AppInstance&) {}
    // The instance's last settings, or the generic factory preset 0x1007
    // followed by a load from the engine.
    virtual void applyInitialSettings(AppInstance&) {}
    // The web remote and UECP servers when their settings are on.
    virtual void startServers(AppInstance&) {}
    // The main window and its "Display VU Meters" thread.
    virtual void create_main_window(AppInstance&, const HostWindow&, int) {}
    // Stops the display thread, saves pending settings, hides (and with
    // `destroy` destroys) the windows.
    virtual void closeWindows(AppInstance&, bool /*destroy*/) {}
    virtual void releaseGui(AppInstance&) {}
    // The display thread's wake (any thread, the audio thread included).
    virtual void wakeDisplayThread(bool /*force*/) {}
    // The block interface that keeps the refresh credit (null: it goes).
    virtual void attachHost(HostInterface*) {}
    // A thread of the windows did not end at the stop: the engine and the
    // registry it reads are kept.
    virtual bool windowThreadsLeft() const { return false; }
    // The persistent preset menu and the preset application's view of the
    // core (null: no preset choices).
    virtual PresetMenu* presetMenu() { return nullptr; }
    virtual PresetCore* presetTarget() { return nullptr; }
};

class AppInstance final : private RegistryCore {
public:
    // `steps` (may be null: the default steps) must outlive the instance.
    explicit AppInstance(InstanceSteps* steps = nullptr);
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    // Builds the core, the registry and what the steps add.  False when
    // that failed: the failure is the stored last message (flagged), the
    // instance is not started and holds no core; the host must not use it.
    // A started instance is started again only after its shutdown.
    bool start_instance(const HostWindow& window);
    // The low-latency drivers the registry offers (direction 2 of `drivers`;
    // the stand-alone program's, given before the start; it must outlive
    // the instance's list).
    void setDriverList(const SoundCardList* drivers) { drivers_ = drivers; }
    // What the window's "Open ASIO Control Panel" does (the stand-alone
    // program's driver; given before the start; none: nothing).
    void setControlPanel(std::function<void()> open) { controlPanel_ = std::move(open); }
    // The command that starts this program (its autostart entry; the
    // stand-alone program's, given before the start; empty: none).
    void setStartCommand(std::vector<std::string> command) { startCommand_ = std::move(command); }
    const std::vector<std::string>& startCommand() const { return startCommand_; }
    void openControlPanel() const {
        if (controlPanel_) controlPanel_();
    }
    // The stream devices of the sound-card slots (the stand-alone
    // program's, given before the start; it must outlive the instance).
    void setStreamSource(StreamDeviceSource* streams) { streams_ = streams; }
    // Stops the instance and deletes what it owns, in order.  Waits
    // (bounded) for a block in progress first; if one stays, the objects it
    // uses are kept.
    void shutdown();
    // The steps' closeWindows with `closing` set: the plug-in editor's close
    // (without destroy) and the stop (with it).
    void closeWindows(bool destroy);

    bool started() const { return started_.load(); }
    bool shuttingDown() const { return shuttingDown_.load(); }
    bool closing() const { return closing_.load(); }
    ProcessorCore* core() { return core_.get(); }
    ParamList* params() { return params_.get(); }
    // The display data: the history set's tracks, the rings' readers and
    // the display elements bound to them.  Once per instance (later calls
    // return at once), off the audio thread, before the first read: the
    // editor's open, the window's set-up and the web remote's first
    // live-data request call it.  False before the start or when the
    // tracks found no memory (the meters then stay unbound).
    bool wantDisplays();
    bool displaysWanted() const { return displaysWanted_.load(); }

    // The registry's view of the instance, for the passes a host runs.
    RegistryCore& registry() { return *this; }
    // Null before start_instance and after shutdown.
    TimedMutex* instanceMutex() { return instanceMutex_.get(); }

    // ---- servers ----------------------------------------------------------------
    // Hands the web and UECP settings' wanted states (enabled, port) to the
    // upkeeps, web first; cheap enough for the start of every host block (no allocation,
    // no system call).
    void updateServers();
    // The hooks a host interface gives its control thread: they make the
    // servers follow what updateServers handed over and place their threads,
    // and poll and restart the sound-card slots.  Null before start_instance.
    HostBlockHooks* serverHooks();
    // Null before start_instance and after shutdown.
    UecpUpkeep* uecpUpkeep();
    // Null also when the registry has no "Enable web interface".
    WebUpkeep* webUpkeep();
    // The web edits' view of the instance (from the construction on).
    InstanceEdits& edits() { return *edits_; }
    InstanceSteps& steps() { return *steps_; }

    // Set after every host parameter write and every report to the host;
    // the main window clears it and loads the pages from the engine before
    // its next mouse input.
    std::atomic<bool> hostChangedParams{false};
    // The last settings load upgraded an old preset's clipping (the
    // "Preset upgrade warning: Advanced Clipper" follows it).
    bool presetUpgraded() const { return presetUpgraded_.load(std::memory_order_relaxed); }

    // The web server's upkeep (and through it the server); the allow-list
    // is the "Whitelist" element's text.
    std::unique_ptr<InstanceServer> webServer;
    // The UECP server's upkeep (and through it the server); the peer
    // allow-list comes from the instance's ini file.
    std::unique_ptr<InstanceServer> uecpServer;

private:
    void start();
    // The stored "Preset active" reopens its group in the Preset list.
    void restorePresetSelection();
    // RegistryCore: the registry's view of the engine.
    std::string moduleFolder() const override;
    std::string profileFolder() const override;
    void setUpgradeWarning(bool on) override { presetUpgraded_.store(on, std::memory_order_relaxed); }
    // The core's noise-profile store, refreshed from the noise remover; a
    // load's profiles go to the noise remover.
    NoiseProfileStore* noiseProfiles() override;
    void noiseProfilesLoaded() override;
    // The machine's devices (the core's sound-card set lists them).
    const SoundCardList& soundCards() const override;

    std::unique_ptr<InstanceEdits> edits_;
    // Both servers' upkeep for the host interface's control thread.
    std::unique_ptr<HostBlockHooks> serverHooks_;
    // The machine's wave devices (none without ALSA); outlives the core.
    std::unique_ptr<WaveDeviceSource> devices_;
    std::unique_ptr<SoundCardList> soundCardList_;
    const SoundCardList* drivers_ = nullptr;
    std::function<void()> controlPanel_;
    std::vector<std::string> startCommand_;
    StreamDeviceSource* streams_ = nullptr;
    InstanceSteps defaultSteps_;
    InstanceSteps* steps_;
    std::unique_ptr<TimedMutex> instanceMutex_;
    CorePtr core_;
    std::unique_ptr<NoiseProfileStore> profiles_;
    std::unique_ptr<ParamList> params_;
    std::atomic<bool> started_{false};
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> closing_{false};
    std::mutex displaysMutex_;  // serialises wantDisplays
    std::atomic<bool> displaysWanted_{false};
    std::atomic<bool> presetUpgraded_{false};
    std::unique_ptr<DisplayBinding> displayBinding_;
    bool instanceSwitch_ = false;
    bool shutdownRan_ = false;
    // A window thread left running reads the registry and the core.
    bool keepEngine_ = false;
};

}  // namespace brevant
