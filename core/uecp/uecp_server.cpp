#include "core/uecp/uecp_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
// Connections taken from the listener before the clients are read again.
constexpr int kAcceptsPerRound = 64;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
                       AffinitySetting placement, int idleMs)
    : port_(port),
      link_(link),
      rds_(rds),
      allow_(allow),
      idleMs_(std::max(1, idleMs)),
      sink_(rds),
      text_(sink_) {
    places_.reserve(kUecpMaxClients);
    for (int i = 0; i < kUecpMaxClients; ++i) places_.emplace_back(sink_);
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

bool UecpServer::pause(int ms) {
    pollfd p{wake_.fd(), POLLIN, 0};
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return !stop_.load(std::memory_order_acquire);
    }
}

bool UecpServer::bind() {
    const uint32_t address = allow_.loopbackOnly() ? kTcpLoopbackAddress : kTcpAnyAddress;
    bool reported = false;
    for (;;) {
        int error = 0;
        listener_ = tcp_listen(port_, kUecpListenBacklog, error, address);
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
        if (!pause(kBindRetryMs)) return false;
    }
}

void UecpServer::run() {
    if (!bind()) return;
    // The wake, the listener, then one entry per client place.
    std::array<pollfd, 2 + kUecpMaxClients> p{};
    std::array<Client*, 2 + kUecpMaxClients> of{};
    int64_t now = nowMs();
    while (!stop_.load(std::memory_order_acquire)) {
        int timeout = upkeepClients(now);
        size_t n = 0;
        p[n++] = {wake_.fd(), POLLIN, 0};
        if (now >= acceptAfterMs_) {
            p[n++] = {listener_, POLLIN, 0};
        } else {
            const int left = static_cast<int>(acceptAfterMs_ - now);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        const size_t first = n;
        for (Client& c : places_) {
            if (c.fd < 0) continue;
            of[n] = &c;
            p[n++] = {c.fd, POLLIN, 0};
        }
        const int r = ::poll(p.data(), n, timeout);
        if (stop_.load(std::memory_order_acquire)) break;
        if (r < 0 && errno != EINTR) {
            if (!pause(kAcceptPauseMs)) break;
        }
        now = nowMs();
        if (r <= 0) continue;
        for (size_t i = first; i < n; ++i)
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) receive(*of[i], now);
        if (first == 2 && (p[1].revents & POLLIN)) acceptWaiting(now);
    }
    for (Client& c : places_)
        if (c.fd >= 0) leave(c, Leave::kStopped);
    close_socket(listener_);
    listening_.store(false, std::memory_order_release);
}

void UecpServer::acceptWaiting(int64_t now) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        uint32_t peer = 0;
        int error = 0;
        int fd = tcp_accept(listener_, peer, error);
        if (fd < 0) {
            // None left, a peer that left before the accept, or a signal:
            // the next round.  Out of descriptors or memory: a pause first.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                acceptAfterMs_ = now + kAcceptPauseMs;
            return;
        }
        if (!allow_.admits(peer)) {
            refused_.fetch_add(1, std::memory_order_release);
            close_socket(fd);
            continue;
        }
        admit(fd, now);
    }
}

void UecpServer::admit(int fd, int64_t now) {
    for (Client& c : places_) {
        if (c.fd >= 0) continue;
        tcp_keepalive(fd, kUecpKeepIdleSeconds, kUecpKeepIntervalSeconds, kUecpKeepProbes);
        c.fd = fd;
        c.heardMs = now;
        c.servedMs = now;
        c.lines.clear();
        c.frames.startClient();
        ++served_;
        clients_.store(served_, std::memory_order_release);
        link_.connected = 1;
        return;
    }
    // Every place is taken: the close tells the peer at once.
    turnedAway_.fetch_add(1, std::memory_order_release);
    close_socket(fd);
}

void UecpServer::receive(Client& c, int64_t now) {
    uint8_t chunk[kChunkBytes];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        leave(c, n == 0 ? Leave::kClosed : Leave::kFailed);
        return;
    }
    c.heardMs = now;
    if (link_.mode.load() == 1) {
        if (feedText(c, chunk, static_cast<size_t>(n))) c.servedMs = now;
    } else {
        c.frames.setFilter(UecpFilter{link_.siteAddress.load(), link_.encoderAddress.load(), link_.dsn.load(),
                                      link_.psn.load()});
        const int64_t whole = c.frames.whole();
        c.frames.feed(chunk, static_cast<size_t>(n));
        if (c.frames.whole() != whole) c.servedMs = now;
    }
}

// Each client's lines kept apart; whole lines run on the reader shared by
// every client.
bool UecpServer::feedText(Client& c, const uint8_t* data, size_t n) {
    bool command = false;
    c.lines.feed(data, n,
                 [this, &command](const char* line, size_t k) { command |= text_.execute(line, k); });
    return command;
}

bool UecpServer::flushLine(Client& c) {
    bool command = false;
    c.lines.flush([this, &command](const char* line, size_t k) { command = text_.execute(line, k); });
    return command;
}

void UecpServer::leave(Client& c, Leave why) {
    if (why == Leave::kClosed && link_.mode.load() == 1) flushLine(c);  // the client's last line
    if (why == Leave::kIdle) idleDropped_.fetch_add(1, std::memory_order_release);
    close_socket(c.fd);
    c.lines.clear();
    --served_;
    clients_.store(served_, std::memory_order_release);
    // The stored values come back when the last client has gone (also when
    // the server stops under it), not while another one is on air. A client
    // dropped for silence did not leave: an encoder that sends once a song
    // keeps its texts on air, as it did while it held the connection.
    if (served_ == 0) {
        link_.connected = 0;
        if (why != Leave::kIdle && link_.restoreOnClose.load() != 0) rds_.reloadFromSettings();
    }
    if (why == Leave::kClosed || why == Leave::kFailed) left_.fetch_add(1, std::memory_order_release);
    finished_.fetch_add(1, std::memory_order_release);
}

int UecpServer::upkeepClients(int64_t now) {
    int64_t next = -1;
    const auto until = [&next, now](int64_t at) {
        const int64_t left = std::max<int64_t>(0, at - now);
        next = next < 0 ? left : std::min(next, left);
    };
    const bool text = link_.mode.load() == 1;
    for (Client& c : places_) {
        if (c.fd < 0) continue;
        // A part line the pause ends may be the command that keeps the place.
        if (text && c.lines.waiting()) {
            if (now - c.heardMs >= kTextLineIdleMs) {
                if (flushLine(c)) c.servedMs = now;
            } else {
                until(c.heardMs + kTextLineIdleMs);
            }
        }
        if (now - c.servedMs >= idleMs_) {
            if (text) flushLine(c);
            leave(c, Leave::kIdle);
            continue;
        }
        until(c.servedMs + idleMs_);
    }
    return static_cast<int>(next);
}

}  // namespace brevant
