/*
 * Carries out what the window's message handling asks of the instance: it reads and sets fields of
 * the core, edits the parameter list, and drives the main window, the clipboard and the tray icon.
 * The edits made here run commit under the list's mutex and afterCommit once it is released. Core,
 * list and main window are looked up again in each call, because any of them can be missing. The
 * clipboard object and the tray icon are made at first use and kept.
 */
#include "app/window_messages.h"

#include "app/instance_steps.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/list_mutex.h"
#include "params/string_params.h"
#include "platform/log/error_state.h"
#include "platform/threads/relaxed_field.h"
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
constexpr int32_t kTrayBypassElement = 237;
constexpr int32_t kTitleInfoElement = 10855;
constexpr int32_t kSmallWarningElement = 10418;
// The least output rate that carries the stereo and RDS subcarriers.
constexpr float kEncoderRate = 120000.0f;

}  // namespace

// The parameter list must exist before this object is made, since it is dereferenced here. Later
// calls look it up again and accept none.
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
    // Told even when there is no About window, so the steps' view of it follows the request and
    // not the window.
    steps_.aboutShown(show);
}

void InstanceMessages::repaintAbout() {
    steps_.repaintAbout();
}

void InstanceMessages::requestSoundcardRestart() {
    // Only raises a request in the core; nothing is restarted within this call.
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
        // Runs after the inner block, so the list's mutex is free again by then.
        afterCommit();
    }
    // Does not depend on the result above: a look that loaded nothing can still leave a message to
    // show.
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
    // Goes straight into the core's configuration without a commit, so this call alone counts no
    // change for the next save.
    if (ProcessorCore* core = app_.core()) core->config.warningAnswers[kCloseAnswer] = remember ? 1 : 0;
}

void InstanceMessages::requestClose() {
    steps_.requestClose();
}

const char* InstanceMessages::languageFolder() {
    // Where the language list looks for its files: the program's folder.
    languages_ = app_.registry().moduleFolder();
    // The text is kept in a member because the caller gets a bare pointer. The pointer must not be
    // used after the next call, which assigns the member again. profileFolder works the same way.
    return languages_.c_str();
}

const char* InstanceMessages::profileFolder() {
    profile_ = app_.registry().profileFolder();
    return profile_.c_str();
}

void InstanceMessages::restartDehummerAnalysis() {
    // The stage takes the requests at its next block (its frames dropped);
    // the analysis counts as invalid until a new one is switched in.
    ProcessorCore* core = app_.core();
    if (core == nullptr) return;
    PnrSettings& n = core->settings.noiseRemover;
    for (uint8_t& request : n.restartRequest) relaxedStore(request, uint8_t{1});
    relaxedStore(n.profileReady, false);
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

// The engine's windowOpen flag decides this, not the state of the X window. Without a core or its
// analysis part the window counts as hidden.
bool InstanceMessages::windowShown() {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->windowOpen.load() != 0;
}

void InstanceMessages::wakeDisplay(bool force) {
    steps_.wakeDisplayThread(force);
}

// On a false result for want of a main window, x, y, w and h stay as the caller left them.
// maximized is set to false in every case.
bool InstanceMessages::windowPlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h, bool& maximized) {
    gui::X11Window* main = windows_.main();
    maximized = false;
    return main != nullptr && main->geometry(x, y, w, h);
}

void InstanceMessages::setMinimumSize(int32_t width, int32_t height) {
    if (gui::X11Window* main = windows_.main()) main->setMinimumSize(width, height);
}

// The counterpart of AppSettingsActions::queueCommand, through the same analysis part of the core.
// False means that code holds no command to act on.
bool InstanceMessages::takeCommand(int32_t& code) {
    ProcessorCore* core = app_.core();
    return core != nullptr && core->analysis && core->analysis->takeCommand(code);
}

// Call it with the list's mutex held, and call afterCommit once the mutex is released. Counting
// the change here is what makes a later saveInstanceSettings write the file.
void InstanceMessages::commit(ParamList& list) {
    view_.commit(list);
    steps_.settingsChanged();
    // "Auto-start with Windows": the log-in's autostart entry (only where
    // the list has it, the stand-alone program's).
    if (const auto* autostart = dynamic_cast<const PBool*>(list.find(kAutostartElement))) {
        std::string error;
        // Runs at each commit, whichever setting changed. A failure is reported only when it comes
        // with a text; one without a text passes silently.
        if (autostart_.follow(autostart->getValue(), app_.startCommand(), error) || error.empty()) return;
        set_last_message_text(("Autostart entry: " + error).c_str());
    }
}

