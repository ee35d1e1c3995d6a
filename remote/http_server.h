// HttpServer: the web remote's network core.  One listener thread
// "HTTP Server" accepts connections on the port and checks each peer
// against the allow-list before a byte of it is read (refused peers are
// closed at once).  It gathers the request heads of up to
// kHttpPendingLimit admitted connections at once, polled together: a head
// over kHttpHeadLimit bytes, one holding a NUL or one not whole within
// kHttpHeadMs is closed without reply, so that slow or silent clients hold
// no worker.  A whole head goes with its connection to the first free of
// ten worker threads "HTTP Worker"; a worker owns the socket it was given:
// it answers within kHttpReplyMs and closes the socket.
//
// The listener listens on 127.0.0.1 while the list admits only loopback
// peers, else on every local address.  The list's text comes from a reader
// the owner gives; it is read again at every accepted connection and at
// least once a second, and re-parsed when it changed; a list that crosses
// the loopback line moves the listener to the other address.  A port that
// cannot be bound is reported once and retried every kHttpBindRetryMs.
//
// When all ten workers stay busy for kHttpForceFreeMs, the listener shuts
// their sockets down (never closes them: the descriptor stays the worker's)
// so that their waits end.  An exception in a worker's request stores the
// crash message "HTTP Worker", counts an error and the worker goes on.
//
// Refused peers are not parsed: once their head is whole (the same bounds)
// a worker sends them the refusal page with their address; at most
// kHttpRefusedPendingLimit of them wait at once.  An admitted head is read
// with its body when that is at most kHttpBodyReadLimit bytes by its
// Content-Length (dropped, never kept); a larger or unbounded one gets its
// reply without it.  The worker judges the head (request_head.h), waits at
// most kHttpMutexWaitMs for the request mutex (else "Server busy."),
// dispatches into its own reply buffer under it and sends the reply after
// the release; files stream outside it.  A live data request first waits
// (before the mutex, so that the waits of several pages overlap) up to
// kLiveWaitMs for the next processed block.
//
// Stopping sets a flag and a wake descriptor the listener polls, shuts the
// busy workers' sockets down, wakes the idle workers and joins them all,
// within kHttpStopMs.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/allow_list.h"
#include "platform/net/tcp.h"
#include "platform/threads/affinity.h"
#include "platform/threads/events.h"
#include "platform/threads/thread.h"
#include "remote/live_reply.h"
#include "remote/request_dispatch.h"
#include "remote/web_files.h"

namespace brevant {

inline constexpr char kHttpServerThreadName[] = "HTTP Server";
inline constexpr char kHttpWorkerThreadName[] = "HTTP Worker";
constexpr int kHttpWorkers = 10;
constexpr int kHttpListenBacklog = 256;
constexpr int kHttpBindRetryMs = 5000;
// A request head: its longest size and the time its client has to send it.
constexpr size_t kHttpHeadLimit = 32 * 1024;
constexpr int kHttpHeadMs = 5000;
// The time a reply has to go out (a client that never reads cannot hold a worker).
constexpr int kHttpReplyMs = 10000;
// All workers busy this long: their sockets are shut down.
constexpr int kHttpForceFreeMs = 4100;
// Admitted connections whose heads are gathered at once; a new one beyond
// them closes the oldest.
constexpr int kHttpPendingLimit = 256;
// Refused connections whose heads are gathered at once.
constexpr int kHttpRefusedPendingLimit = 32;
// The longest wait for the request mutex.
constexpr int kHttpMutexWaitMs = 1000;
// A stop ends every thread within this time.
constexpr int kHttpStopMs = 1000;
// Longest allow-list text read.
constexpr size_t kHttpAllowChars = 1024;

// Copies the current allow-list text into `out` (at most `capacity` - 1
// characters and a zero); the length copied.
using AllowTextReader = std::function<size_t(char* out, size_t capacity)>;

// The requests' mutex, timed (a condition variable over a flag: the
// thread sanitizer follows it, as it does not std::timed_mutex).
class RequestMutex {
public:
    void lock() {
        std::unique_lock<std::mutex> l(m_);
        freed_.wait(l, [this] { return !held_; });
        held_ = true;
    }
    bool try_lock_for(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> l(m_);
        if (!freed_.wait_for(l, wait, [this] { return !held_; })) return false;
        held_ = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> l(m_);
            held_ = false;
        }
        freed_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable freed_;
    bool held_ = false;
};

class HttpServer {
public:
    // Parses the list, then starts the threads (placed by `placement`).  A
    // null reader gives the default list.  Files come from `folders`; the
    // parameter replies from `params` (none: they are not found).
    HttpServer(uint16_t port, AllowTextReader allowText, AffinitySetting placement,
               WebFolders folders = default_web_folders(), ParamList* params = nullptr,
               const std::atomic<RemoteEditHost*>* editHost = nullptr);
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The owner's thread; idempotent.
    void stop();
    // The eleven threads' placement: kAnyCpu applies only once a specific
    // placement was.  The owner's thread.
    void setThreadAffinity(AffinitySetting placement);

    uint16_t port() const { return port_; }

