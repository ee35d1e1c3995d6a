// The engine as the interface reads it: the window's settings and the passes
// that need the processor core, implemented by the application over it.
#pragma once

#include <cstdint>

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class EngineView {
public:
    virtual ~EngineView() = default;
    // The "Skin" setting; -1 keeps the loaded skin.
    virtual int32_t skin() const { return -1; }
    virtual bool scopesHalfHeight() const { return false; }
    // "Bypass processing".
    virtual bool bypass() const { return false; }
    virtual bool standalone() const { return false; }
    // The settings are not locked by the password.
    virtual bool unlocked() const { return true; }
    // The mode rules and the layout pass, with the list mutex held by the
    // caller.  applyModeRules reports whether it changed anything.
    virtual bool applyModeRules(ParamList&) { return false; }
    virtual void updateLayout(ParamList&) {}
    // After the frame's passes: the mode rules' guard is closed.
    virtual void endModeUpdate(ParamList&) {}
};

}  // namespace brevant::ui
