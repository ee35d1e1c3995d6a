#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant {
namespace {

int option(int fd, int level, int name) {
    int v = -1;
    socklen_t n = sizeof v;
    getsockopt(fd, level, name, &v, &n);
    return v;
}

TEST(Tcp, AcceptGivesThePeersAddressAndKeepaliveItsTimes) {
    int error = 0;
    int listener = tcp_listen(0, 4, error);
    ASSERT_GE(listener, 0) << error;
    const uint16_t port = tcp_local_port(listener);
    ASSERT_NE(port, 0);
    // Nobody waiting: the non-blocking listener says so.
    uint32_t peer = 0;
    EXPECT_LT(tcp_accept(listener, peer, error), 0);
    EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK);

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    int accepted = tcp_accept(listener, peer, error);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peer, 0x7F000002u);
    ASSERT_TRUE(tcp_keepalive(accepted, 60, 10, 3));
    EXPECT_EQ(option(accepted, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPCNT), 3);
    close_socket(accepted);
    EXPECT_EQ(accepted, -1);
    ::close(client);

    // The port is taken while the listener lives.
    EXPECT_LT(tcp_listen(port, 4, error), 0);
    EXPECT_EQ(error, EADDRINUSE);
    close_socket(listener);
}

TEST(Tcp, TheWakeDescriptorIsReadableFromSetUntilCleared) {
    WakeDescriptor wake;
    ASSERT_TRUE(wake.valid());
    pollfd p{wake.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    wake.set();
    wake.set();
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    wake.clear();
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

}  // namespace
}  // namespace brevant
