// Hover help: after a second of rest over an element the help box shows its
// help text; a move to another pixel, a button, the wheel or leaving the
// window hides it.  The window thread restarts and cancels, the timer
// thread (or F1) times out, the display thread paints the box of
// FrameState::hoverHelpId.
#pragma once

#include <atomic>
#include <cstdint>

namespace brevant::ui {

struct FrameState;
struct HelpTexts;

// What the hover help wakes: the display thread, and the timer thread whose
// second starts again.
class HoverHooks {
public:
    virtual ~HoverHooks() = default;
    virtual void wakeDisplay() {}
    virtual void pokeHoverTimer() {}
};

class HoverHelp {
public:
    static constexpr int32_t kInfinite = -1;
    static constexpr int32_t kDelayMs = 1000;

    HoverHelp(FrameState& frame, const HelpTexts& texts, HoverHooks& hooks)
        : frame_(frame), texts_(texts), hooks_(hooks) {}

    // Every pointer move and wheel notch, before anything else of it.
    void restart(int32_t x, int32_t y, bool enabled, int64_t nowMs);
    // Stops the timer and hides a shown help.
    void cancel();
    // Hides a shown help; the timer runs on.
    void hide();
    // After a second of rest (the timer thread), or F1.
    void onTimeout();
    // The zone under the pointer (index in the published table) and its
    // element id; window thread.
    void setHovered(int32_t zone, int32_t id);

    // The timer is armed and its second has passed at `nowMs` (a loop with
    // a clock of its own calls onTimeout then).
    bool due(int64_t nowMs) const;
    int32_t timeoutMs() const { return timeout_.load(std::memory_order_relaxed); }

private:
    // FrameState::hoverElement: the help the timer thread shows when it
    // fires now.
    void updateCandidate();

    FrameState& frame_;
    const HelpTexts& texts_;
    HoverHooks& hooks_;
    std::atomic<int32_t> timeout_{kInfinite};
    std::atomic<int64_t> armedAt_{0};
    std::atomic<int32_t> zone_{-1}, id_{-1};
    int32_t posX_ = 0, posY_ = 0;
};

}  // namespace brevant::ui
