// The start and stop steps of the plug-in and the stand-alone flavours: the
// catalogue of the flavour bound to the instance's core, the instance's
// settings file (or the start-up preset when there is none), the servers,
// and the saves when the windows close.
//
// Saving: every change of a setting (a host write, the window) counts up a
// generation; a close of the windows, and the stop, saves the whole list to
// the instance's settings file when the generation moved since the last
// save (and the start armed the saves).  A first start (no file yet) counts
// as a change, so its settings are written at the first close.
//
// Threads: everything but settingsChanged on the instance's thread (the
// host's user-interface thread or the main thread); settingsChanged on any
// thread, the audio thread included (it only counts).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_instance.h"
#include "app/core_catalogue.h"
#include "catalogue/configuration/configuration_section.h"
#include "params/param_list.h"
#include "params/settings_unread.h"
#include "presets/binding/core_preset_target.h"
#include "presets/preset_menu.h"
#include "ui/frame/gui_setup.h"
#include "ui/paint/gui_state.h"
#include "ui/window/display_thread.h"
#include "ui/window/instance_windows.h"
#include "ui/window/window_thread.h"

namespace brevant {

class PresetCore;
class InstancePainter;
class InstancePointer;
class InstanceMessages;
class RefreshCredit;

// ---- shared with the console program ---------------------------------------------------

// Resets the audio-and-FM scope, then reads the settings file `name` into the
// whole list (see ParamList::loadSettings for `print`, `found` and `read`).
bool loadSettingsFile(ParamList& list, RegistryCore& registry, const std::string& name, bool print = false,
                      size_t* found = nullptr, SettingsMap* read = nullptr);
// The generic factory preset 0x1007 of `menu`, without the closing load.
void applyStartPreset(PresetMenu& menu, ParamList& list, PresetCore& core);
// What a first start sets beside the start-up preset: the Declipper and
// Ravodud Urudezor 2 off, the final limiter's pre-amp at 0.8; stored to the
// engine over what it holds (the elements are loaded from it first).
void setFirstStartValues(ParamList& list, RegistryCore& registry);

// Why a settings file that was read held no setting: the file's form as its
// first bytes show it ("it is empty", "it is UTF-16 text, ...").
std::string whyNoSettings(const std::string& name);
// Why the settings file `name` could not be read: the system's reason, or
// that it is a folder or not a regular file (pipes and devices are not read).
std::string whyUnreadable(const std::string& name);

// ---- the steps ---------------------------------------------------------------------------

// Starts the servers an instance's settings ask for (the web remote); the
// stand-alone program and the tests give their own.
class ServerStarter {
public:
    virtual ~ServerStarter() = default;
    virtual void startServers(AppInstance&) {}
};

class FlavourSteps : public InstanceSteps {
public:
    // `servers` (may be null: none) must outlive the steps.
    explicit FlavourSteps(Flavour flavour, ServerStarter* servers = nullptr);
    ~FlavourSteps() override;

    // The instance whose core the catalogue binds (before its start).
    void bind(AppInstance* app) { app_ = app; }

    // The stand-alone program's core: two grid columns per worker and the
    // low-latency chain beside the first.
    CoreOptions coreOptions() override;
    CatalogueBuilder* catalogue() override;
    RegistryPasses* passes() override;
    void loadInterfaceResources(AppInstance& app) override;
    void applyInitialSettings(AppInstance& app) override;
    void startServers(AppInstance& app) override;
    // The windows over the display $DISPLAY names and the display thread;
    // none (and no thread) when no display answers.
    void create_main_window(AppInstance& app, const HostWindow& window, int) override;
    void closeWindows(AppInstance& app, bool destroy) override;
    void releaseGui(AppInstance& app) override;
    void wakeDisplayThread(bool force) override { display_.wake(force); }
    void attachHost(HostInterface* host) override;
    bool windowThreadsLeft() const override { return displayLeft_ || windowThreadLeft_; }

