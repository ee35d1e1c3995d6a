#include "ui/window/display_thread.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/log/error_state.h"

namespace brevant::ui {

namespace {

constexpr int kQueueSlots = 8;
constexpr size_t kQueueChars = 1023;
constexpr int kRecentSlots = 16;
// Slices of the forced wait: the stop flag and the clock are looked at
// between them.
constexpr int kForceSliceMs = 10;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Recent {
    std::string text;
    int64_t loggedAt = 0;
    int64_t repeats = 0;
    bool used = false;
};

}  // namespace

struct DisplayThread::Shared {
    AutoResetEvent event{false};
    std::atomic<bool> stop{true};
    std::atomic<bool> wakePending{false};
    std::atomic<bool> forceRepaint{true};
    std::atomic<bool> forceInProgress{false};
    std::atomic<bool> forceLocked{false};
    std::atomic<bool> firstRefresh{true};
    std::atomic<bool> pollRequest{false};
    std::atomic<int32_t> painting{0};
    std::atomic<Clock> clock{steadyMs};
    TimedMutex paintMutex;
    std::shared_ptr<DisplayPainter> painter;

    std::atomic<int64_t> refreshes{0};
    std::atomic<int64_t> framesPainted{0};
    std::atomic<int64_t> forcedSkips{0};
    std::atomic<int64_t> messagesDropped{0};

    std::mutex queueMutex;
    char queue[kQueueSlots][kQueueChars + 1] = {};
    int queued = 0;

    // The display thread's own.
    char taken[kQueueSlots][kQueueChars + 1] = {};
    Recent recent[kRecentSlots];
    std::string warning;

    int64_t now() const { return clock.load()(); }

    void signal() {
        if (!wakePending.exchange(true)) event.set();
    }

    bool lockForced() {
        const int64_t start = now();
        for (;;) {
            if (paintMutex.lock_for(kForceSliceMs)) return true;
            if (stop.load() || now() - start >= kForceWaitMs) return false;
        }
    }

    // Shown and logged now.
    void emit(const std::string& text) {
        std::string line = std::string(kWarningPrefix) + text;
        if (!warning.empty()) line = "\n" + line;
        warning += line;
        if (warning.size() > kWarningChars) warning.resize(kWarningChars);
        painter->logRecord(text.c_str());
    }

    // Each distinct text once per window; the repeats are counted.
    void record(const char* text) {
        if (text == nullptr || text[0] == '\0') return;
        const int64_t t = now();
        Recent* slot = nullptr;
        for (Recent& r : recent)
            if (r.used && r.text == text) slot = &r;
        if (slot != nullptr && t - slot->loggedAt < kRepeatWindowMs) {
            ++slot->repeats;
            return;
        }
        if (slot == nullptr) {
            slot = &recent[0];
            for (Recent& r : recent) {
                if (!r.used) {
                    slot = &r;
                    break;
                }
                if (r.loggedAt < slot->loggedAt) slot = &r;
            }
            flushRepeats(*slot);
        }
        slot->used = true;
        slot->text = text;
        slot->loggedAt = t;
        slot->repeats = 0;
        emit(slot->text);
    }

    void flushRepeats(Recent& r) {
        if (!r.used || r.repeats == 0) return;
        emit(r.text + " (repeated " + std::to_string(r.repeats) + " times)");
        r.repeats = 0;
        r.loggedAt = now();
    }

    void takeMessages() {
        ErrorState& es = error_state();
        if (painter->takesLastMessage() && es.messagePending.exchange(false)) {
            const std::string text = last_message();
            set_last_message("");
            record(text.c_str());
        }
        int n = 0;
        {
            const std::lock_guard<std::mutex> lock(queueMutex);
            n = queued;
            for (int i = 0; i < n; ++i) std::memcpy(taken[i], queue[i], sizeof taken[i]);
            queued = 0;
        }
        for (int i = 0; i < n; ++i) record(taken[i]);
        const int64_t t = now();
        for (Recent& r : recent)
            if (r.used && r.repeats > 0 && t - r.loggedAt >= kRepeatWindowMs) flushRepeats(r);
    }

    void paintFrames(bool force) {
        int32_t w = 0, h = 0;
        painter->clientSize(w, h);
        if (w < 2 || h < 2) return;
        const int runs = firstRefresh.exchange(false) ? 2 : 1;
        for (int k = 0; k < runs; ++k) {
            try {
                painter->paintFrame(force);
                framesPainted.fetch_add(1);
            } catch (const std::exception& e) {
                record((std::string(kThreadName) + ": " + e.what()).c_str());
            } catch (...) {
                record((std::string(kThreadName) + ": unknown exception").c_str());
            }
        }
    }

