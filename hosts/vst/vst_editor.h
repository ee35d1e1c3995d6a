// The plug-in's editor as the host sees it.  Its rectangle is the main
// window's stored size (at least 320 x 200, else 1152 x 726).  An open with
// the host's window (an X11 window id) makes the instance's main window
// again as a child of it and shows it; without one it shows the top-level
// main window.  A close saves changed settings, hides the windows and, after
// an open with a parent, makes the main window a hidden top-level one again
// (the child in the host's window goes).  Window messages are read on the
// instance's own window thread, so idle calls do nothing.
//
// Threads: the host's user-interface thread.
#pragma once

#include "platform/vst/effect_base.h"

namespace brevant::vst_host {

class ABrevant;

// The stored size below these gives the default size.
inline constexpr int16_t kMinEditorHeight = 200, kMinEditorWidth = 320;
inline constexpr int16_t kEditorHeight = 726, kEditorWidth = 1152;

class VstEditor final : public vst::EditorBase {
public:
    explicit VstEditor(ABrevant& plugin) : plugin_(plugin) {}
    bool getRect(vst::ERect** rect) override;
    bool open(void* parent) override;
    void close() override;

private:
    vst::ERect rect_{0, 0, 0, 0};
    ABrevant& plugin_;
    // The host window of the open editor (0: none, or top-level).
    unsigned long parentWindow_ = 0;
};

}  // namespace brevant::vst_host