void InstanceMessages::afterCommit() {
    view_.afterCommit();
}

// Without a core the caller's values stay untouched, so they must be set to something sensible
// beforehand.
void InstanceMessages::engineChecks(ui::EngineChecks& checks) {
    ProcessorCore* core = app_.core();
    if (core == nullptr) return;
    // The dehummer's collected data as its stage last wrote it back.
    const PnrSettings& pnr = core->settings.noiseRemover;
    checks.dehummerValid = relaxedLoad(pnr.profileReady);
    checks.dehummerMatches = relaxedLoad(pnr.profiles[0].geometryMatches);
    checks.presetUpgraded = app_.presetUpgraded();
    // The last apply's copy (a store under way: the copy before it).
    (void)core->appliedChecks.tryLoad(applied_);
    const bool encoding = applied_.rdsInUse != 0 || applied_.stereoEncoder != 0;
    // The rate matters only while RDS or the stereo encoder is in use: 48000 with the encoder on
    // gives false, 192000 gives true, and 48000 with both off gives true. While an apply is still
    // waiting the answer is true, because the copied figures belong to the apply before it.
    checks.rdsRateOk = applied_.outputRate >= kEncoderRate || !encoding || core->environmentApplyWaiting();
    checks.declipFiguresDiffer = applied_.analysisLength != applied_.frameworkBlockLength;
    const CoreChain* chain = core->chain();
    checks.butterworth = chain != nullptr && chain->nonPhaseLinearDeemphasis();
    // Sound cards that failed: no advice to use ASIO (JACK here) when it is in use.
    const bool asio = core->soundcards.asioEnabled.load() != 0;
    // The text pointers lead into soundcardTexts_, so they hold only until the next call writes
    // those buffers again. A slot without a status text gets null, while the ASIO flag is the same
    // for all slots.
    for (int32_t i = 0; i < ui::EngineChecks::kSlots; ++i) {
        checks.soundcardText[i] =
            core->soundcards.statusText(i, soundcardTexts_[i]) ? soundcardTexts_[i] : nullptr;
        checks.soundcardFlag[i] = asio;
    }
}

// Compares the engine's two mode flags with the modes last applied and touches the window only
// where they differ, so repeated calls cost little and do not move the window again.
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
                // Kept for the way back, when full height is switched off.
                normal_[0] = x, normal_[1] = y, normal_[2] = w, normal_[3] = h;
                // The monitor the window is on.
                const ui::ScreenRect m = windows_.monitorOfMain();
                // The left edge moves to the monitor's edge while the right edge stays in place.
                // With the monitor at 1920 and a window at x 2000, 800 wide, the new width is 2000
                // + 800 - 1920 = 880, and the right edge is still at 2800.
                main->moveResize(m.x, m.y, x + w - m.x, m.y + m.height);
            }
        } else if (normal_[2] > 0 && normal_[3] > 0) {
            // Reached only with a kept geometry of real size; otherwise the decorations come back
            // and the window stays where it is.
            main->moveResize(normal_[0], normal_[1], normal_[2], normal_[3]);
        }
    }
}

// Null without a main window or a connection, so callers must check. The object is bound to one
// window id, which is why the id is compared on each call.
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

void InstanceMessages::syncHost() {
    steps_.windowMessageHandled();
}

void InstanceMessages::trayPicture(ui::TrayPixels& px, std::string& tooltip) {
    bool bypass = false, warning = false;
    std::string info;
    if (ParamList* list = app_.params()) {
        // The wait is bounded. If the mutex is not obtained, the picture is drawn without bypass
        // or warning and with an empty info text, so a busy list cannot hold up the window thread
        // for long.
        ListLock lock(list->listMutex(), 1000);
        if (lock.owns()) {
            if (const auto* p = dynamic_cast<const PBool*>(list->find(kTrayBypassElement)))
                bypass = p->getValue();
            if (const auto* p = dynamic_cast<const PWarningMini*>(list->find(kSmallWarningElement)))
                warning = p->hasText();
            if (auto* p = dynamic_cast<PString*>(list->find(kTitleInfoElement))) info = p->getText();
        }
    }
    ui::drawTrayPicture(px, bypass, warning, nullptr);
    tooltip = ui::trayTooltip(info, "");
}

