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
// Stopping sets a flag and a wake descriptor the listener polls, shuts the
// busy workers' sockets down, wakes the idle workers and joins them all,
// within kHttpStopMs.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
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
// A stop ends every thread within this time.
constexpr int kHttpStopMs = 1000;
// Longest allow-list text read.
constexpr size_t kHttpAllowChars = 1024;

inline constexpr char kHttpNotFoundReply[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nPage not found!";

// Copies the current allow-list text into `out` (at most `capacity` - 1
// characters and a zero); the length copied.
using AllowTextReader = std::function<size_t(char* out, size_t capacity)>;

class HttpServer {
public:
    // Parses the list, then starts the threads (placed by `placement`).  A
    // null reader gives the default list.
    HttpServer(uint16_t port, AllowTextReader allowText, AffinitySetting placement);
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
        std::string head;
        bool whole = false;
    };
    void acceptWaiting();
    // False when the connection is to be closed without reply.
    bool readHead(Pending& c);
    void dropPending(size_t i);
    bool handOverPending(size_t i);
    // Hands `fd` and its head to a free worker, waiting for one; false when stopped.
    bool handOver(int fd, const std::string& head);
    void shutdownBusy();
    void workerLoop(int index);
    void serve(WorkerSlot& w, int fd);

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
    WakeDescriptor freedWake_;  // a worker cleared its busy flag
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
    std::mutex requestMutex_;  // what the requests share (the pages to come)
    std::array<WorkerSlot, kHttpWorkers> workers_;
    PlacementSite listenerPlacement_;
    bool stopped_ = false;
    // Last: the threads start when every member above exists.
    Thread listenerThread_;
};

}  // namespace brevant
