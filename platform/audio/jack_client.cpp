#include "platform/audio/jack_client.h"

#include <jack/jack.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

namespace brevant {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> abandoned{0};
constexpr int kShutdownCloseDelayMs = 300;

// A libjack call on the worker thread; the caller waits for it a bounded
// time.
struct Task {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // An open's result; `left` once its caller gave up (the late client is
    // then closed on the task's thread).
    jack_client_t* client = nullptr;
    bool left = false;
};

void finish(Task& t) {
    std::lock_guard<std::mutex> lock(t.m);
    t.done = true;
    t.cv.notify_all();
}

// One thread of the process makes the calls in turn, in the order they are
// due.  A worker whose call does not finish is given up: the queue gets
// another.
class Worker {
public:
    static Worker& instance() {
        static Worker* w = new Worker;  // never destroyed: its thread may outlive exit's destructors
        return *w;
    }
    // `f` runs once `due` has come, after the calls due before it.
    void post(const std::shared_ptr<Task>& task, std::function<void()> f, Clock::time_point due) {
        std::unique_lock<std::mutex> lock(m_);
        auto at = queue_.end();
        while (at != queue_.begin() && std::prev(at)->due > due) --at;
        queue_.insert(at, Call{task, std::move(f), due});
        if (!running_) {
            try {
                std::thread([this, g = generation_] { run(g); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
                // No thread to be had: the calls on the caller's.
                auto calls = std::move(queue_);
                queue_.clear();
                lock.unlock();
                for (Call& c : calls) {
                    c.f();
                    finish(*c.task);
                }
                return;
            }
        }
        cv_.notify_all();
    }
    // A caller gave up on its call (running or queued behind another):
    // the running call's thread is left to it and the queue gets a new one.
    void giveUp() {
        std::lock_guard<std::mutex> lock(m_);
        if (current_ == nullptr) return;
        ++generation_;
        running_ = false;
        current_.reset();
        if (!queue_.empty()) {
            try {
                std::thread([this, g = generation_] { run(g); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
            }
        }
    }

private:
    void run(uint64_t generation) {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (generation != generation_) return;
            if (queue_.empty()) {
                cv_.wait(lock);
                continue;
            }
            if (queue_.front().due > Clock::now()) {
                cv_.wait_until(lock, queue_.front().due);
                continue;
            }
            Call c = std::move(queue_.front());
            queue_.pop_front();
            current_ = c.task;
            lock.unlock();
            c.f();
            finish(*c.task);
            lock.lock();
            if (generation != generation_) return;  // given up meanwhile
            current_.reset();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    struct Call {
        std::shared_ptr<Task> task;
        std::function<void()> f;
        Clock::time_point due;
    };
    std::deque<Call> queue_;
    std::shared_ptr<Task> current_;
    uint64_t generation_ = 0;
    bool running_ = false;
};

void start(const std::shared_ptr<Task>& task, std::function<void()> f, int afterMs = 0) {
    Worker::instance().post(task, std::move(f), Clock::now() + std::chrono::milliseconds(afterMs));
}

bool waitFor(Task& t, int ms) {
    std::unique_lock<std::mutex> lock(t.m);
    return t.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return t.done; });
}

void leftBehind(const char* what, int ms) {
    Worker::instance().giveUp();
    abandoned.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "JACK: the client's %s did not finish within %d ms; left behind\n", what, ms);
}

// libjack's error and info lines go nowhere: the caller reports failures.
void quiet(const char*) {}

}  // namespace

// Shared by the client's owner, libjack's callbacks and the helper threads:
// a client left behind keeps its core.
struct JackClient::Core : std::enable_shared_from_this<JackClient::Core> {
    // Held around the owner's libjack calls on `client`, so a close on
    // another thread never frees the client under one.
    std::mutex m;
    std::atomic<jack_client_t*> client{nullptr};
    std::atomic<Handler*> handler{nullptr};
    // The close the server's shutdown began (its own mutex: the shutdown
    // callback must not wait for an owner's call).
    std::mutex closingM;
    std::shared_ptr<Task> closing;

