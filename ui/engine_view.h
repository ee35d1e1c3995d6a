// The engine as the interface reads it: the window's settings and the passes
// that need the processor core, implemented by the application over it.
#pragma once

#include <cstdint>

namespace brevant {
class OldSamples;
class Param;
class ParamList;
}  // namespace brevant

namespace brevant::ui {

class EngineView {
public:
    // The engine's sample-history rings a frame enters for reading.
    static constexpr int kHistoryRings = 24;

    virtual ~EngineView() = default;
    // The "Skin" setting; -1 keeps the loaded skin.
    virtual int32_t skin() const { return -1; }
    virtual bool scopesHalfHeight() const { return false; }
    // "Bypass processing".
    virtual bool bypass() const { return false; }
    virtual bool standalone() const { return false; }
    // The settings are not locked by the password.
    virtual bool unlocked() const { return true; }
    // History ring `index` (0 .. kHistoryRings - 1); null when there is none.
    virtual OldSamples* historyRing(int /*index*/) { return nullptr; }
    // The sound-card output set-up marks the emphasis (the stand-alone program).
    virtual bool emphasisMark() const { return false; }
    // The chain runs its normal sound-card output in the streaming mode.
    virtual bool streamingOutput() const { return false; }
    // Rebuilds the options of an open preset chooser from the preset menu.
    virtual void buildPresetOptions(Param&) {}
    // The mode rules and the layout pass, with the list mutex held by the
    // caller.  applyModeRules reports whether it changed anything.
    virtual bool applyModeRules(ParamList&) { return false; }
    virtual void updateLayout(ParamList&) {}
    // After the frame's passes: the mode rules' guard is closed.
    virtual void endModeUpdate(ParamList&) {}
};

}  // namespace brevant::ui