    // ---- any thread ---------------------------------------------------------
    bool listening() const { return listening_.load(std::memory_order_acquire); }
    // The local address listened on (first octet in the top byte; 0: all).
    uint32_t listenAddress() const { return listenAddress_.load(std::memory_order_acquire); }
    int64_t peersRefused() const { return refused_.load(std::memory_order_acquire); }
    int64_t requestsAnswered() const { return answered_.load(std::memory_order_acquire); }
    // Connections closed without reply (bad or late heads, failed replies).
    int64_t requestsDropped() const { return dropped_.load(std::memory_order_acquire); }
    int64_t forcedFrees() const { return forced_.load(std::memory_order_acquire); }
    int64_t bindFailures() const { return bindFailures_.load(std::memory_order_acquire); }
    int64_t workerCrashes() const { return crashes_.load(std::memory_order_acquire); }
    int busyWorkers() const;
    // Admitted connections whose head is not whole yet.
    int pendingConnections() const { return pendingCount_.load(std::memory_order_acquire); }
    // Test hook: the next `n` requests throw in their worker.
    void throwInNextRequests(int n) { faults_.store(n, std::memory_order_release); }
    // Test hook: workers hold each request this long (or until the stop) before the reply.
    void holdRequests(int ms) { holdMs_.store(ms, std::memory_order_release); }
    // Test hook: the request mutex, held by the caller while the lock lives.
    std::unique_lock<RequestMutex> holdRequestMutex() {
        return std::unique_lock<RequestMutex>(requestMutex_);
    }
    // A block was processed: the live data replies waiting for it go on.
    // Any thread but the audio thread (it takes a short lock).
    void blockDone() { blocks_.advance(); }
    uint64_t blocksSeen() const { return blocks_.count(); }
    // Marks `id` as written into a panel page (the panel pages' writer and tests).
    void markPanelElement(int32_t id);
    int32_t selectedPage() const { return dispatch_.selectedPage.load(std::memory_order_relaxed); }
    const WebFolders& folders() const { return dispatch_.folders; }
    const Thread& listenerThread() const { return listenerThread_; }

private:
    struct WorkerSlot {
        std::atomic<bool> busy{false};  // set by the listener, cleared by the worker last
        AutoResetEvent wake;
        std::mutex socketLock;  // the socket against a shutdown while its worker closes it
        int socket = -1;        // the worker's own while busy
        PlacementSite placement;
        std::array<char, kHttpHeadLimit> head;  // the request head handed over
        size_t headSize = 0;
        uint32_t peer = 0;
        bool refused = false;
        bool bodyUnread = false;  // a body too large or unbounded to read first
        WebReply reply;           // kept between requests
        Thread thread;
    };

    void listenLoop();
    bool bind(uint32_t address);
    // Waits for the stop alone up to `ms`; false when stopped.
    bool pause(int ms);
    // Reads the allow text and parses it when it changed.
    void refreshAllow(bool force);
    // An admitted connection whose head the listener gathers.
    struct Pending {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string head;  // to the blank line once it is whole
        size_t headEnd = 0;
        int64_t bodyLeft = 0;  // body bytes still to read and drop
        bool bodyUnread = false;
        uint32_t peer = 0;
        bool refused = false;
        bool whole = false;  // head and body read
    };
    void acceptWaiting();
    // False when the connection is to be closed without reply.
    bool readHead(Pending& c);
    void dropPending(size_t i);
    bool handOverPending(size_t i);
    // Hands the connection to a free worker, waiting for one; false when stopped.
    bool handOver(const Pending& c);
    void shutdownBusy();
    void workerLoop(int index);
    void serve(WorkerSlot& w, int fd);
    // The reply made under the request mutex, or the busy or no-access reply.
    void makeReply(WorkerSlot& w);

    const uint16_t port_;
    AllowTextReader allowText_;
    // The listener's own (and the constructor's before it runs).
    std::array<char, kHttpAllowChars + 1> allowCopy_{};
    std::array<char, kHttpAllowChars + 1> allowRead_{};
    AllowList allowList_;
    int listenSocket_ = -1;
    int acceptedSocket_ = -1;
    uint32_t boundAddress_ = kTcpLoopbackAddress;
    std::vector<Pending> pending_;
    std::chrono::steady_clock::time_point acceptAfter_{};  // accepts paused until then
    bool bindReported_ = false;

    WakeDescriptor stopWake_;
    WakeDescriptor freedWake_;                   // a worker cleared its busy flag
    std::atomic<bool> waitingForWorker_{false};  // the listener, every worker busy
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listening_{false};
    std::atomic<uint32_t> listenAddress_{0};
    std::atomic<int> faults_{0};
    std::atomic<int> holdMs_{0};
    std::atomic<int> pendingCount_{0};
    std::atomic<int64_t> refused_{0};
    std::atomic<int64_t> answered_{0};
    std::atomic<int64_t> dropped_{0};
    std::atomic<int64_t> forced_{0};
    std::atomic<int64_t> bindFailures_{0};
    std::atomic<int64_t> crashes_{0};
    BlockCounter blocks_;        // the live data replies wait on it before the mutex
    RequestMutex requestMutex_;  // what the requests share: dispatch_
    WebDispatchState dispatch_;
    const std::string machineName_;
    std::array<WorkerSlot, kHttpWorkers> workers_;
    PlacementSite listenerPlacement_;
    bool stopped_ = false;
    // Last: the threads start when every member above exists.
    Thread listenerThread_;
};

}  // namespace brevant