    Handler* h() const { return handler.load(std::memory_order_acquire); }

    // On libjack's thread, inside the shutdown callback: the worker closes
    // the client shortly, before another server of the same name is
    // likely to start.
    void closeAfterShutdown() {
        auto task = std::make_shared<Task>();
        {
            std::lock_guard<std::mutex> lock(closingM);
            closing = task;
        }
        std::shared_ptr<Core> keep = shared_from_this();
        // A little later, unless the owner closes first (a client closed
        // here, on its own, leaves about 130 kB of libjack's memory behind).
        start(
            task,
            [keep] {
                jack_client_t* c = nullptr;
                {
                    std::lock_guard<std::mutex> lock(keep->m);
                    c = keep->client.exchange(nullptr);
                }
                if (c != nullptr) {
                    jack_deactivate(c);
                    jack_client_close(c);
                }
            },
            kShutdownCloseDelayMs);
    }
};

namespace {

using Core = JackClient::Core;

int onProcess(jack_nframes_t frames, void* arg) {
    JackClient::Handler* h = static_cast<Core*>(arg)->h();
    return h != nullptr ? h->process(frames) : 0;
}

int onBufferSize(jack_nframes_t frames, void* arg) {
    if (JackClient::Handler* h = static_cast<Core*>(arg)->h()) h->bufferSizeChanged(frames);
    return 0;
}

int onSampleRate(jack_nframes_t rate, void* arg) {
    if (JackClient::Handler* h = static_cast<Core*>(arg)->h()) h->sampleRateChanged(rate);
    return 0;
}

int onXrun(void* arg) {
    if (JackClient::Handler* h = static_cast<Core*>(arg)->h()) h->xrun();
    return 0;
}

void onShutdown(void* arg) {
    auto* core = static_cast<Core*>(arg);
    if (JackClient::Handler* h = core->h()) h->shutdown();
    core->closeAfterShutdown();
}

}  // namespace

JackClient::~JackClient() {
    close();
}

int64_t JackClient::abandonedCalls() {
    return abandoned.load(std::memory_order_relaxed);
}

std::string JackClient::serverName() {
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string("default");
}

bool JackClient::isOpen() const {
    return core_ != nullptr && core_->client.load(std::memory_order_acquire) != nullptr;
}

bool JackClient::open(const std::string& name, const std::string& server, Handler* handler) {
    close();
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const std::string s = server.empty() ? serverName() : server;
    auto task = std::make_shared<Task>();
    start(task, [task, name, s] {
        jack_status_t status{};
        const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
        jack_client_t* c = jack_client_open(name.c_str(), options, &status, s.c_str());
        std::lock_guard<std::mutex> lock(task->m);
        if (task->left) {
            if (c != nullptr) jack_client_close(c);
            return;
        }
        task->client = c;
    });
    jack_client_t* c = nullptr;
    if (!waitFor(*task, kOpenMs)) {
        std::lock_guard<std::mutex> lock(task->m);
        // The open may have finished since.
        if (task->client == nullptr) {
            task->left = true;
            leftBehind("open", kOpenMs);
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(task->m);
        c = task->client;
    }
    if (c == nullptr) return false;
    core_ = std::make_shared<Core>();
    core_->handler.store(handler, std::memory_order_release);
    if (handler != nullptr) {
        Core* arg = core_.get();
        jack_set_process_callback(c, onProcess, arg);
        jack_set_buffer_size_callback(c, onBufferSize, arg);
        jack_set_sample_rate_callback(c, onSampleRate, arg);
        jack_set_xrun_callback(c, onXrun, arg);
        jack_on_shutdown(c, onShutdown, arg);
    }
    core_->client.store(c, std::memory_order_release);
    return true;
}

bool JackClient::close() {
    if (core_ == nullptr) return true;
    std::shared_ptr<Core> core = std::move(core_);
    core_.reset();
    jack_client_t* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(core->m);
        c = core->client.exchange(nullptr);
    }
    std::shared_ptr<Task> task;
    if (c != nullptr) {
        task = std::make_shared<Task>();
        const bool active = active_;
        start(task, [core, c, active] {
            if (active) jack_deactivate(c);
            jack_client_close(c);
        });
    } else {
        std::lock_guard<std::mutex> lock(core->closingM);
        task = core->closing;
    }
    const bool finished = task == nullptr || waitFor(*task, kCloseMs);
    if (!finished) leftBehind("close", kCloseMs);
    core->handler.store(nullptr, std::memory_order_release);
    ports_.clear();
    inputs_.clear();
    active_ = false;
    return finished;
}

uint32_t JackClient::sampleRate() const {
    if (core_ == nullptr) return 0;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    return c != nullptr ? jack_get_sample_rate(c) : 0;
}

uint32_t JackClient::bufferSize() const {
    if (core_ == nullptr) return 0;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    return c != nullptr ? jack_get_buffer_size(c) : 0;
}

std::vector<std::string> JackClient::physicalPorts(bool capture) const {
    std::vector<std::string> out;
    if (core_ == nullptr) return out;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    if (c == nullptr) return out;
    // A capture port gives the hardware's signal: an output of the server.
    const unsigned long flags = JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput);
    const char** names = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (names == nullptr) return out;
    for (const char** p = names; *p != nullptr; ++p) out.emplace_back(*p);
    jack_free(names);
    return out;
}

int JackClient::registerPort(const std::string& shortName, bool input) {
    if (core_ == nullptr) return -1;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    if (c == nullptr) return -1;
    jack_port_t* p = jack_port_register(c, shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsInput : JackPortIsOutput, 0);
    if (p == nullptr) return -1;
    ports_.push_back(p);
    inputs_.push_back(input);
    return static_cast<int>(ports_.size()) - 1;
}

void JackClient::unregisterPorts() {
    if (core_ == nullptr) return;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    if (c == nullptr) return;
    for (jack_port_t* p : ports_) jack_port_unregister(c, p);
    ports_.clear();
    inputs_.clear();
}

std::string JackClient::portName(int port) const {
    if (core_ == nullptr || port < 0 || port >= portCount()) return {};
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->client.load(std::memory_order_relaxed) == nullptr) return {};
    const char* n = jack_port_name(ports_[static_cast<size_t>(port)]);
    return n != nullptr ? std::string(n) : std::string();
}