    // The windows (null without a display) and the display thread.
    ui::InstanceWindows* windows() { return windows_.get(); }
    ui::DisplayThread& displayThread() { return display_; }
    // The "GUI Event Handler" thread of the windows; its lock is the
    // windows' (take it, WindowCalls, for any call on them once it runs).
    ui::WindowThread& windowThread() { return windowThread_; }
    // The handler the window events go to after the windows' own handling
    // (pointer, keys, messages); set it before the start, it must outlive
    // the windows.  Null: none.
    void setWindowEventHandler(ui::WindowEventHandler* handler) { nextHandler_ = handler; }
    // Called on the window thread when the main window is asked to close
    // (the stand-alone program's quit); without one the window hides.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // The close warning's YES: the program ends where a close handler is set
    // (the plug-in has none).
    void requestClose() {
        if (closeHandler_) closeHandler_();
    }
    bool closeEndsProgram() const { return static_cast<bool>(closeHandler_); }
    // Called on the window thread at the end of every main-window message
    // (the plug-in's host learns the parameters the window changed); null:
    // none.  Clearing it waits for a call under way.
    void setWindowMessageHook(std::function<void()> hook);
    // The tray icon docked (its window) or removed (0): the display thread
    // paints its picture while the window is hidden.
    void trayIconChanged(unsigned long window);
    // The About window shown or hidden, or exposed: the display thread
    // paints its picture while it shows.
    void aboutShown(bool shown);
    void repaintAbout();
    void windowMessageHandled();
    // The main window made again: a child of `parent` (of `width` x
    // `height`, either below 1: the dialog's size), or top-level and
    // hidden for 0; the old one destroyed once no refresh paints it.
    // False (the old window kept) when it cannot be made.
    bool recreateMainDialog(AppInstance& app, unsigned long parent, int32_t width = 0, int32_t height = 0);
    // The stand-alone program's window at its start: shown unless it starts
    // in the tray.  After the block interface is made (painting writes the
    // engine's settings the interface's construction copies).
    void showStartWindow(AppInstance& app);
    // Shows the main window (mapped, raised, painted), or hides it.
    void showMainWindow(AppInstance& app, bool show);
    // The engine, the list and the windows exist: refreshes paint while the
    // window is shown.  Cleared for the length of a polled settings load.
    void setGuiReady(bool ready);
    bool guiReady() const;
    // The main window's client size as its configure events give it.
    void clientSize(int32_t& width, int32_t& height) const;
    // The kept window size (650 x 400 at construction, capped at creation).
    int32_t restoreWidth() const { return restoreWidth_; }
    int32_t restoreHeight() const { return restoreHeight_; }
    void setRestoreSize(int32_t width, int32_t height) { restoreWidth_ = width, restoreHeight_ = height; }
    bool blindMode() const { return blindMode_; }
    // Tests: the display refreshes count as active, each frame calling
    // `hook` (on the display thread) after its paint.
    void setPaintHookForTests(std::function<void()> hook);
    // Tests: the wait bound of the display thread's stop.
    void setDisplayStopBoundMs(int ms) { displayStopBoundMs_ = ms; }

    // A setting changed: the next close saves.
    void settingsChanged() { generation_.fetch_add(1, std::memory_order_acq_rel); }
    // Saves when a setting changed since the last save and the start armed
    // the saves.  False when a save was due and failed (the failure is the
    // last message; the next close tries again).
    bool saveIfChanged(AppInstance& app);
    bool saveDue() const {
        return generation_.load(std::memory_order_acquire) !=
               savedGeneration_.load(std::memory_order_acquire);
    }

    // The start found no settings file and applied the start-up preset.
    bool firstStart() const { return firstStart_; }
    // The start applied the start-up preset (no file, or one without settings).
    bool startPresetApplied() const { return presetApplied_; }
    int64_t saves() const { return saves_.load(std::memory_order_relaxed); }
    // The windows' interface state (not in the console flavour): the skin
    // and fonts, the frame state and the hover-help thread, from
    // loadInterfaceResources to releaseGui; null outside.  The frame buffer
    // is sized when a window paints.
    ui::GuiState* gui() { return gui_.get(); }
    ui::EditorInterface& editorInterface() { return editor_; }
    // The persistent preset menu (null before loadInterfaceResources).
    PresetMenu* presetMenu() override { return presetMenu_.get(); }
    // The preset choices' view of the core (made with the catalogue); a host
    // interface binds it (setHost) so that applications publish whole.
    CorePresetTarget* presetTarget() override { return presetTarget_.get(); }
    // Binds the preset target to a host interface (null: none).
    void bindPresetHost(HostInterface* host);

private:
    // Step by step, inside the guard of applyInitialSettings.
    void loadInitialSettings(AppInstance& app);
    // The window manager asks a window to close (window thread).
    void onCloseRequest(ui::InstanceWindows& windows, unsigned long id);

    Flavour flavour_;
    ServerStarter* servers_;
    AppInstance* app_ = nullptr;
    std::unique_ptr<CoreCatalogue> catalogue_;
    std::unique_ptr<PresetMenu> presetMenu_;
    std::unique_ptr<ui::GuiState> gui_;
    ui::EditorInterface editor_;
    std::unique_ptr<CorePresetTarget> presetTarget_;
    std::shared_ptr<ui::InstanceWindows> windows_;
    ui::WindowThread windowThread_;
    std::shared_ptr<ui::BasicWindowEvents> events_;
    ui::WindowEventHandler* nextHandler_ = nullptr;
    // Before the next handler on the window thread (the connection's: goes
    // before the windows).
    std::unique_ptr<InstancePointer> pointer_;
    std::unique_ptr<InstanceMessages> messages_;
    std::function<void()> closeHandler_;
    std::mutex messageHookMutex_;
    std::function<void()> messageHook_;
    bool windowThreadLeft_ = false;
    std::shared_ptr<RefreshCredit> credit_;
    std::shared_ptr<InstancePainter> painter_;
    std::function<void()> paintHook_;
    ui::DisplayThread display_;
    int displayStopBoundMs_ = ui::DisplayThread::kStopBoundMs;
    int32_t restoreWidth_ = 650, restoreHeight_ = 400;
    bool blindMode_ = false;
    bool displayLeft_ = false;
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> savedGeneration_{0};
    bool firstStart_ = false;
    bool presetApplied_ = false;
    std::atomic<int64_t> saves_{0};  // the window thread and the instance's close both save
};

}  // namespace brevant
