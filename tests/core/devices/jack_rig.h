// A JACK server of the test's own (dummy driver, its own server name) and
// the ALSA PCMs "bvout" and "bvin" over it, joined into a loop.  The
// server is ended by its PID.  Tests skip where jackd is missing.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/platform/audio/alsa_rig.h"

extern char** environ;

namespace brevant::testing {

inline bool haveJack() {
    return ::access("/usr/bin/jackd", X_OK) == 0 && ::access("/usr/bin/jack_connect", X_OK) == 0 &&
           ::access("/usr/bin/jack_lsp", X_OK) == 0;
}

// Starts `argv` with its output to `out` (its errors nowhere); its pid, or 0.
inline pid_t spawnTo(const std::vector<std::string>& argv, const char* out = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status of `pid` once it ended (at most `ms`, then it is killed),
// or -1.
inline int exitWithin(pid_t pid, int ms) {
    if (pid <= 0) return -1;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` to its end (at most `ms`); its exit status, or -1.
inline int runFor(const std::vector<std::string>& argv, int ms) {
    return exitWithin(spawnTo(argv), ms);
}

// A file's bytes ("" when it cannot be read).
inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The left channel of a 16-bit stereo WAV's data (jack_rec's and the
// tools' files).
inline std::vector<double> leftOf(const std::string& path) {
    const std::string b = readText(path);
    std::vector<double> x;
    const size_t at = b.find("data");
    if (at == std::string::npos) return x;
    for (size_t p = at + 8; p + 4 <= b.size(); p += 4) {
        int16_t v = 0;
        std::memcpy(&v, b.data() + p, 2);
        x.push_back(v);
    }
    return x;
}

inline std::string jackLoopConf() {
    return "pcm.bvout { type plug slave.pcm { type jack name \"bvout\" playback_ports { 0 system:playback_1 "
           "1 system:playback_2 } } }\n"
           "pcm.bvin { type plug slave.pcm { type jack name \"bvin\" capture_ports { 0 system:capture_1 "
           "1 system:capture_2 } } }\n";
}

class JackServer {
public:
    // `driverArgs`: more options of the dummy driver (channel counts);
    // `only`: this server name and no other (a server started again).
    JackServer(int rate, int period = 256, const std::vector<std::string>& driverArgs = {},
               const std::string& only = "")
        : rig_(jackLoopConf()) {
        // Kept loaded for the process's life, so the sanitizers can name
        // its frames after alsa-lib closes it.
        for (const char* lib : {"/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so",
                                "/usr/lib/i386-linux-gnu/alsa-lib/libasound_module_pcm_jack.so"})
            if (::dlopen(lib, RTLD_NOW | RTLD_NODELETE) != nullptr) break;
        const bool rt = runFor({"/usr/bin/chrt", "-f", "10", "/bin/true"}, 2000) == 0;
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // JACK's registry holds 8 servers and frees a killed server's entry
        // only for a server of the same name: the names come from a small
        // pool, and one that a live server holds is passed over.
        for (int k = 0; k < 6 && !ready_; ++k) {
            // Appended, not "literal" + string: g++ 12 warns falsely on that at -O3 -m32.
            if (!only.empty() && k > 0) break;
            name_ = "brevant_test_";
            name_ += std::to_string(k);
            if (!only.empty()) name_ = only;
            ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
            // A server that answers before ours starts is another's: a
            // client would take it for ours.
            if (runFor({"/usr/bin/jack_lsp"}, 2000) == 0) continue;
            std::vector<std::string> argv = {"/usr/bin/jackd",
                                             rt ? "-R" : "--no-realtime",
                                             "-d",
                                             "dummy",
                                             "-r",
                                             std::to_string(rate),
                                             "-p",
                                             std::to_string(period)};
            argv.insert(argv.end(), driverArgs.begin(), driverArgs.end());
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = 0;
            posix_spawn_file_actions_destroy(&fa);
            // Ready once a client can list its ports while it runs.
            for (int i = 0; i < 100 && pid_ > 0 && !ready_; ++i) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = 0;
                    break;
                }
                ready_ = runFor({"/usr/bin/jack_lsp"}, 2000) == 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
                if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ready_) kill(SIGTERM);
        }
    }
    ~JackServer() { kill(SIGTERM); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    // Joins bvout's ports to bvin's (both PCMs open).
    bool connect() {
        return runFor({"/usr/bin/jack_connect", "bvout:out_000", "bvin:in_000"}, 5000) == 0 &&
               runFor({"/usr/bin/jack_connect", "bvout:out_001", "bvin:in_001"}, 5000) == 0;
    }
    // Sends `sig` without waiting (SIGSTOP, SIGCONT).
    void signal(int sig) const {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    // Ends the server (by its PID) and waits for it, at most 5 s.
    void kill(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        int status = 0;
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = 0;
    }

private:
    AlsaRig rig_;
    std::string name_;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// The server started again under `name` (a server it replaced went away):
// a few tries, since a test running beside this one may hold the name a
// moment.  Null when it did not start.
inline std::unique_ptr<JackServer> startJackAs(const std::string& name, int rate, int period = 256,
                                               const std::vector<std::string>& driverArgs = {}) {
    for (int k = 0; k < 10; ++k) {
        if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto server = std::make_unique<JackServer>(rate, period, driverArgs, name);
        if (server->ready()) return server;
    }
    return nullptr;
}

// The recorder on "bvin" and the player on "bvout" at 48 kHz, 16 bits,
// 0.1 s each.
inline bool openLoopPair(AudioRecorder& rec, AudioPlayer& player) {
    return rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("bvin"), 48000, 2, 16, 0.1f, true, true) &&
           player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>("bvout"), 48000, 2, 16, 0.1f, true,
                                 true);
}

}  // namespace brevant::testing
