// Helpers of the UECP tests: frames built with a bitwise CRC, a sink that
// records its calls, deterministic noise, and a loopback client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/uecp/uecp_readers.h"
#include "dsp/mpx/rds_data.h"
#include "tests/support/free_port.h"

namespace brevant::testing {

inline std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

template <class Reader>
void feed(Reader& r, const std::vector<uint8_t>& v) {
    r.feed(v.data(), v.size());
}

inline std::string textOf(const SeqLock<RdsData::LiveText>& t) {
    const RdsData::Text v = t.load().text;
    return std::string(v.data(), strnlen(v.data(), v.size()));
}

// CRC-16 0x1021 from 0xFFFF, one bit at a time, complemented.
inline uint16_t bitwiseUecpCrc(const std::vector<uint8_t>& d) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : d) {
        for (int b = 7; b >= 0; --b) {
            const bool top = ((crc >> 15) & 1) != ((byte >> b) & 1);
            crc = static_cast<uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    }
    return static_cast<uint16_t>(~crc);
}

// A stuffed frame from 0xFE to 0xFF; `lengthDelta` falsifies the length byte.
inline std::vector<uint8_t> uecpFrame(int32_t address, uint8_t mec, int32_t dsn, int32_t psn,
                                      const std::vector<uint8_t>& data, int lengthDelta = 0) {
    std::vector<uint8_t> body{static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address),
                              0x00,
                              static_cast<uint8_t>(3 + data.size() + static_cast<size_t>(lengthDelta)),
                              mec,
                              static_cast<uint8_t>(dsn),
                              static_cast<uint8_t>(psn)};
    body.insert(body.end(), data.begin(), data.end());
    const uint16_t crc = bitwiseUecpCrc(body);
    body.push_back(static_cast<uint8_t>(crc >> 8));
    body.push_back(static_cast<uint8_t>(crc));
    std::vector<uint8_t> out{0xFE};
    for (uint8_t b : body) {
        if (b >= 0xFD) {
            out.push_back(0xFD);
            out.push_back(static_cast<uint8_t>(b - 0xFD));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0xFF);
    return out;
}

inline std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

class RecordingSink : public UecpSink {
public:
    void setPs(const char* t, bool now, bool) override {
        calls.push_back(std::string("ps ") + t + (now ? " now" : ""));
    }
    void setRadioText(const char* t, bool now, bool) override {
        calls.push_back(std::string("rt ") + t + (now ? " now" : ""));
    }
    void setRtEnabled(bool on) override { calls.push_back("rtOn " + std::to_string(on)); }
    void setPi(int32_t v) override { calls.push_back("pi " + std::to_string(v)); }
    void setPty(int32_t v) override { calls.push_back("pty " + std::to_string(v)); }
    void setTp(bool v) override { calls.push_back("tp " + std::to_string(v)); }
    void setTa(bool v) override { calls.push_back("ta " + std::to_string(v)); }
    void setMs(bool v) override { calls.push_back("ms " + std::to_string(v)); }
    void setDiStereo(bool v) override { calls.push_back("d0 " + std::to_string(v)); }
    void setDiArtificialHead(bool v) override { calls.push_back("d1 " + std::to_string(v)); }
    void setDiCompressed(bool v) override { calls.push_back("d2 " + std::to_string(v)); }
    void setDiDynamicPty(bool v) override { calls.push_back("d3 " + std::to_string(v)); }
    void setAf(int32_t n, int32_t o) override {
        calls.push_back("af " + std::to_string(n) + " " + std::to_string(o));
    }
    std::vector<std::string> calls;
};

// ---- loopback ------------------------------------------------------------------------

