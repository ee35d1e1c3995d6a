// UecpServer: the TCP input server for RDS data on its own thread
// "UECP Server".  It listens on 127.0.0.1 alone when its allow-list admits
// only loopback peers, else on every local address.  It serves up to
// kUecpMaxClients clients at once, polled together on its one thread;
// each peer is checked against the allow-list before a byte is read
// (refused peers are closed at once), and a connection beyond the set is
// accepted and closed.  A client that sends no whole command or frame for
// the idle time is dropped (bytes alone do not keep its place).  Each client has its own line or frame
// reader, so the commands of several clients never mix: a command goes on air when it is whole. What it
// decodes (text commands or binary UECP frames, as the settings record's mode says) goes on air through
// RdsData's setters without being stored; when the last client leaves and the record asks for it, the stored
// values go back on air.  Nothing is sent to a client.
//
// Failures: a port that cannot be bound is reported in the error state and
// retried every kBindRetryMs; a failed accept is waited out and the server
// goes on.  A peer that vanishes without closing is found by TCP keepalive
// or the idle time.  Stopping sets a flag and a wake descriptor that every
// wait of the thread polls, then joins the thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/core_values.h"
#include "core/uecp/uecp_readers.h"
#include "platform/net/allow_list.h"
#include "platform/net/tcp.h"
#include "platform/threads/affinity.h"
#include "platform/threads/thread.h"

namespace brevant {

class RdsData;

inline constexpr char kUecpServerThreadName[] = "UECP Server";
constexpr int kBindRetryMs = 5000;
constexpr int kUecpKeepIdleSeconds = 60;
constexpr int kUecpKeepIntervalSeconds = 10;
constexpr int kUecpKeepProbes = 3;
// Clients served at once; a connection beyond them is closed.
constexpr int kUecpMaxClients = 8;
// Connections the kernel holds for the server's next accepts.
constexpr int kUecpListenBacklog = 256;
// A client that sends no whole command or frame for this long is dropped.
constexpr int kUecpClientIdleMs = 60000;
// A stop waits this long for the thread, which wakes at once.
constexpr int kUecpStopJoinMs = 1000;

// The server's decoded values on air, never stored.
class RdsUecpSink : public UecpSink {
public:
    explicit RdsUecpSink(RdsData& rds) : rds_(rds) {}
    void setPs(const char* text, bool sendNow, bool rdsCoded) override;
    void setRadioText(const char* text, bool sendNow, bool rdsCoded) override;
    void setRtEnabled(bool on) override;
    void setPi(int32_t code) override;
    void setPty(int32_t type) override;
    void setTp(bool on) override;
    void setTa(bool on) override;
    void setMs(bool music) override;
    void setDiStereo(bool on) override;
    void setDiArtificialHead(bool on) override;
    void setDiCompressed(bool on) override;
    void setDiDynamicPty(bool on) override;
    void setAf(int32_t n, int32_t option) override;

private:
    RdsData& rds_;
};

class UecpServer {
public:
    // Starts the thread (placed by `placement`).  `link` and `rds` must
    // outlive the server.
    UecpServer(uint16_t port, UecpLink& link, RdsData& rds, const AllowList& allow, AffinitySetting placement,
               int idleMs = kUecpClientIdleMs);
    ~UecpServer();  // stop()
    UecpServer(const UecpServer&) = delete;
    UecpServer& operator=(const UecpServer&) = delete;

    // Stop flag and wake, then join.  The owner's thread; idempotent.
    void stop();
    // The server threads' placement: a kAnyCpu placement applies only once a
    // specific one was.  The owner's thread.
    void setThreadAffinity(AffinitySetting placement);

    uint16_t port() const { return port_; }
    bool started() const { return thread_.joinable(); }
    // ---- any thread ---------------------------------------------------------
    bool listening() const { return listening_.load(std::memory_order_acquire); }
    // Admitted clients the server has finished with (after their restore).
    int64_t clientsFinished() const { return finished_.load(std::memory_order_acquire); }
    // Admitted clients that closed their connection or failed (not those
    // dropped for silence or by the stop).
    int64_t clientsLeft() const { return left_.load(std::memory_order_acquire); }
    // Clients served now.
    int clients() const { return clients_.load(std::memory_order_acquire); }
    // Admitted clients closed because they sent no whole command or frame
    // for the idle time.
    int64_t clientsIdleDropped() const { return idleDropped_.load(std::memory_order_acquire); }
    // Admitted peers closed because every client place was taken.
    int64_t peersTurnedAway() const { return turnedAway_.load(std::memory_order_acquire); }
    int64_t peersRefused() const { return refused_.load(std::memory_order_acquire); }
    int64_t bindFailures() const { return bindFailures_.load(std::memory_order_acquire); }
    const Thread& thread() const { return thread_; }

private:
    // One client place: its socket and what its stream left unfinished.
    struct Client {
        explicit Client(UecpSink& sink) : frames(sink) {}
        int fd = -1;
        int64_t heardMs = 0;     // its last bytes (or its accept): ends a part line
        int64_t servedMs = 0;    // its last whole command or frame (or its accept)
        UecpLineSplitter lines;  // text mode: its own part line
        UecpFrameReader frames;
    };
    enum class Leave { kClosed, kFailed, kIdle, kStopped };

    void run();
    bool bind();
    // Waits for the wake alone up to `ms`; false when stopped.
    bool pause(int ms);
    void acceptWaiting(int64_t now);
    void admit(int fd, int64_t now);
    void receive(Client& c, int64_t now);
    // True when a whole command ran.
    bool feedText(Client& c, const uint8_t* data, size_t n);
    // Runs a line the client left without its line end (or drops it when
    // overlong); true when it was a command.
    bool flushLine(Client& c);
    void leave(Client& c, Leave why);
    // Part lines after a pause, idle clients; the poll's time-out up to the
    // next of these (-1: none).
    int upkeepClients(int64_t now);

    const uint16_t port_;
    UecpLink& link_;
    RdsData& rds_;
    const AllowList allow_;
    const int idleMs_;
    RdsUecpSink sink_;
    UecpTextReader text_;         // commands of every client: RT+ tags and parse mode stay across clients
    std::vector<Client> places_;  // kUecpMaxClients, the thread's own
    int served_ = 0;              // the thread's own
    int64_t acceptAfterMs_ = 0;   // the thread's own: accepts paused until then
    WakeDescriptor wake_;
    int listener_ = -1;  // the thread's own
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::atomic<int> clients_{0};
    std::atomic<int64_t> idleDropped_{0};
    std::atomic<int64_t> turnedAway_{0};
    std::atomic<int64_t> finished_{0};
    std::atomic<int64_t> left_{0};
    std::atomic<int64_t> refused_{0};
    std::atomic<int64_t> bindFailures_{0};
    PlacementSite placement_;
    Thread thread_;
};

}  // namespace brevant
