// The main window's keyboard, text fields, commands and size limits over a
// small list and the pointer handling, with a host of the test's own.
#include "ui/window/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/string_params.h"
#include "tests/params/registry_support.h"
#include "tests/support/alloc_counter.h"
#include "tests/ui/window/pointer_fixture.h"
#include "ui/window/commands.h"
#include "ui/window/keys.h"

namespace brevant::ui::testing {
namespace {

using brevant::testing::RecordingPasses;

// Element ids the fixture registers its small list under. The capacities below are what the
// expected texts count on: sixteen characters fill kText and five digits fill kDec.
constexpr int32_t kText = 10855, kMasked = 3009, kDec = 7, kHex = 8, kGain = 2;
constexpr int32_t kMode = 1545, kTweaker = 2830, kTyped = 10717, kPassword = 3003, kProtection = 3004;
constexpr int32_t kTextLength = 16, kDecDigits = 5, kHexDigits = 4;

const EnumOption kModes[] = {
    {0, "0", "Basic", 0, 0}, {1, "1", "Advanced", 0, 0}, {2, "2", "Expert", 0, 0}, {3, "3", "Extreme", 0, 0}};

// Stands in for the window's surroundings. Actions are written down as words in the order they
// come, so a test can compare the whole sequence, while commits and repaints are only counted.
struct Host : MessageHost {
    void showAbout(bool show) override { calls.push_back(show ? "about" : "no about"); }
    void requestSoundcardRestart() override { calls.push_back("restart"); }
    void clearCompressorHistories(int32_t which) override {
        calls.push_back("clear " + std::to_string(which));
    }
    void setCloseWarningAnswer(bool remember) override { calls.push_back(remember ? "remember" : "once"); }
    void requestClose() override { calls.push_back("close"); }
    void setExtremeTweakerAnswered() override { calls.push_back("answered"); }
    void restartDehummerAnalysis() override { calls.push_back("dehummer"); }
    void openAsioControlPanel() override { calls.push_back("control panel"); }
    bool saveInstanceSettings() override {
        calls.push_back("save");
        return true;
    }
    const char* languageFolder() override { return folder.c_str(); }
    bool clipboardText(std::string& out) override {
        out = clipboard;
        return true;
    }
    // The length comes with the text, so the copy does not depend on a terminating zero.
    void setClipboardText(const char* text, size_t n) override { clipboard.assign(text, n); }
    void commit(ParamList&) override { ++commits; }
    // Hands out the queue from the front, one code per call, and answers false once it is empty,
    // which ends a caller's loop.
    bool takeCommand(int32_t& code) override {
        if (queued.empty()) return false;
        code = queued.front();
        queued.erase(queued.begin());
        return true;
    }
    void setMinimumSize(int32_t w, int32_t h) override { minimum = {w, h}; }
    int64_t nowMs() override { return now; }
    // Counts each request, and the forced ones a second time in a counter of their own.
    void wakeDisplay(bool force) override {
        ++wakes;
        forced += force ? 1 : 0;
    }
    // The clock stands still until a test moves it.
    int64_t now = 5000;
    int32_t forced = 0;
    bool windowPlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h, bool& maximized) override {
        // A failed read leaves the outputs untouched, so a caller that used them anyway would work
        // with its own old values.
        if (!placementReadable) return false;
        x = placement[0], y = placement[1], w = placement[2], h = placement[3];
        maximized = false;
        return true;
    }
    bool placementReadable = true;
    int32_t placement[4] = {0, 0, 0, 0};

    std::vector<std::string> calls;
    std::vector<int32_t> queued;
    std::string clipboard, folder;
    std::vector<int32_t> minimum;
    int32_t commits = 0, wakes = 0;
};

class Messages : public ::testing::Test {
protected:
    // The order matters: the catalogue's callback must be set before the list is built from it,
    // and the pointer handler must exist before the messages are given its address.
    Messages() {
        catalogue.configuration = [](ParamList& l, int32_t& p) {
            page(l, p, 10178, 0, "Configuration");
            page(l, p, 10300, 1, "Input");
            put<PString>(l, p, kText, kTextLength, "", makeHostNames(), "W", "XtraInfo",
                         makeLabelSet("Text"));
            put<PString>(l, p, kMasked, kTextLength, "hidden", makeHostNames(), "W", "Masked",
                         makeLabelSet("Masked"))
                ->setMasked(true);
            put<PDec>(l, p, kDec, kDecDigits, 0, makeHostNames(), "W", "Port", makeLabelSet("Port"));
            put<PHex>(l, p, kHex, kHexDigits, 0, makeHostNames(), "W", "Mask", makeLabelSet("Mask"));
            brevant::testing::number(l, p, kGain, "W", "Gain", 0.0f, -10.0f, 10.0f);
            put<PEnum>(l, p, kMode, kModes, false, 4, 0, 0, makeHostNames(), "W", "MODE",
                       makeLabelSet("Mode"));
            yesNo(l, p, kTweaker, "W", "GlobWExt");
            yesNo(l, p, kProtection, "W", "Protect");
            put<PString>(l, p, kTyped, 20, "", makeHostNames(), "W", "Typed", makeLabelSet("Typed"))
                ->setMasked(true);
            put<PPassword>(l, p, kPassword, makeHostNames(), "W", "PASSWORD", makeLabelSet("Password|%s"),
                           PPassword::kMinIterations);
            for (int32_t id : {kWindowX, kWindowY, kWindowWidth, kWindowHeight})
                put<PInt>(l, p, id, -100000, 100000, 0, 10707, makeHostNames(), "W", "Pos",
                          makeLabelSet("Pos"));
            yesNo(l, p, kWindowMaximized, "W", "GlobWPMx");
        };
        list = std::make_unique<ParamList>(core, catalogue, &passes);
        texts = std::make_unique<HelpTexts>();
        fill_help_texts(*texts);
        for (PageArea& a : frame.areas) a.w = a.h = 0;
        pointer = std::make_unique<PointerHandler>(pointerHost, *texts, frame);
        messages = std::make_unique<MainWindowMessages>(host, *list, view, frame);
        messages->setPointer(pointer.get());
        // Takes index 0 with a single pixel in the far corner, so the zones the tests use have
        // indexes from 1 up.
        zone(0, 799, 599, 1, 1, -1, 0);
        // The y is (20 * id) % 500, which puts the five fields at 100, 180, 140, 160 and 60. With
        // a height of 16 none overlap; an id added here needs a y of its own.
        for (int32_t id : {kText, kMasked, kDec, kHex, kPassword})
            fieldZone[id] = zone(kZoneTextField, 10, 20 * id % 500, 200, 16, id, -1);
        sliderZone = zone(kZoneSlider, 300, 300, 200, 16, kGain, 0);
    }

