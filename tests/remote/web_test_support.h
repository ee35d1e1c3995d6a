// Helpers of the web server tests: loopback clients, the kernel's
// listening addresses, thread names and descriptor counts, scripts run in node.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {

using Clock = std::chrono::steady_clock;

// The web tests' ports come from the shared picker.
inline uint16_t freeWebPort() {
    return freePort();
}

// A connected client from `from` (an address of 127/8) to 127.0.0.1, or -1.
inline int webConnect(uint16_t port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline int webConnectWithin(uint16_t port, int ms, const char* from = "127.0.0.1") {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int fd = webConnect(port, from);
        if (fd >= 0 || Clock::now() > end) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool sendText(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// What the peer sends until it closes or `ms` pass; `closed` tells which.
inline std::string readUntilClosed(int fd, int ms, bool* closed = nullptr) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return got;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return got;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
}

// One request from `from`: the reply up to the close ("" when refused).
inline std::string webRequest(uint16_t port, const std::string& request, const char* from = "127.0.0.1",
                              int ms = 3000) {
    const int fd = webConnectWithin(port, ms, from);
    if (fd < 0) return "(no connection)";
    sendText(fd, request);
    std::string reply = readUntilClosed(fd, ms);
    ::close(fd);
    return reply;
}

inline const std::string kGet = "GET /favicon.ico HTTP/1.0\r\nHost: localhost\r\n\r\n";

// True when `done` holds within `ms`.
inline bool holdsWithin(int ms, const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The local address (first octet in the top byte; 0: all) of the socket
// listening on `port` as /proc/net/tcp has it, or -1 when none listens.
inline int64_t listeningOn(uint16_t port) {
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr) return -1;
    char row[512];
    int64_t found = -1;
    while (found < 0 && std::fgets(row, sizeof row, f) != nullptr) {
        unsigned slot = 0, address = 0, localPort = 0, remote = 0, remotePort = 0, state = 0;
        if (std::sscanf(row, " %u: %8X:%4X %8X:%4X %2X", &slot, &address, &localPort, &remote, &remotePort,
                        &state) != 6)
            continue;
        if (localPort == port && state == 0x0A) found = ntohl(address);
    }
    std::fclose(f);
    return found;
}

// Threads of process `pid` ("self") named `name`.
inline int threadsNamed(const std::string& name, const std::string& pid = "self") {
    const std::string folder = "/proc/" + pid + "/task";
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(folder + "/" + e->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    ::closedir(d);
    return n;
}

// Threads of this process named `name` whose CPU set is `cpu` alone.
inline int threadsOnCpu(const std::string& name, int cpu) {
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream status(task + "/status");
        while (std::getline(status, line))
            if (line.rfind("Cpus_allowed_list:", 0) == 0)
                n += line.substr(line.find_last_of(" \t") + 1) == std::to_string(cpu);
    }
    ::closedir(d);
    return n;
}

// Open descriptors of process `pid`.
inline int descriptorCount(const std::string& pid = "self") {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n - 1;  // the directory's own
}

// Runs `script` (objects.js, or a box script) in node's vm with a stub
// WIDGETTYPE, then `probe` in the same context; its output.
inline std::string runNode(const std::string& script, const std::string& probe) {
    TempDir dir("web-node");
    {
        std::ofstream(dir / "in.js", std::ios::binary) << script;
        std::ofstream(dir / "probe.js", std::ios::binary) << probe;
        std::ofstream(dir / "run.js")
            << "const vm = require('vm'), fs = require('fs');\n"
               "const ctx = {WIDGETTYPE: new Proxy({}, {get: (t, k) => String(k)}), out: '',\n"
               "  hex: s => Buffer.from(String(s), 'latin1').toString('hex')};\n"
               "vm.createContext(ctx);\n"
               "try { vm.runInContext(fs.readFileSync(process.argv[2], 'latin1'), ctx);\n"
               "  vm.runInContext(fs.readFileSync(process.argv[3], 'latin1'), ctx);\n"
               "  process.stdout.write(ctx.out); } catch (e) { process.stdout.write('error ' + e); }\n";
    }
    const std::string command = "node " + (dir / "run.js") + " " + (dir / "in.js") + " " + (dir / "probe.js");
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return "no node";
    std::string out;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    ::pclose(p);
    return out;
}

// The bytes of `text` in lower-case hexadecimal, as the probes' hex() writes them.
inline std::string hexOf(const std::string& text) {
    std::string out;
    char h[3];
    for (unsigned char c : text) {
        std::snprintf(h, sizeof h, "%02x", c);
        out += h;
    }
    return out;
}

inline bool haveNode() {
    return std::system("node --version > /dev/null 2>&1") == 0;
}

// Whether `node --check` accepts `script`.
inline bool nodeChecks(const std::string& script) {
    TempDir dir("web-node");
    std::ofstream(dir / "in.js", std::ios::binary) << script;
    return std::system(("node --check " + (dir / "in.js") + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace brevant::testing
