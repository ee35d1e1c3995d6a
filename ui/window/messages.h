// The main window's messages on the window thread: the start of every
// message (the thread's CPU placement, the paint tags, the ready gate), the
// window's position and size with its minimum, the pending command, the
// keyboard with copy and paste, the close request, the pointer events
// handed on with the window modes after a left release, and the host's
// parameter sync at the end.  It never paints: it wakes the display thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/window/commands.h"
#include "ui/window/keys.h"
#include "ui/window/window_thread.h"

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class EngineView;
class PointerHandler;
struct FrameState;

// The smallest client size the window may be resized to: a host that makes
// the client smaller lowers it, down to the floors.
struct WindowSizeLimits {
    static constexpr int32_t kStartWidth = 650, kStartHeight = 400;
    static constexpr int32_t kFloorWidth = 480, kFloorHeight = 320;
    int32_t minWidth = kStartWidth, minHeight = kStartHeight;

    // A client size the window was given.
    void lower(int32_t clientWidth, int32_t clientHeight);
    // A proposed client size, raised to the minimum.
    void raise(int32_t& clientWidth, int32_t& clientHeight) const;
};

// The engine's states the after-event checks follow.
struct EngineChecks {
    static constexpr int32_t kSlots = 5;
    bool dehummerValid = false, dehummerMatches = true;
    bool presetUpgraded = false;
    // The FM output rate suits the stereo and RDS encoders (or they are off).
    bool rdsRateOk = true;
    // The declipper's two detection figures differ (the input waveform
    // cannot show what it detects).
    bool declipFiguresDiffer = false;
    bool butterworth = false;
    // Each device slot's status text (null or empty: none) and its flag.
    const char* soundcardText[kSlots] = {};
    bool soundcardFlag[kSlots] = {};
};

// The warnings that follow a pointer event: those shown when a setting
// just changed, unless their do-not-warn answer is set, and those that
// follow an engine state.  Window thread, with the list mutex held.
class AfterEventChecks {
public:
    static constexpr size_t kSoundcardChars = 649;
    static constexpr const char* kAsioAdvice = "Try using ASIO instead.";

    // The settings before the event.
    void before(ParamList& list);
    // After the event; true when the display is to be repainted at once.
    bool run(ParamList& list, const EngineChecks& engine);

private:
    struct Settings {
        int32_t latency = 0;
        bool fm = false, preEmphasis = false, preEmphasisTime = false, preEmphasizedOutput = false;
        bool stereo = false, rds = false, sync = false, bs412 = false, polar = false, multicore = false;
        bool calibration = false, web = false;
    };
    static Settings read(ParamList& list);

    Settings before_;
    // A first analysis that does not match is shown: the start counts as matching.
    bool lastDehummerMatch_ = true, lastPresetUpgraded_ = false, lastRdsShown_ = false;
    bool lastDeclipShown_ = false, lastButterworth_ = false;
    int32_t lastSoundcardErrors_ = 0;
};

// What the messages need of the instance and its windows.
class MessageHost : public CommandHost {
public:
    // Start of every message: the window thread's CPU placement.
    virtual void placeThread() {}
    virtual bool shuttingDown() { return false; }
    // The engine, the list and the windows exist and no polled load runs.
    virtual bool guiReady() { return true; }
    // The window is shown (ready and not hidden to the tray).
    virtual bool windowShown() { return true; }
    virtual void wakeDisplay(bool /*force*/) {}
    // "POLL": the polled settings file is looked at.
    virtual void pollSettingsFile() {}
    // The main window's normal rectangle on the screen and whether it is
    // maximized; false when it cannot be read.
    virtual bool windowPlacement(int32_t& /*x*/, int32_t& /*y*/, int32_t& /*w*/, int32_t& /*h*/,
                                 bool& /*maximized*/) {
        return false;
    }
    // The window manager's minimum client size of the main window.
    virtual void setMinimumSize(int32_t /*width*/, int32_t /*height*/) {}
    // Full screen or full height is being applied (no size is kept then).
    virtual bool windowModeBusy() { return false; }
    // After a left release: the full-screen and full-height wishes applied.
    virtual void applyWindowModes() {}
    // F1: the help of the element under the pointer at once.
    virtual void showHelpNow() {}
    // The clipboard's text (Windows-1252); false when there is none.
    virtual bool clipboardText(std::string& /*out*/) { return false; }
    virtual void setClipboardText(const char* /*text*/, size_t /*length*/) {}
    // Another client's request for the clipboard's text, a lost ownership.
    virtual void onSelectionEvent(const gui::WindowEvent&) {}
    // The commit steps: relayout, the dependent ranges, the store (the
    // list mutex held), then what follows the store with it released.
    virtual void commit(ParamList&) {}
    virtual void afterCommit() {}
    // Milliseconds of a steady clock.
    virtual int64_t nowMs();
    // The engine's states of the after-event checks.
    virtual void engineChecks(EngineChecks&) {}
    // The oldest pending command code; false when none is queued.
    virtual bool takeCommand(int32_t& /*code*/) { return false; }
    // End of every main-window message: the host learns the changed parameters.
    virtual void syncHost() {}
    // The main window was closed (hidden): its icon in the system tray.
    virtual void closedToTray() {}
    // An event of another window than the main one (the tray icon's); true
    // when it was the host's.
    virtual bool otherWindowEvent(const gui::WindowEvent&) { return false; }
    // The About window was exposed: its picture again.
    virtual void repaintAbout() {}
};

