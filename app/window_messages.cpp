#include "app/window_messages.h"

#include "app/instance_steps.h"
#include "params/int_params.h"
#include "platform/log/error_state.h"
#include "ui/window/instance_windows.h"
#include "ui/window/window_thread.h"

namespace brevant {

namespace {

// "Auto-start with Windows".
constexpr int32_t kAutostartElement = 2799;
// The window threads' place in the core's CPU placement table.
constexpr size_t kGuiPlace = 61;
// The engine's copies of "Don't show warning on close" and of the Extreme
// Tweaker answer among the warning answers.
constexpr size_t kCloseAnswer = 11;
constexpr size_t kTweakerAnswer = 12;

}  // namespace

InstanceMessages::InstanceMessages(AppInstance& app, FlavourSteps& steps, ui::InstanceWindows& windows,
                                   ui::FrameState& frame)
    : app_(app),
      steps_(steps),
      windows_(windows),
      view_(app),
      messages_(*this, *app.params(), view_, frame) {}

void InstanceMessages::showAbout(bool show) {
    if (gui::X11Window* about = windows_.about()) {
        if (show) {
            about->raise();
        } else {
            about->unmap();
        }
    }
}

void InstanceMessages::requestSoundcardRestart() {
    if (ProcessorCore* core = app_.core()) core->soundcards.restartRequest = 1;
}

void InstanceMessages::pollSettingsFile() {
    ParamList* list = app_.params();
    if (list == nullptr) return;
    std::string message;
    if (polled_.look(*list, app_.registry(), message) == ui::PolledSettingsFile::Look::kLoaded) {
        // As a window edit: to the engine (or the host's store) and saved.
        {
            ListLock lock(list->listMutex());
            commit(*list);
        }
        afterCommit();
    }
    if (!message.empty()) set_last_message_text(message.c_str());
}

void InstanceMessages::openAsioControlPanel() {
    app_.openControlPanel();
}

void InstanceMessages::clearCompressorHistories(int32_t) {
    // The chain clears the histories of all its band compressors at once.
    ProcessorCore* core = app_.core();
    if (core != nullptr && core->chain() != nullptr) core->chain()->clearMultibandHistories();
}

void InstanceMessages::setCloseWarningAnswer(bool remember) {
    if (ProcessorCore* core = app_.core()) core->config.warningAnswers[kCloseAnswer] = remember ? 1 : 0;
}

const char* InstanceMessages::profileFolder() {
    profile_ = app_.registry().profileFolder();
    return profile_.c_str();
}

void InstanceMessages::setExtremeTweakerAnswered() {
    if (ProcessorCore* core = app_.core()) core->config.warningAnswers[kTweakerAnswer] = 1;
}

bool InstanceMessages::saveInstanceSettings() {
    return steps_.saveIfChanged(app_);
}

void InstanceMessages::placeThread() {
    // A system call only when the setting changed.
    if (ProcessorCore* core = app_.core())
        (void)apply_thread_affinity(site_, core->affinity.entries[kGuiPlace].load());
}

bool InstanceMessages::guiReady() {
    return steps_.guiReady() && app_.params() != nullptr;
}

bool InstanceMessages::windowShown() {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->windowOpen.load() != 0;
}

void InstanceMessages::wakeDisplay(bool force) {
    steps_.wakeDisplayThread(force);
}

bool InstanceMessages::windowPlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h, bool& maximized) {
    gui::X11Window* main = windows_.main();
    maximized = false;
    return main != nullptr && main->geometry(x, y, w, h);
}

void InstanceMessages::setMinimumSize(int32_t width, int32_t height) {
    if (gui::X11Window* main = windows_.main()) main->setMinimumSize(width, height);
}

bool InstanceMessages::takeCommand(int32_t& code) {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->takeCommand(code);
}

void InstanceMessages::commit(ParamList& list) {
    view_.commit(list);
    steps_.settingsChanged();
    // "Auto-start with Windows": the log-in's autostart entry (only where
    // the list has it, the stand-alone program's).
    if (const auto* autostart = dynamic_cast<const PBool*>(list.find(kAutostartElement))) {
        std::string error;
        if (autostart_.follow(autostart->getValue(), app_.startCommand(), error) || error.empty()) return;
        set_last_message_text(("Autostart entry: " + error).c_str());
    }
}

void InstanceMessages::afterCommit() {
    view_.afterCommit();
}

void InstanceMessages::engineChecks(ui::EngineChecks& checks) {
    ProcessorCore* core = app_.core();
    if (core == nullptr) return;
    // Sound cards that failed: no advice to use ASIO (JACK here) when it is in use.
    const bool asio = core->soundcards.asioEnabled.load() != 0;
    for (int32_t i = 0; i < ui::EngineChecks::kSlots; ++i) {
        checks.soundcardText[i] =
            core->soundcards.statusText(i, soundcardTexts_[i]) ? soundcardTexts_[i] : nullptr;
        checks.soundcardFlag[i] = asio;
    }
}

void InstanceMessages::applyWindowModes() {
    ProcessorCore* core = app_.core();
    gui::X11Window* main = windows_.main();
    if (core == nullptr || !core->analysis || main == nullptr) return;
    const bool fullScreen = core->analysis->fullScreen.load() != 0;
    const bool fullHeight = core->analysis->fullHeight.load() != 0;
    if (fullScreen != fullScreen_) {
        resizing_ = true;
        fullScreen_ = fullScreen;
        main->setFullScreen(fullScreen);
        resizing_ = false;
    }
    if (fullHeight != fullHeight_) {
        fullHeight_ = fullHeight;
        main->setDecorated(!fullHeight);
        if (fullHeight) {
            int32_t x = 0, y = 0, w = 0, h = 0;
            if (main->geometry(x, y, w, h)) {
                normal_[0] = x, normal_[1] = y, normal_[2] = w, normal_[3] = h;
                // The monitor the window is on.
                const ui::ScreenRect m = windows_.monitorOfMain();
                main->moveResize(m.x, m.y, x + w - m.x, m.y + m.height);
            }
        } else if (normal_[2] > 0 && normal_[3] > 0) {
            main->moveResize(normal_[0], normal_[1], normal_[2], normal_[3]);
        }
    }
}

gui::X11Clipboard* InstanceMessages::clipboard() {
    gui::X11Window* main = windows_.main();
    if (main == nullptr || windows_.connection() == nullptr) return nullptr;
    // A main window made again owns nothing yet.
    if (!clipboard_ || clipboardWindow_ != main->id()) {
        clipboard_ = std::make_unique<gui::X11Clipboard>(*windows_.connection(), main->id());
        clipboardWindow_ = main->id();
    }
    return clipboard_.get();
}

bool InstanceMessages::clipboardText(std::string& out) {
    gui::X11Clipboard* c = clipboard();
    return c != nullptr && c->take(out);
}

void InstanceMessages::setClipboardText(const char* text, size_t length) {
    if (gui::X11Clipboard* c = clipboard()) c->offer(text, length);
}

void InstanceMessages::onSelectionEvent(const gui::WindowEvent& event) {
    if (gui::X11Clipboard* c = clipboard()) (void)c->onEvent(event);
}

}  // namespace brevant