    // Adds one zone and publishes the whole vector again, so the frame's list and the fixture's
    // stay in step. The result is the index that hover() and click() take.
    int32_t zone(uint8_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, int32_t sub) {
        ClickZone z;
        z.x = int16_t(x), z.y = int16_t(y), z.w = int16_t(w), z.h = int16_t(h);
        z.kind = kind, z.id = id, z.sub = sub;
        zones.push_back(z);
        frame.widgets.zones.publish(zones.data(), int32_t(zones.size()));
        return int32_t(zones.size()) - 1;
    }
    // Sets the position both in the event and in the host, so the handler sees the same place
    // whichever of them it reads.
    void mouse(gui::WindowEvent::Kind kind, int32_t x, int32_t y, uint32_t button = 0) {
        gui::WindowEvent e;
        e.kind = kind, e.x = x, e.y = y, e.button = button;
        pointerHost.px = x, pointerHost.py = y;
        (void)pointer->onMouse(e, frame, *list, view);
    }
    void hover(int32_t index) {
        const ClickZone& z = zones[size_t(index)];
        mouse(gui::WindowEvent::Kind::motion, z.x + z.w / 2, z.y + z.h / 2);
    }
    // Moves to the middle of the zone before pressing, as a real pointer would, then releases on
    // the same pixel so that no drag arises.
    void click(int32_t index) {
        const ClickZone& z = zones[size_t(index)];
        hover(index);
        mouse(gui::WindowEvent::Kind::buttonPress, z.x + z.w / 2, z.y + z.h / 2, 1);
        mouse(gui::WindowEvent::Kind::buttonRelease, z.x + z.w / 2, z.y + z.h / 2, 1);
    }
    void type(const char* text) {
        // The cast keeps characters from 0x80 up positive; a plain char may be signed and would
        // turn 0xE9 into a negative number.
        for (const char* c = text; *c; ++c) messages->onKey(static_cast<unsigned char>(*c), 0, false);
    }
    // Neither this nor numberOf() checks the lookup or the type, so the id must be in the list and
    // name an element of that class.
    std::string text(int32_t id) { return static_cast<PString*>(list->find(id))->getText(); }
    int64_t numberOf(int32_t id) { return static_cast<PInt*>(list->find(id))->getValue(); }