// Elements the window's rectangle is kept in.
inline constexpr int32_t kWindowX = 265, kWindowY = 266, kWindowWidth = 267, kWindowHeight = 268,
                         kWindowMaximized = 269;

class MainWindowMessages final : public WindowEventHandler {
public:
    MainWindowMessages(MessageHost& host, ParamList& list, EngineView& engine, FrameState& frame)
        : host_(host), list_(list), engine_(engine), frame_(frame) {}

    // Under the window lock: the main window, the pointer handling the keys
    // use, the handler after this one (the pointer events' first: the
    // release's window modes follow it), the paint tags.
    void setMainWindow(unsigned long id) { main_ = id; }
    // The blind-user panel: its exposes repaint, at most every 0.1 s.
    void setPanelWindow(unsigned long id) { panel_ = id; }
    // The About window: while it shows, the main window takes no input;
    // its close (or a click on its CLOSE zone) hides it and gives the main
    // window its input back.
    void setAboutWindow(unsigned long id) { about_ = id; }
    bool mainWindowEnabled() const { return !aboutShown_; }
    void setPointer(PointerHandler* pointer) { pointer_ = pointer; }
    void setTagAtom(unsigned long atom) { tagAtom_ = atom; }
    void setNext(WindowEventHandler* next) { next_ = next; }

    void onWindowEvent(const gui::WindowEvent& event) override;

    // The keyboard as the window handles it: a key press with its
    // character (Windows-1252, 0 none), else its key code.
    void onKey(int32_t character, int32_t key, bool control);

    const WindowSizeLimits& sizeLimits() const { return limits_; }
    AfterEventChecks& checks() { return checks_; }
    int32_t caret() const { return caret_; }

private:
    // With the list mutex held; true when the commit steps ran.
    bool onKeyLocked(int32_t character, int32_t key, bool control);
    bool onCharacter(int32_t code, bool control);
    void keepPlacement();
    void runPendingCommands();
    void onPanelEvent(const gui::WindowEvent& event);
    void onAboutEvent(const gui::WindowEvent& event);
    // A password typed into a field that has closed since becomes the
    // element's (its digest); the typed text is wiped.
    void settlePassword();
    void notePasswordField();
    void commit();

    MessageHost& host_;
    ParamList& list_;
    EngineView& engine_;
    FrameState& frame_;
    PointerHandler* pointer_ = nullptr;
    WindowEventHandler* next_ = nullptr;
    unsigned long main_ = 0;
    unsigned long tagAtom_ = 0;
    unsigned long panel_ = 0;
    unsigned long about_ = 0;
    bool aboutShown_ = false;
    // The left button went down on the About window's CLOSE zone.
    bool aboutPressed_ = false;
    bool repaintDue_ = true;
    int64_t lastForcedRepaint_ = 0;
    WindowSizeLimits limits_;
    AfterEventChecks checks_;
    int32_t caret_ = 0;
    bool hintsSet_ = false;
    char typedPassword_[kTypedPasswordChars + 1] = {};
    int32_t typedPasswordId_ = -1;
};

// A key's code from its X keysym (0 for a key the window does not use).
int32_t key_code_of_keysym(unsigned long keysym);

}  // namespace brevant::ui
