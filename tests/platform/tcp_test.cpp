#include "platform/net/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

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
    // The connection blocks (its worker waits in receive) and is not inherited.
    EXPECT_EQ(::fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0);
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

// A restart: the old server closed its connection first, which leaves it
// waiting out its time on the port, and the new listener still gets the port.
// The client reaches it on a local address other than 127.0.0.1.
TEST(Tcp, ARestartListensOnThePortOfAClosedConnection) {
    int error = 0;
    int listener = tcp_listen(0, 4, error);
    ASSERT_GE(listener, 0) << error;
    const uint16_t port = tcp_local_port(listener);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.3", &to.sin_addr);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    uint32_t peer = 0;
    int accepted = tcp_accept(listener, peer, error);
    ASSERT_GE(accepted, 0);
    close_socket(accepted);  // the server side closes first
    char c = 0;
    EXPECT_EQ(::recv(client, &c, 1, 0), 0);
    ::close(client);
    close_socket(listener);

    int again = tcp_listen(port, 4, error);
    EXPECT_GE(again, 0) << error;
    close_socket(again);
}

// Descriptor 0 is a socket like any other when the standard input was closed.
TEST(Tcp, CloseSocketClosesDescriptorZero) {
    const int savedInput = ::dup(0);  // -1: the input was closed already
    ::close(0);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool gotZero = fd == 0;
    close_socket(fd);
    EXPECT_EQ(fd, -1);
    const bool closed = ::fcntl(0, F_GETFD) == -1 && errno == EBADF;
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
    ASSERT_TRUE(gotZero);
    EXPECT_TRUE(closed);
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
    // Clearing a clear descriptor returns at once (a stop may clear twice).
    auto cleared = std::async(std::launch::async, [&wake] { wake.clear(); });
    const bool inTime = cleared.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) wake.set();  // lets a clear blocked in its read go on
    cleared.wait();
    EXPECT_TRUE(inTime);
    EXPECT_NE(::fcntl(wake.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// A listener on 127.0.0.1 alone: the kernel says so, a client reaches it
// there and finds nobody on another loopback address; one on every address
// is reached on both.
TEST(Tcp, AListenerOnLoopbackIsReachedThereAloneOneOnEveryAddressEverywhere) {
    for (const uint32_t address : {kTcpLoopbackAddress, kTcpAnyAddress}) {
        SCOPED_TRACE(address);
        int error = 0;
        int listener = tcp_listen(0, 4, error, address);
        ASSERT_GE(listener, 0) << error;
        EXPECT_EQ(tcp_local_address(listener), address);
        const uint16_t port = tcp_local_port(listener);
        for (const char* to : {"127.0.0.1", "127.0.0.3"}) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, to, &a.sin_addr);
            const bool reached = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            EXPECT_EQ(reached, address == kTcpAnyAddress || std::string(to) == "127.0.0.1") << to;
            ::close(client);
        }
        close_socket(listener);
    }
}

}  // namespace
}  // namespace brevant