void InstanceMessages::dockTrayIcon() {
    gui::X11Window* main = windows_.main();
    if (main == nullptr || windows_.connection() == nullptr) return;
    if (!tray_) tray_ = std::make_unique<ui::TrayIcon>(windows_.connection()->display());
    ui::TrayPixels px{};
    std::string tooltip;
    trayPicture(px, tooltip);
    // Without a tray the window is only hidden.
    if (!ui::hideToTray(windows_.connection()->display(), main->id(), *tray_, px, tooltip)) return;
    // The icon's meters read the displays' histories.
    (void)app_.wantDisplays();
    // Comes after the docking has succeeded, since from here on the display thread paints into the
    // icon's window.
    steps_.trayIconChanged(tray_->window());
}

void InstanceMessages::removeTrayIcon() {
    if (!tray_ || !tray_->shown()) return;
    // The display thread is told before the icon goes, so that it does not go on painting a window
    // that is being removed. restoreFromTray keeps the same order.
    steps_.trayIconChanged(0);
    tray_->hide();
}

void InstanceMessages::closedToTray() {
    // The stand-alone program's close ends it (a child in a host's window
    // gets no close).
    if (!steps_.closeEndsProgram()) dockTrayIcon();
}

bool InstanceMessages::otherWindowEvent(const gui::WindowEvent& event) {
    if (!tray_ || !tray_->shown() || event.window != tray_->window()) return false;
    // An event of the icon's window counts as handled even when it asks for nothing; events of
    // other windows have already been turned away with false.
    switch (tray_->handleWindowEvent(event)) {
        case ui::TrayIcon::Click::kRestore:
            restoreFromTray();
            break;
        case ui::TrayIcon::Click::kBypass:
            toggleBypass();
            break;
        case ui::TrayIcon::Click::kNone:
            break;
    }
    return true;
}

// Needs an existing tray_, which otherWindowEvent checks before it comes here.
void InstanceMessages::restoreFromTray() {
    gui::X11Window* main = windows_.main();
    if (main == nullptr || windows_.connection() == nullptr) return;
    steps_.trayIconChanged(0);
    ui::restoreFromTray(windows_.connection()->display(), main->id(), *tray_);
    (void)app_.wantDisplays();
    if (ProcessorCore* core = app_.core(); core != nullptr && core->analysis) core->analysis->windowOpen = 1;
    if (ParamList* list = app_.params()) {
        ListLock lock(list->listMutex(), 1000);
        // Brings the list up to the engine's present values before the window is painted again. If
        // the mutex is not obtained in time the reload is skipped, but the window still comes
        // back.
        if (lock.owns()) list->loadFromEngine(app_.registry());
    }
    steps_.wakeDisplayThread(true);
}

void InstanceMessages::toggleBypass() {
    ParamList* list = app_.params();
    if (list == nullptr) return;
    {
        ListLock lock(list->listMutex(), 1000);
        // The click is dropped here: nothing is changed or committed, and the icon keeps its
        // picture.
        if (!lock.owns()) return;
        auto* bypass = dynamic_cast<PBool*>(list->find(kTrayBypassElement));
        if (bypass == nullptr) return;
        bypass->setValue(!bypass->getValue());
        bypass->markChanged();
        commit(*list);
    }
    afterCommit();
    // The cross follows at once.
    ui::TrayPixels px{};
    std::string tooltip;
    // Takes the list's mutex itself and reads the element just switched, so it belongs after the
    // block above. The tooltip is filled along the way, but only the picture goes to the icon.
    trayPicture(px, tooltip);
    tray_->update(px);
    steps_.wakeDisplayThread(true);
}

void InstanceMessages::onSelectionEvent(const gui::WindowEvent& event) {
    // Going through clipboard() makes sure the event reaches an object bound to the present main
    // window.
    if (gui::X11Clipboard* c = clipboard()) (void)c->onEvent(event);
}

}  // namespace brevant
