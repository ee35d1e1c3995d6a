// The UECP server through mpx_render: a client sends text commands or
// binary frames while the renderer waits for it, and the rendered multiplex,
// decoded by an independent receiver, carries what it sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/uecp/uecp_test_support.h"
#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/rds_receiver.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using namespace brevant::testing::rds_receiver;

constexpr int kSeconds = 12;
// The renderer starts its engine first; a client gets this long to connect.
constexpr int kConnectMs = 30000;

struct Rendered {
    int code = -1;
    std::vector<std::array<uint16_t, 4>> groups;
};

// Renders kSeconds of a tone with UECP on a port of its own in `mode`, with
// mpx_render's `options`, while `clients` runs on that port; the groups of
// the second half.
Rendered renderWithClients(const char* mode, const std::string& options,
                           const std::function<void(uint16_t port)>& clients) {
    Rendered result;
    TempDir home("uecp-render");
    const std::string exported = resetSettings(home.path());
    EXPECT_FALSE(exported.empty());
    std::vector<int16_t> samples;
    for (int i = 0; i < kSeconds * 48000; ++i) {
        const int16_t v =
            static_cast<int16_t>(std::lround(6000.0 * std::sin(2.0 * kPi * 440.0 * i / 48000.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home / "in.wav", out = home / "out.wav", settings = home / "uecp.bvp";
    writeFile(in, makeWav(samples, layout));
    const uint16_t port = freePort();
    const std::string text =
        editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS signal volume", "4.5"},
                                {"[FM Transmitter]", "RDS PS text", "BREVANT1"},
                                {"[FM Transmitter]", "RDS PI", "53794"},
                                {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                {"[FM Transmitter]", "RDS RadioText Enabled", "1"},
                                {"[FM Transmitter]", "RDS RadioText text", "Stored text"},
                                {"[FM Transmitter]", "Enable UECP", "1"},
                                {"[FM Transmitter]", "UECP Port", std::to_string(port)},
                                {"[FM Transmitter]", "Mode", mode}});
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    std::thread renderer([&] {
        result.code = runShell("'" MPX_RENDER_PATH "' --uecp-wait " + options + " -s '" + settings + "' '" +
                                   in + "' '" + out + "' 2>/dev/null",
                               home.path());
    });
    clients(port);
    renderer.join();
    if (result.code != 0) return result;
    uint32_t rate = 0;
    const std::vector<float> x = floatsOf(readFile(out), rate);
    EXPECT_EQ(rate, 192000u);
    result.groups = receive(x, rate, x.size() / 2).groups;
    return result;
}

// Sends `sent` and closes the sending side; the server reads everything
// before it sees the end.
void sendAndLeave(int fd, const std::vector<uint8_t>& sent) {
    EXPECT_TRUE(sendAll(fd, sent));
    ::shutdown(fd, SHUT_WR);
    closedByPeer(fd, kConnectMs);
    ::close(fd);
}

// `sent` from one client; `idleBeside`: another client connects first and
// sends nothing until the render has ended.
Rendered renderWithClient(const char* mode, const std::vector<uint8_t>& sent, bool idleBeside = false) {
    int idle = -1;
    Rendered r = renderWithClients(mode, "", [&](uint16_t port) {
        idle = idleBeside ? connectWithin(port, kConnectMs) : -1;
        EXPECT_EQ(idle >= 0, idleBeside);
        const int fd = connectWithin(port, kConnectMs);
        EXPECT_GE(fd, 0);
        if (fd >= 0) sendAndLeave(fd, sent);
    });
    if (idle >= 0) ::close(idle);
    return r;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void expectOnAir(const Rendered& r, uint16_t pi, const std::string& ps, const std::string& radioText) {
    ASSERT_EQ(r.code, 0);
    ASSERT_GT(r.groups.size(), 50u);  // of about 68
    std::string seenPs(8, '?'), seenRt(64, '?');
    for (const auto& g : r.groups) {
        EXPECT_EQ(g[0], pi);
        const int type = g[1] >> 11;
        if (type == 0) {
            const size_t seg = g[1] & 3u;
            seenPs[seg * 2] = static_cast<char>(g[3] >> 8);
            seenPs[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
        } else if (type == 4) {
            const size_t seg = g[1] & 15u;
            seenRt[seg * 4] = static_cast<char>(g[2] >> 8);
            seenRt[seg * 4 + 1] = static_cast<char>(g[2] & 0xFF);
            seenRt[seg * 4 + 2] = static_cast<char>(g[3] >> 8);
            seenRt[seg * 4 + 3] = static_cast<char>(g[3] & 0xFF);
        }
    }
    EXPECT_EQ(trim(seenPs), ps);
    EXPECT_EQ(trim(seenRt), radioText);
}

TEST(UecpProgram, TextCommandsOfAClientAreOnAir) {
    const Rendered r = renderWithClient("ASCII", bytesOf("PS=HELLO\r\nrt:Song title\r\nPI=C201\r\n"));
    expectOnAir(r, 0xC201, "HELLO", "Song title");
}

TEST(UecpProgram, BinaryFramesOfAClientAreOnAir) {
    std::vector<uint8_t> sent = uecpFrame(0, 0x02, 0, 0, bytesOf("UECP ON "));
    const std::vector<uint8_t> pi = uecpFrame(0, 0x01, 0, 0, {0xC2, 0x02});
    const std::vector<uint8_t> rt = uecpFrame(0, 0x0A, 0, 0, {9, 0, 'F', 'r', 'a', 'm', 'e', 'd', ' ', '!'});
    sent.insert(sent.end(), pi.begin(), pi.end());
    sent.insert(sent.end(), rt.begin(), rt.end());
    const Rendered r = renderWithClient("UECP", sent);
    expectOnAir(r, 0xC202, "UECP ON", "Framed !");
}

// A client that connected first and stays silent (a terminal's "nc") holds
// nothing off air: the second client's commands are served at once, the
// render waits for that one alone, and its values are on air.
TEST(UecpProgram, AnIdleClientBesideTheSenderHoldsNothingOffAir) {
    const Rendered r =
        renderWithClient("ASCII", bytesOf("PS=SECOND\r\nRT=Beside an idle one\r\nPI=C203\r\n"), true);
    expectOnAir(r, 0xC203, "SECOND", "Beside an idle one");
}

// Seven clients that trickle bytes of a frame and never a whole one, beside
// a real encoder, hold every place for the idle time alone: a ninth client
// that was turned away is served within the idle time and a group period,
// and its PS is on air beside the real encoder's RadioText.  (The render
// waits for a client that leaves; those dropped for silence do not.)
TEST(UecpProgram, TricklingClientsHoldThePlacesOnlyForTheIdleTime) {
    constexpr int kIdleMs = 1000;
    constexpr double kGroupMs = 104.0 / 1187.5 * 1000.0;
    TrickleCrowd::Ninth ninth;
    const Rendered r =
        renderWithClients("UECP", "--uecp-idle " + std::to_string(kIdleMs), [&](uint16_t port) {
            TrickleCrowd crowd(
                uecpFrame(0, 0x02, 0, 0, bytesOf("TRICKLE!")),
                uecpFrame(0, 0x0A, 0, 0, {13, 0, 'R', 'e', 'a', 'l', ' ', 'e', 'n', 'c', 'o', 'd', 'e', 'r'}),
                200);
            ASSERT_TRUE(crowd.connect(port, kConnectMs));
            ninth = crowd.ninth(port, uecpFrame(0, 0x02, 0, 0, bytesOf("NINTH   ")), 4 * kIdleMs);
            if (ninth.fd >= 0) sendAndLeave(ninth.fd, {});
        });
    ASSERT_GE(ninth.fd, 0) << "turned away " << ninth.refusals << " times";
    EXPECT_GT(ninth.refusals, 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ninth.served - ninth.firstRefused);
    std::printf("ninth client served %lld ms after it was first turned away (idle time %d ms)\n",
                static_cast<long long>(ms.count()), kIdleMs);
    EXPECT_LT(static_cast<double>(ms.count()), kIdleMs + kGroupMs);
    expectOnAir(r, 53794, "NINTH", "Real encoder");
}

// A tenth of a second of silence to render, and the exported settings.
struct ShortRender {
    ShortRender() {
        WavLayout layout;
        layout.rate = 48000;
        writeFile(in, makeWav(std::vector<int16_t>(9600, 0), layout));
    }
    TempDir home{"uecp-render"};
    const std::string exported = resetSettings(home.path());
    const std::string in = home / "in.wav", out = home / "out.wav";
};

TEST(UecpProgram, WaitingWithoutAServerEndsAtOnceWithAnError) {
    ShortRender render;
    ASSERT_FALSE(render.exported.empty());
    const TempDir& home = render.home;
    const std::string &exported = render.exported, &in = render.in, &out = render.out;
    const std::string settings = home / "off.bvp";
    const std::string text = editSettings(exported, {{"[FM Transmitter]", "Enable UECP", "0"}});
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string command =
        "'" MPX_RENDER_PATH "' --uecp-wait -s '" + settings + "' '" + in + "' '" + out + "'";
    EXPECT_NE(runShell(command + " 2>/dev/null", home.path()), 0);
    EXPECT_NE(runShell("'" MPX_RENDER_PATH "' --uecp-allow 2>/dev/null", home.path()), 0);
}

// A peer list the option cannot read, or one that admits nobody, is
// refused before anything runs; a port another socket holds is said, at
// once when the render waits for a client, after the render when it does
// not.
TEST(UecpProgram, AMalformedPeerListOrAPortInUseIsSaid) {
    ShortRender render;
    ASSERT_FALSE(render.exported.empty());
    const TempDir& home = render.home;
    const std::string &exported = render.exported, &in = render.in, &out = render.out;
    const std::string settings = home / "busy.bvp", err = home / "err.txt";
    const uint16_t port = freePort();
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    const std::string text = editSettings(
        exported,
        {{"[FM Transmitter]", "Enable UECP", "1"}, {"[FM Transmitter]", "UECP Port", std::to_string(port)}});
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    const auto run = [&](const std::string& options) {
        return runShell("'" MPX_RENDER_PATH "' " + options + " -s '" + settings + "' '" + in + "' '" + out +
                            "' 2>'" + err + "'",
                        home.path());
    };
    const auto said = [&] {
        const std::vector<uint8_t> b = readFile(err);
        return std::string(b.begin(), b.end());
    };
    for (const std::string list : {"127.0.0.l", ",;", ""}) {
        EXPECT_EQ(run("--uecp-allow '" + list + "'"), 1) << list;
        EXPECT_NE(said().find("\"" + list + "\" is not a list of peers"), std::string::npos) << said();
    }
    // A short form that could be read two ways: the message names the entry.
    EXPECT_EQ(run("--uecp-allow '127.0.0.1 127.1/32'"), 1);
    EXPECT_NE(
        said().find("\"127.0.0.1 127.1/32\" is not a list of peers (the entry \"127.1/32\" has a prefix "
                    "beyond its numbers: write all four)"),
        std::string::npos)
        << said();
    EXPECT_FALSE(fileExists(out));

    const std::string busy = "the UECP server cannot listen on port " + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("--uecp-wait"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(said().find(busy), std::string::npos) << said();
    EXPECT_EQ(run(""), 0);
    EXPECT_NE(said().find(busy), std::string::npos) << said();
    EXPECT_TRUE(fileExists(out));
    ::close(holder);
}

}  // namespace
}  // namespace brevant
