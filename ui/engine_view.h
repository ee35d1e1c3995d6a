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
    // The engine's sample-history rings a frame enters for reading: the
    // analysis set's 24 and its composite display buffer.
    static constexpr int kHistoryRings = 25;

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

    // The window's pointer actions.
    // Queues a pending command code for the window's handler; false when
    // the queue is full or there is none.
    virtual bool queueCommand(int32_t /*code*/) { return false; }
    // Queues the command of button element `id`, when it has one.
    virtual bool queueButtonCommand(int32_t /*id*/) { return false; }
    // The commit steps after an action: relayout, the dependent ranges and
    // the store to the engine, with the list mutex held by the caller.
    virtual void commit(ParamList&) {}
    // After a commit, with the list mutex released: the host's own store
    // of the changed settings, where it has one.
    virtual void afterCommit() {}
    // The pointer-follows answer: 0 not yet tested, 1 the pointer follows
    // the moves, 2 it does not.
    virtual int32_t virtualMachine() const { return 0; }
    virtual void setVirtualMachine(int32_t) {}
    // "Show tooltips" is on and "Language" is the built-in English.
    virtual bool hoverHelpEnabled() const { return true; }
};

}  // namespace brevant::ui
