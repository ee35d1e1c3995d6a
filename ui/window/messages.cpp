/*
 * Receives the window events of an instance and fixes the order in which the host, the next
 * handler and the settings list act on them. Panel and About events are served first; those of the
 * main window then pass the readiness test, password settling, placement and queued commands
 * before their own handling. Around a pointer event AfterEventChecks takes a snapshot of settings,
 * lets the next handler run, and compares afterwards to raise warnings. Key presses edit the open
 * field, except that a password collects in a buffer here until its field is no longer open. Keys,
 * placement and checks wait a limited time for the list mutex and are skipped without it.
 */
#include "ui/window/messages.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/window/about_window.h"
#include "ui/window/instance_windows.h"
#include "ui/window/keys.h"
#include "ui/window/pointer.h"

namespace brevant::ui {

namespace {

// The list mutex for one message.
constexpr int kListWaitMs = 1000;
// The blind-user panel repaints at most this often.
constexpr int64_t kPanelRepaintMs = 100;
// The text of the open field copied for the clipboard.
constexpr size_t kCopyChars = 4096;

// A setting as a number: a switch 0 or 1, a choice its option's value.
int32_t valueOf(ParamList& list, int32_t id, int32_t none) {
    // A missing element, or one of a type with no number, gives `none`, so the caller chooses what
    // absence means.
    const Param* p = list.find(id);
    if (p == nullptr) return none;
    switch (p->getType()) {
        case kTypeBool:
            return static_cast<const PBool*>(p)->getValue() ? 1 : 0;
        case kTypeEnum:
            return static_cast<const PEnum*>(p)->selectedValue();
        default:
            if (const auto* i = dynamic_cast<const PInt*>(p)) return int32_t(i->getValue());
            return none;
    }
}

bool on(ParamList& list, int32_t id) {
    return valueOf(list, id, 0) != 0;
}

void show(ParamList& list, int32_t id, bool flag) {
    // An id that is missing or belongs to another kind of element is passed over.
    if (auto* w = dynamic_cast<PWarning*>(list.find(id))) w->show(flag);
}

void setInt(ParamList& list, int32_t id, int32_t value) {
    if (auto* p = dynamic_cast<PInt*>(list.find(id))) p->setValue(value);
}

}  // namespace

int64_t MessageHost::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WindowSizeLimits::lower(int32_t cw, int32_t ch) {
    if (cw <= 0 || ch <= 0) return;
    // The two axes are judged apart: a width at or above the floor lowers its minimum even when
    // the height is refused. The minimum never grows here.
    if (cw < minWidth && cw >= kFloorWidth) minWidth = cw;
    if (ch < minHeight && ch >= kFloorHeight) minHeight = ch;
}

void WindowSizeLimits::raise(int32_t& cw, int32_t& ch) const {
    cw = std::max(cw, minWidth);
    ch = std::max(ch, minHeight);
}

AfterEventChecks::Settings AfterEventChecks::read(ParamList& l) {
    Settings s;
    s.latency = valueOf(l, 263, 0);
    s.fm = on(l, 109);
    s.preEmphasis = on(l, 110);
    // The default of -1 makes a missing element count as no time chosen, while option value 0
    // counts as one.
    s.preEmphasisTime = valueOf(l, 111, -1) >= 0;
    s.preEmphasizedOutput = on(l, 112) || on(l, 113) || on(l, 114);
    s.stereo = on(l, 113);
    s.rds = on(l, 114);
    s.sync = on(l, 533);
    s.bs412 = on(l, 422);
    s.polar = on(l, 3955);
    s.multicore = on(l, 416);
    s.calibration = on(l, 162);
    s.web = on(l, 524);
    return s;
}

void AfterEventChecks::before(ParamList& list) {
    // The snapshot that run compares against; it has to be taken before the event is allowed to
    // change a setting.
    before_ = read(list);
}

bool AfterEventChecks::run(ParamList& l, const EngineChecks& e) {
    const Settings& b = before_;
    const Settings a = read(l);
    // The warnings of a change just made, each unless its answer says no.
    const bool fmQuality = a.fm && a.preEmphasis && a.preEmphasisTime && !a.preEmphasizedOutput;
    const bool fmQualityBefore = b.fm && b.preEmphasis && b.preEmphasisTime && !b.preEmphasizedOutput;
    // Rows with `before` set to false already compare old and new in `now`. The others name a
    // condition on both sides and fire when it turns from false to true.
    const struct {
        int32_t warning;
        bool now, before;
        int32_t answer;  // -1: always shown
    } edges[] = {
        {10430, a.latency < b.latency, false, 496},
        {10429, fmQuality, fmQualityBefore, 497},
        {10428, a.fm && a.sync, b.fm && b.sync, 541},
        {10432, a.fm && a.bs412, b.fm && b.bs412, 498},
        {11003, a.fm && a.stereo && a.polar, b.fm && b.stereo && b.polar, 3981},
        {10431, b.multicore && !a.multicore, false, 417},
        {10434, a.calibration, b.calibration, -1},
        {10433, a.web, b.web, -1},
    };
    // With fm on, switching sync on makes 10428 go from false to true and shows it, unless 541 is
    // on. A condition that already held shows nothing.
    for (const auto& c : edges)
        if (c.now && !c.before && (c.answer < 0 || !on(l, c.answer))) show(l, c.warning, true);

    bool wake = false;
    // The warnings that follow an engine state.
    if (!e.dehummerValid) {
        show(l, 10706, false);
    } else if (e.dehummerMatches != lastDehummerMatch_) {
        // Acts on a change of the match, not on each run, so the warning is not raised again while
        // the state stays the same.
        lastDehummerMatch_ = e.dehummerMatches;
        show(l, 10706, !e.dehummerMatches);
        wake = wake || e.dehummerMatches;
    }
    if (e.presetUpgraded != lastPresetUpgraded_) {
        lastPresetUpgraded_ = e.presetUpgraded;
        show(l, 10758, e.presetUpgraded);
    }
    // Remembered only while the answer lets the warning show.
    const struct {
        int32_t warning;
        bool shown;
        bool& last;
        int32_t answer;
    } states[] = {
        {10887, !e.rdsRateOk, lastRdsShown_, 3937},
        {10888, on(l, 351) && e.declipFiguresDiffer, lastDeclipShown_, 3938},
        {10894, e.butterworth, lastButterworth_, 3945},
    };
    for (const auto& c : states) {
        // `last` refers to the member itself. A state that changes while its answer is on stays
        // unrecorded, so it still counts as a change once the answer is off.
        if (c.shown != c.last && !on(l, c.answer)) {
            show(l, c.warning, c.shown);
            c.last = c.shown;
        }
    }

    // The sound cards' messages in one text, cut to its length.
    char text[kSoundcardChars + 1] = {};
    size_t used = 0;
    const auto append = [&](const char* part) {
        // Takes no more than the room left: with 10 characters free a part of 25 gives 10, and
        // later parts give none. The buffer's extra byte holds the terminator.
        const size_t n = std::min(std::strlen(part), kSoundcardChars - used);
        std::memcpy(text + used, part, n);
        used += n;
        text[used] = 0;
    };
    int32_t bits = 0;
    bool advice = false;
    for (int32_t i = 0; i < EngineChecks::kSlots; ++i) {
        const char* m = e.soundcardText[i];
        if (m == nullptr || m[0] == 0) continue;
        // One bit for each slot with a message: slots 0 and 2 give 5.
        bits |= 1 << i;
        append(m);
        append("\n\n");
        // One reporting slot with its flag clear is enough to add the advice.
        advice = advice || !e.soundcardFlag[i];
    }
    // Compares which slots report, not their wording, so the warning is not raised again on each
    // pointer event while the same slots report.
    if (bits != lastSoundcardErrors_) {
        // Added last, so it is the first to be cut when the messages fill the text.
        if (advice) append(kAsioAdvice);
        if (auto* w = dynamic_cast<PWarning*>(l.find(10668))) {
            w->setText(text);
            w->show(bits != 0);
        }
        wake = wake || bits == 0;
        lastSoundcardErrors_ = bits;
    }
    return wake;
}

// Keypad variants share the code of the main key. 0 means no key code, which the key handling
// ignores.
int32_t key_code_of_keysym(unsigned long keysym) {
    switch (keysym) {
        case XK_End:
        case XK_KP_End:
            return kKeyEnd;
        case XK_Home:
        case XK_KP_Home:
            return kKeyHome;
        case XK_Left:
        case XK_KP_Left:
            return kKeyLeft;
        case XK_Right:
        case XK_KP_Right:
            return kKeyRight;
        case XK_Up:
        case XK_KP_Up:
            return kKeyUp;
        case XK_Down:
        case XK_KP_Down:
            return kKeyDown;
        case XK_Delete:
        case XK_KP_Delete:
            return kKeyDelete;
        case XK_F1:
            return kKeyF1;
        default:
            return 0;
    }
}

void MainWindowMessages::onWindowEvent(const gui::WindowEvent& e) {
    using K = gui::WindowEvent::Kind;
    host_.placeThread();
    const bool main = main_ != 0 && e.window == main_;
    if (!host_.shuttingDown() && panel_ != 0 && e.window == panel_) onPanelEvent(e);
    if (about_ != 0 && e.window == about_) onAboutEvent(e);
    // An event the host claims for another window ends here; the rest goes on to the next handler.
    if (!main && !host_.shuttingDown() && host_.otherWindowEvent(e)) return;
    if (host_.shuttingDown() || !main) {
        if (next_ != nullptr) next_->onWindowEvent(e);
        return;
    }
    // Selection and tag messages are served before the readiness test, so they work while the
    // interface is not ready yet.
    if (e.kind == K::selectionRequest || e.kind == K::selectionClear) host_.onSelectionEvent(e);
    if (e.kind == K::clientMessage && tagAtom_ != 0 && e.atom == tagAtom_ && e.data[0] == kTagPoll)
        host_.pollSettingsFile();
    if (!host_.guiReady()) {
        if (next_ != nullptr) next_->onWindowEvent(e);
        return;
    }
    // Sent once, with the first main-window event after the interface is ready.
    if (!hintsSet_) {
        host_.setMinimumSize(limits_.minWidth, limits_.minHeight);
        hintsSet_ = true;
    }
    // The field may have closed since the last event, so its password is written before anything
    // below can depend on it.
    settlePassword();
    const bool shown = host_.windowShown();
    // Configure events during a change of window mode are left out, so sizes passed through on the
    // way are not stored as the user's placement.
    if (e.kind == K::configure && shown && !host_.windowModeBusy()) keepPlacement();
    runPendingCommands();
    const bool pointer = e.kind == K::motion || e.kind == K::leave || e.kind == K::buttonPress ||
                         e.kind == K::buttonRelease || e.kind == K::wheel || e.kind == K::touchBegin;
    // The About window's: the main window's input goes nowhere meanwhile.
    if (aboutShown_ && (pointer || e.kind == K::keyPress)) {
        host_.syncHost();
        return;
    }
    // Leaving the window and the start of a touch are pointer events but do not run the setting
    // checks.
    const bool checked = pointer && e.kind != K::leave && e.kind != K::touchBegin && shown;
    if (checked) {
        ListLock lock(list_.listMutex(), kListWaitMs);
        if (lock.owns()) checks_.before(list_);
    }
    // Pointer events reach the next handler here, between the snapshot and the comparison, and
    // before the release below applies window modes. Other events are passed on at the very end.
    if (pointer && next_ != nullptr) {
        next_->onWindowEvent(e);
        // The click just handled may have closed a password field.
        settlePassword();
    }
    switch (e.kind) {
        case K::keyPress:
            if (shown) onKey(e.character, key_code_of_keysym(e.keysym), (e.state & gui::kControlMask) != 0);
            break;
        case K::closeRequest:
            // The window is hidden already; a failed save is reported.
            (void)host_.saveInstanceSettings();
            host_.closedToTray();
            break;
        case K::buttonRelease:
            if (shown && e.button == 1) host_.applyWindowModes();
            break;
        default:
            break;
    }
    if (checked) {
        EngineChecks engine;
        // The engine's figures are collected before the list mutex is taken, which keeps the time
        // it is held short.
        host_.engineChecks(engine);
        bool wake = false;
        {
            ListLock lock(list_.listMutex(), kListWaitMs);
            if (lock.owns()) wake = checks_.run(list_, engine);
        }
        // The display is woken after the lock's scope has ended.
        if (wake) host_.wakeDisplay(true);
    }
    host_.syncHost();
    if (!pointer && next_ != nullptr) next_->onWindowEvent(e);
}

void MainWindowMessages::onPanelEvent(const gui::WindowEvent& e) {
    const int64_t now = host_.nowMs();
    // The second test covers a clock reading below the last one, which would otherwise hold
    // repaints back. After a repaint at 1000, an expose at 1060 is dropped and one at 1101
    // repaints.
    if (now - lastForcedRepaint_ > kPanelRepaintMs || now < lastForcedRepaint_) repaintDue_ = true;
    if (e.kind == gui::WindowEvent::Kind::expose && repaintDue_) {
        repaintDue_ = false;
        host_.wakeDisplay(true);
        lastForcedRepaint_ = now;
    }
}

void MainWindowMessages::onAboutEvent(const gui::WindowEvent& e) {
    using K = gui::WindowEvent::Kind;
    // The last of a run of exposes repaints.
    if (e.kind == K::expose && e.data[0] == 0) host_.repaintAbout();
    if (!aboutShown_) return;
    const AboutRect close = about_layout(kAboutWidth, kAboutHeight).close;
    bool closes = e.kind == K::closeRequest;
    // A click: pressed and released on the zone.
    if (e.kind == K::buttonPress && e.button == 1) aboutPressed_ = close.contains(e.x, e.y);
    if (e.kind == K::buttonRelease && e.button == 1) {
        // A press on the zone released elsewhere closes nothing, and neither does a release whose
        // press began outside it.
        closes = aboutPressed_ && close.contains(e.x, e.y);
        aboutPressed_ = false;
    }
    if (closes) {
        // Clearing this lets pointer and key input reach the main window again.
        aboutShown_ = false;
        aboutPressed_ = false;
        host_.showAbout(false);
    }
}

void MainWindowMessages::keepPlacement() {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
    // A placement that cannot be read keeps the values from before.
    if (!host_.windowPlacement(x, y, w, h, maximized)) return;
    const int32_t oldW = limits_.minWidth, oldH = limits_.minHeight;
    // Lowering comes before raising: a smaller size that respects the floor becomes the new
    // minimum and is stored as it is, while one under the floor is stored as the present minimum.
    limits_.lower(w, h);
    if (limits_.minWidth != oldW || limits_.minHeight != oldH)
        host_.setMinimumSize(limits_.minWidth, limits_.minHeight);
    limits_.raise(w, h);
    ListLock lock(list_.listMutex(), kListWaitMs);
    // Without the mutex none of the values is stored, so position and size never come from
    // different events.
    if (!lock.owns()) return;
    setInt(list_, kWindowX, x);
    setInt(list_, kWindowY, y);
    setInt(list_, kWindowWidth, w);
    setInt(list_, kWindowHeight, h);
    if (auto* p = dynamic_cast<PBool*>(list_.find(kWindowMaximized))) p->setValue(maximized);
}

void MainWindowMessages::runPendingCommands() {
    int32_t code = 0;
    // One-shot: a code queued while one runs waits for the next message.
    if (host_.takeCommand(code) && code != 0) {
        (void)run_window_command(code, list_, host_);
        // From here on the main window's pointer and key input is swallowed until onAboutEvent
        // closes the box.
        if (code == kCommandAbout) aboutShown_ = true;
    }
}

void MainWindowMessages::onKey(int32_t character, int32_t key, bool control) {
    bool committed = false;
    {
        ListLock lock(list_.listMutex(), kListWaitMs);
        if (!lock.owns()) return;
        committed = onKeyLocked(character, key, control);
    }
    // Runs after the block above has released its lock, and only when the key led to a commit.
    if (committed) host_.afterCommit();
}

bool MainWindowMessages::onKeyLocked(int32_t character, int32_t key, bool control) {
    // Comes before the edit, so that the typing buffer already belongs to the field now open.
    notePasswordField();
    // A key with a character never reaches the key codes below, so the two number ranges cannot
    // collide.
    if (character != 0) return onCharacter(character, control);
    if (pointer_ == nullptr) return false;
    TextEditTarget t{list_, pointer_->state(), caret_, &pointer_->hover(), typedPassword_};
    switch (key) {
        case kKeyEnd:
        case kKeyHome:
            move_text_caret(t, key == kKeyEnd ? kCaretToEnd : -kCaretToEnd);
            // Moving the caret changes no setting, so it is published and drawn without a commit.
            frame_.input.editCaret.store(caret_);
            host_.wakeDisplay(false);
            return false;
        case kKeyLeft:
        case kKeyRight:
            // One key serves both uses: the caret moves if a text field is open, and the slider
            // under the pointer is stepped by 1. Up and Down step it by 10.
            move_text_caret(t, key == kKeyRight ? 1 : -1);
            (void)pointer_->stepHoveredSlider(key == kKeyRight ? 1 : -1, frame_, list_, engine_);
            break;
        case kKeyUp:
        case kKeyDown:
            pointer_->hover().cancel();
            (void)pointer_->stepHoveredSlider(key == kKeyUp ? 10 : -10, frame_, list_, engine_);
            break;
        case kKeyDelete:
            edit_text_char(t, kCharDelete);
            break;
        case kKeyF1:
            host_.showHelpNow();
            return false;
        default:
            return false;
    }
    // The frame gets the caret before commit wakes the display, so the repaint finds the new
    // position.
    frame_.input.editCaret.store(caret_);
    commit();
    return true;
}

bool MainWindowMessages::onCharacter(int32_t code, bool control) {
    if (pointer_ == nullptr) return false;
    TextEditTarget t{list_, pointer_->state(), caret_, &pointer_->hover(), typedPassword_};
    // Control is tested too: code 3 without it falls through to the edit, which ignores codes
    // below 32.
    if (code == kCharCopy && control) {
        // A masked field is never copied: the clipboard keeps what it held.
        Param* p = open_text_field(list_, pointer_->state());
        if (p == nullptr || (p->getType() == kTypeString && static_cast<PString*>(p)->isMasked()))
            return false;
        char text[kCopyChars];
        const int32_t n = open_field_text(list_, pointer_->state(), text, sizeof text);
        if (n >= 0) host_.setClipboardText(text, size_t(n));
        return false;
    }
    if (code == kCharPaste && control) {
        std::string pasted;
        if (!host_.clipboardText(pasted)) return false;
        // Pasted text goes through the same filter and capacity as typing, so a decimal field
        // drops the a of 12a3.
        for (const char c : pasted) {
            // The unsigned step matters: where char is signed, byte 255 would arrive as -1, which
            // is the code for delete.
            edit_text_char(t, int32_t(static_cast<unsigned char>(c)));
            if (open_text_field(list_, pointer_->state()) == nullptr) break;
        }
    } else {
        edit_text_char(t, code);
    }
    frame_.input.editCaret.store(caret_);
    commit();
    return true;
}

void MainWindowMessages::notePasswordField() {
    if (pointer_ == nullptr) return;
    Param* p = open_text_field(list_, pointer_->state());
    // With -1 for no password field, opening one, switching to another and closing it all appear
    // as a change of id.
    const int32_t id = is_password_field(p) ? p->getId() : -1;
    if (id == typedPasswordId_) return;
    settlePassword();
    // A password field opened: its typing starts empty.
    typedPasswordId_ = id;
    std::fill(std::begin(typedPassword_), std::end(typedPassword_), '\0');
    // The typing buffer is empty now, so a caret left from another field would point past its end.
    if (id >= 0) caret_ = 0;
}

void MainWindowMessages::settlePassword() {
    if (typedPasswordId_ < 0 || pointer_ == nullptr) return;
    const Param* open = open_text_field(list_, pointer_->state());
    // Still open: the typing goes on and nothing is written yet.
    if (open != nullptr && open->getId() == typedPasswordId_) return;
    bool committed = false;
    {
        ListLock lock(list_.listMutex(), kListWaitMs);
        // The typed text and its id are kept, so a later event can try again.
        if (!lock.owns()) return;
        auto* p = dynamic_cast<PString*>(list_.find(typedPasswordId_));
        // A field opened and left without typing keeps the password it had.
        if (p != nullptr && typedPassword_[0] != '\0') {
            p->setValue(typedPassword_);
            p->markChanged();
            commit();
            committed = true;
        }
    }
    // Not left behind in this buffer.
    volatile char* wipe = typedPassword_;
    // Writing through a volatile pointer keeps the compiler from dropping stores whose result is
    // not read.
    for (size_t i = 0; i < sizeof typedPassword_; ++i) wipe[i] = 0;
    typedPasswordId_ = -1;
    if (committed) host_.afterCommit();
}

void MainWindowMessages::commit() {
    // The callers here hold the list mutex, so the host sees the list as the edit left it; the
    // display is woken after that.
    host_.commit(list_);
    host_.wakeDisplay(false);
}

}  // namespace brevant::ui
