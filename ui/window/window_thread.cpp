/*
 * Runs a loop on its own thread that alternates between dispatching X events under a recursive
 * lock and sleeping in poll() on the connection and an eventfd. Everything the loop touches sits
 * in one shared State, so the thread can outlive the WindowThread that started it. start() fills
 * that State before the thread exists; stop() sets the flag, signals the eventfd and waits, then
 * either empties the State or abandons it for a new one. BasicWindowEvents is a handler for such a
 * loop: it turns events into wake and close callbacks and passes them along.
 */
#include "ui/window/window_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>

#include "platform/log/error_state.h"

namespace brevant::ui {

struct WindowThread::State {
    WindowLock lock;
    int wakeFd = -1;
    std::atomic<bool> stop{true};
    std::atomic<int64_t> handled{0};
    std::atomic<int64_t> exceptions{0};
    gui::X11Connection* connection = nullptr;
    std::shared_ptr<WindowEventHandler> handler;
    std::shared_ptr<void> keep;

    State() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~State() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Adds one to the eventfd counter, which stays readable until the loop reads it, so a signal
    // sent before poll() starts still ends that wait.
    void signal() const {
        const uint64_t one = 1;
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }

    // Exceptions end here, per event, so none unwinds through dispatch() or out of the thread. The
    // event is counted before the handler runs, so one that throws counts as handled too.
    static void onEvent(const gui::WindowEvent& e, void* context) {
        auto& s = *static_cast<State*>(context);
        try {
            s.handled.fetch_add(1);
            if (s.handler) s.handler->onWindowEvent(e);
        } catch (const std::exception& ex) {
            s.failed(ex.what());
        } catch (...) {
            s.failed("unknown exception");
        }
    }

    void failed(const char* what) {
        exceptions.fetch_add(1);
        set_last_message_text((std::string(kThreadName) + ": " + what).c_str());
        flag_error();
    }

    void loop() {
        pollfd p[2] = {{connection->fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!stop.load()) {
            {
                // Held for dispatch and flush only; keeping it across the poll would shut out the
                // instance's thread while this one sleeps.
                const std::lock_guard<WindowLock> hold(lock);
                // Events that an earlier call read into the queue first.
                (void)connection->dispatch(0, onEvent, this);
                connection->flush();
            }
            if (stop.load()) break;
            // poll() leaves the second entry untouched when only one is passed, so old results are
            // cleared first.
            p[0].revents = p[1].revents = 0;
            // The bound only guards against a lost nudge.
            (void)::poll(p, wakeFd >= 0 ? 2 : 1, 1000);
            // One read empties the counter: three nudges make it 3, and a single pass serves them
            // all. Left unread, it would make every later poll return at once.
            if (p[1].revents & POLLIN) {
                uint64_t n = 0;
                (void)!::read(wakeFd, &n, sizeof n);
            }
            if (p[0].revents & (POLLHUP | POLLERR)) break;  // the server went
        }
    }
};

WindowThread::WindowThread() : state_(std::make_shared<State>()) {}

WindowThread::~WindowThread() {
    (void)stop();
}

bool WindowThread::start(gui::X11Connection& connection, std::shared_ptr<WindowEventHandler> handler,
                         std::shared_ptr<void> keep) {
    if (thread_.joinable()) return false;
    State& s = *state_;
    s.connection = &connection;
    s.handler = std::move(handler);
    s.keep = std::move(keep);
    s.stop.store(false);
    // The thread's own reference keeps the State alive after stop() has let go of it.
    std::shared_ptr<State> held = state_;
    if (!thread_.start(
            kThreadName, [held] { held->loop(); }, ThreadPriority::Normal, kStackBytes)) {
        s.stop.store(true);
        s.handler.reset();
        s.keep.reset();
        return false;
    }
    return true;
}

bool WindowThread::stop(int boundMs) {
    if (!thread_.joinable()) return true;
    // The flag must be set before the signal, or the woken loop could find it unset and go back to
    // waiting.
    state_->stop.store(true);
    state_->signal();
    if (thread_.join_for(boundMs)) {
        const std::lock_guard<WindowLock> hold(state_->lock);
        state_->handler.reset();
        state_->keep.reset();
        state_->connection = nullptr;
        return true;
    }
    set_last_message(kThreadDidNotCloseMessage);
    flag_error();
    thread_.detach();
    // The thread keeps its state; the lock of the next start is a new one.
    state_ = std::make_shared<State>();
    return false;
}

WindowThread::WindowLock& WindowThread::lock() {
    return state_->lock;
}

void WindowThread::nudge() {
    state_->signal();
}

// Adds up over successive starts, but begins again at zero after a stop() that timed out, since
// the State is replaced.
int64_t WindowThread::eventsHandled() const {
    return state_->handled.load();
}

void BasicWindowEvents::setMainWindow(unsigned long id, int32_t width, int32_t height) {
    main_ = id;
    width_.store(width, std::memory_order_relaxed);
    height_.store(height, std::memory_order_relaxed);
}

void BasicWindowEvents::onWindowEvent(const gui::WindowEvent& e) {
    using Kind = gui::WindowEvent::Kind;
    const bool main = main_ != 0 && e.window == main_;
    switch (e.kind) {
        case Kind::expose:
            // The last of a run of exposes repaints.
            if (main && e.data[0] == 0) {
                exposes_.fetch_add(1);
                if (wake_) wake_(true);
            }
            break;
        case Kind::configure:
            // A move without a resize wakes nothing: at 800 x 600, another 800 x 600 is ignored,
            // while 800 x 601 is stored and forces a repaint.
            if (main && e.width > 0 && e.height > 0 &&
                (e.width != width_.load(std::memory_order_relaxed) ||
                 e.height != height_.load(std::memory_order_relaxed))) {
                width_.store(e.width, std::memory_order_relaxed);
                height_.store(e.height, std::memory_order_relaxed);
                if (wake_) wake_(true);
            }
            break;
        case Kind::closeRequest:
            // Not limited to the main window; the callback tells windows apart by the id.
            if (close_) close_(e.window);
            break;
        case Kind::clientMessage:
            if (main && tagAtom_ != 0 && e.atom == tagAtom_ && e.data[0] == kTagGui && wake_)
                wake_(e.data[1] != 0);
            break;
        default:
            break;
    }
    if (next_ != nullptr) next_->onWindowEvent(e);
}

int64_t WindowThread::exceptions() const {
    return state_->exceptions.load();
}

}  // namespace brevant::ui