    TestCore core;
    FnCatalogue catalogue;
    RecordingPasses passes;
    std::unique_ptr<ParamList> list;
    std::unique_ptr<HelpTexts> texts;
    FrameState frame;
    FakeHost pointerHost;
    FakeView view;
    Host host;
    // Declared before messages, which keeps a bare pointer to it: members are destroyed in reverse
    // order, so the handler outlives its user.
    std::unique_ptr<PointerHandler> pointer;
    std::unique_ptr<MainWindowMessages> messages;
    std::vector<ClickZone> zones;
    // Indexed directly by element id, so the size must stay above the highest field id, 10855.
    int32_t fieldZone[10900] = {};
    int32_t sliderZone = 0;
};

// One row: the field, its text before, the caret, the keys (a character,
// or 0 with a key code) and what the field holds after.
struct KeyCase {
    const char* name;
    int32_t field;
    const char* before;
    int32_t caret;
    std::vector<std::pair<int32_t, int32_t>> keys;  // (character, key)
    const char* after;
    int32_t caretAfter;
};

TEST_F(Messages, KeysEditTheOpenField) {
    const KeyCase cases[] = {
        {"typed at the end", kText, "", 0, {{'S', 0}, {'t', 0}}, "St", 2},
        {"End then backspace", kText, "Studio", 0, {{0, kKeyEnd}, {kCharBackspace, 0}}, "Studi", 5},
        {"Home then delete", kText, "Studio", 4, {{0, kKeyHome}, {0, kKeyDelete}}, "tudio", 0},
        {"Left inserts before", kText, "Studo", 5, {{0, kKeyLeft}, {'i', 0}}, "Studio", 5},
        {"Right at the end stays", kText, "ab", 2, {{0, kKeyRight}, {'c', 0}}, "abc", 3},
        {"backspace at the start", kText, "ab", 0, {{kCharBackspace, 0}}, "ab", 0},
        {"full field overwrites", kText, "0123456789abcdef", 3, {{'X', 0}}, "012X456789abcdef", 4},
        {"full field adds nothing at its end",
         kText,
         "0123456789abcdef",
         16,
         {{'X', 0}},
         "0123456789abcdef",
         16},
        {"control codes change nothing", kText, "ab", 1, {{13, 0}, {27, 0}}, "ab", 1},
        {"Windows-1252 characters", kText, "", 0, {{0xE9, 0}, {0x80, 0}}, "\xE9\x80", 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = static_cast<PString*>(list->find(c.field));
        // Written before the click, so the field opens on this text. The rows share the list, and
        // this also wipes what the row before typed.
        p->setValue(c.before);
        click(fieldZone[c.field]);
        // The caret from the row: Home, then Right.
        messages->onKey(0, kKeyHome, false);
        // Each Right moves one character. For "Studo" with caret 5 the caret is at the end, Left
        // in the row's keys takes it to 4, and the typed i lands between d and o.
        for (int32_t i = 0; i < c.caret; ++i) messages->onKey(0, kKeyRight, false);
        // In the full field the X typed at caret 3 replaces the 3 and moves the caret to 4; at
        // caret 16 there is nothing to replace and the key is dropped.
        for (const auto& [ch, key] : c.keys) messages->onKey(ch, key, false);
        EXPECT_EQ(text(c.field), c.after);
        EXPECT_EQ(messages->caret(), c.caretAfter);
        // The frame carries its own copy of the caret, which must follow each key as well.
        EXPECT_EQ(frame.input.editCaret.load(), c.caretAfter);
    }
}

TEST_F(Messages, NumberFieldsTakeTheirDigitsAndParseBack) {
    struct Case {
        int32_t field;
        const char* typed;
        int64_t value;
    } const cases[] = {
        {kDec, "12a3", 123},       // the letter refused, the value re-parsed
        {kDec, "9999999", 99999},  // five digits, the caret at the capacity
        {kHex, "1fZ", 0x1F},      {kHex, "aBc9", 0xABC9}, {kHex, "g", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Back to 0, so that no digits of the row before mix with the new ones.
        static_cast<PInt*>(list->find(c.field))->setValue(0);
        click(fieldZone[c.field]);
        messages->onKey(0, kKeyHome, false);
        type(c.typed);
        // Reads the number and not the text, so it proves that typing is parsed back while the
        // field is still open. "1fZ" gives 0x1F, as Z is no hexadecimal digit; "aBc9" shows that
        // both cases of letters count.
        EXPECT_EQ(numberOf(c.field), c.value);
    }
    // Backspace over the last digit empties the field: the value is 0.
    static_cast<PInt*>(list->find(kDec))->setValue(7);
    click(fieldZone[kDec]);
    messages->onKey(0, kKeyEnd, false);
    messages->onKey(kCharBackspace, 0, false);
    EXPECT_EQ(numberOf(kDec), 0);
}

TEST_F(Messages, ArrowKeysStepTheHoveredSliderOnlyWithoutAnOpenField) {
    auto& gain = *static_cast<PFloat*>(list->find(kGain));
    // Slider positions run from 0 to 1, so one step is the inverse of the number of steps.
    const float step = 1.0f / gain.sliderSteps();
    struct Case {
        int32_t key;
        float steps;
    } const cases[] = {{kKeyRight, 1}, {kKeyLeft, -1}, {kKeyUp, 10}, {kKeyDown, -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Zero lies in the middle of -10 to 10, which leaves room for the ten steps of Up and Down
        // in either direction.
        gain.setValue(0.0f);
        // The arrows go to the slider under the pointer, so the pointer has to be there before the
        // key.
        hover(sliderZone);
        const float before = gain.toSliderPosition();
        messages->onKey(0, c.key, false);
        // Positions go through floating-point conversion and back, so a hundredth of a step is
        // allowed as error.
        EXPECT_NEAR(gain.toSliderPosition() - before, c.steps * step, step * 0.01f);
    }
    // With a text field open the arrows move its caret, not the slider.
    static_cast<PString*>(list->find(kText))->setValue("abc");
    click(fieldZone[kText]);
    // The pointer goes back over the slider while the field stays open; otherwise the slider would
    // hold still merely for not being hovered.
    hover(sliderZone);
    gain.setValue(0.0f);
    const float before = gain.toSliderPosition();
    messages->onKey(0, kKeyUp, false);
    messages->onKey(0, kKeyRight, false);
    EXPECT_EQ(gain.toSliderPosition(), before);
}

TEST_F(Messages, CopyAndPasteThroughTheClipboard) {
    static_cast<PString*>(list->find(kText))->setValue("Studio 7");
    click(fieldZone[kText]);
    messages->onKey(kCharCopy, 0, true);
    EXPECT_EQ(host.clipboard, "Studio 7");
    // A masked field is not copied: the clipboard keeps what it held.
    click(fieldZone[kMasked]);
    // Masked text must not get out through the clipboard. "Studio 7" from the copy before is still
    // there, so the call neither copied "hidden" nor emptied the clipboard.
    messages->onKey(kCharCopy, 0, true);
    EXPECT_EQ(host.clipboard, "Studio 7");
    // Ctrl+V types the clipboard; 10^4 characters fill 16 and no more.
    static_cast<PString*>(list->find(kText))->setValue("");
    // The masked field was the open one, so the plain field has to be opened again before the
    // paste.
    click(fieldZone[kText]);
    host.clipboard.assign(10000, 'x');
    messages->onKey(kCharPaste, 0, true);
    EXPECT_EQ(text(kText), std::string(kTextLength, 'x'));
    // Code 3 or 22 without Control are plain control codes.
    static_cast<PString*>(list->find(kText))->setValue("ab");
    // Differs from the text in the field, so a paste that slipped through would be seen.
    host.clipboard = "zz";
    messages->onKey(kCharPaste, 0, false);
    EXPECT_EQ(text(kText), "ab");
}

TEST_F(Messages, CommandsTakeEffect) {
    struct Case {
        int32_t code;
        std::vector<std::string> calls;
        std::vector<std::string> passes;
    } const cases[] = {
        {1, {"about"}, {"relayout"}},
        {6, {"restart"}, {"relayout"}},
        {7, {"clear 0"}, {"relayout"}},
        {27, {"clear 1"}, {"relayout"}},
        {8, {}, {"kept Multiband Compressor 3", "relayout"}},
        {9, {}, {"fixed Multiband Compressor 3", "relayout"}},
        {12, {}, {"kept Ravodud Urudezor 2", "relayout"}},
        {13, {}, {"fixed Ravodud Urudezor 2", "relayout"}},
        {25, {}, {"kept Multiband Compressor 5", "relayout"}},
        {26, {}, {"fixed Multiband Compressor 5", "relayout"}},
        {14, {"once", "close"}, {"loadFromEngine", "relayout"}},
        {15, {"remember", "close"}, {"loadFromEngine", "relayout"}},
        {22, {"dehummer"}, {"relayout"}},
        {28, {"save"}, {"relayout"}},
        {5, {"control panel"}, {}},
        {99, {}, {}},
    };
    // All rows share one list and one host. Both records are emptied each time, so the comparison
    // covers the effects of a single command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.calls.clear();
        passes.calls.clear();
        // The result says whether the command did something. Code 5 counts although it records no
        // pass, while 99 is unknown and gives false.
        EXPECT_EQ(run_window_command(c.code, *list, host), !c.passes.empty() || !c.calls.empty());
        // The order is compared too: for codes 14 and 15 the answer about the warning has to be
        // stored before the close is requested.
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(passes.calls, c.passes);
    }
    // 20: Expert mode; 21: the Extreme Tweaker question answered.
    EXPECT_TRUE(run_window_command(20, *list, host));
    EXPECT_EQ(static_cast<PEnum*>(list->find(kMode))->getIndex(), 3);
    host.calls.clear();
    EXPECT_TRUE(run_window_command(21, *list, host));
    // Command 21 switches the element on and tells the host as well; either half alone would fail
    // here.
    EXPECT_TRUE(static_cast<PBool*>(list->find(kTweaker))->getValue());
    EXPECT_EQ(host.calls, std::vector<std::string>{"answered"});
}

TEST_F(Messages, PendingCommandsRunOnceAtTheNextMessage) {
    host.queued = {1};
    gui::WindowEvent e;
    e.kind = gui::WindowEvent::Kind::expose;
    e.window = 77;
    // The number 77 is arbitrary. It only has to match the window of the event, as commands are
    // taken only at messages of the main window.
    messages->setMainWindow(77);
    messages->onWindowEvent(e);
    // The second message finds the queue empty, so "about" must appear once and not twice.
    messages->onWindowEvent(e);
    EXPECT_EQ(host.calls, std::vector<std::string>{"about"});
    // Another window's message runs none.
    host.queued = {22};
    e.window = 78;
    messages->onWindowEvent(e);
    // The command is still waiting: an event from window 78 must not take it from the queue, let
    // alone run it.
    EXPECT_EQ(host.queued.size(), 1u);
}

TEST_F(Messages, LogInAndOutLeaveNoTypedPassword) {
    static_cast<PBool*>(list->find(kProtection))->setValue(true);
    static_cast<PPassword*>(list->find(kPassword))->setValue("secret");
    // Setting the password alone does not lock the list. This call applies the lock, and the
    // assertion after it stops the test if the rows would start unlocked.
    list->applyPasswordLock(core, true);
    ASSERT_FALSE(list->configUnlocked());
    struct Case {
        const char* typed;
        int32_t code;
        bool unlocked;
    } const cases[] = {{"wrong", 23, false}, {"secret", 23, true}, {"", 24, false}};
    // The rows build on each other: a wrong password leaves the list locked, the right one unlocks
    // it, and code 24 locks it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* typed = static_cast<PString*>(list->find(kTyped));
        typed->setValue(c.typed);
        EXPECT_TRUE(run_window_command(c.code, *list, host));
        EXPECT_EQ(list->configUnlocked(), c.unlocked);
        // The typed text must go whether or not it was right, so a failed login may not leave it
        // behind either.
        EXPECT_STREQ(typed->getText(), "");
        // No copy of the typed text in any of the element's buffers.
        if (c.typed[0] != 0) {
            EXPECT_EQ(std::strstr(typed->getStoredCopy(), c.typed), nullptr);
            EXPECT_EQ(std::strstr(typed->displayText(), c.typed), nullptr);
        }
    }
}

TEST_F(Messages, PlacementIsKeptWithTheMinimumAndAnUnreadableOneChangesNothing) {
    messages->setMainWindow(77);
    gui::WindowEvent e;
    e.kind = gui::WindowEvent::Kind::configure;
    e.window = 77;
    struct Case {
        bool readable;
        int32_t x, y, w, h;
        int32_t keptW, keptH;  // elements 267, 268
        int32_t minW, minH;    // the window manager's minimum
    } const cases[] = {
        {true, 10, 20, 800, 600, 800, 600, 650, 400},
        {true, 30, 40, 500, 350, 500, 350, 500, 350},  // a host made it smaller: the new minimum
        {true, 30, 40, 470, 310, 500, 350, 500, 350},  // below the floors: raised
        {false, 1, 2, 3, 4, 500, 350, 500, 350},       // unreadable: the values from before
    };
    // The rows run in order on one window and each starts from the limits the last one left. At
    // 500 x 350 the minimum drops from 650 x 400; 470 x 310 is then raised to 500 x 350.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        host.placementReadable = c.readable;
        host.placement[0] = c.x, host.placement[1] = c.y, host.placement[2] = c.w, host.placement[3] = c.h;
        messages->onWindowEvent(e);
        // In the unreadable row 30 and 40 are the position of the row before; the 1 and 2 set in
        // the host must not arrive.
        EXPECT_EQ(numberOf(kWindowX), c.readable ? c.x : 30);
        EXPECT_EQ(numberOf(kWindowY), c.readable ? c.y : 40);
        EXPECT_EQ(numberOf(kWindowWidth), c.keptW);
        EXPECT_EQ(numberOf(kWindowHeight), c.keptH);
        // The window manager is told the new minimum too, so it stays equal to the limit used for
        // the kept size.
        EXPECT_EQ(host.minimum, (std::vector<int32_t>{c.minW, c.minH}));
    }
}

TEST_F(Messages, PanelExposesRepaintAtMostEveryTenthOfASecond) {
    messages->setPanelWindow(90);
    gui::WindowEvent e;
    e.kind = gui::WindowEvent::Kind::expose;
    e.window = 90;
    struct Step {
        int64_t now;
        int32_t forced;  // forced repaints so far
    } const steps[] = {{5000, 1}, {5050, 1}, {5101, 2}, {5150, 2}, {4000, 3}};
    // The time counts from the last forced repaint and not from the last event: 5050 is too early,
    // but 5101 is 101 ms after 5000 and paints, though only 51 ms after the event before. At 4000
    // the clock has gone back; that repaints as well, or the panel could stay stale until the
    // clock caught up.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        host.now = s.now;
        messages->onWindowEvent(e);
        EXPECT_EQ(host.forced, s.forced);
    }
}