    void refresh() {
        wakePending.store(false);
        painting.fetch_add(1);
        const bool force = forceRepaint.exchange(false);
        bool locked = false;
        if (force) {
            forceInProgress.store(true);
            locked = lockForced();
            forceInProgress.store(false);
        } else {
            locked = paintMutex.try_lock();
        }
        if (!locked) {
            painting.fetch_sub(1);
            if (force && !stop.load()) {
                // The frame is skipped, not painted without the mutex.
                forcedSkips.fetch_add(1);
                forceRepaint.store(true);
                signal();
            }
            return;
        }
        painter->refreshTaken();
        refreshes.fetch_add(1);
        if (painter->active()) {
            warning.clear();
            takeMessages();
            paintFrames(force);
            if (!warning.empty()) painter->showWarning(warning.c_str());
        } else {
            painter->paintTray();
        }
        painting.fetch_sub(1);
        paintMutex.unlock();
    }

    void loop() {
        while (!stop.load()) {
            event.wait();
            // A burst of wakes is one refresh.
            while (event.wait_for(0)) {
            }
            painter->placeThread();
            if (stop.load()) break;
            if (pollRequest.exchange(false) || painter->takePollRequest()) painter->poll();
            refresh();
        }
        // What the painter keeps goes with the thread (a thread a stop left
        // behind ends here too).
        painter.reset();
    }
};

DisplayThread::DisplayThread() : shared_(std::make_shared<Shared>()), live_(shared_.get()) {}

DisplayThread::~DisplayThread() {
    (void)stop();
}

bool DisplayThread::start(std::shared_ptr<DisplayPainter> painter) {
    if (thread_.joinable() || !painter) return false;
    Shared& s = *shared_;
    s.painter = std::move(painter);
    s.stop.store(false);
    s.firstRefresh.store(true);
    s.wakePending.store(false);
    std::shared_ptr<Shared> held = shared_;
    if (!thread_.start(
            kThreadName, [held] { held->loop(); }, ThreadPriority::Normal, kStackBytes)) {
        s.stop.store(true);
        s.painter.reset();
        return false;
    }
    return true;
}

bool DisplayThread::stop(int boundMs) {
    if (!thread_.joinable()) return true;
    shared_->stop.store(true);
    shared_->event.set();
    if (thread_.join_for(boundMs)) {
        shared_->painter.reset();
        return true;
    }
    // Left running with its state and painter; a later start gets new ones.
    set_last_message(kNotClosedMessage);
    flag_error();
    thread_.detach();
    const Clock clock = shared_->clock.load();
    auto next = std::make_shared<Shared>();
    next->clock.store(clock);
    retired_.push_back(std::move(shared_));
    shared_ = std::move(next);
    live_.store(shared_.get(), std::memory_order_release);
    return false;
}

void DisplayThread::wake(bool force) {
    Shared& s = live();
    if (force && !s.forceLocked.load(std::memory_order_relaxed) &&
        !s.forceInProgress.load(std::memory_order_relaxed))
        s.forceRepaint.store(true);
    s.signal();
}

void DisplayThread::requestPoll() {
    live().pollRequest.store(true);
    live().signal();
}

void DisplayThread::setForceLocked(bool locked) {
    live().forceLocked.store(locked);
}

void DisplayThread::postMessage(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    Shared& s = live();
    const std::lock_guard<std::mutex> lock(s.queueMutex);
    if (s.queued >= kQueueSlots) {
        s.messagesDropped.fetch_add(1);
        return;
    }
    std::snprintf(s.queue[s.queued++], kQueueChars + 1, "%s", text);
}

bool DisplayThread::waitIdle(int boundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (live().painting.load() != 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool DisplayThread::painting() const {
    return live().painting.load() != 0;
}

TimedMutex& DisplayThread::paintMutex() {
    return live().paintMutex;
}

void DisplayThread::setClock(Clock clock) {
    live().clock.store(clock != nullptr ? clock : steadyMs);
}

int64_t DisplayThread::refreshes() const {
    return live().refreshes.load();
}

int64_t DisplayThread::framesPainted() const {
    return live().framesPainted.load();
}

int64_t DisplayThread::forcedSkips() const {
    return live().forcedSkips.load();
}

int64_t DisplayThread::messagesDropped() const {
    return live().messagesDropped.load();
}

}  // namespace brevant::ui
