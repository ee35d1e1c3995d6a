// UecpServer: the TCP input server for RDS data on its own thread
// "UECP Server".  It listens on every local address, serves one client at a
// time, checks each peer against its allow-list before reading a byte
// (refused peers are closed at once), and reads text commands or binary
// UECP frames as the settings record's mode says.  What it decodes goes on
// air through RdsData's setters without being stored; when a client leaves
// and the record asks for it, the stored values go back on air.
//
// Failures: a port that cannot be bound is reported in the error state and
// retried every kBindRetryMs; a failed accept is waited out and the server
// goes on.  A peer that vanishes without closing is found by TCP keepalive.
// Stopping sets a flag and a wake descriptor that every wait of the thread
// polls, then joins the thread.
#pragma once

#include <atomic>
#include <cstdint>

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
    UecpServer(uint16_t port, UecpLink& link, RdsData& rds, const AllowList& allow,
               AffinitySetting placement);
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
    int64_t peersRefused() const { return refused_.load(std::memory_order_acquire); }
    int64_t bindFailures() const { return bindFailures_.load(std::memory_order_acquire); }
    const Thread& thread() const { return thread_; }

private:
    void run();
    bool bind();
    void serve(int client);
    // Waits for `fd` (or only the wake when -1) up to `ms` (-1: no bound);
    // false when stopped.
    bool wait(int fd, int ms, bool& ready);

    const uint16_t port_;
    UecpLink& link_;
    RdsData& rds_;
    const AllowList allow_;
    RdsUecpSink sink_;
    UecpTextReader text_;
    UecpFrameReader frames_;
    WakeDescriptor wake_;
    int listener_ = -1;  // the thread's own
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::atomic<int64_t> finished_{0};
    std::atomic<int64_t> refused_{0};
    std::atomic<int64_t> bindFailures_{0};
    PlacementSite placement_;
    Thread thread_;
};

}  // namespace brevant