TEST_F(Messages, APasswordFieldTakesItsTypingWhenItCloses) {
    auto& password = *static_cast<PPassword*>(list->find(kPassword));
    password.setValue("old");
    // For a password element getText() gives the stored digest, so comparing it later shows
    // whether the password was touched.
    const std::string digest = password.getText();
    click(fieldZone[kPassword]);
    type("new one");
    // The backspace works on the typing and not on the digest: "new one" becomes "new on", which
    // is what has to match at the end.
    messages->onKey(kCharBackspace, 0, false);
    // While open the digest stays whole: no typing goes into it.
    EXPECT_EQ(password.getText(), digest);
    EXPECT_TRUE(password.matches("old"));
    // Another field pressed: at the next message the typed text becomes
    // the password.
    click(fieldZone[kText]);
    // The click alone does not store the password. The next message notices that the field has
    // closed, so some key has to follow, and End changes no text.
    messages->onKey(0, kKeyEnd, false);
    EXPECT_TRUE(password.matches("new on"));
    EXPECT_FALSE(password.matches("old"));
    // What is kept must be a digest again and never the typed text itself.
    EXPECT_TRUE(PPassword::isDigestText(password.getText()));
    // Opened and closed without typing: unchanged.
    const std::string second = password.getText();
    click(fieldZone[kPassword]);
    messages->onKey(0, kKeyEnd, false);
    click(fieldZone[kText]);
    messages->onKey(0, kKeyEnd, false);
    // If closing without typing took the empty text as a new password, the digest would differ
    // here.
    EXPECT_EQ(password.getText(), second);
}