bool JackClient::connect(int port, const std::string& other) {
    const std::string own = portName(port);
    if (own.empty()) return false;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    if (c == nullptr) return false;
    const bool input = inputs_[static_cast<size_t>(port)];
    const int r =
        input ? jack_connect(c, other.c_str(), own.c_str()) : jack_connect(c, own.c_str(), other.c_str());
    return r == 0 || r == EEXIST;
}

float* JackClient::buffer(int port, uint32_t frames) const {
    if (port < 0 || port >= portCount()) return nullptr;
    return static_cast<float*>(jack_port_get_buffer(ports_[static_cast<size_t>(port)], frames));
}

bool JackClient::onProcessThread() const {
    if (core_ == nullptr || !active_) return false;
    jack_client_t* c = core_->client.load(std::memory_order_acquire);
    return c != nullptr && pthread_equal(jack_client_thread_id(c), pthread_self()) != 0;
}

bool JackClient::activate() {
    if (core_ == nullptr) return false;
    if (active_) return true;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    active_ = c != nullptr && jack_activate(c) == 0;
    return active_;
}

void JackClient::deactivate() {
    if (core_ == nullptr || !active_) return;
    std::lock_guard<std::mutex> lock(core_->m);
    jack_client_t* c = core_->client.load(std::memory_order_relaxed);
    if (c != nullptr) jack_deactivate(c);
    active_ = false;
}

}  // namespace brevant
