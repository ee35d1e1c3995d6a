// A small list, a published zone table over it and the pointer handler
// driven by synthetic window events, with a clock and a pointer of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/peq_param.h"
#include "platform/threads/command_queue.h"
#include "tests/params/registry_support.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/help/help_texts.h"
#include "ui/window/pointer.h"

namespace brevant::ui::testing {

using brevant::testing::FnCatalogue;
using brevant::testing::number;
using brevant::testing::page;
using brevant::testing::put;
using brevant::testing::TestCore;
using brevant::testing::yesNo;

// Builds a parameter list, publishes click zones over it and sends synthetic window events through
// a real PointerHandler. Gestures are layered: a click is a press and a release, a press is a move
// and a button event, and each ends in send, which passes the frame, list and view to onMouse. The
// handler's effects are then read from the fake host and view or from the list's elements. Time
// stands still unless a test advances host.now.
inline constexpr int32_t kSwitch = 1, kSlider = 2, kList = 3, kCurve = 12, kPort = 7, kOther = 50;
inline constexpr int32_t kBands = 829, kTop = 527, kBottom = 528, kVm = 2713, kMedianButton = 10499;
inline constexpr int32_t kWarningIds[] = {10501, 10597, 10609, 10680, 10830};

class FakeHost : public PointerHost {
public:
    int64_t nowMs() override { return now; }
    int32_t clientHeight() override { return 600; }
    bool pointerPosition(int32_t& x, int32_t& y) override {
        x = px;
        y = py;
        return true;
    }
    // The call is counted even when follows is false, but px and py then stay put, as on a display
    // that ignores warps. That lets a test tell a requested move from one that happened.
    void warpPointer(int32_t x, int32_t y) override {
        ++warps;
        if (follows) {
            px = x;
            py = y;
        }
    }
    void setCursor(int32_t id) override { cursor = id; }
    void capture(bool on) override { captured = on; }
    void wakeDisplay() override { ++wakes; }
    void pokeHoverTimer() override { ++pokes; }

    int64_t now = 100000;
    bool follows = true;
    int32_t px = 0, py = 0;
    int32_t warps = 0, cursor = -1, wakes = 0, pokes = 0;
    bool captured = false;
};

class FakeView : public EngineView {
public:
    bool queueCommand(int32_t code) override { return queue.push(code); }
    // Only kMedianButton is accepted and queues code 7; for another id the && stops before the
    // push, so the queue is untouched.
    bool queueButtonCommand(int32_t id) override { return id == kMedianButton && queue.push(7); }
    void commit(ParamList&) override { ++commits; }
    int32_t virtualMachine() const override { return vm; }
    void setVirtualMachine(int32_t s) override { vm = s; }
    bool hoverHelpEnabled() const override { return help; }

    // Empties the queue, so a second call returns only what was pushed in between.
    std::vector<int32_t> taken() {
        std::vector<int32_t> out;
        int32_t c = 0;
        while (queue.take(c)) out.push_back(c);
        return out;
    }

    CommandQueue queue;
    // 0 means not tested yet. The handler's pointer-follows test sets 1 when warps are obeyed and
    // 2 when they are not.
    int32_t vm = 0;
    bool help = true;
    int32_t commits = 0;
};

// The arrays are static because the options point into texts and are used long after this returns.
// A repeated call writes the same values again.
inline const EnumOption* manyOptions() {
    static EnumOption options[64];
    static char texts[64][16];
    for (int i = 0; i < 64; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "Option %d", i);
        options[i] = {i, texts[i], texts[i], 0, 0};
    }
    return options;
}
inline const EnumOption kVmOptions[] = {
    {0, "0", "Not tested", 0, 0}, {1, "1", "No", 0, 0}, {2, "2", "Yes", 0, 0}};