TEST_F(Messages, KeyEventsOfAnotherOrADestroyedWindowTypeNothing) {
    messages->setMainWindow(77);
    static_cast<PString*>(list->find(kText))->setValue("");
    click(fieldZone[kText]);
    gui::WindowEvent e;
    e.kind = gui::WindowEvent::Kind::keyPress;
    e.character = 'a';
    // Three windows send the same key: a foreign one, none at all and the main one. Only the last
    // may type, which accounts for the single a expected at the end.
    for (const unsigned long window : {78ul, 0ul, 77ul}) {
        e.window = window;
        messages->onWindowEvent(e);
    }
    e.kind = gui::WindowEvent::Kind::destroyed;
    // The event still carries window 77 from the last round of the loop, so it is the main window
    // that is reported destroyed.
    messages->onWindowEvent(e);
    messages->setMainWindow(0);  // the window gone
    e.kind = gui::WindowEvent::Kind::keyPress;
    // A late key of the old window 77: no main window is set any more, so it must type nothing.
    messages->onWindowEvent(e);
    EXPECT_EQ(text(kText), "a");
}

// The About window is modal: while it shows, the main window's keys and
// pointer do nothing; its close hides it and the main window takes input
// again.
TEST_F(Messages, TheAboutWindowHoldsTheMainWindowsInputUntilItCloses) {
    messages->setMainWindow(77);
    messages->setAboutWindow(79);
    static_cast<PString*>(list->find(kText))->setValue("");
    click(fieldZone[kText]);
    gui::WindowEvent e;
    e.window = 77;
    // Sets all three values each time, so the character of one key press cannot stay in the event
    // and reach the next.
    const auto send = [&](gui::WindowEvent::Kind kind, unsigned long window, int32_t character = 0) {
        e.kind = kind, e.window = window, e.character = character;
        messages->onWindowEvent(e);
    };
    send(gui::WindowEvent::Kind::keyPress, 77, 'a');
    host.queued = {kCommandAbout};
    // The command runs while this message is handled, so the main window is already disabled when
    // the call returns.
    send(gui::WindowEvent::Kind::expose, 77);
    EXPECT_FALSE(messages->mainWindowEnabled());
    send(gui::WindowEvent::Kind::keyPress, 77, 'b');
    // Only a close of window 79 may end the modal state. The c after this one is dropped like the
    // b before it.
    send(gui::WindowEvent::Kind::closeRequest, 78);  // another window's close
    send(gui::WindowEvent::Kind::keyPress, 77, 'c');
    EXPECT_EQ(text(kText), "a");
    send(gui::WindowEvent::Kind::closeRequest, 79);
    EXPECT_TRUE(messages->mainWindowEnabled());
    send(gui::WindowEvent::Kind::keyPress, 77, 'd');
    // The field stayed open behind the About window, so typing goes on where it stopped; b and c
    // are lost and not delivered late.
    EXPECT_EQ(text(kText), "ad");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"about", "no about"}));
}

