/*
 * Turns XInput2 pointer, button and touch events into window events, up to three for one input
 * event, so `out` needs room for three. Scroll axes report running positions, not steps: each
 * device registered through setAxes keeps its last values, and translate makes wheel deltas from
 * the differences. A device without an entry still gives motion and buttons but no smooth wheel.
 * One touch at a time is followed and replayed as button 1.
 */
#include "platform/gui/x11_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cmath>

namespace brevant::gui {

namespace {

bool bit(const unsigned char* mask, int length, int n) {
    // Bit n is bit n % 8 of byte n / 8: n = 9 tests bit 1 of byte 1. Numbers beyond the mask count
    // as not set.
    return n >= 0 && n / 8 < length && mask != nullptr && (mask[n / 8] & (1 << (n % 8))) != 0;
}

// The core state: the modifiers and buttons 1-5 (Button1Mask is 1 << 8).
uint32_t core_state(const XIModifierState& mods, const XIButtonState& buttons) {
    uint32_t s = uint32_t(mods.effective) & 0xFFu;
    for (int b = 1; b <= 5; ++b)
        if (bit(buttons.mask, buttons.mask_len, b)) s |= 1u << (7 + b);
    return s;
}

WindowEvent pointer_event(WindowEvent::Kind kind, const XIDeviceEvent& e) {
    WindowEvent w;
    w.kind = kind;
    w.window = e.event;
    // The clamp keeps the value within int32_t before the cast. floor takes -0.5 to -1, where
    // truncation would give 0, a position inside the window.
    w.x = int32_t(std::floor(std::clamp(e.event_x, -1e9, 1e9)));
    w.y = int32_t(std::floor(std::clamp(e.event_y, -1e9, 1e9)));
    w.state = core_state(e.mods, e.buttons);
    w.serial = e.serial;
    return w;
}

}  // namespace

XInputTranslator::Device* XInputTranslator::find(int32_t id) {
    for (Device& d : devices_)
        if (d.id == id) return &d;
    return nullptr;
}

const XInputTranslator::Device* XInputTranslator::find(int32_t id) const {
    for (const Device& d : devices_)
        if (d.id == id) return &d;
    return nullptr;
}

void XInputTranslator::setAxes(int32_t device, const ScrollAxis* axes, int count) {
    Device* d = find(device);
    if (d == nullptr) {
        // A device without an entry takes a free one (negative id) or else the one whose axes were
        // set longest ago.
        d = &devices_[0];
        for (Device& e : devices_)
            if (e.id < 0 || e.age < d->age) d = &e;
    }
    *d = Device{};
    d->id = device;
    d->age = ++clock_;
    // Increments near zero are left out because translate divides by them.
    for (int i = 0; i < count && d->count < kMaxAxes; ++i)
        if (std::isfinite(axes[i].increment) && std::fabs(axes[i].increment) > 1e-9)
            d->axes[d->count++] = axes[i];
}

bool XInputTranslator::knows(int32_t device) const {
    return find(device) != nullptr;
}

void XInputTranslator::forget(int32_t device) {
    if (Device* d = find(device)) *d = Device{};
}

void XInputTranslator::restart() {
    // The positions may have moved on while the pointer was over another window. Without a last
    // value, the next one only sets the baseline and gives no jump.
    for (Device& d : devices_)
        for (bool& h : d.haveLast) h = false;
    remainder_ = 0.0;
}

int XInputTranslator::translate(int evtype, const void* data, WindowEvent* out) {
    using K = WindowEvent::Kind;
    if (data == nullptr) return 0;
    // Handled before the cast below, as an enter event has a struct of its own.
    if (evtype == XI_Enter) {
        restart();
        return 0;
    }
    const XIDeviceEvent& e = *static_cast<const XIDeviceEvent*>(data);
    const bool emulated = (e.flags & XIPointerEmulated) != 0;
    switch (evtype) {
        case XI_Motion: {
            int n = 0;
            const XIValuatorState& v = e.valuators;
            if (bit(v.mask, v.mask_len, 0) || bit(v.mask, v.mask_len, 1))
                out[n++] = pointer_event(K::motion, e);
            // The source is the physical device whose axes were registered; deviceid may name the
            // master pointer.
            Device* d = find(e.sourceid);
            if (d == nullptr) return n;
            // The values in the mask's order.
            double delta = 0.0;
            int index = 0;
            for (int a = 0; a < v.mask_len * 8; ++a) {
                if (!bit(v.mask, v.mask_len, a)) continue;
                const double value = v.values != nullptr ? v.values[index] : 0.0;
                // Values are packed, one per set bit, so the index advances for axes of no
                // interest too: with bits 0, 1 and 3 set, axis 3 is values[2].
                ++index;
                for (int k = 0; k < d->count; ++k) {
                    if (d->axes[k].number != a || !d->axes[k].vertical || !std::isfinite(value)) continue;
                    // Scrolled down is a negative wheel delta.
                    if (d->haveLast[k] && !emulated) delta -= (value - d->last[k]) / d->axes[k].increment;
                    // Stored for emulated events as well, so that their movement is not counted by
                    // the next real one.
                    d->last[k] = value;
                    d->haveLast[k] = true;
                }
            }
            if (delta == 0.0) return n;
            // One increment is 120 units, and the fraction is carried over. With increment 15, a
            // rise of 0.1 gives -0.8 and no event; a second one makes -1.6, which sends -1 and
            // keeps -0.6.
            const double units = std::clamp(delta * 120.0 + remainder_, -1e9, 1e9);
            const double whole = std::trunc(units);
            remainder_ = units - whole;
            if (whole == 0.0) return n;
            out[n] = pointer_event(K::wheel, e);
            out[n++].data[0] = long(whole);
            return n;
        }
        case XI_ButtonPress:
        case XI_ButtonRelease:
            // Made up from the smooth deltas, which were taken already.
            if (emulated && e.detail >= 4 && e.detail <= 7) return 0;
            out[0] = pointer_event(evtype == XI_ButtonPress ? K::buttonPress : K::buttonRelease, e);
            out[0].button = uint32_t(e.detail);
            return 1;
        case XI_TouchBegin:
            // Only the touch that drives the pointer is followed; updates and ends of other
            // fingers fail the comparison with touch_ below.
            if ((e.flags & XITouchEmulatingPointer) == 0) return 0;
            touch_ = e.detail;
            out[0] = pointer_event(K::touchBegin, e);
            out[1] = pointer_event(K::motion, e);
            out[2] = pointer_event(K::buttonPress, e);
            out[2].button = 1;
            return 3;
        case XI_TouchUpdate:
            if (e.detail != touch_) return 0;
            out[0] = pointer_event(K::motion, e);
            // Button 1 is held only in this translation, so its state bit is added by hand and the
            // motion reads as a drag.
            out[0].state |= 1u << 8;
            return 1;
        case XI_TouchEnd:
            if (e.detail != touch_) return 0;
            touch_ = -1;
            out[0] = pointer_event(K::buttonRelease, e);
            // As with a real release, the state is that before the event, with the button still
            // down.
            out[0].state |= 1u << 8;
            out[0].button = 1;
            return 1;
        default:
            return 0;
    }
}

}  // namespace brevant::gui
