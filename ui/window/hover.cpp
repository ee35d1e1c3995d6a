/*
 * Keeps the rest timer in relaxed atomics: a timeout, the time it was armed, and the hovered zone
 * and element id. Whatever changes the timeout or the hovered element then calls updateCandidate,
 * which publishes the id a firing timer would show. restart arms, cancel disarms, and onTimeout
 * puts the id into the frame and wakes the display.
 */
#include "ui/window/hover.h"

#include "ui/frame/frame_state.h"
#include "ui/help/help_texts.h"

namespace brevant::ui {

void HoverHelp::restart(int32_t x, int32_t y, bool enabled, int64_t nowMs) {
    if (!enabled) {
        cancel();
        return;
    }
    // Repeated events at one pixel do not start the second again.
    if (x == posX_ && y == posY_) return;
    posX_ = x;
    posY_ = y;
    armedAt_.store(nowMs, std::memory_order_relaxed);
    timeout_.store(kDelayMs, std::memory_order_relaxed);
    updateCandidate();
    hooks_.pokeHoverTimer();
    hide();
}

void HoverHelp::cancel() {
    timeout_.store(kInfinite, std::memory_order_relaxed);
    updateCandidate();
    hide();
}

void HoverHelp::hide() {
    if (frame_.hoverHelpId.load() > 0) {
        frame_.hoverHelpId.store(-1);
        hooks_.wakeDisplay();
    }
}

void HoverHelp::onTimeout() {
    const int32_t zone = zone_.load(std::memory_order_relaxed);
    if (zone >= 1 && timeout_.load(std::memory_order_relaxed) != kInfinite) {
        const int32_t id = id_.load(std::memory_order_relaxed);
        if (id >= 1 && *HelpTexts::get(texts_, id) != '\0') {
            frame_.hoverHelpId.store(id);
            // Disarmed once shown: a further timeout hides the help, and it takes a restart at
            // another pixel to arm it again.
            timeout_.store(kInfinite, std::memory_order_relaxed);
            updateCandidate();
            hooks_.wakeDisplay();
            return;
        }
    }
    frame_.hoverHelpId.store(-1);
}

void HoverHelp::setHovered(int32_t zone, int32_t id) {
    zone_.store(zone, std::memory_order_relaxed);
    id_.store(id, std::memory_order_relaxed);
    updateCandidate();
}

bool HoverHelp::due(int64_t nowMs) const {
    const int32_t t = timeout_.load(std::memory_order_relaxed);
    // Armed at 5000, it is due from 6000 on.
    return t != kInfinite && nowMs - armedAt_.load(std::memory_order_relaxed) >= t;
}

void HoverHelp::updateCandidate() {
    const int32_t zone = zone_.load(std::memory_order_relaxed);
    const int32_t id = id_.load(std::memory_order_relaxed);
    const bool armed = timeout_.load(std::memory_order_relaxed) != kInfinite;
    const bool shows = armed && zone >= 1 && id >= 1 && *HelpTexts::get(texts_, id) != '\0';
    frame_.hoverElement.store(shows ? id : -1);
}

}  // namespace brevant::ui