// A connected client socket from `from` to `to` (addresses of 127/8) or -1.
inline int connectFrom(uint16_t port, const char* from = "127.0.0.1", const char* to = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, to, &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects, retrying while nobody listens yet, for up to `ms`.
inline int connectWithin(uint16_t port, int ms, const char* from = "127.0.0.1") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int fd = connectFrom(port, from);
        if (fd >= 0 || std::chrono::steady_clock::now() > end) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool sendAll(int fd, const std::vector<uint8_t>& v) {
    size_t at = 0;
    while (at < v.size()) {
        const ssize_t n = ::send(fd, v.data() + at, v.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// True when `done` holds within `ms`.
inline bool within(int ms, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True when the peer closed the connection within `ms` (a read sees the end).
inline bool closedByPeer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

// The local IPv4 address (first octet in the top byte; 0: every address)
// of the socket listening on `port`, as the kernel lists it, or -1 when
// none listens there.
inline int64_t listeningAddressOf(uint16_t port) {
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr) return -1;
    char row[512];
    int64_t found = -1;
    while (found < 0 && std::fgets(row, sizeof row, f) != nullptr) {
        unsigned slot = 0, address = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
        if (std::sscanf(row, " %u: %8X:%4X %8X:%4X %2X", &slot, &address, &localPort, &remote, &remotePort,
                        &state) != 6)
            continue;
        // 0x0A: listening.  The address is printed as the bytes in memory.
        if (localPort == port && state == 0x0A) found = ntohl(address);
    }
    std::fclose(f);
    return found;
}

// Seven clients that trickle the bytes of a command, one byte each every
// `periodMs`, beside a real encoder that sends a whole command as often: the
// eight places of a server.  A ninth client then tries to get in.
class TrickleCrowd {
public:
    static constexpr int kTricklers = 7;

    TrickleCrowd(std::vector<uint8_t> trickled, std::vector<uint8_t> real, int periodMs)
        : trickled_(std::move(trickled)), real_(std::move(real)), periodMs_(periodMs) {}
    ~TrickleCrowd() {
        for (int fd : fds_) ::close(fd);
    }
    TrickleCrowd(const TrickleCrowd&) = delete;
    TrickleCrowd& operator=(const TrickleCrowd&) = delete;

    // The real encoder first, then the tricklers; false when one cannot connect.
    bool connect(uint16_t port, int ms) {
        for (int i = 0; i <= kTricklers; ++i) {
            const int fd = connectWithin(port, ms);
            if (fd < 0) return false;
            fds_.push_back(fd);
        }
        next_ = std::chrono::steady_clock::now();
        return true;
    }
    // Sends what is due: the real command, and each trickler's next byte.
    void drive() {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(periodMs_);
        if (!fds_.empty()) sendAll(fds_[0], real_);
        for (size_t i = 1; i < fds_.size(); ++i)
            if (sent_ < trickled_.size()) (void)::send(fds_[i], &trickled_[sent_], 1, MSG_NOSIGNAL);
        ++sent_;
    }
    // The ninth client: connects and sends `sent` until it is not closed at
    // once, driving the others meanwhile, for up to `ms`.  Its socket or -1.
    struct Ninth {
        int fd = -1;
        int refusals = 0;
        std::chrono::steady_clock::time_point firstRefused;  // all places were taken then
        std::chrono::steady_clock::time_point served;        // it connected and sent
    };
    Ninth ninth(uint16_t port, const std::vector<uint8_t>& sent, int ms) {
        Ninth n;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            drive();
            const int fd = connectFrom(port);
            if (fd < 0) return n;
            sendAll(fd, sent);
            const auto sentAt = std::chrono::steady_clock::now();
            if (!closedByPeer(fd, 50)) {
                n.fd = fd;
                n.served = sentAt;
                return n;
            }
            ::close(fd);
            if (n.refusals++ == 0) n.firstRefused = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return n;
    }
    // The tricklers the server has closed.
    int closedTricklers() {
        int n = 0;
        for (size_t i = 1; i < fds_.size(); ++i) n += closedByPeer(fds_[i], 0);
        return n;
    }
    int real() const { return fds_.empty() ? -1 : fds_[0]; }

private:
    std::vector<uint8_t> trickled_, real_;
    int periodMs_;
    std::vector<int> fds_;
    size_t sent_ = 0;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace brevant::testing