TEST_F(Messages, KeysAllocateNothing) {
    static_cast<PString*>(list->find(kText))->setValue("");
    click(fieldZone[kText]);
    messages->onKey('a', 0, false);  // first calls may set up what they keep
    // Counting starts here, after the list, the click and the first key have done their setup.
    brevant::testing::AllocationScope scope;
    // Each round leaves one character: the new letter makes two, Left steps before it, Backspace
    // removes the older one and End returns to the end. The field never fills, so each letter
    // takes the path of an insertion.
    for (int i = 0; i < 20; ++i) {
        messages->onKey('a' + i % 20, 0, false);
        messages->onKey(0, kKeyLeft, false);
        messages->onKey(kCharBackspace, 0, false);
        messages->onKey(0, kKeyEnd, false);
    }
    EXPECT_EQ(scope.count(), 0);
}

TEST(WindowSize, MinimumAndFloors) {
    struct Case {
        int32_t w, h;        // the client size a host gave
        int32_t minW, minH;  // the minimum after it
        int32_t askW, askH;  // a size asked for then
        int32_t gotW, gotH;  // what it is raised to
    } const cases[] = {
        {700, 500, 650, 400, 600, 380, 650, 400},
        {500, 350, 500, 350, 490, 340, 500, 350},
        {470, 310, 650, 400, 470, 310, 650, 400},
        {0, 0, 650, 400, 100, 100, 650, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // New limits for each row, so each starts from the minimum of 650 x 400.
        WindowSizeLimits l;
        // Only a smaller size that still respects the floors lowers the minimum: 500 x 350 does,
        // 700 x 500 is larger, and 470 x 310 and 0 x 0 are too small, so those three leave it
        // alone.
        l.lower(c.w, c.h);
        EXPECT_EQ(l.minWidth, c.minW);
        EXPECT_EQ(l.minHeight, c.minH);
        int32_t w = c.askW, h = c.askH;
        // Works on the arguments in place, raising what is below the minimum: 490 x 340 becomes
        // 500 x 350 in the second row.
        l.raise(w, h);
        EXPECT_EQ(w, c.gotW);
        EXPECT_EQ(h, c.gotH);
    }
    // 470 x 310 after 500 x 350 keeps 500 x 350: the floors hold.
    WindowSizeLimits l;
    l.lower(500, 350);
    l.lower(470, 310);
    EXPECT_EQ(l.minWidth, 500);
    EXPECT_EQ(l.minHeight, 350);
}

TEST(KeyCharacter, KeysymsToWindows1252) {
    struct Case {
        unsigned long keysym;
        // The character that looking up the key gave, 0 for none, and the one the window should
        // type.
        int32_t looked, character;
    } const cases[] = {
        {'a', 'a', 'a'},    {'S', 'S', 'S'},      {0xE9, 0xE9, 0xE9},  // e acute
        {0x20AC, 0, 0x80},  {0x1000153, 0, 0x9C},                      // euro, oe
        {0x1000416, 0, 0},                                             // a Cyrillic letter: dropped
        {'c', 3, 3},        {'v', 22, 22},                             // Control with a letter
        {0xFF08, 8, 8},     {0xFFFF, 127, 0},                          // BackSpace, Delete
        {0xFF51, 0, 0},     {0xFFBE, 0, 0},                            // Left, F1
        {0xFFB7, '7', '7'},                                            // keypad 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        // A looked-up character is mostly kept, which carries Control+C through as 3. Without one
        // the keysym decides: 0x1000153 is 0x1000000 plus the code point U+0153, which is 0x9C in
        // Windows-1252. Delete gives 0 although 127 was looked up, because it arrives as a key
        // code instead.
        EXPECT_EQ(gui::key_character(c.keysym, c.looked), c.character);
    }
    const struct {
        unsigned long keysym;
        int32_t code;
    } keys[] = {{0xFF57, kKeyEnd},    {0xFF50, kKeyHome}, {0xFF51, kKeyLeft},
                {0xFF53, kKeyRight},  {0xFF52, kKeyUp},   {0xFF54, kKeyDown},
                {0xFFFF, kKeyDelete}, {0xFFBE, kKeyF1},   {'a', 0}};
    // The other half of a key press: editing keys have a code, while a letter gives 0 here and
    // travels as a character.
    for (const auto& k : keys) EXPECT_EQ(key_code_of_keysym(k.keysym), k.code);
}

}  // namespace
}  // namespace brevant::ui::testing

