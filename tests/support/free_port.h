// A TCP port for a test's server.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace brevant::testing {

// A port no socket holds, below the kernel's range of ephemeral ports, so
// that no client socket of a test running beside this one takes it between
// this check and the server's bind.
inline uint16_t freePort() {
    static uint32_t next = 20000u + (static_cast<uint32_t>(::getpid()) * 7919u) % 12000u;
    for (int tries = 0; tries < 12000; ++tries) {
        const uint16_t port = static_cast<uint16_t>(20000u + (next++ % 12000u));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

}  // namespace brevant::testing
