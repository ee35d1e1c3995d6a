// TCP over POSIX sockets for the servers: an IPv4 listener on one local
// address or on all, accepting with the peer's address, keepalive, and a wake
// descriptor a server thread polls beside its sockets so that a stop reaches
// it in any wait (closing a socket does not wake a blocked accept on Linux).
#pragma once

#include <cstdint>

namespace brevant {

// Local addresses to listen on (first octet in the top byte).
inline constexpr uint32_t kTcpAnyAddress = 0;
inline constexpr uint32_t kTcpLoopbackAddress = 0x7F000001u;

// A listening socket on `port` of `address` (kTcpAnyAddress: every local
// address; non-blocking, close on exec, address reuse for a restart while
// old connections time out), or -1 with the errno in `error`.
int tcp_listen(uint16_t port, int backlog, int& error, uint32_t address = kTcpAnyAddress);

// The next waiting connection (blocking, close on exec) and its IPv4 address
// (first octet in the top byte; 0 for other families), or -1 with the errno
// in `error` (EAGAIN: none waiting).
int tcp_accept(int listener, uint32_t& peerAddress, int& error);

// Probes after `idleSeconds` without traffic, `count` of them
// `intervalSeconds` apart, before the connection counts as lost.
bool tcp_keepalive(int socket, int idleSeconds, int intervalSeconds, int count);

// The local port a socket is bound to (0 when unknown).
uint16_t tcp_local_port(int socket);
// The local IPv4 address a socket is bound to (first octet in the top byte;
// 0 for every address or when unknown).
uint32_t tcp_local_address(int socket);

// Closes a descriptor unless it is -1 (EINTR is not retried: Linux has
// released the descriptor already).
void close_socket(int& fd);

// An eventfd: set from any thread, readable until cleared.
class WakeDescriptor {
public:
    WakeDescriptor();
    ~WakeDescriptor();
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void set();
    void clear();

private:
    int fd_ = -1;
};

}  // namespace brevant
