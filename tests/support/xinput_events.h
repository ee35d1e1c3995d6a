// XInput 2 device events built by hand, as the server would send them:
// for the translator's tests, where Xvfb has no smooth-scroll or touch device.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>
#include <vector>

namespace brevant::testing {

class XiEvent {
public:
    // `valuators`: (number, value) pairs, in ascending numbers.
    XiEvent(int device, double x, double y, const std::vector<std::pair<int, double>>& valuators = {},
            int flags = 0, int detail = 0) {
        e_.deviceid = 2;
        e_.sourceid = device;
        e_.event = 0x400001;
        e_.event_x = x;
        e_.event_y = y;
        e_.flags = flags;
        e_.detail = detail;
        e_.valuators.mask_len = sizeof valuatorMask_;
        e_.valuators.mask = valuatorMask_;
        e_.valuators.values = values_;
        int n = 0;
        for (const auto& [number, value] : valuators) {
            if (number < 0 || number >= 32 || n >= 32) continue;
            XISetMask(valuatorMask_, number);
            values_[n++] = value;
        }
        e_.buttons.mask_len = sizeof buttonMask_;
        e_.buttons.mask = buttonMask_;
    }
    XiEvent(const XiEvent&) = delete;
    XiEvent& operator=(const XiEvent&) = delete;
    XiEvent& button(int held) {
        XISetMask(buttonMask_, held);
        return *this;
    }
    XiEvent& modifiers(int effective) {
        e_.mods.effective = effective;
        return *this;
    }
    const XIDeviceEvent* get() const { return &e_; }

private:
    XIDeviceEvent e_{};
    unsigned char valuatorMask_[4] = {};
    double values_[32] = {};
    unsigned char buttonMask_[4] = {};
};

}  // namespace brevant::testing
