// One request a connection to the web server on loopback, as a browser's
// first request makes it: the not-found reply, a 4 KB page, a built-in
// image, and the hostile kinds (a climbing path, a 40 KB head), each beside
// the others in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "remote/http_server.h"

namespace {

using brevant::AffinitySetting;
using brevant::HttpServer;
using brevant::WebFolders;

// Measures whole HTTP exchanges against a server running in the same process. The first benchmark
// to run starts it on temporary folders, and the later ones share it. Each benchmark only builds a
// request text; the common runner then times connecting, sending and reading until the server
// closes, once per iteration.
struct Server {
    Server() {
        char pattern[] = "/tmp/brevant-http-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        dir = ::mkdtemp(pattern) ? pattern : "";
        std::filesystem::create_directories(dir + "/html");
        std::filesystem::create_directories(dir + "/images");
        std::ofstream(dir + "/html/t.html") << std::string(4096, 'x');
        // A port of our own: the first free one from 18480 up.
        for (port = 18480; port < 18580; ++port) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Binding is only a probe: the socket is closed again so that the server can take the
            // port itself.
            const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (free) break;
        }
        server = std::make_unique<HttpServer>(port, nullptr, AffinitySetting{},
                                              WebFolders{dir + "/html", dir + "/images"});
        // Waits at most 300 x 10 ms = 3 s. A timeout is not reported here; request() checks
        // listening() again and skips the benchmark.
        for (int i = 0; i < 300 && !server->listening(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Server() {
        // The server goes first, so it is gone before the folders it was given are deleted.
        server.reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
};

Server& server() {
    static Server s;
    return s;
}

// Sends `request` on a new connection and reads to the close; the bytes read.
size_t roundTrip(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t got = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        for (size_t sent = 0; sent < request.size();) {
            // send may take only part of a long head, hence the loop. MSG_NOSIGNAL turns a
            // connection closed early by the server into an error return instead of a SIGPIPE that
            // would end the bench.
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            // A failed send only stops the sending; whatever reply has arrived is still read
            // below.
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        char buffer[16384];
        // Ends on 0, the server's close, or on an error. The count covers status line and headers
        // as well as the body.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got;
}

void request(benchmark::State& state, const std::string& text) {
    // Fetched before the timed loop, so starting the server is not measured.
    Server& s = server();
    if (!s.server || !s.server->listening()) {
        state.SkipWithError("the server does not listen");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) bytes += roundTrip(s.port, text);
    // Mean bytes per request; a failed connection adds 0 and pulls it down.
    state.counters["reply_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
    state.counters["requests"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

void BM_NotFound(benchmark::State& state) {
    request(state, get("/favicon.ico"));
}
void BM_Page4K(benchmark::State& state) {
    request(state, get("/html/t.html"));
}
void BM_BuiltinImage(benchmark::State& state) {
    request(state, get("/image/web__widget_on.png"));
}
void BM_Traversal(benchmark::State& state) {
    // The two steps up cancel both a and html, so the path resolves to /x.html, outside /html.
    request(state, get("/html/a/../../x.html"));
}
void BM_ClimbingPath15K(benchmark::State& state) {
    // From 6 characters, 7497 "x/" steps reach 15000, then 120 "../" steps reach 15360. The path
    // therefore climbs a long way but still ends below /html.
    std::string path = "/html/";
    while (path.size() < 15000) path += "x/";
    while (path.size() < 15360) path += "../";
    request(state, get(path));
}
void BM_Head40K(benchmark::State& state) {
    // Asks for the same page as BM_Page4K, so only the head differs. The 44 opening bytes plus 499
    // filler lines of 82 bytes give 40962.
    std::string head = "GET /html/t.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (head.size() < 40960) head += "X-Filler: " + std::string(70, 'f') + "\r\n";
    request(state, head + "\r\n");
}

// Wall time is used because this thread spends much of a round trip blocked on the socket, which
// its CPU time would not show.
BENCHMARK(BM_NotFound)->UseRealTime();
BENCHMARK(BM_Page4K)->UseRealTime();
BENCHMARK(BM_BuiltinImage)->UseRealTime();
BENCHMARK(BM_Traversal)->UseRealTime();
BENCHMARK(BM_ClimbingPath15K)->UseRealTime();
BENCHMARK(BM_Head40K)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
