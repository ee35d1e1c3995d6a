#include "core/uecp/uecp_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dsp/mpx/rds_data.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr size_t kChunkBytes = 512;
// After a failed accept that is not the peer's (descriptors or memory run
// out), a pause before the next one.
constexpr int kAcceptPauseMs = 100;
// A text line without its line end runs once the client has sent nothing
// for this long (each chunk is one command for most senders).
constexpr int kTextLineIdleMs = 100;

void reportError(const char* format, int port, int error) {
    char text[256];
    std::snprintf(text, sizeof text, format, port, std::strerror(error));
    set_last_message_text(text);
    flag_error();
}

}  // namespace

// ---- sink -------------------------------------------------------------------------

void RdsUecpSink::setPs(const char* text, bool sendNow, bool rdsCoded) {
    rds_.setPs(text, sendNow, true, rdsCoded);
}
void RdsUecpSink::setRadioText(const char* text, bool sendNow, bool rdsCoded) {
    rds_.setRadioText(text, sendNow, true, rdsCoded);
}
void RdsUecpSink::setRtEnabled(bool on) {
    rds_.setRtEnabled(on, true);
}
void RdsUecpSink::setPi(int32_t code) {
    rds_.setPi(code, true);
}
void RdsUecpSink::setPty(int32_t type) {
    rds_.setPty(type, true);
}
void RdsUecpSink::setTp(bool on) {
    rds_.setTp(on, true);
}
void RdsUecpSink::setTa(bool on) {
    rds_.setTa(on, true);
}
void RdsUecpSink::setMs(bool music) {
    rds_.setMs(music, true);
}
void RdsUecpSink::setDiStereo(bool on) {
    rds_.setDiStereo(on, false);
}
void RdsUecpSink::setDiArtificialHead(bool on) {
    rds_.setDiArtificialHead(on, true);
}
void RdsUecpSink::setDiCompressed(bool on) {
    rds_.setDiCompressed(on, true);
}
void RdsUecpSink::setDiDynamicPty(bool on) {
    rds_.setDiDynamicPty(on, true);
}
void RdsUecpSink::setAf(int32_t n, int32_t option) {
    rds_.setAf(n, option, true);
}

// ---- server -----------------------------------------------------------------------

UecpServer::UecpServer(uint16_t port, UecpLink& link, RdsData& rds, const AllowList& allow,
                       AffinitySetting placement)
    : port_(port), link_(link), rds_(rds), allow_(allow), sink_(rds), text_(sink_), frames_(sink_) {
    if (!wake_.valid()) {
        reportError("UECP server on port %d: no wake descriptor (%s)", port_, errno);
        return;
    }
    if (!thread_.start(kUecpServerThreadName, [this] { run(); })) {
        reportError("UECP server on port %d: the thread cannot be started (%s)", port_, EAGAIN);
        return;
    }
    setThreadAffinity(placement);
}

UecpServer::~UecpServer() {
    stop();
}

void UecpServer::stop() {
    link_.connected = 0;
    stop_.store(true, std::memory_order_release);
    wake_.set();
    if (!thread_.joinable()) return;
    if (!thread_.join_for(kUecpStopJoinMs)) {
        // Every wait of the thread polls the wake descriptor; a late end is
        // reported, and the thread is still joined, never killed.
        set_last_message(kThreadDidNotCloseMessage);
        flag_error();
        thread_.join();
    }
    link_.connected = 0;
}

void UecpServer::setThreadAffinity(AffinitySetting placement) {
    if (thread_.joinable() && !thread_.finished())
        apply_thread_affinity(placement_, thread_.native_handle(), placement.packed());
}

bool UecpServer::wait(int fd, int ms, bool& ready) {
    pollfd p[2] = {{wake_.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    ready = false;
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        const int r = ::poll(p, fd >= 0 ? 2 : 1, ms);
        if (r < 0 && errno == EINTR) continue;
        if (stop_.load(std::memory_order_acquire)) return false;
        if (r > 0 && fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ready = true;
        return true;
    }
}

bool UecpServer::bind() {
    bool reported = false;
    for (;;) {
        int error = 0;
        listener_ = tcp_listen(port_, 4, error);
        if (listener_ >= 0) {
            listening_.store(true, std::memory_order_release);
            return true;
        }
        // One message while the port stays unavailable; the retries are
        // silent.  The message goes first: whoever sees the count sees it.
        if (!reported)
            reportError("UECP server: port %d cannot be bound (%s); retrying every 5 s", port_, error);
        reported = true;
        bindFailures_.fetch_add(1, std::memory_order_release);
        bool ready = false;
        if (!wait(-1, kBindRetryMs, ready)) return false;
    }
}

void UecpServer::run() {
    if (!bind()) return;
    while (!stop_.load(std::memory_order_acquire)) {
        bool ready = false;
        if (!wait(listener_, -1, ready)) break;
        if (!ready) continue;
        uint32_t peer = 0;
        int error = 0;
        const int client = tcp_accept(listener_, peer, error);
        if (client < 0) {
            // A peer that left before the accept, or a signal: the next one.
            // Out of descriptors or memory: a pause, then again.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                if (!wait(-1, kAcceptPauseMs, ready)) break;
            }
            continue;
        }
        int fd = client;
        if (!allow_.admits(peer)) {
            refused_.fetch_add(1, std::memory_order_release);
            close_socket(fd);
            continue;
        }
        serve(fd);
    }
    close_socket(listener_);
    listening_.store(false, std::memory_order_release);
}

void UecpServer::serve(int client) {
    tcp_keepalive(client, kUecpKeepIdleSeconds, kUecpKeepIntervalSeconds, kUecpKeepProbes);
    link_.connected = 1;
    text_.startClient();
    frames_.startClient();
    uint8_t chunk[kChunkBytes];
    bool stopped = false;
    for (;;) {
        bool ready = false;
        const bool partLine = link_.mode.load() == 1 && text_.waiting();
        if (!wait(client, partLine ? kTextLineIdleMs : -1, ready)) {
            stopped = true;
            break;
        }
        if (!ready) {
            if (partLine) text_.flush();
            continue;
        }
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0 && link_.mode.load() == 1) text_.flush();  // the client's last line
        if (n <= 0) break;
        if (link_.mode.load() == 1) {
            text_.feed(chunk, static_cast<size_t>(n));
        } else {
            frames_.setFilter(UecpFilter{link_.siteAddress.load(), link_.encoderAddress.load(),
                                         link_.dsn.load(), link_.psn.load()});
            frames_.feed(chunk, static_cast<size_t>(n));
        }
    }
    link_.connected = 0;
    close_socket(client);
    // Also when the server stops under a client: the client has gone.
    (void)stopped;
    if (link_.restoreOnClose.load() != 0) rds_.reloadFromSettings();
    finished_.fetch_add(1, std::memory_order_release);
}

}  // namespace brevant