namespace brevant::ui::testing {
namespace {

// Holds the settings that the warnings depend on together with the do-not-warn answers. An id used
// by a case below must be listed here, or set() will not find it.
constexpr int32_t kSwitches[] = {109, 110, 112, 113, 114, 422,  3955, 416,  162,  524,
                                 351, 496, 497, 541, 498, 3981, 417,  3937, 3938, 3945};
// The loops that hide all warnings or check that the others stay hidden run over this list, so a
// warning missing here would go unnoticed.
constexpr int32_t kWarnings[] = {10430, 10429, 10428, 10432, 11003, 10431, 10434,
                                 10433, 10706, 10758, 10887, 10888, 10894, 10668};
// The first number is the value that set() passes and not the position: 10 selects "1024" and 9
// selects "512".
const EnumOption kLatencies[] = {
    {9, "512", "512", 0, 0}, {10, "1024", "1024", 0, 0}, {11, "2048", "2048", 0, 0}};
const EnumOption kTimes[] = {{-1, "Off", "Off", 0, 0}, {0, "50", "50 us", 0, 0}, {1, "75", "75 us", 0, 0}};
const EnumOption kSync[] = {{0, "No", "No", 0, 0}, {1, "Yes", "Yes", 0, 0}};

class Checks : public ::testing::Test {
protected:
    Checks() {
        catalogue.configuration = [](ParamList& l, int32_t& p) {
            page(l, p, 10178, 0, "Configuration");
            // Static, like the long text below, so that the pointers given to the elements stay
            // valid after this callback returns.
            static char keys[std::size(kSwitches)][8];
            for (size_t i = 0; i < std::size(kSwitches); ++i) {
                // Eight bytes hold the S, up to six digits and the terminating zero; the longest
                // id here has four digits.
                std::snprintf(keys[i], sizeof keys[i], "S%d", int(kSwitches[i]));
                yesNo(l, p, kSwitches[i], "W", keys[i]);
            }
            put<PEnum>(l, p, 263, kLatencies, false, 3, 0, 10, makeHostNames(), "W", "GlobLate",
                       makeLabelSet("L"));
            put<PEnum>(l, p, 111, kTimes, false, 3, 0, -1, makeHostNames(), "W", "FmPreTm",
                       makeLabelSet("T"));
            put<PEnum>(l, p, 533, kSync, false, 2, 0, 0, makeHostNames(), "W", "ScFmFoOn", makeLabelSet("Y"));
            static const std::string longText(800, '.');
            for (int32_t id : kWarnings)
                put<PWarning>(l, p, id, uint8_t(0), uint8_t(0), uint8_t(0), 300, 200, "Title",
                              longText.c_str(), uint8_t(0));
        };
        list = std::make_unique<ParamList>(core, catalogue);
    }
    // Handles on/off elements and lists of options only; anything else would be cast to the wrong
    // class. A failed assertion leaves just this helper, so the test calling it goes on.
    void set(int32_t id, int32_t v) {
        Param* p = list->find(id);
        ASSERT_NE(p, nullptr) << id;
        if (p->getType() == kTypeBool) {
            static_cast<PBool*>(p)->setValue(v != 0);
        } else {
            static_cast<PEnum*>(p)->setValue(v);
        }
    }
    bool shown(int32_t id) { return list->find(id)->isEnabled(); }
    void hideAll() {
        for (int32_t id : kWarnings) static_cast<PWarning*>(list->find(id))->show(false);
    }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    AfterEventChecks checks;
};

TEST_F(Checks, EdgeWarningsShowOnTheirChangeUnlessAnswered) {
    using Values = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        // The warning expected, the values before and after the change, and the element of its
        // do-not-warn answer, or -1 if it has none.
        int32_t warning;
        Values before, after;
        int32_t answer;
    } const cases[] = {
        {10430, {{263, 10}}, {{263, 9}}, 496},
        {10429, {{110, 1}, {111, 0}}, {{109, 1}, {110, 1}, {111, 0}}, 497},
        {10428, {{109, 1}}, {{109, 1}, {533, 1}}, 541},
        {10432, {{422, 1}}, {{109, 1}, {422, 1}}, 498},
        {11003, {{109, 1}, {113, 1}}, {{109, 1}, {113, 1}, {3955, 1}}, 3981},
        {10431, {{416, 1}}, {{416, 0}}, 417},
        {10434, {}, {{162, 1}}, -1},
        {10433, {}, {{524, 1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        for (const bool answered : {false, true}) {
            if (answered && c.answer < 0) continue;
            // Switches and options go back to their starting values, since the rows share one list
            // and a leftover would add a change of its own.
            for (int32_t id : kSwitches) set(id, 0);
            set(263, 10), set(111, -1), set(533, 0);
            hideAll();
            for (const auto& [id, v] : c.before) set(id, v);
            if (c.answer > 0) set(c.answer, answered);
            // before() remembers the values and run() compares them with the current ones. With
            // nothing set in between there is no edge, even if the standing values are those of
            // the warning.
            checks.before(*list);
            // No change: nothing shown.
            (void)checks.run(*list, EngineChecks{});
            EXPECT_FALSE(shown(c.warning));
            checks.before(*list);
            // Values repeated from before are no change. For 10429 the elements 110 and 111 stay
            // as they were, and switching on 109 is the edge that has to show it.
            for (const auto& [id, v] : c.after) set(id, v);
            (void)checks.run(*list, EngineChecks{});
            EXPECT_EQ(shown(c.warning), !answered);
            // One change must raise its own warning and no second one.
            for (int32_t other : kWarnings) {
                if (other != c.warning) {
                    EXPECT_FALSE(shown(other)) << other;
                }
            }
        }
    }
    // FM quality: not with a pre-emphasized output.
    hideAll();
    // The same edge on 109 as for 10429 above, but with 111 at 1 and 112 on: now the warning must
    // stay away.
    for (int32_t id : kSwitches) set(id, 0);
    set(110, 1), set(111, 1), set(112, 1);
    checks.before(*list);
    set(109, 1);
    (void)checks.run(*list, EngineChecks{});
    EXPECT_FALSE(shown(10429));
}

// Each state warning follows its engine state: shown when it arises, hidden
// when it ends; a do-not-warn answer holds the warning and its remembered
// state, so the state still standing shows it once the answer is cleared.
TEST_F(Checks, StateWarningsFollowTheEngine) {
    struct Case {
        int32_t warning;
        // Puts the engine into the state that the warning reports, or out of it. The lambdas
        // capture nothing, so a plain function pointer is enough.
        void (*state)(EngineChecks&, bool);
        int32_t answer;   // -1: none
        bool wakeOnHide;  // the display repainted at once when it went
    } const cases[] = {
        {10706,
         [](EngineChecks& e, bool on) {
             e.dehummerValid = true;
             e.dehummerMatches = !on;
         },
         -1, true},
        {10758, [](EngineChecks& e, bool on) { e.presetUpgraded = on; }, -1, false},
        {10887, [](EngineChecks& e, bool on) { e.rdsRateOk = !on; }, 3937, false},
        {10888, [](EngineChecks& e, bool on) { e.declipFiguresDiffer = on; }, 3938, false},
        {10894, [](EngineChecks& e, bool on) { e.butterworth = on; }, 3945, false},
    };
    for (const Case& c : cases) {
        for (const bool answered : {false, true}) {
            if (answered && c.answer < 0) continue;
            SCOPED_TRACE(::testing::Message() << c.warning << (answered ? " answered" : ""));
            // New for each round, because the checks remember which states they have seen and an
            // old one would hide the rise of the next.
            AfterEventChecks fresh;
            for (int32_t id : kSwitches) set(id, 0);
            set(351, 1);
            hideAll();
            if (c.answer > 0) set(c.answer, answered);
            EngineChecks e;
            fresh.before(*list);
            (void)fresh.run(*list, e);
            EXPECT_FALSE(shown(c.warning));
            c.state(e, true);
            // The result asks for a repaint at once. Showing a warning does not need that, so it
            // is false even when the warning has just appeared.
            EXPECT_FALSE(fresh.run(*list, e));
            EXPECT_EQ(shown(c.warning), !answered);
            for (int32_t other : kWarnings)
                if (other != c.warning) {
                    EXPECT_FALSE(shown(other)) << other;
                }
            // The state has not changed since the last run, only the answer; the warning must
            // still come up, so the held state may not count as already shown.
            if (answered) {
                set(c.answer, 0);
                (void)fresh.run(*list, e);
                EXPECT_TRUE(shown(c.warning));
            }
            c.state(e, false);
            // Of these warnings only 10706 asks for a repaint when it goes; the others are hidden
            // with a result of false.
            EXPECT_EQ(fresh.run(*list, e), c.wakeOnHide);
            EXPECT_FALSE(shown(c.warning));
        }
    }
    EngineChecks e;
    // An analysis that is not valid hides the dehummer warning.
    e.dehummerValid = true;
    e.dehummerMatches = false;
    (void)checks.run(*list, e);
    EXPECT_TRUE(shown(10706));
    // The mismatch still stands, so it is the lost validity alone that hides the warning.
    e.dehummerValid = false;
    (void)checks.run(*list, e);
    EXPECT_FALSE(shown(10706));
    // With the declipper off the figures do not matter.
    set(351, 0);
    set(3938, 0);
    e.declipFiguresDiffer = true;
    (void)checks.run(*list, e);
    EXPECT_FALSE(shown(10888));
}

// Five 300-character messages, each with its blank line, cut to 649.
std::string cutMessages() {
    std::string all;
    for (int i = 0; i < 5; ++i) all.append(300, 'm').append("\n\n");
    // One message with its blank line takes 302 characters, so five make 1510. The cut at 649
    // keeps two whole ones, 604 characters, and 45 of the third.
    all.resize(649);
    return all;
}

TEST_F(Checks, SoundcardTextIsCutWithItsAdvice) {
    const std::string longMessage(300, 'm');
    struct Case {
        std::vector<const char*> texts;
        // One flag per text: false asks for the advice about ASIO, true leaves it out. The flag of
        // an empty text has no effect.
        std::vector<bool> flags;
        std::string want;
    } const cases[] = {
        {{"No device"}, {true}, "No device\n\n"},
        {{"No device"}, {false}, "No device\n\nTry using ASIO instead."},
        {{"", "Second"}, {true, false}, "Second\n\nTry using ASIO instead."},
        {{longMessage.c_str(), longMessage.c_str(), longMessage.c_str(), longMessage.c_str(),
          longMessage.c_str()},
         {false, false, false, false, false},
         cutMessages()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.substr(0, 20));
        AfterEventChecks fresh;
        EngineChecks e;
        // Fills the first slots only; the rest stay empty as constructed and must add neither text
        // nor blank lines.
        for (size_t i = 0; i < c.texts.size(); ++i) {
            e.soundcardText[i] = c.texts[i];
            e.soundcardFlag[i] = c.flags[i];
        }
        fresh.before(*list);
        EXPECT_FALSE(fresh.run(*list, e));
        auto* w = static_cast<PWarning*>(list->find(10668));
        EXPECT_TRUE(w->isEnabled());
        // In the long row the messages use up the whole length, so the advice is cut off although
        // each flag asks for it.
        EXPECT_EQ(std::string(w->getText()), c.want);
        // The errors gone: hidden and repainted at once.
        EXPECT_TRUE(fresh.run(*list, EngineChecks{}));
        EXPECT_FALSE(w->isEnabled());
    }
}

}  // namespace
}  // namespace brevant::ui::testing
