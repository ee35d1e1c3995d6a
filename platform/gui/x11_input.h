// XInput 2 pointer events turned into window events: smooth scrolling (the
// scroll valuators of XI_Motion) as wheel deltas in 1/120 of a notch, the
// wheel buttons the server made up from them dropped; the touch that
// emulates the pointer as a touch begin, a move and a left press, its
// updates as moves and its end as the release.  Plain motion and buttons
// as the core events would give them.
#pragma once

#include <cstdint>

#include "platform/gui/x11_window.h"

namespace brevant::gui {

class XInputTranslator {
public:
    struct ScrollAxis {
        int32_t number = 0;  // the valuator
        bool vertical = true;
        double increment = 1.0;  // valuator change of one notch
    };
    static constexpr int kMaxDevices = 16;
    static constexpr int kMaxAxes = 4;
    // Window events one XI2 event gives at most.
    static constexpr int kMaxEvents = 3;

    // The scroll axes of a device (source) id, replacing what it had; the
    // oldest device forgotten when the table is full.
    void setAxes(int32_t device, const ScrollAxis* axes, int count);
    // The axes of a device are known (possibly none).
    bool knows(int32_t device) const;
    // The device's axes are read again before its next event.
    void forget(int32_t device);
    // The next valuator values start anew (the pointer entered the window).
    void restart();

    // One XI2 event: `evtype` XI_Motion, XI_ButtonPress, XI_ButtonRelease,
    // XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd (data an XIDeviceEvent)
    // or XI_Enter (an XIEnterEvent).  The window events into `out`; their
    // number.
    int translate(int evtype, const void* data, WindowEvent* out);

private:
    struct Device {
        int32_t id = -1;
        int32_t count = 0;
        ScrollAxis axes[kMaxAxes];
        double last[kMaxAxes] = {};
        bool haveLast[kMaxAxes] = {};
        uint32_t age = 0;
    };
    Device* find(int32_t id);
    const Device* find(int32_t id) const;

    Device devices_[kMaxDevices];
    uint32_t clock_ = 0;
    double remainder_ = 0.0;  // of a wheel delta below 1/120 notch
    int32_t touch_ = -1;      // the touch that emulates the pointer
};

}  // namespace brevant::gui
