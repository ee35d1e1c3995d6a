/*
 * Builds and tears down an editor's interface state and runs the one-thread timer behind the hover
 * help. setUp creates the frame and starts the timer, a poke restarts the delay, and a time-out
 * copies the hovered element's id into the help id on the timer thread. Thread and owner share
 * state through reference counts, so releaseGui can give up waiting without freeing what the
 * thread still reads.
 */
#include "ui/frame/gui_setup.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "params/layout_params.h"
#include "params/param_list.h"
#include "ui/frame/frame_state.h"

namespace brevant::ui {

bool is_blind_mode() {
    const char* v = std::getenv("BVBLIND");
    return v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "YES") == 0);
}

namespace {
bool isSubLevel(const ParamList& list, int32_t id) {
    const Param* p = list.find(id);
    return p != nullptr && p->getType() == kTypeSubLevel;
}
}  // namespace

void restoreOpenSections(FrameState& frame, ParamList& list, int32_t mainSection, int32_t bottomSection) {
    if (isSubLevel(list, mainSection)) {
        list.setTopPageId(mainSection);
        frame.areas[kAreaMain].page = mainSection;
    }
    if (isSubLevel(list, bottomSection)) {
        list.setBottomPageId(bottomSection);
        frame.bottomPage = bottomSection;
    }
    frame.areas[kAreaMain].repaint = 1;
}

HoverTimer::~HoverTimer() {
    stop();
}

void HoverTimer::start(std::function<void()> onTimeout) {
    if (thread_.joinable()) return;
    shared_ = std::make_shared<Shared>();
    shared_->onTimeout = std::move(onTimeout);
    thread_ = std::thread(loop, shared_);
}

void HoverTimer::poke() {
    if (!shared_) return;
    {
        // The flag is set under the mutex, so a poke landing between the loop's check and its
        // sleep is not lost.
        std::lock_guard<std::mutex> g(shared_->m);
        shared_->poked = true;
    }
    shared_->wake.notify_one();
}

void HoverTimer::loop(std::shared_ptr<Shared> s) {
    std::unique_lock<std::mutex> lock(s->m);
    bool armed = false;
    while (!s->stop) {
        if (armed) {
            // A poke ends this wait early and the loop arms it afresh: pokes at 0 and 600 ms give
            // one call at about 1600 ms.
            const bool woken = s->wake.wait_for(lock, std::chrono::milliseconds(kHoverDelayMs),
                                                [&] { return s->stop || s->poked; });
            if (s->stop) break;
            if (!woken) {
                armed = false;
                // The callback runs unlocked, so poke() and stop() can take the mutex meanwhile; a
                // poke made then stays set and arms the next round.
                lock.unlock();
                if (s->onTimeout) s->onTimeout();
                lock.lock();
                continue;
            }
        } else {
            s->wake.wait(lock, [&] { return s->stop || s->poked; });
            if (s->stop) break;
        }
        s->poked = false;
        armed = true;
    }
    s->stop = false;
    s->exited = true;
    s->ended.notify_all();
}

bool HoverTimer::stop(int boundMs) {
    if (!thread_.joinable()) return true;
    std::shared_ptr<Shared> s = shared_;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(s->m);
        s->stop = true;
        s->wake.notify_one();
        // The wait releases the mutex, which the loop needs to see stop; a callback still running
        // at the bound gives false.
        ended = s->ended.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return s->exited; });
    }
    if (ended) {
        thread_.join();
    } else {
        // It keeps its own reference to the shared state and ends on its own.
        thread_.detach();
    }
    shared_.reset();
    return ended;
}

void EditorInterface::setUp() {
    if (running_) return;
    running_ = true;
    frame_ = std::make_shared<FrameState>();
    // The thread holds the frame it writes to; it outlives a late release.
    std::shared_ptr<FrameState> frame = frame_;
    // Copied here, so a hook set after setUp counts only from the next setUp.
    std::function<void()> hook = hoverHook_;
    hover_.start([frame, hook] {
        if (hook) hook();
        frame->hoverHelpId.store(frame->hoverElement.load());
    });
}

void EditorInterface::releaseGui() {
    if (!running_) return;
    running_ = false;
    if (!hover_.stop(stopBoundMs_)) {
        lastError_ = HoverTimer::kNotClosedMessage;
        ++errorCount_;
    }
    frame_.reset();
}

}  // namespace brevant::ui