class PointerFixture : public ::testing::Test {
protected:
    PointerFixture() {
        // Must be assigned before the ParamList is made from the catalogue below.
        catalogue.configuration = [](ParamList& l, int32_t& p) {
            page(l, p, 10178, 0, "Configuration");
            page(l, p, 10190, 1, "Display");
            put<PInt>(l, p, kTop, 0, 32768, 0, 10707, makeHostNames(), "W", "WindTop", makeLabelSet("Top"));
            put<PInt>(l, p, kBottom, 0, 32768, 0, 10340, makeHostNames(), "W", "WindBot",
                      makeLabelSet("Bot"));
            put<PEnum>(l, p, kVm, kVmOptions, false, 3, 0, 0, makeHostNames(), "W", "VIRTMACH",
                       makeLabelSet("VM"));
            for (int32_t id : kWarningIds)
                put<PWarning>(l, p, id, uint8_t(0), uint8_t(0), uint8_t(0), 300, 200, "Title", "Text",
                              uint8_t(0));
            page(l, p, 10177, 0, "Repair");
            page(l, p, 10200, 1, "Declipper");
            page(l, p, 10201, 1, "Noise");
            page(l, p, 10707, 0, "Processing");
            page(l, p, 10300, 1, "Input");
            yesNo(l, p, kSwitch, "W", "Switch");
            yesNo(l, p, kOther, "W", "Other");
            number(l, p, kSlider, "W", "Gain", 0.0f, -10.0f, 10.0f);
            put<PInt>(l, p, kBands, 1, 8, 1, 4, makeHostNames(), "W", "Bands", makeLabelSet("Bands"))
                ->setSliderFollowUp(1);
            put<PEnum>(l, p, kList, manyOptions(), false, 64, 0, 0, makeHostNames(), "W", "Mode",
                       makeLabelSet("Mode"));
            put<PPeq>(l, p, kCurve, uint8_t(0), PeqSource{nullptr, 32, 9, -1, 0, -2}, int64_t(0),
                      makeHostNames(), "W", "Curve", makeLabelSet("Curve"));
            put<PDec>(l, p, kPort, 5, 0, makeHostNames(), "W", "Port", makeLabelSet("Port"));
            put<PButton>(l, p, kMedianButton, makeLabelSet("Reset median calculation"));
        };
        list = std::make_unique<ParamList>(core, catalogue);
        frame = std::make_unique<FrameState>();
        texts = std::make_unique<HelpTexts>();
        fill_help_texts(*texts);
        // Every area is emptied first, so only the main one, set up next, has a size.
        for (PageArea& a : frame->areas) a.w = a.h = 0;
        PageArea& main = frame->areas[kAreaMain];
        main.x = main.y = 0;
        main.w = 800;
        main.h = 600;
        main.margin = 2;
        main.page = 10300;
        handler = std::make_unique<PointerHandler>(host, *texts, *frame);
        // The list painter's figures for 8 of 64 options.
        WidgetState& ws = frame->widgets;
        // 8 of 64 options gives 0.125 of the list visible; a page step of 7 options, about 0.109,
        // is one less than a full view.
        ws.listVisible = 8.0f / 64.0f;
        ws.listPageStep = 7.0f / 64.0f;
        ws.listTrackPixels = 160;
        // Being first, it takes index 0, so the next zone added gets index 1.
        zone(0, 799, 599, 1, 1, -1, 0);  // index 0 never hovers
    }

    // Appends a zone, publishes the whole set again and returns its index, which stays valid
    // because zones only grows. Coordinates must fit in int16_t.
    int32_t zone(uint8_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, int32_t sub) {
        ClickZone z;
        z.x = int16_t(x);
        z.y = int16_t(y);
        z.w = int16_t(w);
        z.h = int16_t(h);
        z.kind = kind;
        z.id = id;
        z.sub = sub;
        zones.push_back(z);
        publish();
        return int32_t(zones.size()) - 1;
    }
    // Also sets the thumb's top to the current scroll, as send does after each event, so the next
    // event finds the two in step without a painter running.
    void publish() {
        frame->widgets.zones.publish(zones.data(), int32_t(zones.size()));
        frame->widgets.listThumbTop = frame->widgets.listScroll;
    }

    bool send(gui::WindowEvent::Kind kind, int32_t x, int32_t y, uint32_t button = 0) {
        gui::WindowEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        const bool handled = handler->onMouse(e, *frame, *list, view);
        frame->widgets.listThumbTop = frame->widgets.listScroll;
        return handled;
    }
    // The host's position is set before the event goes out, so a handler asking for the pointer
    // gets the event's coordinates. The handler may warp it during send, so px can differ from x
    // afterwards.
    void move(int32_t x, int32_t y) {
        host.px = x;
        host.py = y;
        send(gui::WindowEvent::Kind::motion, x, y);
    }
    // The user moves the pointer by (dx, dy) from wherever it is now.
    void nudge(int32_t dx, int32_t dy) { move(host.px + dx, host.py + dy); }
    // The move comes first so that the handler has seen the pointer at this place before the
    // button goes down.
    void press(int32_t x, int32_t y, uint32_t button = 1) {
        move(x, y);
        send(gui::WindowEvent::Kind::buttonPress, x, y, button);
    }
    // Releases button 1 wherever the pointer is now, which after a warp need not be where it was
    // pressed.
    void release() { send(gui::WindowEvent::Kind::buttonRelease, host.px, host.py, 1); }
    void clickAt(int32_t x, int32_t y) {
        press(x, y);
        release();
    }
    // Clicks the middle: a zone at 10, 40 sized 200 by 20 is clicked at 110, 50.
    void click(int32_t index) {
        const ClickZone& z = zones[size_t(index)];
        clickAt(z.x + z.w / 2, z.y + z.h / 2);
    }
    // Sends one button press per notch and no release, as X11 reports a wheel: 4 is up, 5 is down.
    // wheel(-2) sends button 5 twice; zero sends nothing.
    void wheel(int32_t notches) {
        for (int i = 0; i < std::abs(notches); ++i)
            send(gui::WindowEvent::Kind::buttonPress, host.px, host.py, notches > 0 ? 4 : 5);
    }

    template <class T>
    T& element(int32_t id) {
        // The cast is unchecked, so id must be in the list and T must be the type it was put in
        // with.
        return *static_cast<T*>(list->find(id));
    }
    float sliderPosition() { return element<PFloat>(kSlider).toSliderPosition(); }
    // One step as a fraction of the slider's travel, in the same unit as sliderPosition.
    float sliderStep() { return 1.0f / element<PFloat>(kSlider).sliderSteps(); }

    TestCore core;
    FnCatalogue catalogue;
    std::unique_ptr<ParamList> list;
    std::unique_ptr<FrameState> frame;
    std::unique_ptr<HelpTexts> texts;
    FakeHost host;
    FakeView view;
    // Declared after host, texts and frame, which it is built on, so it is destroyed before them.
    std::unique_ptr<PointerHandler> handler;
    std::vector<ClickZone> zones;
};

}  // namespace brevant::ui::testing
